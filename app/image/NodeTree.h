// The structure tree: a plain tree of nodes, each with its text and NodeData.
//
// The GUI mirrors it through a TreeObserver (one call before and one after every
// change, in the shape Qt's item models want); the core and the CLI use it alone.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/NodeData.h"

namespace tarvex::image {

class NodeTree;

class TreeNode {
 public:
  const std::string& Text() const { return text_; }
  NodeData Data;
  // Picture index of resource items; -1 lets the view choose folder or leaf.
  int Picture = -1;
  // Whether the user (or the initial actions) expanded the node.
  bool Expanded = false;

  // Null for a node at the top level.
  TreeNode* Parent() const { return parent_ && parent_->parent_ ? parent_ : nullptr; }
  size_t ChildCount() const { return children_.size(); }
  TreeNode* Child(size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
  TreeNode* FirstChild() const { return Child(0); }
  bool HasChildren() const { return !children_.empty(); }
  // Position among its siblings (top-level nodes count among the top level).
  int Row() const { return row_; }
  // Depth below the top level (0 for a top-level node).
  int Level() const;
  // The next node in pre-order, or null after the last.
  TreeNode* Next() const;
  // The next node in pre-order that is not below this one.
  TreeNode* NextSkippingChildren() const;

 private:
  friend class NodeTree;
  std::string text_;
  TreeNode* parent_ = nullptr;  // the tree's hidden root for top-level nodes
  int row_ = 0;
  std::vector<std::unique_ptr<TreeNode>> children_;
};

// Told of every change to a tree, before and after it.
class TreeObserver {
 public:
  virtual ~TreeObserver() = default;
  virtual void AboutToInsert(TreeNode* parent, int row) = 0;  // parent null: top level
  virtual void Inserted(TreeNode* node) = 0;
  virtual void AboutToRemove(TreeNode* node) = 0;
  virtual void Removed(TreeNode* parent, int row) = 0;
  virtual void TextChanged(TreeNode* node) = 0;
  // A bulk update (clear, rebuild) replaces per-node calls by one reset.
  virtual void AboutToReset() = 0;
  virtual void Reset() = 0;
  virtual void SelectionChanged(TreeNode* node) = 0;
};

class NodeTree {
 public:
  NodeTree();
  ~NodeTree();
  NodeTree(const NodeTree&) = delete;
  NodeTree& operator=(const NodeTree&) = delete;

  void SetObserver(TreeObserver* observer) { observer_ = observer; }

  // Appends a node as the last child of parent (null: at the top level).
  TreeNode* Add(TreeNode* parent, std::string text, const NodeData& data);
  void SetText(TreeNode* node, std::string text);
  // Removes a node with its subtree (the selection moves off it).
  void Remove(TreeNode* node);
  void Clear();

  // Nested bulk updates: observers see one reset at the outermost end.
  void BeginUpdate();
  void EndUpdate();

  bool Empty() const { return root_.children_.empty(); }
  size_t TopLevelCount() const { return root_.children_.size(); }
  TreeNode* TopLevel(size_t i) const { return root_.Child(i); }
  TreeNode* First() const { return root_.FirstChild(); }
  // Every node in pre-order; stops early when fn returns false.
  void ForEach(const std::function<bool(TreeNode*)>& fn) const;
  size_t Count() const;

  TreeNode* Selected() const { return selected_; }
  void Select(TreeNode* node);

  // FindFirstNodeOfType: the first node in tree order with that NodeType.
  TreeNode* FindFirstNodeOfType(uint8_t type) const;
  // FindNodeByTypeTextParent: the first node with that type and text whose parent's
  // NodeHelper equals parentHelper (a top-level node's parent helper counts as 0).
  TreeNode* FindNodeByTypeTextParent(uint8_t type, uint64_t parentHelper, const std::string& text) const;

 private:
  void RemoveBelow(TreeNode* node);
  bool Notifying() const { return observer_ && updateDepth_ == 0; }

  TreeNode root_;  // hidden; its children are the top-level nodes
  TreeNode* selected_ = nullptr;
  TreeObserver* observer_ = nullptr;
  int updateDepth_ = 0;
};

// "&Copy Node": the node and its subtree, one line per node, each level below the
// node prefixed with one more "---"; every line ends in CR LF as the clipboard has it.
std::string CopyNodeText(const TreeNode& node, const char* lineEnd = "\r\n");
// The same for every top-level node in turn.
std::string CopyTreeText(const NodeTree& tree, const char* lineEnd = "\r\n");

}  // namespace tarvex::image
