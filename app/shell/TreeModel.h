// The Qt model that mirrors the core's structure tree.
#pragma once
#include <QAbstractItemModel>
#include <functional>

#include "image/NodeTree.h"

namespace tarvex::shell {

// Qt item model and core tree observer in one object, so core notices reach Qt without an adapter.
class TreeModel : public QAbstractItemModel, public image::TreeObserver {
  Q_OBJECT
 public:
  explicit TreeModel(image::NodeTree& tree, QObject* parent = nullptr);
  ~TreeModel() override;

  QModelIndex IndexOf(image::TreeNode* node) const;
  // Static because it only reads the pointer stored in the index; an invalid index gives null.
  static image::TreeNode* NodeOf(const QModelIndex& index);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;

  void AboutToInsert(image::TreeNode* parent, int row) override;
  void Inserted(image::TreeNode* node) override;
  void AboutToRemove(image::TreeNode* node) override;
  void Removed(image::TreeNode* parent, int row) override;
  void TextChanged(image::TreeNode* node) override;
  void AboutToReset() override;
  void Reset() override;
  void SelectionChanged(image::TreeNode* node) override;

  // The tool tip of a node (empty: none); set by the window that owns the file.
  std::function<QString(const image::TreeNode*)> hint;

 signals:
  // Emitted with the index of the node the core reports as selected.
  void NodeSelected(const QModelIndex& index);

 private:
  // A reference, so the tree must outlive the model; the destructor still calls it.
  image::NodeTree& tree_;
  // True only between AboutToReset and Reset; while set, index, parent, rowCount and data all
  // return empty.
  bool resetting_ = false;
};

}  // namespace tarvex::shell
