/*
 * Runs the main window: the image's tree on the left, an MDI area of views on the right, menus, a
 * toolbar and a four-panel status bar. Construction wires the tree model and signals, and the
 * first show applies settings, window placement and the command line. Opening a file from the
 * dialog, the recent list, a drop or the command line closes the views, loads the tree through
 * tree_ and runs its initial actions. The View* methods build a form, drop it when it cannot open,
 * and otherwise hand it to AddChild. UpdateCommandStates recomputes menu enabling from the
 * selected node after each selection change and load.
 */
#include "TMainForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <optional>

#include "TConfigureDlg.h"
#include "TDisassemblyForm.h"
#include "TImageCOMForm.h"
#include "TMemoryDumpForm.h"
#include "TResourceForms.h"
#include "TSubroutinesForm.h"
#include "ViewForms.h"
#include "symbols/DebugSymbols.h"
#include "analysis/CodeScan.h"
#include "dotnet/DotNetTree.h"
#include "dumps/Structure.h"
#include "platform/Processes.h"
#include "resources/ResourceDetail.h"
#include "typelib/ComTree.h"

namespace tarvex::shell {

namespace {

// The window caption while no file is open.
const char* const kTitle = "Tarvex Professional";

// Qt filter syntax, entries joined by ";;"; with no filter chosen, the dialog starts on the first
// entry.
const char* const kOpenFilters =
    "Executables (*.EXE *.DLL *.OCX *.SYS *.CPL *.DPL *.PKG);;Dynamic-Link Libraries (*.DLL);;Programs (*.EXE);;"
    "ActiveX (*.OCX);;System Drivers (*.SYS);;Control Panel Ext. (*.CPL);;Delphi Package Library (*.DPL);;"
    "Microsoft Developer Ext. (*.PKG);;Type Libraries (*.TLB *.OLB);;Debug Files (*.DBG);;"
    "Import Library Files (*.LIB);;All Files (*)";

// Packs a node for the dump builders: its text and a pointer into the node's own NodeData, valid
// only while the node lives; a null node gives an empty ViewNode.
dumps::ViewNode ViewNodeOf(image::TreeNode* node) {
  dumps::ViewNode v;
  if (!node) return v;
  v.text = node->Text();
  v.data = &node->Data;
  return v;
}

}  // namespace

TMainForm::TMainForm(QString settingsPath, QStringList arguments, TSplashForm* splash)
    : settingsPath_(std::move(settingsPath)),
      arguments_(std::move(arguments)),
      splash_(splash),
      prompt_(this),
      tree_(source_, settings_, prompt_, prompt_) {
  setObjectName("MainForm");
  // The analysis, .NET, COM and debug-symbol parts register with tree_ here, ahead of any load.
  analysis::InstallCodeScan(tree_);
  dotnet::InstallDotNet(tree_);
  typelib::InstallComSubtree(tree_);
  symbols::InstallDebugSymbols(tree_);
  setWindowTitle(kTitle);
  setAcceptDrops(true);
  prompt_.SetSplash(splash_);

  auto* splitter = new QSplitter(this);
  treeView_ = new QTreeView(splitter);
  treeView_->setObjectName("MainTreeView");
  treeView_->setHeaderHidden(true);
  treeView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  treeView_->setContextMenuPolicy(Qt::CustomContextMenu);
  treeView_->setUniformRowHeights(true);
  model_ = new TreeModel(tree_.Tree(), this);
  treeView_->setModel(model_);
  // A hint is computed from the node's data with ResourceNodeHint each time the model asks for
  // one.
  model_->hint = [this](const image::TreeNode* node) {
    return TextOfBytes(resources::ResourceNodeHint(source_, node->Data));
  };
  mdi_ = new QMdiArea(splitter);
  mdi_->setObjectName("MdiArea");
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  splitter->addWidget(treeView_);
  splitter->addWidget(mdi_);
  splitter->setStretchFactor(1, 1);
  setCentralWidget(splitter);

  connect(treeView_, &QTreeView::expanded, this, &TMainForm::MainTreeViewExpanding);
  connect(treeView_, &QTreeView::doubleClicked, this, &TMainForm::MainTreeViewDblClick);
  connect(treeView_, &QTreeView::clicked, this, &TMainForm::MainTreeViewClick);
  connect(treeView_, &QTreeView::customContextMenuRequested, this, &TMainForm::ShowTreeContextMenu);
  // NodeSelected from the model moves the current index and scrolls to it; an invalid index is
  // ignored.
  connect(model_, &TreeModel::NodeSelected, this, [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    treeView_->setCurrentIndex(index);
    treeView_->scrollTo(index);
  });
  // The status bar follows the current node, by mouse or keyboard.
  connect(treeView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) {
            if (image::TreeNode* node = TreeModel::NodeOf(current)) {
              const uint8_t t = node->Data.NodeType;
              // Export and debug-symbol nodes show a full symbol description instead of their
              // plain text.
              const bool symbol = t == image::NodeExportFunction || t == image::NodeDebugSymbol;
              prompt_.SetStatusText(symbol ? symbols::DescribeSymbol(source_, settings_, *node, true, settings_.useDia)
                                           : node->Text());
            }
            // Command states are recomputed on every change of the current index, even when it
            // holds no node.
            UpdateCommandStates();
          });
  // The filter turns Enter in the tree into the default view; see eventFilter.
  treeView_->installEventFilter(this);
  // The Window menu's check mark follows the active view.
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { UpdateWindowMenu(); });

  // A new instance with the arguments as a list: nothing passes through a shell.
  launcher = [](const QStringList& parameters) {
    // startDetached returns at once and the new process is not tracked.
    QProcess::startDetached(QCoreApplication::applicationFilePath(), parameters);
  };
  // The menus must exist before UpdateCommandStates touches their actions, and the status bar
  // before the prompt writes to it.
  CreateMenus();
  CreateStatusBar();
  resize(1200, 800);
  UpdateCommandStates();
}

// Views close first, while the tree they read still exists; then the tree's observer is cleared
// before the members are destroyed.
TMainForm::~TMainForm() {
  CloseAllChildren();
  tree_.Tree().SetObserver(nullptr);
}

