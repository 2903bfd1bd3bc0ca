/*
 * Parses the node-selection options out of a command-line argument list, then finds the first tree
 * node whose text matches, optionally also its type and its parent's text.
 */
#include "image/NodeSelection.h"

#include <charconv>

namespace tarvex::image {

SelectorParse TakeNodeSelector(std::vector<std::string>& args, NodeSelector& out) {
  std::vector<std::string> rest;
  bool haveNode = false, narrowed = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Other arguments go to rest in their order. args itself is replaced only on Ok, so Absent and
    // Malformed leave it as given.
    if (a != "--node" && a != "--node-type" && a != "--parent") {
      rest.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) return SelectorParse::Malformed;
    const std::string& value = args[++i];
    // A repeated option overwrites the earlier value, so the last one wins.
    if (a == "--node") {
      out.text = value;
      haveNode = true;
    } else if (a == "--parent") {
      out.parentText = value;
      narrowed = true;
    } else {
      int type = -1;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), type);
      // from_chars rejects a leading '+' or space, and the end check catches trailing text, so
      // "7x" is Malformed. "-1" parses but fails the range check.
      if (ec != std::errc() || end != value.data() + value.size() || type < 0 || type > 255)
        return SelectorParse::Malformed;
      out.nodeType = type;
      narrowed = true;
    }
  }
  if (!haveNode) return narrowed ? SelectorParse::Malformed : SelectorParse::Absent;
  args = std::move(rest);
  return SelectorParse::Ok;
}

bool MatchesSelector(const TreeNode& node, const NodeSelector& sel) {
  if (node.Text() != sel.text) return false;
  if (sel.nodeType && node.Data.NodeType != *sel.nodeType) return false;
  if (sel.parentText && (!node.Parent() || node.Parent()->Text() != *sel.parentText)) return false;
  return true;
}

TreeNode* FindNode(const NodeTree& tree, const NodeSelector& sel) {
  TreeNode* found = nullptr;
  tree.ForEach([&](TreeNode* n) {
    if (MatchesSelector(*n, sel)) found = n;
    // Returning false at the first match stops ForEach, so the earliest node in pre-order wins.
    return found == nullptr;
  });
  return found;
}

}  // namespace tarvex::image
