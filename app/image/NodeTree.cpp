/*
 * Keeps the structure tree as nodes owned by their parents under a hidden root. Each node knows
 * its parent and its row, so pre-order walks need no stack. Every change goes through NodeTree,
 * which keeps rows and the selection consistent and reports to an optional observer. Between
 * BeginUpdate and EndUpdate those per-node calls are held back, and the observer gets one reset at
 * the outermost end. ForEach, the finders and the text copiers all walk with TreeNode::Next.
 */
#include "image/NodeTree.h"

#include <algorithm>

#include "common/LabelText.h"

namespace tarvex::image {

int TreeNode::Level() const {
  int level = 0;
  // Parent() turns null on reaching a top-level node, so the hidden root is never counted.
  for (const TreeNode* p = Parent(); p; p = p->Parent()) ++level;
  return level;
}

TreeNode* TreeNode::Next() const {
  if (!children_.empty()) return children_.front().get();
  return NextSkippingChildren();
}

TreeNode* TreeNode::NextSkippingChildren() const {
  // Climbs through the ancestors until one has a later sibling. This relies on row_ matching the
  // node's index, which Add and Remove maintain.
  for (const TreeNode* n = this; n->parent_; n = n->parent_) {
    const auto& siblings = n->parent_->children_;
    size_t row = static_cast<size_t>(n->Row());
    if (row + 1 < siblings.size()) return siblings[row + 1].get();
  }
  return nullptr;
}

NodeTree::NodeTree() = default;
NodeTree::~NodeTree() {
  // Dropping the observer first keeps Clear's reset calls from reaching any observer during
  // destruction.
  observer_ = nullptr;
  Clear();
}

TreeNode* NodeTree::Add(TreeNode* parent, std::string text, const NodeData& data) {
  TreeNode* owner = parent ? parent : &root_;
  // The row announced is the current child count, the slot the new node will take. parent stays
  // null for the top level, as the observer expects.
  if (Notifying()) observer_->AboutToInsert(parent, static_cast<int>(owner->children_.size()));
  auto node = std::make_unique<TreeNode>();
  node->text_ = common::EscapeControlBytes(std::move(text));
  node->Data = data;
  node->parent_ = owner;
  node->row_ = static_cast<int>(owner->children_.size());
  TreeNode* added = node.get();
  owner->children_.push_back(std::move(node));
  if (Notifying()) observer_->Inserted(added);
  return added;
}

void NodeTree::SetText(TreeNode* node, std::string text) {
  if (!node) return;
  node->text_ = common::EscapeControlBytes(std::move(text));
  if (Notifying()) observer_->TextChanged(node);
}

void NodeTree::RemoveBelow(TreeNode* node) {
  // Iterative, so that a deep tree cannot exhaust the stack on destruction.
  std::vector<std::unique_ptr<TreeNode>> pending;
  for (auto& c : node->children_) pending.push_back(std::move(c));
  node->children_.clear();
  while (!pending.empty()) {
    std::unique_ptr<TreeNode> n = std::move(pending.back());
    pending.pop_back();
    // Only descendants reach this check, because the node itself is never pushed. Remove clears
    // that selection separately.
    if (n.get() == selected_) selected_ = nullptr;
    for (auto& c : n->children_) pending.push_back(std::move(c));
    n->children_.clear();
  }
}

void NodeTree::Remove(TreeNode* node) {
  if (!node || !node->parent_) return;
  TreeNode* owner = node->parent_;
  int row = node->Row();
  if (Notifying()) observer_->AboutToRemove(node);
  bool wasSelected = false;
  // The selection is affected when it is the node itself or any node below it.
  for (TreeNode* s = selected_; s; s = s->parent_)
    if (s == node) wasSelected = true;
  RemoveBelow(node);
  owner->children_.erase(owner->children_.begin() + row);
  // Later siblings move up one row. For example, removing row 1 of four leaves rows 0, 1 and 2.
  for (size_t i = static_cast<size_t>(row); i < owner->children_.size(); ++i) owner->children_[i]->row_ = static_cast<int>(i);
  if (Notifying()) observer_->Removed(owner == &root_ ? nullptr : owner, row);
  if (wasSelected) Select(nullptr);
}

void NodeTree::Clear() {
  BeginUpdate();
  RemoveBelow(&root_);
  selected_ = nullptr;
  EndUpdate();
}

void NodeTree::BeginUpdate() {
  if (updateDepth_++ == 0 && observer_) observer_->AboutToReset();
}

void NodeTree::EndUpdate() {
  if (updateDepth_ == 0) return;
  if (--updateDepth_ == 0 && observer_) {
    observer_->Reset();
    // Selections made during the update were not reported, so the current one is sent after the
    // reset.
    observer_->SelectionChanged(selected_);
  }
}

void NodeTree::ForEach(const std::function<bool(TreeNode*)>& fn) const {
  for (TreeNode* n = First(); n; n = n->Next())
    if (!fn(n)) return;
}

size_t NodeTree::Count() const {
  size_t count = 0;
  ForEach([&](TreeNode*) {
    ++count;
    return true;
  });
  return count;
}

void NodeTree::Select(TreeNode* node) {
  selected_ = node;
  if (Notifying()) observer_->SelectionChanged(node);
}

TreeNode* NodeTree::FindFirstNodeOfType(uint8_t type) const {
  TreeNode* found = nullptr;
  ForEach([&](TreeNode* n) {
    if (n->Data.NodeType == type) found = n;
    return found == nullptr;
  });
  return found;
}

TreeNode* NodeTree::FindNodeByTypeTextParent(uint8_t type, uint64_t parentHelper, const std::string& text) const {
  TreeNode* found = nullptr;
  ForEach([&](TreeNode* n) {
    uint64_t helper = n->Parent() ? n->Parent()->Data.NodeHelper : 0;
    if (n->Data.NodeType == type && helper == parentHelper && n->Text() == text) found = n;
    return found == nullptr;
  });
  return found;
}

std::string CopyNodeText(const TreeNode& node, const char* lineEnd) {
  std::string text;
  int base = node.Level();
  for (const TreeNode* n = &node; n; n = n->Next()) {
    int level = n->Level() - base;
    // Next runs on past the subtree, and the first later node at or above the start's level ends
    // the copy. For example, a level-2 node's grandchild at level 4 gets "------".
    if (n != &node && level <= 0) break;
    for (int i = 0; i < level; ++i) text += "---";
    text += n->Text();
    text += lineEnd;
  }
  return text;
}

std::string CopyTreeText(const NodeTree& tree, const char* lineEnd) {
  std::string text;
  for (size_t i = 0; i < tree.TopLevelCount(); ++i) text += CopyNodeText(*tree.TopLevel(i), lineEnd);
  return text;
}

}  // namespace tarvex::image
