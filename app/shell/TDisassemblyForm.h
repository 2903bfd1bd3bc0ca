// The disassembly listing window: binds the listing's lines, colours, history and
// commands to a virtual list, a history list box, menus, keys and six status panels.
#pragma once
#include <QDialog>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>

#include "LineListView.h"
#include "analysis/Disassembly.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QSpinBox;
class QTableWidget;

namespace tarvex::shell {

class ShellPrompt;

// "&Refresh...": how many statements the next build produces (-1: the maximum; the raw
// window offers no maximum and asks for at least 1).
class TRefreshDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TRefreshDlg(int32_t count, QWidget* parent = nullptr, bool offerMaximum = true);
  int32_t Count() const;
  QSpinBox* CountEdit() const { return count_; }

 private:
  QSpinBox* count_;
};

// "&Find...": the text with the match-case and whole-word options.
class TFindDlg : public QDialog {
  Q_OBJECT
 public:
  TFindDlg(const QString& text, bool matchCase, bool wholeWord, QWidget* parent = nullptr);
  QString Text() const;
  bool MatchCase() const;
  bool WholeWord() const;

 private:
  QLineEdit* text_;
  QCheckBox* matchCase_;
  QCheckBox* wholeWord_;
};

class TDisassemblyForm : public QWidget {
  Q_OBJECT
 public:
  // What the window asks of the main window: a new listing (pinned navigation), a
  // memory dump, the start of another instance for an import, and selecting the tree
  // node the listing was opened from (empty when it was opened for an address).
  struct Hooks {
    std::function<void(uint64_t address)> openListing;
    std::function<void(uint64_t address)> openDump;
    std::function<void(const std::vector<std::string>& arguments)> launch;
    std::function<void()> synchIndex;
    // The instruction line clicked last (the operand scan's default).
    std::function<void(uint64_t address)> lineClicked;
    // The routine analyses at the listing's start: call tree, chains/links, references
    // (with the caption name), flow graph.
    std::function<void(uint64_t address)> openCallTree, openLinks, openGraph;
    std::function<void(uint64_t address, const std::string& name)> openReferences;
    // "AP&I Help on": the instruction help window, or the API help at a keyword.
    std::function<void(const std::string& mnemonic, const std::string& description, const std::string& line)>
        opCodeHelp;
    std::function<void(const std::string& keyword)> apiHelp;
  };

  TDisassemblyForm(image::InputSource& source, const common::Settings& settings, const tools::ErrorTable* errors,
                   analysis::RemarkList* remarks, ShellPrompt& prompt, Hooks hooks, QWidget* parent = nullptr);
  // Opening: false with Failure() set when the window must not be shown.
  bool OpenNode(const image::TreeNode* node);
  bool OpenAddress(uint64_t address);
  std::string Failure() const { return listing_->Failure(); }
  QString Caption() const { return QString::fromStdString(listing_->Caption()); }

  analysis::Disassembly& Listing() { return *listing_; }
  LineListView* List() const { return list_; }
  QListWidget* HistoryList() const { return history_; }
  QString Panel(int i) const { return panels_[i]->text(); }
  // The local-variable panel (hidden when it has no rows).
  QTableWidget* VariablePanel() const { return variables_; }
  // Builds the popup menu of the selected line (the tests inspect it).
  std::unique_ptr<QMenu> BuildPopupMenu();
  // The Edit, Options and Remarks menus.
  QMenu* EditMenu() const { return editMenu_; }
  QMenu* OptionsMenu() const { return optionsMenu_; }
  QMenu* RemarksMenu() const { return remarksMenu_; }
  // The item of a menu or any of its submenus with that caption, or null.
  static QAction* FindAction(const QMenu* menu, const QString& caption);

