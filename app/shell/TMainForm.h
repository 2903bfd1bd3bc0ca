// The main window: menus, toolbar, status panels, the structure tree and the MDI
// area holding every view.
#pragma once
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QStringList>
#include <QTreeView>
#include <functional>
#include <memory>

#include "ShellPrompt.h"
#include "analysis/RemarkList.h"
#include "analysis/Variables.h"
#include "tools/ErrorTable.h"
#include "TreeModel.h"
#include "common/Settings.h"
#include "image/ImageTree.h"
#include "image/InputSource.h"
#include "memdump/MemoryDump.h"

class QMenu;
class QAction;
class QActionGroup;
class QMdiSubWindow;

namespace tarvex::shell {

struct RoutineHooks;

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  // settingsPath: the store to read when first shown and to write on close.
  // arguments: the command line parameters (without the program name).
  TMainForm(QString settingsPath, QStringList arguments, TSplashForm* splash = nullptr);
  ~TMainForm() override;

  // --- state, for the views and the tests ---
  common::Settings& Settings() { return settings_; }
  image::InputSource& Source() { return source_; }
  image::ImageTree& Tree() { return tree_; }
  QTreeView* MainTreeView() const { return treeView_; }
  QMdiArea* Mdi() const { return mdi_; }
  ShellPrompt& Prompt() { return prompt_; }
  QString StatusPanel(int i) const;
  QMenu* RecentFilesMenu() const { return recentFilesMenu_; }

  // --- commands ---
  void OpenInputFile(const QString& path);        // the common path of open, recent, drop, command line
  void FileClose();
  void OpenRecentFile(const QString& path);
  void LoadSession(const QString& path);
  void HandleDroppedFiles(const QStringList& paths);
  void HandleCommandLine(const QStringList& params);
  void EditCopyNode();
  void SearchIndex(const std::string& text, bool wholeWord, bool matchCase);
  void RepeatSearch();
  void SetSorted(int mode, bool classView);
  void FileRebaseImage();
  // Opens the views on a node; return the new child window or null.
  QMdiSubWindow* ViewStructure(image::TreeNode* node);
  QMdiSubWindow* ViewDetail(image::TreeNode* node);
  // The disassembly listing of a node, or at an address ("&Disassemble At...").
  QMdiSubWindow* ViewDisassembly(image::TreeNode* node);
  QMdiSubWindow* ViewDisassembleAt(uint64_t address);
  // The resource views: picture, text, and "Extract" (the save dialog asks for the
  // path unless one is given).
  QMdiSubWindow* ViewImage(image::TreeNode* node);
  QMdiSubWindow* ViewText(image::TreeNode* node);
  bool ViewExtract(image::TreeNode* node, QString path = {});
  analysis::RemarkList& Remarks() { return remarks_; }
  analysis::VariableRenames& VariableRenames() { return variableRenames_; }
  const tools::ErrorTable& ErrorCodes() const { return errorTable_; }
  // Memory dumps: of a node, at an address ("Dump &At..."), or as another window asks.
  QMdiSubWindow* ViewDump(image::TreeNode* node);
  // The COM view (ODL) of the "TypeLib" node or of a "TYPELIB" or "REGISTRY" resource item.
  QMdiSubWindow* ViewCom(image::TreeNode* node);
  QMdiSubWindow* ViewDumpAt(const memdump::DumpRequest& request);
  // The subroutine list of the open image (no window for .NET images or without an image).
  QMdiSubWindow* ViewSubroutines();
  // The routine analyses (TMainFormRoutines.cpp), on a node or at an address.
  QMdiSubWindow* ViewCallTree(image::TreeNode* node, std::optional<uint64_t> at = {});
  QMdiSubWindow* ViewChainsLinks(image::TreeNode* node, std::optional<uint64_t> at = {}, uint64_t stop = 0);
  // from: the statement of another outline whose target the new one starts at.
  QMdiSubWindow* ViewAnalyze(image::TreeNode* node, std::optional<uint64_t> at = {}, uint64_t from = 0);
  QMdiSubWindow* ViewFlowGraph(image::TreeNode* node, std::optional<uint64_t> at = {});
  // The global cross-references, or one address's (with the listing's caption name).
  QMdiSubWindow* ViewReferences(std::optional<uint64_t> at = {}, const std::string& name = {});
  bool CanAnalyzeRoutine(const image::TreeNode* node) const;
  // Module load order, the operand scan (asks for its texts) and raw disassembly of a node.
  QMdiSubWindow* ViewModuleOrder();
  QMdiSubWindow* ViewOperandScan();
  QMdiSubWindow* ViewRawDisassembly(image::TreeNode* node);
  bool CanRawDisassemble(const image::TreeNode* node) const;
  // A listing reports the instruction clicked last: the operand scan's default text.
  void RememberClickedAddress(uint64_t address);
  std::string OperandScanPreset() const;
  QMdiSubWindow* DumpAt(uint64_t address, bool switchGrouping);
  // Double click: Disassembly, else Dump, else Detail.
  QMdiSubWindow* OpenDefaultView(image::TreeNode* node);
  void ShowConfigureDialog(int page);
  // After the dialog's OK: what the settings change in the window.
  void ApplySettings();
  void StopListingWork();
  void SelectNode(image::TreeNode* node);
  image::TreeNode* SelectedNode() const;
  // Builds the tree's context menu for the selected node (the tests inspect it).
  std::unique_ptr<QMenu> BuildContextMenu();
  void CloseAllChildren();
  // Items of the menus, for the tests.
  QAction* Item(const QString& caption) const;
  QMenu* WindowMenu() const { return windowMenu_; }
  // Where File -> Open starts.
  QString OpenFolder() const { return openFolder_; }
  // Starts another instance with these parameters ("&TarvexPro dll!func"); tests
  // stand in for the new process.
  std::function<void(const QStringList& parameters)> launcher;
  // F6: between the tree and the active view.
  void SwitchFocus();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateMenus();
  void CreateStatusBar();
  void FirstShow();
  void LoadSettingsAndApply();
  void PlaceWindow();
  void SaveSettingsNow();
  void UpdateRecentMenus();
  void UpdateCaption(const std::string& caption);
  void UpdateCommandStates();
  void FileOpen();
  void MainTreeViewExpanding(const QModelIndex& index);
  void MainTreeViewDblClick(const QModelIndex& index);
  void MainTreeViewClick(const QModelIndex& index);
  void ShowTreeContextMenu(const QPoint& pos);
  void AskSearchIndex();
  void AskDumpAt();
  QMdiSubWindow* AddDumpForm(memdump::MemoryDump dump);
  // Adds a view window of the given size, kept inside the visible workspace.
  QMdiSubWindow* AddChild(QWidget* form, const QString& caption, QSize size = {});
  void FitInWorkspace(QMdiSubWindow* child, QSize size);
  void UpdateWindowMenu();
  // After the hex style changed: the open views draw their numbers anew.
  void RefreshViews();
  void AskDisassembleAt();
  bool CanDump(image::TreeNode* node) const;
  bool CanDisassemble(image::TreeNode* node) const;
  bool HasStructureLines(image::TreeNode* node) const;
  bool CanViewImage(image::TreeNode* node) const;
  bool CanViewText(image::TreeNode* node) const;
  bool CanExtract(image::TreeNode* node) const;
  void ViewHexMode(bool hex);