void TMainForm::CreateMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  QAction* open = file->addAction("&Open File...", this, &TMainForm::FileOpen);
  open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  fileCloseItem_ = file->addAction("&Close File", this, &TMainForm::FileClose);
  fileRebaseItem_ = file->addAction("R&ebase Image...", this, &TMainForm::FileRebaseImage);
  fileRebaseItem_->setStatusTip("Select a new image base.");
  // Reloading needs an image: open views close first and the outcome text goes to the status bar.
  file->addAction("&Reload Symbols", this, [this] {
    if (!source_.Image) return;
    CloseAllChildren();
    prompt_.SetStatusText(symbols::ReloadSymbols(tree_));
  });
  file->addAction("&View DbgHelp Log...", this, [this] {
    // The window copies the log lines as they stand when it opens; later reloads do not update it.
    auto* log = new QPlainTextEdit;
    log->setReadOnly(true);
    for (const std::string& line : source_.debugSymbols.log) log->appendPlainText(QString::fromStdString(line));
    AddChild(log, "DbgHelp Log:", QSize(640, 320));
  });
  file->addSeparator();
  AddSessionItems(file);
  recentFilesMenu_ = file->addMenu("Recent &Files");
  recentSessionsMenu_ = file->addMenu("Recent &Sessions");
  file->addSeparator();
  file->addAction("E&xit", this, &QWidget::close);

  QMenu* edit = menuBar()->addMenu("&Edit");
  copyNodeItem_ = edit->addAction("&Copy Node", this, &TMainForm::EditCopyNode);
  // The tree's search keys belong to the tree: F3 in a view is that view's Find Again.
  searchIndexItem_ = edit->addAction("Search &Index...", this, &TMainForm::AskSearchIndex);
  searchIndexItem_->setShortcut(QKeySequence(Qt::Key_F3));
  repeatSearchItem_ = edit->addAction("Repeat Searc&h", this, &TMainForm::RepeatSearch);
  repeatSearchItem_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
  // Bound to the tree with WidgetWithChildrenShortcut, F3 and Shift+F3 fire only while the tree
  // has focus.
  for (QAction* a : {searchIndexItem_, repeatSearchItem_}) {
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    treeView_->addAction(a);
  }

  QMenu* view = menuBar()->addMenu("&View");
  viewDetailItem_ = view->addAction("&Detail", this, [this] { ViewDetail(SelectedNode()); });
  viewStructureItem_ = view->addAction("&Structure", this, [this] { ViewStructure(SelectedNode()); });
  viewDisassemblyItem_ = view->addAction("D&isassembly", this, [this] { ViewDisassembly(SelectedNode()); });
  viewDumpItem_ = view->addAction("D&ump", this, [this] { ViewDump(SelectedNode()); });
  viewSubroutinesItem_ = view->addAction("Su&broutines", this, [this] { ViewSubroutines(); });
  AddRoutineViewItems(view);
  viewImageItem_ = view->addAction("I&mage", this, [this] { ViewImage(SelectedNode()); });
  viewTextItem_ = view->addAction("Te&xt", this, [this] { ViewText(SelectedNode()); });
  viewExtractItem_ = view->addAction("&Extract", this, [this] { ViewExtract(SelectedNode()); });
  view->addSeparator();
  disassembleAtItem_ = view->addAction("&Disassemble At...", this, &TMainForm::AskDisassembleAt);
  dumpAtItem_ = view->addAction("Dump &At...", this, &TMainForm::AskDumpAt);
  view->addSeparator();
  // The group makes Hex and Decimal exclusive; ApplySettings checks the one the settings hold.
  auto* modes = new QActionGroup(this);
  hexModeItem_ = view->addAction("Hex &Mode", this, [this] { ViewHexMode(true); });
  decimalModeItem_ = view->addAction("Decimal &Mode", this, [this] { ViewHexMode(false); });
  for (QAction* a : {hexModeItem_, decimalModeItem_}) {
    a->setCheckable(true);
    modes->addAction(a);
  }
  QMenu* sorted = view->addMenu("S&orted");
  sorted->setStatusTip("Sort export, debug, and COM interface lists.");
  auto* sorts = new QActionGroup(this);
  const char* sortCaptions[4] = {"Not Sorted", "Name", "Address", "ClassView"};
  for (int i = 0; i < 4; ++i) {
    // Item 3, ClassView, maps to sort mode 1 (Name) with class view on; items 0 to 2 pass their
    // index as the mode.
    sortActions_[i] = sorted->addAction(sortCaptions[i], this, [this, i] { SetSorted(i == 3 ? 1 : i, i == 3); });
    sortActions_[i]->setCheckable(true);
    sorts->addAction(sortActions_[i]);
  }

  favoritesMenu_ = menuBar()->addMenu("Fa&vorites");
  // Favorites is filled just before it shows.
  connect(favoritesMenu_, &QMenu::aboutToShow, this, &TMainForm::UpdateFavoritesMenu);

  QMenu* tools = menuBar()->addMenu("&Tools");
  QMenu* configure = tools->addMenu("Con&figure...");
  const char* pages[7] = {"&Environment...", "&Disassembly...", "&Memory...", "&Print...",
                          "&Text...",        "T&ools...",       "Debug &Symbols..."};
  for (int i = 0; i < 7; ++i) {
    QAction* a = configure->addAction(pages[i], this, [this, i] { ShowConfigureDialog(i); });
    // i is the page number handed to the dialog; entries for pages the dialog does not show stay
    // hidden.
    a->setVisible(TConfigureDlg::PageShown(i));
  }
  AddToolItems(tools);

  windowMenu_ = menuBar()->addMenu("&Window");
  connect(windowMenu_, &QMenu::aboutToShow, this, &TMainForm::UpdateWindowMenu);
  UpdateWindowMenu();

  // F6 moves between the tree and the active view, as in other Qt programs with panes.
  auto* f6 = new QShortcut(QKeySequence(Qt::Key_F6), this);
  connect(f6, &QShortcut::activated, this, &TMainForm::SwitchFocus);

  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction("&About...", this, [this] {
    prompt_.ShowInfo("Tarvex Professional\nA browser and analyser for Portable Executable files.");
  });

  QToolBar* bar = addToolBar("Main");
  bar->setObjectName("MainToolBar");
  bar->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton), "Open", this, &TMainForm::FileOpen);
  bar->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), "Close", this, &TMainForm::FileClose);
}

void TMainForm::CreateStatusBar() {
  // Panels 0 to 2 hold the sort mode and the two symbol panels at fixed minimum widths; panel 3
  // stretches over the rest and becomes the prompt's text panel.
  const int widths[3] = {110, 90, 90};
  for (int i = 0; i < 4; ++i) {
    panels_[i] = new QLabel(this);
    panels_[i]->setObjectName(QString("StatusPanel%1").arg(i));
    if (i < 3) {
      panels_[i]->setMinimumWidth(widths[i]);
      statusBar()->addWidget(panels_[i]);
    } else {
      statusBar()->addWidget(panels_[i], 1);
    }
  }
  prompt_.SetStatusBar(statusBar(), panels_[3]);
}

// An index outside 0..3 gives an empty string, e.g. StatusPanel(4).
QString TMainForm::StatusPanel(int i) const { return i >= 0 && i < 4 ? panels_[i]->text() : QString(); }

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Later shows, e.g. after a minimize, skip FirstShow.
  if (firstShowDone_) return;
  firstShowDone_ = true;
  FirstShow();
}