  // --- commands ---
  void EditCopyAll();
  void EditCopySelected();
  void EditFind(const std::string& text, bool matchCase = false, bool wholeWord = false);
  void EditFindAgain();
  void EditBack();
  void EditGoTo(uint64_t address);
  void EditAdjust(int64_t delta);
  void EditPin();
  void EditRefresh(int32_t count);
  // Prints the listing: to pdfPath when given, else to the printer the print dialog chose.
  bool EditPrint(const QString& pdfPath = {});
  void EditSynchIndex();
  bool AddRemark(const std::string& text);
  bool RemoveRemark();
  void DisassemblyListBoxDblClick(int row);
  // "&TarvexPro dll!func" once the library is chosen: starts the new instance.
  void LaunchWith(int row, const QString& libraryPath);
  // After Configure: the listing built again with the new settings.
  void RefreshSettings();
  void StopBackgroundWork() { listing_->StopBackgroundWork(); }
  void EditSave(const QString& path);
  // Check marks, captions, and enabled and visible states of the items.
  void UpdateCommandStates();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Rebind();
  // "View Call &Tree", "&View Chains/Links", "&View References" and "View &Graph"
  // (TDisassemblyFormRoutines.cpp).
  void AddRoutineItems(QMenu* edit);
  std::function<void()> updateRoutineItems_;
  // Runs long work under the progress window (shown once it lasts), keeping the
  // window painted and offering Cancel to the work that polls for it.
  template <typename F>
  auto WithProgress(const char* text, F&& work);
  void SelectRow(int row);
  void ShowResult(const analysis::CommandResult& r);
  void UpdatePanels();
  void UpdateHistory();
  void UpdateVariables();
  // The panel row selected, or null.
  const analysis::VariableRow* SelectedVariable() const;
  void RenameSelectedVariable();
  void ToggleOption(const std::function<void(analysis::ListingOptions&)>& change);
  void Redraw();
  void CreateMenus();
  void AskFind();
  void AskRefresh();
  void Launch(int row);
  int CurrentRow() const;
  QString SynchCaption(const char* prefix) const;

  std::unique_ptr<analysis::Disassembly> listing_;
  const common::Settings& settings_;
  ShellPrompt& prompt_;
  Hooks hooks_;
  LineListView* list_;
  QListWidget* history_;
  QTableWidget* variables_ = nullptr;
  std::vector<analysis::VariableRow> variableRows_;
  QLabel* panels_[6] = {};
  QMenu* editMenu_ = nullptr;
  QMenu* optionsMenu_ = nullptr;
  QMenu* remarksMenu_ = nullptr;
  bool findMatchCase_ = false, findWholeWord_ = false;
  QAction* chosenRegister_ = nullptr;  // the "&Highlight Register" item chosen last

  // Items whose state follows the listing.
  struct Items {
    QAction* findAgain = nullptr;
    QAction* synchIndex = nullptr;
    QAction* back = nullptr;
    QAction* launch = nullptr;
    QAction* help = nullptr;
    QAction* objectCode[3] = {};
    QAction* noiseBytes = nullptr;
    QAction* upperCase = nullptr;
    QAction* embedSymbols = nullptr;
    QAction* includeRemarks = nullptr;
    QAction* hideOffsets = nullptr;
    QAction* highlightJump = nullptr;
    QAction* targetPopups = nullptr;
    QAction* passiveTargets = nullptr;
    QAction* analyze = nullptr;
    QAction* extendedAnalyze = nullptr;
    QAction* viewSource[3] = {};
    QActionGroup* registers = nullptr;
    QAction* addRemark = nullptr;
    QAction* removeRemark = nullptr;
    QAction* copyVariables = nullptr;
    QAction* locateStart = nullptr;
    QAction* locateReturn = nullptr;
    QAction* shortestPath = nullptr;
    QAction* highlightVariable = nullptr;
    QAction* renameVariable = nullptr;
    QMenu* displayVariables = nullptr;
    QAction* variableFilter[6] = {};  // All, None, ARGs, SYMs, VARs, Suppressed
    QMenu* sortVariables = nullptr;
    QAction* variableSort[3] = {};
    QAction* forceVariables = nullptr;
  } items_;
};

}  // namespace tarvex::shell
