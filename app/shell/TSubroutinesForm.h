// The Subroutines window: the subroutine list of the open image as a two-level tree
// (each subroutine and the statements that reach it), with its Edit menu.
#pragma once
#include <QWidget>
#include <functional>
#include <memory>

#include "analysis/Subroutines.h"
#include "common/Settings.h"

class QTreeWidget;
class QTreeWidgetItem;
class QAction;

namespace tarvex::shell {

class ShellPrompt;

class TSubroutinesForm : public QWidget {
  Q_OBJECT
 public:
  TSubroutinesForm(image::InputSource& source, const common::Settings& settings, ShellPrompt& prompt,
                   QWidget* parent = nullptr);
  ~TSubroutinesForm() override;

  QString Caption() const { return QString::fromStdString(list_->Caption()); }
  QTreeWidget* Tree() const { return tree_; }
  const analysis::SubroutineList& List() const { return *list_; }

  // What the main window does for the form.
  std::function<void(uint64_t address)> disassembleAt;
  std::function<void(uint64_t address)> dumpAt;

  // Commands of the Edit menu.
  void Rebuild();
  void SetSort(analysis::SubroutineSort sort);
  void ToggleExports();
  QString CopyText() const;
  bool SaveTo(const QString& path) const;
  // Find from the selected row; false (and the status text) when not found.
  bool EditFind(const QString& text, int scope);
  bool EditFindAgain();
  void Disassemble();
  void Dump();

 private:
  void BuildMenu();
  void Fill();
  int SelectedRow() const;
  uint64_t SelectedAddress() const;
  void UpdateItems();

  image::InputSource& source_;
  const common::Settings& settings_;
  ShellPrompt& prompt_;
  analysis::SubroutineList::Options options_;
  std::unique_ptr<analysis::SubroutineList> list_;
  QTreeWidget* tree_ = nullptr;
  std::vector<QTreeWidgetItem*> rows_;
  QAction* disassemble_ = nullptr;
  QAction* dump_ = nullptr;
  QString findText_;
  int findScope_ = 2;
};

}  // namespace tarvex::shell