// Settings load before the error table reads autoSort, the window is placed before the command
// line opens anything, and the splash hides last.
void TMainForm::FirstShow() {
  LoadSettingsAndApply();
  errorTable_.LoadResource(settings_.autoSort);
  PlaceWindow();
  HandleCommandLine(arguments_);
  if (splash_) splash_->hide();
}

void TMainForm::LoadSettingsAndApply() {
  settings_.LoadSettings(settingsPath_.toStdString());
  // As in SetSorted without a file, only the mode is stored; no tree is resorted.
  tree_.SetSortModeOnly(settings_.sorted, settings_.classView);
  ApplySettings();
}

void TMainForm::ApplySettings() {
  // ClassView checks the fourth item; otherwise sorted is clamped into 0..2, so a stored 7 checks
  // Address.
  int sortIndex = settings_.classView ? 3 : std::clamp(settings_.sorted, 0, 2);
  sortActions_[sortIndex]->setChecked(true);
  panels_[0]->setText(QString::fromStdString(image::ImageTree::SortPanelText(settings_.sorted, settings_.classView)));
  const symbols::SymbolPanels symbolPanels = symbols::ApplySymbolOptions(settings_);
  panels_[1]->setText(QString::fromStdString(symbolPanels.match));
  panels_[2]->setText(QString::fromStdString(symbolPanels.path));
  (settings_.hexMode ? hexModeItem_ : decimalModeItem_)->setChecked(true);
  UpdateRecentMenus();
}

void TMainForm::PlaceWindow() {
  // Each other running instance shifts this window 10 pixels down and right, e.g. two others give
  // an offset of 20,20.
  const int others = platform::CountOtherProcesses("tarvexpro");
  QRect saved(settings_.mainLeft, settings_.mainTop, settings_.mainWidth, settings_.mainHeight);
  bool onScreen = false;
  for (QScreen* s : QGuiApplication::screens()) onScreen = onScreen || s->availableGeometry().intersects(saved);
  // A saved rectangle is used only when its size is positive and it touches some screen; with a
  // left edge of 0 or less the window maximizes instead, and only when no other instance runs.
  if (saved.width() > 0 && saved.height() > 0 && onScreen) {
    if (settings_.mainLeft > 0) setGeometry(saved);
    else if (others == 0) showMaximized();
  }
  if (others > 0) move(pos() + QPoint(10 * others, 10 * others));
  // A window without a saved place (or saved on a larger screen) fits the screen it is on.
  if (!isMaximized()) {
    const QRect avail = (screen() ? screen() : QGuiApplication::primaryScreen())->availableGeometry();
    // frame is the title bar and border, so the outer window fits: with avail 1920x1040, a frame
    // of 16x39 and a size of 2000x1100, the size becomes 1904x1001, and the left and top checks
    // run last so the top-left corner stays visible.
    const QSize frame = frameGeometry().size() - geometry().size();
    QRect g = geometry();
    g.setSize(g.size().boundedTo(avail.size() - frame));
    if (g.right() > avail.right()) g.moveRight(avail.right());
    if (g.bottom() > avail.bottom()) g.moveBottom(avail.bottom());
    if (g.left() < avail.left()) g.moveLeft(avail.left());
    if (g.top() < avail.top()) g.moveTop(avail.top());
    setGeometry(g);
  }
  // The tree pane gets its saved width and the MDI area the rest, but never under 400 pixels.
  if (auto* splitter = qobject_cast<QSplitter*>(centralWidget()))
    splitter->setSizes({settings_.mainTreeViewWidth, std::max(400, width() - settings_.mainTreeViewWidth)});
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // Long work still runs below this event: it stops first, and the window closes on
  // the user's next request.
  if (prompt_.InProgress()) {
    prompt_.RequestCancel();
    event->ignore();
    return;
  }
  // Settings are saved while the window still has its geometry; the views close before the tree
  // closes the file.
  PromptSaveSession();
  SaveSettingsNow();
  CloseAllChildren();
  tree_.CloseFile();
  QMainWindow::closeEvent(event);
}

void TMainForm::SaveSettingsNow() {
  // When maximized, normalGeometry keeps the restored size, so the screen-filling rectangle is
  // never stored.
  QRect g = isMaximized() ? normalGeometry() : geometry();
  settings_.mainLeft = g.left();
  settings_.mainTop = g.top();
  settings_.mainWidth = g.width();
  settings_.mainHeight = g.height();
  settings_.mainTreeViewWidth = treeView_->width();
  // The tree's actual sort mode is stored, not the menu choice.
  settings_.sorted = tree_.SortMode();
  std::string failure = settings_.SaveSettings(settingsPath_.toStdString());
  if (!failure.empty()) prompt_.ShowError(failure);
}

void TMainForm::UpdateRecentMenus() {
  // fill rebuilds one submenu; each entry captures its path and whether it names a session, and an
  // empty list disables the submenu.
  auto fill = [this](QMenu* menu, const std::vector<std::string>& items, bool sessions) {
    menu->clear();
    for (const auto& item : items) {
      QString path = QString::fromStdString(item);
      menu->addAction(path, this, [this, path, sessions] {
        if (sessions) LoadSession(path);
        else OpenRecentFile(path);
      });
    }
    menu->setEnabled(!items.empty());
  };
  fill(recentFilesMenu_, settings_.recentFiles.Items(), false);
  fill(recentSessionsMenu_, settings_.recentSessions.Items(), true);
}

void TMainForm::UpdateCaption(const std::string& caption) {
  QString text = caption.empty() ? QString(kTitle) : QString::fromStdString(caption);
  setWindowTitle(text);
  QApplication::setApplicationDisplayName(QString());
  QApplication::setApplicationName(text);
}

void TMainForm::FileOpen() {
  QString folder = openFolder_;
  // Without a folder from this run, the dialog starts in the folder of the newest recent file.
  if (folder.isEmpty() && !settings_.recentFiles.Items().empty())
    folder = QFileInfo(QString::fromStdString(settings_.recentFiles.Items().front())).absolutePath();
  QString path = QFileDialog::getOpenFileName(this, "Load Executable:", folder, kOpenFilters);
  if (!path.isEmpty()) OpenInputFile(path);
}

void TMainForm::OpenInputFile(const QString& path) {
  // A path that does not exist is ignored without a message; OpenRecentFile reports it instead.
  if (!platform::FileExists(path.toStdString())) return;
  // The running session ends and every view closes before the new load.
  EndSession();
  openFolder_ = QFileInfo(path).absolutePath();
  CloseAllChildren();
  prompt_.SetStatusText({});
  source_.FileName = QFileInfo(path).absoluteFilePath().toStdString();
  image::LoadResult result = tree_.LoadInputFile();
  rawFile_ = result.rawFile;
  UpdateCaption(result.caption);
  settings_.recentFiles.AddTop(source_.FileName);
  UpdateRecentMenus();
  // An action is either consumed as a tool action, or it selects its node and opens the one view
  // its kind names, if any.
  for (const auto& action : result.initialActions) {
    if (RunToolAction(action)) continue;
    if (action.node) SelectNode(action.node);
    if (action.kind == image::InitialAction::Detail) ViewDetail(action.node);
    if (action.kind == image::InitialAction::Disassemble) ViewDisassembly(action.node);
    if (action.kind == image::InitialAction::Dump) ViewDump(action.node);
    if (action.kind == image::InitialAction::Text) ViewText(action.node);
  }
  // The tree's selected node is selected again once the actions have run.
  if (!result.initialActions.empty() || tree_.Tree().Selected()) SelectNode(tree_.Tree().Selected());
  // Selecting writes the node's text; a load notice (empty or truncated file) must stay.
  if (!result.statusText.empty()) prompt_.SetStatusText(result.statusText);
  treeView_->setFocus();
  UpdateCommandStates();
}

