// Choosing one node of the tree from the command line: --node TEXT, narrowed by
// --node-type N and --parent TEXT (design.md, "The `tarvex` command line").
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "image/NodeTree.h"

namespace tarvex::image {

struct NodeSelector {
  std::string text;                       // the node's text, compared whole
  std::optional<int> nodeType;            // --node-type N
  std::optional<std::string> parentText;  // --parent TEXT: the parent's whole text
};

enum class SelectorParse { Absent, Ok, Malformed };

// Takes --node, --node-type and --parent with their values out of args, leaving the
// other arguments in order. Absent when there is no --node; Malformed when an option
// lacks its value, --node-type is not a number from 0 to 255, or only the narrowing
// options are given.
SelectorParse TakeNodeSelector(std::vector<std::string>& args, NodeSelector& out);

bool MatchesSelector(const TreeNode& node, const NodeSelector& sel);

// The first node in tree order that matches, or null. Lazy subtrees are searched as
// they stand; ImageTree::SelectNode fills them first when this finds nothing.
TreeNode* FindNode(const NodeTree& tree, const NodeSelector& sel);

}  // namespace tarvex::image
