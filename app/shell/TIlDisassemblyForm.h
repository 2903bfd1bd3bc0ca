// The IL listing window of one managed method: the locals grid on top, the listing's
// lines below it and a status bar; the menus bind the listing view's commands.
#pragma once
#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>

#include "LineListView.h"
#include "common/Settings.h"
#include "dotnet/IlListingView.h"

class QAction;
class QMenu;
class QTableWidget;

namespace tarvex::shell {

class ShellPrompt;

class TIlDisassemblyForm : public QWidget {
  Q_OBJECT
 public:
  // What the window asks of the main window: another method's listing, the token detail view.
  struct Hooks {
    std::function<void(uint32_t method)> openMethod;
    std::function<void(uint32_t token)> openTokenDetails;
  };

  TIlDisassemblyForm(const std::string& path, platform::ByteView file, uint32_t method,
                     const common::Settings& settings, ShellPrompt& prompt, Hooks hooks, QWidget* parent = nullptr);
  QString Caption() const { return QString::fromStdString(view_.Caption()); }
  dotnet::IlListingView& View() { return view_; }
  LineListView* List() const { return list_; }
  QTableWidget* LocalsGrid() const { return locals_; }
  QString StatusText() const { return status_->text(); }
  QMenu* EditMenu() const { return editMenu_; }
  QMenu* OptionsMenu() const { return optionsMenu_; }
  std::unique_ptr<QMenu> BuildPopupMenu();

  // --- commands ---
  void EditCopy();
  void EditCopySelected();
  void EditFind(const std::string& text, bool matchCase = false, bool wholeWord = false);
  void EditFindAgain();
  // Go To on a line: another method's listing for a MethodDef operand, the target of a branch.
  void EditGoTo(int row);
  void EditTokenDetails(int row);
  // Prints the listing: to pdfPath when given, else to the printer the print dialog chose.
  bool EditPrint(const QString& pdfPath = {});
  void SelectRow(int row);
  int CurrentRow() const;

 private:
  void CreateMenus();
  void Rebind();
  void FillLocals();
  void Redraw();
  void AskFind();
  void UpdateStatus();
  void UpdateCommandStates();
  void ShowResult(const dotnet::IlListingView::FindResult& r);

  dotnet::IlListingView view_;
  const common::Settings& settings_;
  ShellPrompt& prompt_;
  Hooks hooks_;
  LineListView* list_ = nullptr;
  QTableWidget* locals_ = nullptr;
  QLabel* status_ = nullptr;
  QMenu* editMenu_ = nullptr;
  QMenu* optionsMenu_ = nullptr;
  QAction* findAgain_ = nullptr;
  QAction* goTo_ = nullptr;
  QAction* tokenDetails_ = nullptr;
  QAction* opcodes_[3] = {};
  QAction* metaTags_ = nullptr;
  QAction* highlightJumps_ = nullptr;
  bool findMatchCase_ = false, findWholeWord_ = false;
};

}  // namespace tarvex::shell