void TMainForm::OpenRecentFile(const QString& path) {
  if (!platform::FileExists(path.toStdString())) {
    prompt_.ShowError("\"" + path.toStdString() + "\" no longer exists.");
    settings_.recentFiles.Remove(path.toStdString());
    UpdateRecentMenus();
    return;
  }
  OpenInputFile(path);
}

void TMainForm::FileClose() {
  EndSession();
  // The tree is emptied and the views are closed before the file itself is closed; each failure
  // CloseFile returns goes to the status bar.
  tree_.Tree().Clear();
  CloseAllChildren();
  for (const std::string& failure : tree_.CloseFile()) prompt_.SetStatusText(failure);
  rawFile_ = false;
  search_ = {};
  UpdateCaption({});
  prompt_.SetStatusText({});
  UpdateCommandStates();
}

void TMainForm::HandleDroppedFiles(const QStringList& paths) {
  // Only a drop of exactly one path acts: a session path loads as a session, anything else as an
  // input file.
  if (paths.size() != 1) return;
  const QString& path = paths.front();
  if (common::IsSessionPath(path.toStdString())) LoadSession(path);
  else OpenInputFile(path);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags with exactly one URL are accepted, as HandleDroppedFiles needs.
  if (event->mimeData()->hasUrls() && event->mimeData()->urls().size() == 1) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) paths << url.toLocalFile();
  HandleDroppedFiles(paths);
}

// By count: 0 does nothing, 1 is a session or a file, 2 or 3 open the last parameter, 4 to 7 enter
// debugger mode and more than 7 are ignored.
void TMainForm::HandleCommandLine(const QStringList& params) {
  if (params.isEmpty()) return;
  if (params.size() == 1) {
    if (common::IsSessionPath(params[0].toStdString())) LoadSession(params[0]);
    else OpenInputFile(params[0]);
    return;
  }
  if (params.size() <= 3) {
    OpenInputFile(params.back());
    return;
  }
  if (params.size() > 7) return;
  // Debugger mode: the first parameter is the image; numbers are 32-bit signed as
  // the standard conversion reads them, sign-extended when used as addresses.
  auto number = [&](int i) -> int64_t { return params.size() > i ? static_cast<int32_t>(params[i].toLong()) : 0; };
  image::DebuggerRequest request;
  request.parameterCount = static_cast<int>(params.size());
  // Six parameters add a node text and seven a start address; only four or five fill the process
  // fields, and with four the load address repeats the image address.
  if (params.size() == 6) request.nodeText = params[5].toStdString();
  if (params.size() == 7) request.address = static_cast<uint64_t>(number(6));
  if (params.size() <= 5) {
    request.processId = static_cast<int>(number(1));
    request.imageAddress = static_cast<uint64_t>(number(2));
    request.imageSize = static_cast<uint32_t>(number(3));
    request.loadAddress = static_cast<uint64_t>(params.size() == 5 ? number(4) : number(2));
  }
  CloseAllChildren();
  prompt_.SetStatusText({});
  source_.FileName = QFileInfo(params[0]).absoluteFilePath().toStdString();
  openFolder_ = QFileInfo(params[0]).absolutePath();
  // The load takes the debugger request, and the file does not go on the recent list.
  image::LoadResult result = tree_.LoadInputFile(true, false, request);
  rawFile_ = result.rawFile;
  UpdateCaption(result.caption);
  UpdateCommandStates();
  // After a failed load nothing opens; otherwise the node the load chose is listed, or else the
  // address it returned.
  if (!result.opened) return;
  image::TreeNode* node = result.disassembleNode;
  if (node) {
    SelectNode(node);
    ViewDisassembly(node);
  } else if (result.disassembleAddress) {
    ViewDisassembleAt(*result.disassembleAddress);
  }
}

// The current index, not the selection, names the node; the result is null when the index holds
// none.
image::TreeNode* TMainForm::SelectedNode() const { return TreeModel::NodeOf(treeView_->currentIndex()); }

void TMainForm::SelectNode(image::TreeNode* node) {
  if (!node) return;
  QModelIndex index = model_->IndexOf(node);
  treeView_->setCurrentIndex(index);
  treeView_->scrollTo(index);
}

