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
#include "session/Session.h"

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
  // The .NET views (TMainFormDotNet.cpp): a method's IL listing, a token's details, the
  // managed method a node stands for (a method item, or a debug symbol inside a method's
  // body), and the dump regions of method, field and resource items.
  QMdiSubWindow* ViewIlDisassembly(uint32_t method);
  QMdiSubWindow* ViewTokenDetails(uint32_t token);
  std::optional<uint32_t> ManagedMethodOf(const image::TreeNode* node) const;
  memdump::DumpServices DefinitionDumpServices() const;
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
  // The reference tools (TMainFormTools.cpp), one window each, brought forward when open.
  QMdiSubWindow* ToolsHexTable();
  QMdiSubWindow* ToolsCalculator();
  QMdiSubWindow* ToolsScratchPad();
  QMdiSubWindow* ToolsErrorCodes();
  QMdiSubWindow* ToolsMessages();
  // "&OpCode Help on": the instruction help window on one mnemonic.
  QMdiSubWindow* ShowOpCodeHelp(const std::string& mnemonic, const std::string& description, const std::string& line);
  // "&API Help on" (keyword) and "&API Help..." (none): the configured help file or
  // URL pattern, opened by the desktop; false when no API help is configured.
  bool ShowApiHelp(const std::string& keyword);
  // Opens a help URL; tests stand in for the desktop.
  std::function<bool(const QString& url)> openHelpUrl;
  // Starts the alternate calculator program; tests stand in for the new process.
  std::function<void(const QString& program)> runProgram;

  // --- sessions and favourites (TMainFormSession.cpp) ---
  // "&Save Session" (to the current session file; asks for one when there is none)
  // and "Save Session &As..."; a path given stands in for the dialog.
  bool SaveSession(QString path = {});
  bool SaveSessionAs(QString path = {});
  // "&Load Session...", "&Unload Session...", and the save prompt before a session ends.
  void AskLoadSession();
  void UnloadSession();
  void PromptSaveSession();
  const std::string& SessionName() const { return sessionName_; }
  session::FavoriteList& Favorites() { return favorites_; }
  QMenu* FavoritesMenu() const { return favoritesMenu_; }
  void AddFavorite();
  void RemoveFavorite();
  bool JumpToFavorite(const session::Favorite& favorite);
  // The session file dialogs (save, and open) and the search for a session's missing
  // input file; tests stand in for them. Each answers an empty text on cancel.
  std::function<QString(const QString& folder, const QString& proposed)> askSaveSessionPath;
  std::function<QString()> askOpenSessionPath;
  std::function<QString(const QString& missing)> askInputPath;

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
  void AddToolItems(QMenu* tools);
  // The initial actions that open tools; false for the others.
  bool RunToolAction(const image::InitialAction& action);
  QMdiSubWindow* ToolWindow(const char* objectName) const;
  QAction* apiHelpItem_ = nullptr;

  QString settingsPath_;
  QStringList arguments_;
  TSplashForm* splash_;
  bool firstShowDone_ = false;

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

  // Sessions (TMainFormSession.cpp).
  void AddSessionItems(QMenu* file);
  void UpdateFavoritesMenu();
  // Ends the session (after its prompt) and empties its three lists.
  void EndSession();
  // Marks a node's window so that a session can name its node.
  QMdiSubWindow* TagNode(QMdiSubWindow* child, const image::TreeNode* node);
  std::vector<session::SessionItem> WindowItems();
  bool RestoreItem(const session::SessionItem& item, std::string* problem);
  std::string sessionName_;
  session::FavoriteList favorites_;
};

// "Synch Index to": selects node (or its stand-in) in main's tree; empty without a node.
std::function<void()> SynchIndexTo(TMainForm* main, const image::TreeNode* node);

}  // namespace tarvex::shell