  QString settingsPath_;
  QStringList arguments_;
  TSplashForm* splash_;
  bool firstShowDone_ = false;
  bool sessionLoaded_ = false;

  common::Settings settings_;
  image::InputSource source_;
  ShellPrompt prompt_;
  image::ImageTree tree_;
  TreeModel* model_;
  image::IndexSearch search_;
  analysis::RemarkList remarks_;
  analysis::VariableRenames variableRenames_;
  tools::ErrorTable errorTable_;
  bool rawFile_ = false;

  QTreeView* treeView_;
  QMdiArea* mdi_;
  QLabel* panels_[4] = {};
  QMenu* recentFilesMenu_ = nullptr;
  QMenu* recentSessionsMenu_ = nullptr;
  QMenu* favoritesMenu_ = nullptr;
  QAction* sortActions_[4] = {};
  QAction* hexModeItem_ = nullptr;
  QAction* decimalModeItem_ = nullptr;
  QAction* viewDetailItem_ = nullptr;
  QAction* viewStructureItem_ = nullptr;
  QAction* fileCloseItem_ = nullptr;
  QAction* fileRebaseItem_ = nullptr;
  QAction* copyNodeItem_ = nullptr;
  QAction* viewDisassemblyItem_ = nullptr;
  QAction* viewDumpItem_ = nullptr;
  QAction* viewSubroutinesItem_ = nullptr;
  QAction* viewImageItem_ = nullptr;
  QAction* viewTextItem_ = nullptr;
  QAction* viewExtractItem_ = nullptr;
  QAction* routineItems_[8] = {};
  RoutineHooks RoutineWindowHooks(const image::TreeNode* node = nullptr);
  uint64_t clickedAddress_ = 0;
  std::string clickedFile_;
  void AddRoutineViewItems(QMenu* view);
  void UpdateRoutineItems(const image::TreeNode* node);
  void AddRoutineContextItems(QMenu* menu, image::TreeNode* node);
  QAction* disassembleAtItem_ = nullptr;
  QAction* dumpAtItem_ = nullptr;
  QAction* searchIndexItem_ = nullptr;
  QAction* repeatSearchItem_ = nullptr;
  QMenu* windowMenu_ = nullptr;
  QString openFolder_;
};

// "Synch Index to": selects node (or its stand-in) in main's tree; empty without a node.
std::function<void()> SynchIndexTo(TMainForm* main, const image::TreeNode* node);

}  // namespace tarvex::shell