void TMainForm::MainTreeViewExpanding(const QModelIndex& index) {
  image::TreeNode* node = TreeModel::NodeOf(index);
  if (!node) return;
  node->Expanded = true;
  // A lazy node is filled on its first expansion only, then selected again.
  if (tree_.IsLazyUnfilled(node)) {
    tree_.InitializeLazyNode(node);
    SelectNode(node);
  }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == treeView_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Plain Enter opens the default view and is consumed; Enter with a modifier goes on to the
    // tree.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
      OpenDefaultView(SelectedNode());
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::SwitchFocus() {
  QMdiSubWindow* active = mdi_->activeSubWindow();
  // With no active view, the last window in the list is taken.
  if (!active && !mdi_->subWindowList().isEmpty()) active = mdi_->subWindowList().back();
  if (treeView_->hasFocus() && active) {
    mdi_->setActiveSubWindow(active);
    if (QWidget* w = active->widget()) {
      // Focus goes to the form's focus proxy, or to its listing: a TDisassemblyForm's List(), else
      // the first LineListView found inside the form.
      QWidget* target = w->focusProxy() ? w->focusProxy() : w;
      if (auto* form = qobject_cast<TDisassemblyForm*>(w)) target = form->List();
      else if (auto* list = w->findChild<LineListView*>()) target = list;
      target->setFocus(Qt::ShortcutFocusReason);
    }
    return;
  }
  // From a view, or with no view open, F6 returns to the tree.
  treeView_->setFocus(Qt::ShortcutFocusReason);
}

// Finds a menu action by its exact caption, ampersands included (e.g. "&Detail"); null when none
// matches.
QAction* TMainForm::Item(const QString& caption) const {
  for (QMenu* menu : menuBar()->findChildren<QMenu*>())
    for (QAction* a : menu->actions())
      if (a->text() == caption) return a;
  return nullptr;
}

void TMainForm::UpdateWindowMenu() {
  if (!windowMenu_) return;
  // The menu is rebuilt from scratch each time: three commands, then one checkable entry per view.
  windowMenu_->clear();
  const QList<QMdiSubWindow*> windows = mdi_->subWindowList();
  windowMenu_->addAction("&Cascade", mdi_, &QMdiArea::cascadeSubWindows)->setEnabled(!windows.isEmpty());
  windowMenu_->addAction("&Tile", mdi_, &QMdiArea::tileSubWindows)->setEnabled(!windows.isEmpty());
  windowMenu_->addAction("C&lose All", this, &TMainForm::CloseAllChildren)->setEnabled(!windows.isEmpty());
  if (windows.isEmpty()) return;
  windowMenu_->addSeparator();
  int n = 0;
  for (QMdiSubWindow* w : windows) {
    ++n;
    QString title = w->windowTitle();
    // Ampersands in titles are doubled so they show literally; only the first nine entries get the
    // accelerators &1 to &9.
    title.replace('&', "&&");
    QAction* a = windowMenu_->addAction(n < 10 ? QString("&%1 %2").arg(n).arg(title) : title);
    a->setCheckable(true);
    a->setChecked(w == mdi_->activeSubWindow());
    // Through the QPointer, an entry whose window has closed in the meantime does nothing.
    QPointer<QMdiSubWindow> target(w);
    connect(a, &QAction::triggered, this, [this, target] {
      if (target) mdi_->setActiveSubWindow(target);
    });
  }
}

void TMainForm::MainTreeViewClick(const QModelIndex& index) {
  if (image::TreeNode* node = TreeModel::NodeOf(index)) prompt_.SetStatusText(node->Text());
}

void TMainForm::MainTreeViewDblClick(const QModelIndex& index) {
  if (image::TreeNode* node = TreeModel::NodeOf(index)) OpenDefaultView(node);
}

QMdiSubWindow* TMainForm::OpenDefaultView(image::TreeNode* node) {
  if (!node) return nullptr;
  if (CanDisassemble(node)) return ViewDisassembly(node);
  if (node->Data.Offers(image::ViewDump)) return ViewDump(node);
  if (node->Data.Offers(image::ViewDetail)) return ViewDetail(node);
  return nullptr;
}

QMdiSubWindow* TMainForm::AddChild(QWidget* form, const QString& caption, QSize size) {
  QMdiSubWindow* child = mdi_->addSubWindow(form);
  // The form is deleted along with its window when the window closes.
  child->setAttribute(Qt::WA_DeleteOnClose);
  child->setWindowTitle(caption);
  // After a view is destroyed, the menu is rebuilt on the next turn of the event loop, once the
  // window has left the area's list.
  connect(child, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, [this] { UpdateWindowMenu(); }); });
  child->show();
  // An invalid size selects the 760x560 default.
  FitInWorkspace(child, size.isValid() ? size : QSize(760, 560));
  UpdateWindowMenu();
  return child;
}

// A new window takes the place the workspace offers (cascading from the last one),
// no larger than the workspace and never beyond its right or bottom edge.
void TMainForm::FitInWorkspace(QMdiSubWindow* child, QSize size) {
  const QRect area = mdi_->viewport()->rect();
  // A workspace under 50 pixels on either side just gives the window the requested size.
  if (area.width() < 50 || area.height() < 50) {
    child->resize(size);
    return;
  }
  // With an 800x600 area and a 760x560 request, bounding to 792x592 keeps 760x560, the 200x120
  // floor has no effect and the last bound keeps the size inside the area.
  size = size.boundedTo(area.size() - QSize(8, 8)).expandedTo(QSize(200, 120)).boundedTo(area.size());
  QPoint at(0, 0);
  const QList<QMdiSubWindow*> windows = mdi_->subWindowList(QMdiArea::CreationOrder);
  // From the second window on, the new one sits one title-bar height (at least 20) below and to
  // the right of the previous window in creation order.
  if (windows.size() > 1) {
    QMdiSubWindow* previous = windows[windows.size() - 2];
    const int step = std::max(child->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, child), 20);
    at = previous->pos() + QPoint(step, step);
  }
  // An axis that would overflow restarts at 0: after a window at 24,24 with a step of 24, the next
  // one at 48,48 needs 808 by 608 in an 800x600 area, so both coordinates go back to 0.
  if (at.x() + size.width() > area.right() + 1) at.setX(0);
  if (at.y() + size.height() > area.bottom() + 1) at.setY(0);
  child->setGeometry(QRect(at, size));
}

QMdiSubWindow* TMainForm::ViewCom(image::TreeNode* node) {
  dumps::ViewNode v = ViewNodeOf(node);
  // The parent node's text goes to the form; a node without a parent passes an empty string.
  auto* form = new TImageCOMForm(source_, v, node && node->Parent() ? node->Parent()->Text() : std::string(), prompt_);
  // The form has already reported its own failure, so it is only deleted here.
  if (!form->Ok()) {
    delete form;
    return nullptr;
  }
  return TagNode(AddChild(form, form->Caption(), QSize(640, 480)), node);
}

QMdiSubWindow* TMainForm::ViewStructure(image::TreeNode* node) {
  dumps::ViewNode v = ViewNodeOf(node);
  auto* form = new TStructureForm(source_, settings_, v, prompt_);
  if (!form->Ok()) {
    // Unlike the COM form, a structure form leaves its failure for the caller to show.
    prompt_.SetStatusText(form->Failure());
    delete form;
    return nullptr;
  }
  return TagNode(AddChild(form, form->Caption(), QSize(640, 480)), node);
}

// "Synch Index to": selects the tree node a listing was opened from. The tree may have
// been rebuilt since (another sort order), so the remembered node is only compared
// with the nodes of the tree, never followed; when it is gone, the first node of the
// same kind, helper and text stands in for it.
std::function<void()> SynchIndexTo(TMainForm* main, const image::TreeNode* node) {
  if (!node) return {};
  // The lambda copies the node's text and data and keeps node only as an address to compare.
  return [main, node, text = node->Text(), data = node->Data] {
    image::TreeNode* same = nullptr;
    image::TreeNode* alike = nullptr;
    main->Tree().Tree().ForEach([&](image::TreeNode* n) {
      // Nodes of another type, helper or text are passed over; the callback returns false only
      // once the exact node has been seen, and until then the first look-alike is kept.
      if (n->Data.NodeType != data.NodeType || n->Data.NodeHelper != data.NodeHelper || n->Text() != text) return true;
      if (n == node) same = n;
      if (!alike) alike = n;
      return !same;
    });
    // When neither was found the pointer is null and SelectNode does nothing.
    main->SelectNode(same ? same : alike);
  };
}

