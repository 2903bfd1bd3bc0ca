/*
 * Adapts the core's node tree to Qt's item model, with each model index carrying the TreeNode
 * pointer it stands for. The constructor makes the model the tree's observer, so insert, remove,
 * text, reset and selection notices from the core become the matching begin/end calls and signals.
 * Between AboutToReset and Reset every query answers as if the tree were empty.
 */
#include "TreeModel.h"

#include <QApplication>
#include <QStyle>

namespace tarvex::shell {

TreeModel::TreeModel(image::NodeTree& tree, QObject* parent) : QAbstractItemModel(parent), tree_(tree) {
  // Registration is undone in the destructor, so the tree never keeps calling a destroyed model.
  tree_.SetObserver(this);
}

TreeModel::~TreeModel() { tree_.SetObserver(nullptr); }

image::TreeNode* TreeModel::NodeOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<image::TreeNode*>(index.internalPointer()) : nullptr;
}

// Uses the node's own Row() as the index row, so the result agrees with what index() would build
// for the same node.
QModelIndex TreeModel::IndexOf(image::TreeNode* node) const {
  return node ? createIndex(node->Row(), 0, node) : QModelIndex();
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0 || resetting_) return {};
  image::TreeNode* p = NodeOf(parent);
  // With no valid parent the row is looked up among the top-level nodes. A row past the end gives
  // a null child and an invalid index.
  image::TreeNode* child = p ? p->Child(static_cast<size_t>(row)) : tree_.TopLevel(static_cast<size_t>(row));
  return child ? createIndex(row, 0, child) : QModelIndex();
}

QModelIndex TreeModel::parent(const QModelIndex& child) const {
  if (resetting_) return {};  // the nodes behind old indexes may be gone already
  image::TreeNode* node = NodeOf(child);
  return node ? IndexOf(node->Parent()) : QModelIndex();
}

int TreeModel::rowCount(const QModelIndex& parent) const {
  // Only column 0 has children, since columnCount is always 1.
  if (parent.column() > 0 || resetting_) return 0;
  image::TreeNode* p = NodeOf(parent);
  return static_cast<int>(p ? p->ChildCount() : tree_.TopLevelCount());
}

int TreeModel::columnCount(const QModelIndex&) const { return 1; }

// Goes through rowCount, so during a reset no node reports children.
bool TreeModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant TreeModel::data(const QModelIndex& index, int role) const {
  if (resetting_) return {};
  image::TreeNode* node = NodeOf(index);
  if (!node) return {};
  if (role == Qt::DisplayRole) return QString::fromStdString(node->Text());
  // The hint callback is optional. An empty string from it means no tool tip rather than an empty
  // one.
  if (role == Qt::ToolTipRole && hint) {
    QString text = hint(node);
    return text.isEmpty() ? QVariant() : QVariant(text);
  }
  if (role == Qt::DecorationRole) {
    // Any node with children gets the folder icon and every leaf gets the file icon.
    QStyle* style = QApplication::style();
    return style->standardIcon(node->HasChildren() ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
  }
  return {};
}

// Each insert notice covers exactly one row under the parent's index. A null parent maps to the
// invalid root index.
void TreeModel::AboutToInsert(image::TreeNode* parent, int row) { beginInsertRows(IndexOf(parent), row, row); }
void TreeModel::Inserted(image::TreeNode*) { endInsertRows(); }
void TreeModel::AboutToRemove(image::TreeNode* node) {
  // The row is taken before the node goes away, because Qt needs the position at begin time.
  beginRemoveRows(IndexOf(node->Parent()), node->Row(), node->Row());
}
void TreeModel::Removed(image::TreeNode*, int) { endRemoveRows(); }
void TreeModel::TextChanged(image::TreeNode* node) {
  QModelIndex i = IndexOf(node);
  emit dataChanged(i, i);
}
// While the core rebuilds, the views may still paint (the progress window keeps
// the event loop turning); the model answers as if empty until the reset ends.
void TreeModel::AboutToReset() {
  beginResetModel();
  // The flag is set after beginResetModel, so views that ask during that call still see the old,
  // live nodes.
  resetting_ = true;
}
void TreeModel::Reset() {
  // Cleared before endResetModel, because the views re-query the model inside that call.
  resetting_ = false;
  endResetModel();
}
void TreeModel::SelectionChanged(image::TreeNode* node) { emit NodeSelected(IndexOf(node)); }

}  // namespace tarvex::shell
