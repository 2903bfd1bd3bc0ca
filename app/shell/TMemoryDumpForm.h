// The memory dump window: binds the Edit menu, the context menu, the column header and
// the four status panels to a core MemoryDump.
#pragma once
#include <QWidget>
#include <functional>
#include <vector>

#include "LineListView.h"
#include "memdump/MemoryDump.h"

class QLabel;
class QMenu;

namespace tarvex::shell {

class ShellPrompt;

class TMemoryDumpForm : public QWidget {
  Q_OBJECT
 public:
  // dump is already opened; its failure text is the opener's to show.
  TMemoryDumpForm(memdump::MemoryDump dump, ShellPrompt& prompt, QWidget* parent = nullptr);
  ~TMemoryDumpForm() override;

  const memdump::MemoryDump& View() const { return dump_; }
  LineListView* List() const { return list_; }
  QString Caption() const { return QString::fromStdString(dump_.Caption()); }
  QString HeaderText() const;
  QString PanelText(int panel) const;

  // What the main window does for the form: open another dump, open a duplicate,
  // disassemble an address.
  std::function<void(const memdump::DumpRequest&)> openDump;
  std::function<void(memdump::MemoryDump)> openDuplicate;
  std::function<void(uint64_t address)> disassembleAt;

  // Commands of the Edit menu.
  void EditCopy();
  void EditFind(const std::vector<uint8_t>& bytes);
  void EditFindAgain();
  void SetAlignment(memdump::Grouping g);
  void ToggleHintHighlights();
  void EditTop() { list_->Top(); }
  void EditBottom() { list_->Bottom(); }
  void GoToAddress(uint64_t address);
  void Adjust(int units, bool down);
  void Duplicate();
  void NewCaption(const std::string& caption);
  // After a change of the hex style: the lines drawn anew.
  void Refresh() { Redraw(); }
  void ToggleFileOffset();
  void ToggleZeroOffset();
  // The entries the context menu shows for the current row.
  std::vector<memdump::ContextEntry> ContextEntries() const;

 private:
  void BuildMenu();
  void AskFind();
  void AskGoTo();
  void AskNewCaption();
  void ShowContextMenu(const QPoint& at);
  // Rebinds the list after a presentation change, keeping the scroll position.
  void Redraw();
  size_t TopRow() const;
  size_t CurrentRow() const;

  memdump::MemoryDump dump_;
  ShellPrompt& prompt_;
  LineListView* list_;
  QLabel* header_;
  QLabel* panels_[4];
  std::vector<QAction*> adjustItems_;  // 1 up, 1 down, 4 up, 4 down
};

}  // namespace tarvex::shell