// Each hook forwards to the main window; a listing opened from an address has no node, so its
// synchIndex is empty.
static TDisassemblyForm::Hooks ListingHooks(TMainForm* main, const image::TreeNode* node = nullptr) {
  TDisassemblyForm::Hooks hooks;
  hooks.synchIndex = SynchIndexTo(main, node);
  hooks.openListing = [main](uint64_t address) { main->ViewDisassembleAt(address); };
  hooks.openDump = [main](uint64_t address) { main->DumpAt(address, false); };
  hooks.lineClicked = [main](uint64_t address) { main->RememberClickedAddress(address); };
  hooks.openCallTree = [main](uint64_t address) { main->ViewCallTree(nullptr, address); };
  hooks.openLinks = [main](uint64_t address) { main->ViewChainsLinks(nullptr, address); };
  hooks.openGraph = [main](uint64_t address) { main->ViewFlowGraph(nullptr, address); };
  hooks.openReferences = [main](uint64_t address, const std::string& name) { main->ViewReferences(address, name); };
  hooks.opCodeHelp = [main](const std::string& mnemonic, const std::string& description, const std::string& line) {
    main->ShowOpCodeHelp(mnemonic, description, line);
  };
  hooks.apiHelp = [main](const std::string& keyword) { main->ShowApiHelp(keyword); };
  // The arguments are converted to a list, and nothing starts while launcher is unset.
  hooks.launch = [main](const std::vector<std::string>& arguments) {
    QStringList list;
    for (const std::string& a : arguments) list << QString::fromStdString(a);
    if (main->launcher) main->launcher(list);
  };
  return hooks;
}

QMdiSubWindow* TMainForm::ViewDisassembly(image::TreeNode* node) {
  // A managed method gets its IL listing, a raw-disassembly node its raw listing, and any other
  // node the native listing opened on it.
  if (auto method = ManagedMethodOf(node)) return ViewIlDisassembly(*method);
  if (CanRawDisassemble(node)) return ViewRawDisassembly(node);
  auto* form = new TDisassemblyForm(source_, settings_, &errorTable_, &remarks_, prompt_, ListingHooks(this, node));
  // Native listings share one table of variable renames, so a rename shows in each of them.
  form->Listing().SetVariableRenames(&variableRenames_);
  if (!form->OpenNode(node)) {
    prompt_.SetStatusText(form->Failure());
    delete form;
    return nullptr;
  }
  return AddChild(form, form->Caption());
}

QMdiSubWindow* TMainForm::ViewSubroutines() {
  // No list without an image or for an image with a CLR header, as the menu state also says.
  if (!source_.Image || tree_.HasClrHeader()) return nullptr;
  auto* form = new TSubroutinesForm(source_, settings_, prompt_);
  form->disassembleAt = [this](uint64_t address) { ViewDisassembleAt(address); };
  // The request carries only the address; its other fields keep their defaults.
  form->dumpAt = [this](uint64_t address) {
    memdump::DumpRequest request;
    request.address = address;
    ViewDumpAt(request);
  };
  return AddChild(form, form->Caption(), QSize(640, 480));
}

QMdiSubWindow* TMainForm::ViewDisassembleAt(uint64_t address) {
  auto* form = new TDisassemblyForm(source_, settings_, &errorTable_, &remarks_, prompt_, ListingHooks(this));
  form->Listing().SetVariableRenames(&variableRenames_);
  if (!form->OpenAddress(address)) {
    prompt_.SetStatusText(form->Failure());
    delete form;
    return nullptr;
  }
  return AddChild(form, form->Caption());
}

// The detail view of a node type with the current number formats; nullopt for a
// type without a detail window in this build.
static std::optional<dumps::DetailView> BuildDetail(const image::InputSource& source, const common::Settings& settings,
                                                    uint8_t type, const dumps::ViewNode& v) {
  // The mode pairs the number formats with a decimal flag, the inverse of hexMode.
  dumps::NumberMode mode{settings.formats, !settings.hexMode};
  switch (type) {
    case image::NodeDosHeader: return dumps::BuildDOSHeaderDetail(source, &v, mode);
    case image::NodeFileHeader: return dumps::BuildFileHeaderDetail(source, &v, mode);
    case image::NodeOptionalHeader: return dumps::BuildOptionalHeaderDetail(source, &v, mode);
    case image::NodeSection: return dumps::BuildSectionHeaderDetail(source, &v, mode);
    case image::NodeDebugEntry: return dumps::BuildDebugTypeDetail(source, &v, mode);
    case image::NodeExportFunction: return dumps::BuildExportFunctionDetail(source, &v, mode);
    case image::NodeSeparateDebugHeader: return dumps::BuildSeparateDebugDetail(source, &v, mode);
    case image::NodeCodeViewRecord:
    case image::NodeOverlay:
    case image::NodeCertificate:
    case image::NodeResourceItem:
    // These five types share one builder, looked up by type.
    case image::NodeResourceGroup: return dumps::DetailBuilderFor(type)(source, &v, mode);
    default: return std::nullopt;  // the other detail views come with their own windows
  }
}

// The default branch is reached only by NodeSeparateDebugHeader, the one other type BuildDetail
// builds, since ViewDetail calls this only after BuildDetail succeeds.
static TDetailForm* NewDetailForm(uint8_t type, dumps::DetailView view) {
  switch (type) {
    case image::NodeDosHeader: return new TDOSHeaderForm(std::move(view));
    case image::NodeFileHeader: return new TFileHeaderForm(std::move(view));
    case image::NodeOptionalHeader: return new TOptionalHeaderForm(std::move(view));
    case image::NodeSection: return new TSectionHeaderForm(std::move(view));
    case image::NodeDebugEntry: return new TDebugTypeDetailForm(std::move(view));
    case image::NodeExportFunction: return new TExportFunctionDetailForm(std::move(view));
    case image::NodeCodeViewRecord: return new TDetailForm("CodeViewDetailForm", std::move(view));
    case image::NodeOverlay: return new TDetailForm("OverlayDetailForm", std::move(view));
    case image::NodeCertificate: return new TDetailForm("CertificateDetailForm", std::move(view));
    case image::NodeResourceItem: return new TResourceItemDetailForm(std::move(view));
    case image::NodeResourceGroup: return new TResourceGroupDetailForm(std::move(view));
    default: return new TSeparateDebugForm(std::move(view));
  }
}

QMdiSubWindow* TMainForm::ViewDetail(image::TreeNode* node) {
  if (!node) return nullptr;
  // .NET items open token details, with NodeHelper as the token.
  if (node->Data.NodeType == image::NodeDotNetItem) return ViewTokenDetails(static_cast<uint32_t>(node->Data.NodeHelper));
  const uint8_t type = node->Data.NodeType;
  auto view = BuildDetail(source_, settings_, type, ViewNodeOf(node));
  // For a type with no builder, nothing opens and nothing is reported.
  if (!view) return nullptr;
  if (!view->Ok()) {
    prompt_.SetStatusText(view->failure);
    return nullptr;
  }
  TDetailForm* form = NewDetailForm(type, std::move(*view));
  // A refresh reads the node's record as it was: the tree may be rebuilt meanwhile.
  form->rebuild = [this, type, text = node->Text(), data = node->Data] {
    return *BuildDetail(source_, settings_, type, dumps::ViewNode{text, &data});
  };
  // The window size is the form's hint plus room for the frame, clamped: a hint of 500x700 gives
  // 524x640.
  QSize hint = form->sizeHint();
  return TagNode(AddChild(form, form->Caption(),
                          QSize(std::clamp(hint.width() + 24, 420, 560), std::clamp(hint.height() + 40, 300, 640))),
                 node);
}

// Whether this build has a detail window for the node type.
static bool HasDetailForm(uint8_t type) {
  // Stays in step with BuildDetail's cases, plus NodeDotNetItem, which opens token details.
  switch (type) {
    case image::NodeDosHeader:
    case image::NodeFileHeader:
    case image::NodeOptionalHeader:
    case image::NodeSection:
    case image::NodeDebugEntry:
    case image::NodeExportFunction:
    case image::NodeSeparateDebugHeader:
    case image::NodeCodeViewRecord:
    case image::NodeOverlay:
    case image::NodeCertificate:
    case image::NodeResourceItem:
    case image::NodeResourceGroup:
    case image::NodeDotNetItem: return true;
    default: return false;
  }
}

std::unique_ptr<QMenu> TMainForm::BuildContextMenu() {
  // A menu is always returned; it stays empty when no node is selected.
  auto menu = std::make_unique<QMenu>(this);
  image::TreeNode* node = SelectedNode();
  if (!node) return menu;
  const image::NodeData& d = node->Data;
  const QString text = QString::fromStdString(node->Text());
  bool any = false;
  // An item is disabled when its condition fails or it has no action, and any records that an item
  // was added.
  auto add = [&](const QString& caption, bool enabled, std::function<void()> fn) {
    QAction* a = menu->addAction(caption);
    a->setEnabled(enabled && fn != nullptr);
    if (fn) connect(a, &QAction::triggered, this, fn);
    any = true;
  };
  switch (d.NodeType) {
    case image::NodeImportModule:
    case image::NodeExports:
    case image::NodeDebugSymbols:
    case image::NodeComInterface:
    case image::NodeDotNetGroup: add("Copy", true, [this] { EditCopyNode(); }); break;
    default: break;
  }
  // Collapse folds the node's parent; it is disabled on a root node.
  add("Collapse", node->Parent() != nullptr, [this, node] {
    if (node->Parent()) treeView_->collapse(model_->IndexOf(node->Parent()));
  });
  if (d.Offers(image::ViewDetail)) {
    // Import-function and debug-symbol nodes call this item References; it is disabled for a type
    // without a detail form.
    bool references = d.NodeType == image::NodeImportFunction || d.NodeType == image::NodeDebugSymbol;
    add((references ? "References for " : "Detail for ") + text, HasDetailForm(d.NodeType),
        HasDetailForm(d.NodeType) ? std::function<void()>([this, node] { ViewDetail(node); }) : nullptr);
  }
  // A section with ItemSize 0 gets no Dump or Extract item at all.
  bool emptySection = d.NodeType == image::NodeSection && d.ItemSize == 0;
  if (d.Offers(image::ViewDump) && !emptySection) add("Dump " + text, CanDump(node), [this, node] { ViewDump(node); });
  if (d.Offers(image::ViewExtract) && !emptySection)
    add("Extract " + text, CanExtract(node), [this, node] { ViewExtract(node); });
  if (d.Offers(image::ViewStructure) && d.StructureType != 0)
    add("Structure for " + text, HasStructureLines(node), [this, node] { ViewStructure(node); });
  if (d.OffersDisassembly()) {
    const bool canList = CanDisassemble(node);
    auto disassemble = [this, node] { ViewDisassembly(node); };
    // The optional header's listing starts at the entry point, hence its caption.
    if (d.NodeType == image::NodeOptionalHeader) {
      add("Disassemble Entry-Point", canList, disassemble);
    } else {
      add("Disassemble " + text, canList, disassemble);
    }
    AddRoutineContextItems(menu.get(), node);
  }
  if (d.Offers(image::ViewImage)) {
    const std::string group = node->Parent() ? node->Parent()->Text() : std::string();
    // A type library node or a node under "TYPELIB" offers ODL; one under "REGISTRY" is captioned
    // Image but also opens ViewCom, always enabled.
    const bool odl = d.NodeType == image::NodeTypeLib || group == "\"TYPELIB\"";
    const bool com = odl || group == "\"REGISTRY\"";
    if (com) add((odl ? "ODL for " : "Image for ") + text, true, [this, node] { ViewCom(node); });
    else add("Image for " + text, CanViewImage(node), [this, node] { ViewImage(node); });
  }
  if (d.Offers(image::ViewText)) add("Text for " + text, CanViewText(node), [this, node] { ViewText(node); });
  // A trailing separator follows the items whenever one was added.
  if (any) menu->addSeparator();
  return menu;
}

void TMainForm::ShowTreeContextMenu(const QPoint& pos) {
  QModelIndex index = treeView_->indexAt(pos);
  if (!index.isValid()) return;
  treeView_->setCurrentIndex(index);  // a right click selects the node under the mouse
  std::unique_ptr<QMenu> menu = BuildContextMenu();
  // exec blocks until the menu closes, and the menu is deleted when it leaves scope.
  menu->exec(treeView_->viewport()->mapToGlobal(pos));
}

void TMainForm::UpdateCommandStates() {
  image::TreeNode* node = SelectedNode();
  bool hasTree = !tree_.Tree().Empty();
  const bool open = source_.View() != nullptr;
  fileCloseItem_->setEnabled(open);
  // Rebasing needs a loaded PE image.
  fileRebaseItem_->setEnabled(source_.Image != nullptr && image::IsPeImage(source_.ImageView()));
  copyNodeItem_->setEnabled(node != nullptr);
  // With no file open, every node-based view command sees null and is disabled, while Copy Node
  // above still follows the selection.
  node = open ? node : nullptr;
  viewDetailItem_->setEnabled(node && node->Data.Offers(image::ViewDetail) && HasDetailForm(node->Data.NodeType));
  viewStructureItem_->setEnabled(node && node->Data.Offers(image::ViewStructure) && node->Data.StructureType != 0 &&
                                 HasStructureLines(node));
  viewDisassemblyItem_->setEnabled(CanDisassemble(node) || CanRawDisassemble(node));
  viewDumpItem_->setEnabled(CanDump(node));
  disassembleAtItem_->setEnabled(source_.Image != nullptr);
  viewSubroutinesItem_->setEnabled(source_.Image != nullptr && !tree_.HasClrHeader());
  viewImageItem_->setEnabled(CanViewImage(node));
  viewTextItem_->setEnabled(CanViewText(node));
  viewExtractItem_->setEnabled(CanExtract(node));
  UpdateRoutineItems(node);
  dumpAtItem_->setEnabled(open);
  // Favorites need a tree from a file that was not loaded raw.
  favoritesMenu_->setEnabled(hasTree && !rawFile_);
}

// The listing starts at the entry point, a section, or an item with an address;
// other nodes that carry the flag have no start.
bool TMainForm::CanDisassemble(image::TreeNode* node) const {
  if (!node || !source_.Image || !node->Data.OffersDisassembly()) return false;
  // A .NET item's helper is a metadata token whose top byte names the table; 0x06 is MethodDef, so
  // 0x06000012 can be listed.
  switch (node->Data.NodeType) {
    case image::NodeOptionalHeader:
    case image::NodeSection: return true;
    case image::NodeExportFunction:
    case image::NodeImportFunction:
    case image::NodeComMember:
    case image::NodeVbMethod:
    // These kinds are listed only when their helper is non-zero.
    case image::NodeDebugSymbol: return node->Data.NodeHelper != 0;
    case image::NodeDotNetItem: return (node->Data.NodeHelper >> 24) == 0x06;  // the IL listing
    default: return false;
  }
}

bool TMainForm::CanDump(image::TreeNode* node) const {
  if (!node || !source_.View() || !node->Data.Offers(image::ViewDump)) return false;
  // A section of size 0 has nothing to dump.
  return !(node->Data.NodeType == image::NodeSection && node->Data.ItemSize == 0);
}

// Structures whose renderer is not part of this build yet draw no line: their
// command is disabled rather than opening an empty window.
bool TMainForm::HasStructureLines(image::TreeNode* node) const {
  if (!node || !source_.View()) return false;
  dumps::ViewNode v = ViewNodeOf(node);
  // The probe renders the structure once just to see whether any line comes out, and
  // UpdateCommandStates runs it on each selection change.
  dumps::Structure probe(source_, settings_.formats);
  return probe.Open(&v) && !probe.Lines().empty();
}

void TMainForm::EditCopyNode() {
  if (image::TreeNode* node = SelectedNode()) CopyToClipboard(image::CopyNodeText(*node));
}

void TMainForm::AskSearchIndex() {
  QDialog dialog(this);
  dialog.setWindowTitle("Search Index");
  auto* layout = new QVBoxLayout(&dialog);
  // The dialog is prefilled from the last search.
  auto* text = new QLineEdit(QString::fromStdString(search_.text), &dialog);
  auto* whole = new QCheckBox("Match &whole word only", &dialog);
  auto* match = new QCheckBox("Match &case", &dialog);
  whole->setChecked(search_.wholeWord);
  match->setChecked(search_.matchCase);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(text);
  layout->addWidget(whole);
  layout->addWidget(match);
  layout->addWidget(buttons);
  // Cancel or an empty text leaves the stored search as it was.
  if (dialog.exec() == QDialog::Accepted && !text->text().isEmpty())
    SearchIndex(text->text().toStdString(), whole->isChecked(), match->isChecked());
}

void TMainForm::SearchIndex(const std::string& text, bool wholeWord, bool matchCase) {
  search_.text = text;
  search_.wholeWord = wholeWord;
  search_.matchCase = matchCase;
  // A new search sets initFirst and calls with false, while RepeatSearch reuses search_ with true;
  // a miss leaves the selection and the status bar as they were.
  search_.initFirst = true;
  if (image::TreeNode* hit = tree_.SearchIndex(search_, false)) {
    SelectNode(hit);
    prompt_.SetStatusText(hit->Text());
  }
}

void TMainForm::RepeatSearch() {
  // With no stored text, Repeat opens the search dialog instead.
  if (search_.text.empty()) return AskSearchIndex();
  if (image::TreeNode* hit = tree_.SearchIndex(search_, true)) {
    SelectNode(hit);
    prompt_.SetStatusText(hit->Text());
  }
}

void TMainForm::SetSorted(int mode, bool classView) {
  settings_.sorted = mode;
  settings_.classView = classView;
  // With a file open the tree re-sorts and returns the panel text; without one only the mode is
  // stored and the text is computed.
  std::string panel = source_.View() ? tree_.SetSortMode(mode, classView)
                                     : (tree_.SetSortModeOnly(mode, classView),
                                        image::ImageTree::SortPanelText(mode, classView));
  panels_[0]->setText(QString::fromStdString(panel));
  // ClassView checks item 3; otherwise the mode is the item index.
  sortActions_[classView ? 3 : mode]->setChecked(true);
}

void TMainForm::FileRebaseImage() {
  // A cancelled address prompt leaves every view open.
  auto address = tree_.AskRebaseAddress();
  if (!address) return;
  // The views close before the image moves to its new base.
  CloseAllChildren();
  tree_.RebaseImage(*address);
}

void TMainForm::StopListingWork() {
  // Only native listings have background work to stop.
  for (QMdiSubWindow* w : mdi_->subWindowList())
    if (auto* listing = qobject_cast<TDisassemblyForm*>(w->widget())) listing->StopBackgroundWork();
}

void TMainForm::ViewHexMode(bool hex) {
  // Listings stop before the setting they read changes.
  StopListingWork();
  settings_.hexMode = hex;
}

void TMainForm::ShowConfigureDialog(int page) {
  // Listings draw on threads of their own while they stand; the settings they read
  // must not change under them.
  StopListingWork();
  TConfigureDlg dialog(settings_, page, this);
  if (dialog.exec() != QDialog::Accepted) return;
  // The rebuild flag is read from the dialog before the settings are applied.
  bool rebuild = dialog.NeedsTreeRebuild();
  ApplySettings();
  // The tree is rebuilt only with a file open; the views refresh either way.
  if (rebuild && source_.View()) tree_.RebuildTree();
  RefreshViews();
}

void TMainForm::RefreshViews() {
  for (QMdiSubWindow* w : mdi_->subWindowList()) {
    QWidget* form = w->widget();
    // Each kind of form refreshes in its own way; other forms are left as they are.
    if (auto* listing = qobject_cast<TDisassemblyForm*>(form)) listing->RefreshSettings();
    else if (auto* structure = qobject_cast<TStructureForm*>(form)) structure->Refresh(settings_);
    else if (auto* detail = qobject_cast<TDetailForm*>(form)) detail->Refresh();
    else if (auto* dump = qobject_cast<TMemoryDumpForm*>(form)) dump->Refresh();
    // A form's own title, when it has one, becomes the window title, and the Window menu is then
    // rebuilt to match.
    if (form) w->setWindowTitle(form->windowTitle().isEmpty() ? w->windowTitle() : form->windowTitle());
  }
  UpdateWindowMenu();
}

void TMainForm::CloseAllChildren() {
  for (QMdiSubWindow* w : mdi_->subWindowList()) {
    // With WA_DeleteOnClose set before close, each window deletes itself.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->close();
  }
  // Pending deletes run now, so the forms are gone before the caller clears the tree, closes the
  // file or rebases.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace tarvex::shell
