// The main window's sessions and favourites: the File menu's session items, saving
// the lists and open windows to a session file, restoring them, and the Favorites menu.
#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMenu>
#include <cstdio>

#include "TCodeTableForm.h"
#include "TDisassemblyForm.h"
#include "THexCalculatorDlg.h"
#include "THexTableForm.h"
#include "TIlDisassemblyForm.h"
#include "TImageCOMForm.h"
#include "TMainForm.h"
#include "TMemoryDumpForm.h"
#include "TModuleForms.h"
#include "TOpCodeHelpForm.h"
#include "TResourceForms.h"
#include "TRoutineForms.h"
#include "TScratchPadForm.h"
#include "TSubroutinesForm.h"
#include "TTokenDetailForm.h"
#include "ViewForms.h"
#include "platform/MappedFile.h"

namespace tarvex::shell {

namespace {

// Properties of a child window opened on a tree node: the node's type, helper and
// text, by which a save finds the node's place in the tree as it is then.
const char* const kNodeType = "tarvexNodeType";
// The helper is stored as qulonglong so the full 64-bit value survives the QVariant.
const char* const kNodeHelper = "tarvexNodeHelper";
const char* const kNodeText = "tarvexNodeText";
// The view values a session carried in for a dump or listing, carried out again.
const char* const kViewValue = "tarvexSessionValue";
// Both view properties are read for every window at save time. They are set only on windows
// restored from a session, and are otherwise read as 0.
const char* const kViewExtra = "tarvexSessionExtra";

// The reference tools (hex table, calculator, code tables, instruction help) hold
// nothing a session keeps: they alone do not make the save prompt ask.
bool IsReferenceTool(const QWidget* form) {
  // A null widget counts as a reference tool too, so an empty sub-window never makes the prompt
  // ask.
  return !form || qobject_cast<const THexTableForm*>(form) || qobject_cast<const THexCalculatorDlg*>(form) ||
         qobject_cast<const TCodeTableForm*>(form) || qobject_cast<const TOpCodeHelpForm*>(form);
}

int TopRow(const QListView* list) {
  // The item at point (1,1) of the viewport is the first visible row. An empty list has none there
  // and gives 0.
  const QModelIndex index = list->indexAt(QPoint(1, 1));
  return index.isValid() ? index.row() : 0;
}

void ScrollTo(LineListView* list, int32_t row) {
  // Row 0 is already the top, and a row at or past the count is ignored rather than scrolled to.
  if (row <= 0 || static_cast<size_t>(row) >= list->Model()->Count()) return;
  list->doItemsLayout();  // a window just added has not laid out its rows yet
  list->ShowAtTop(static_cast<size_t>(row));
}

// The item kind of a detail window by its node's type; -1 for a detail window the
// session has no kind for.
int DetailKind(uint8_t type) {
  // Used only for windows that are TDetailForm instances.
  switch (type) {
    case image::NodeFileHeader: return session::KindFileHeader;
    case image::NodeOptionalHeader: return session::KindOptionalHeader;
    case image::NodeSection: return session::KindSectionHeader;
    case image::NodeExportFunction: return session::KindExportFunction;
    case image::NodeDebugEntry: return session::KindDebugEntry;
    case image::NodeResourceGroup: return session::KindResourceGroup;
    case image::NodeResourceItem: return session::KindResourceItem;
    case image::NodeImportFunction: return session::KindImportFunction;
    case image::NodeDosHeader: return session::KindDosHeader;
    case image::NodeSeparateDebugHeader: return session::KindSeparateDebugHeader;
    default: return -1;
  }
}

}  // namespace

void TMainForm::AddSessionItems(QMenu* file) {
  file->addAction("&Load Session...", this, &TMainForm::AskLoadSession);
  QAction* save = file->addAction("&Save Session", this, [this] { SaveSession(); });
  QAction* saveAs = file->addAction("Save Session &As...", this, [this] { SaveSessionAs(); });
  QAction* unload = file->addAction("&Unload Session...", this, &TMainForm::UnloadSession);
  file->addSeparator();
  // The session items are enabled each time the menu opens: Save and Save As need a file view, and
  // Unload needs a named session.
  connect(file, &QMenu::aboutToShow, this, [this, save, saveAs, unload] {
    save->setEnabled(source_.View() != nullptr);
    saveAs->setEnabled(source_.View() != nullptr);
    unload->setEnabled(!sessionName_.empty());
  });
}

QMdiSubWindow* TMainForm::TagNode(QMdiSubWindow* child, const image::TreeNode* node) {
  // A null child or node leaves nothing tagged. The child is returned either way, so calls can
  // wrap AddChild directly.
  if (child && node) {
    child->setProperty(kNodeType, node->Data.NodeType);
    child->setProperty(kNodeHelper, QVariant::fromValue<qulonglong>(node->Data.NodeHelper));
    child->setProperty(kNodeText, QString::fromStdString(node->Text()));
  }
  return child;
}

// --- saving ---

std::vector<session::SessionItem> TMainForm::WindowItems() {
  // Collects one record per sub-window the session format knows, from the newest window to the
  // oldest.
  std::vector<session::SessionItem> items;
  const QList<QMdiSubWindow*> windows = mdi_->subWindowList(QMdiArea::CreationOrder);
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    QMdiSubWindow* w = *it;
    QWidget* form = w->widget();
    session::SessionItem item;
    item.text = w->windowTitle().toStdString();
    // These start from the properties a restore set. Each kind below overwrites what it keeps
    // itself.
    item.value = w->property(kViewValue).toInt();
    item.extra = w->property(kViewExtra).toInt();
    int kind = -1;
    if (auto* listing = qobject_cast<TDisassemblyForm*>(form)) {
      kind = session::KindDisassembly;
      const uint64_t at = listing->Listing().RequestedAddress();
      // The requested address is preferred. A value of 0 means none was requested, and the
      // listing's start is saved instead.
      item.SetAddress(at ? at : listing->Listing().StartAddress());
      item.firstLine = TopRow(listing->List());
      item.flag = listing->Listing().Options().analyze ? 1 : 0;
    } else if (auto* dump = qobject_cast<TMemoryDumpForm*>(form)) {
      kind = session::KindMemoryDump;
      item.SetAddress(dump->View().FirstAddress());
      // The dump's view value is its size: the record has no field of its own for it.
      item.value = static_cast<int32_t>(std::min<uint64_t>(dump->View().Size(), INT32_MAX));
      item.firstLine = TopRow(dump->List());
      item.extra = static_cast<int32_t>(dump->View().GetGrouping());
      // The offset is the dump's distance from the load address, cut to 32 bits.
      item.offset = static_cast<uint32_t>(dump->View().FirstAddress() - source_.LoadAddress);
    } else if (auto* analyze = qobject_cast<TAnalyzeForm*>(form)) {
      kind = session::KindAnalyze;
      item.SetAddress(analyze->Start());
    } else if (auto* links = qobject_cast<TDisassemblyLinksForm*>(form)) {
      kind = session::KindChainsLinks;
      item.SetAddress(links->Model().Start());
    } else if (qobject_cast<TSubroutinesForm*>(form)) {
      kind = session::KindSubroutines;
    } else if (qobject_cast<TModuleOrderForm*>(form)) {
      kind = session::KindModuleOrder;
    } else if (auto* il = qobject_cast<TIlDisassemblyForm*>(form)) {
      kind = session::KindIlDisassembly;
      item.offset = il->View().Method();
      item.firstLine = TopRow(il->List());
    } else if (auto* token = qobject_cast<TTokenDetailForm*>(form)) {
      kind = session::KindDotNetMetadata;
      item.offset = token->Detail().token;
    } else if (qobject_cast<TScratchPadForm*>(form)) {
      // The pad's text lives in the settings store, not in a file: the record names none.
      kind = session::KindScratchPad;
      item.text.clear();
      item.value = -1;
    } else if (w->property(kNodeType).isValid()) {
      // The node is identified by the type, helper and text stored by TagNode when the window
      // opened.
      const uint8_t type = static_cast<uint8_t>(w->property(kNodeType).toUInt());
      const uint64_t helper = w->property(kNodeHelper).toULongLong();
      const std::string text = w->property(kNodeText).toString().toStdString();
      if (qobject_cast<TStructureForm*>(form)) kind = session::KindStructure;
      else if (qobject_cast<TImageTextForm*>(form)) kind = session::KindText;
      else if (qobject_cast<TImagePictureForm*>(form)) kind = session::KindPicture;
      else if (qobject_cast<TImageCOMForm*>(form)) kind = session::KindOdl;
      else if (qobject_cast<TDetailForm*>(form)) kind = DetailKind(type);
      // The first line list found under the form gives the top row, if there is one.
      if (auto* list = form->findChild<LineListView*>()) item.firstLine = TopRow(list);
      // The tree may have been rebuilt (sorted, rebased) since the window opened.
      image::TreeNode* node = nullptr;
      // Returning false stops the walk at the first node that matches all three values. If none
      // matches, for example because the node's text changed, node stays null.
      tree_.Tree().ForEach([&](image::TreeNode* n) {
        if (n->Data.NodeType != type || n->Data.NodeHelper != helper || n->Text() != text) return true;
        node = n;
        return false;
      });
      // Both a node index and a kind that fits the node's type are needed. Otherwise the window is
      // left out, and for node windows the value field carries the index.
      const std::optional<int32_t> index = kind >= 0 ? session::SessionNodeIndex(tree_, node) : std::nullopt;
      if (!index || !session::NodeFitsKind(static_cast<uint8_t>(kind), type)) kind = -1;
      else item.value = *index;
    }
    if (kind < 0) continue;  // a window the session format has no kind for
    item.kind = static_cast<uint8_t>(kind);
    items.push_back(std::move(item));
  }
  return items;
}

// Writes the session and returns whether the write succeeded. With no path, it asks for one: in
// the session's own folder, or in the input file's folder for a new session.
bool TMainForm::SaveSessionAs(QString path) {
  if (path.isEmpty()) {
    const QString folder = !sessionName_.empty()
                               ? QFileInfo(QString::fromStdString(sessionName_)).absolutePath()
                               : QFileInfo(QString::fromStdString(source_.FileName)).absolutePath();
    const QString proposed = sessionName_.empty()
                                 ? QString::fromStdString(session::ProposedSessionName(source_.FileName))
                                 : QFileInfo(QString::fromStdString(sessionName_)).fileName();
    // When the askSaveSessionPath hook is set, it replaces the file dialog.
    if (askSaveSessionPath) {
      path = askSaveSessionPath(folder, proposed);
    } else {
      QFileDialog dialog(this, "Save a TarvexPro session:", folder,
                         "TarvexPro Session File (*.TXS);;All Files (*)");
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setDefaultSuffix("TXS");
      dialog.selectFile(proposed);
      if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) path = dialog.selectedFiles().front();
    }
    // A cancelled choice also clears the session name, so the session counts as unnamed
    // afterwards.
    if (path.isEmpty()) {
      sessionName_.clear();
      return false;
    }
  }
  // The name and the recent list are updated before writing, so a path whose write fails still
  // becomes the session name and a recent entry.
  sessionName_ = QFileInfo(path).absoluteFilePath().toStdString();
  settings_.recentSessions.AddTop(sessionName_);
  UpdateRecentMenus();
  // List records (remarks, favourites, variable renames) come first, followed by the window
  // records from WindowItems.
  std::vector<session::SessionItem> items = session::ListItems(remarks_, favorites_, variableRenames_);
  for (session::SessionItem& item : WindowItems()) items.push_back(std::move(item));
  const session::SessionHeader header =
      session::NewHeader(source_, QDateTime::currentSecsSinceEpoch());
  if (std::string failure = session::WriteSessionFile(sessionName_, header, items); !failure.empty()) {
    prompt_.ShowError(failure);
    return false;
  }
  return true;
}

bool TMainForm::SaveSession(QString path) {
  // A session that already has a name is saved in place. Without a name this acts as Save As and
  // asks for a path.
  if (path.isEmpty() && !sessionName_.empty()) path = QString::fromStdString(sessionName_);
  return SaveSessionAs(path);
}

void TMainForm::PromptSaveSession() {
  // Asks only when a session is named and a file view exists.
  if (sessionName_.empty() || !source_.View()) return;
  bool any = false;
  // At least one open window must be more than a reference tool.
  for (QMdiSubWindow* w : mdi_->subWindowList()) any = any || !IsReferenceTool(w->widget());
  if (!any) return;
  // With the prompt turned off, the session is saved silently, but only when it holds remarks.
  if (!settings_.sessionPrompt) {
    if (!remarks_.Items().empty()) SaveSession();
    return;
  }
  if (prompt_.AskYesNo("Save session file?")) SaveSession();
}

void TMainForm::EndSession() {
  // The prompt must come before the clearing, or there would be nothing left to save.
  PromptSaveSession();
  sessionName_.clear();
  remarks_.Clear();
  variableRenames_.Clear();
  favorites_.Clear();
}

void TMainForm::UnloadSession() {
  // A failed or cancelled save keeps the file and the session open.
  if (!SaveSession()) return;
  sessionName_.clear();  // saved just now: no second prompt
  FileClose();
}

// --- loading ---

void TMainForm::AskLoadSession() {
  QString path;
  // When the askOpenSessionPath hook is set, it replaces the file dialog.
  if (askOpenSessionPath) {
    path = askOpenSessionPath();
  } else {
    const QString folder = sessionName_.empty() ? openFolder_
                                                : QFileInfo(QString::fromStdString(sessionName_)).absolutePath();
    // The dialog starts in the session's folder, or in the last open folder when no session is
    // named.
    path = QFileDialog::getOpenFileName(this, "Open a TarvexPro session file:", folder + "/*.TXS",
                                        "TarvexPro Session File (*.TXS);;All Files (*)");
  }
  if (!path.isEmpty()) LoadSession(path);
}

void TMainForm::LoadSession(const QString& path) {
  const std::string file = QFileInfo(path).absoluteFilePath().toStdString();
  // A missing file is reported and dropped from the recent list under the path as given, and
  // nothing is closed.
  if (!platform::FileExists(file)) {
    prompt_.ShowError("\"" + path.toStdString() + "\" no longer exists.");
    settings_.recentSessions.Remove(path.toStdString());
    UpdateRecentMenus();
    prompt_.SetStatusText("Session file not found.");
    return;
  }
  // The file is read before FileClose, so the contents do not depend on the state that the close
  // clears.
  session::SessionContents contents = session::ReadSessionFile(file);
  FileClose();  // ends the current session, after its prompt
  settings_.recentSessions.AddTop(file);
  UpdateRecentMenus();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct Restore {
    // The destructor restores the cursor on every way out of this method.
    ~Restore() { QApplication::restoreOverrideCursor(); }
  } restore;

  session::LoadOutcome outcome;
  outcome.sessionFound = contents.found;
  outcome.declaredItems = contents.declaredItems;
  outcome.creation = session::CreationText(contents.header);
  // A session names its image by path: when that file is gone the user may point to
  // it, rather than the session opening nothing.
  std::string input = contents.header.inputPath;
  const bool unknown = contents.header.UnknownVersion();
  // A header of an unknown version still names its image when that file exists, so
  // that the panel can say the version is unknown; its other bytes are not asked about.
  if (unknown && !platform::FileExists(input)) input.clear();
  // If the user declines, or picks nothing, input becomes empty and no image is loaded. The report
  // then says so.
  if (!input.empty() && !platform::FileExists(input)) {
    const std::string question = "The input file \"" + input + "\" of this session no longer exists. Look for it?";
    QString other;
    if (prompt_.AskYesNo(question)) {
      if (askInputPath) other = askInputPath(QString::fromStdString(input));
      else other = QFileDialog::getOpenFileName(this, "Load Executable:", QFileInfo(path).absolutePath());
    }
    input = other.toStdString();
  }
  image::LoadResult result;
  if (!input.empty() && platform::FileExists(input)) {
    source_.FileName = QFileInfo(QString::fromStdString(input)).absoluteFilePath().toStdString();
    // An image named by a header of unknown version is loaded at load address 0 rather than at the
    // header's address.
    source_.LoadAddress = unknown ? 0 : contents.header.LoadAddress();
    result = tree_.LoadInputFile(false, true);
    rawFile_ = result.rawFile;
    UpdateCaption(result.caption);
    openFolder_ = QFileInfo(QString::fromStdString(source_.FileName)).absolutePath();
  }
  // The image counts as loaded only when the load opened it and a file view exists.
  outcome.imageLoaded = result.opened && source_.View() != nullptr;
  std::vector<std::string> problems = contents.problems;
  if (outcome.imageLoaded) {
    outcome.stampDiffers = session::StampDiffers(contents.header, session::ImageTimeDateStamp(source_));
    // Windows and remarks restored onto another build of the image would point at the
    // wrong code: the user decides.
    bool restoreItems = true;
    if (outcome.stampDiffers) {
      // For example, a saved stamp of 5F000000 against a current one of 5F100000 gives "5F000000,
      // now 5F100000". A header without a stamp prints 00000000.
      char numbers[64];
      std::snprintf(numbers, sizeof numbers, "%08X, now %08X", contents.header.TimeDateStamp().value_or(0),
                    session::ImageTimeDateStamp(source_));
      restoreItems = prompt_.AskYesNo("The image \"" + source_.FileName +
                                      "\" has changed since the session was saved (TimeDateStamp " + numbers +
                                      "). Restore the session on it?");
    }
    if (restoreItems) {
      // The session name is set only when the items are restored. Declining leaves the session
      // unnamed, so no save prompt follows.
      sessionName_ = file;
      for (const session::SessionItem& item : contents.items) {
        std::string problem;
        // An item that fails without problem text is left out of the list silently.
        if (RestoreItem(item, &problem)) ++outcome.restoredItems;
        else if (!problem.empty()) problems.push_back(problem);
      }
      // The tree's initial actions run after the restore. Each action selects its node and opens a
      // detail, listing or dump according to its kind.
      for (const auto& action : tree_.RunInitialActions()) {
        if (action.node) SelectNode(action.node);
        if (action.kind == image::InitialAction::Detail) ViewDetail(action.node);
        if (action.kind == image::InitialAction::Disassemble) ViewDisassembly(action.node);
        if (action.kind == image::InitialAction::Dump) ViewDump(action.node);
      }
    } else {
      problems.push_back("the session was not restored");
      // Setting this to the declared count keeps the report from naming missing items, so only the
      // mismatch is reported.
      outcome.restoredItems = outcome.declaredItems;  // the mismatch is what the panel names
    }
  }
  std::string report = session::LoadReport(outcome);
  // The records left out follow the status text, the first few in full.
  for (size_t i = 0; i < problems.size() && i < 4; ++i) report += (i ? "; " : "  ") + problems[i];
  if (problems.size() > 4) report += "; and " + std::to_string(problems.size() - 4) + " more";
  UpdateCommandStates();
  prompt_.SetStatusText(report);
  treeView_->setFocus();
}

bool TMainForm::RestoreItem(const session::SessionItem& item, std::string* problem) {
  // Remarks, favourites and renames are restored by the list code. A record it takes counts as
  // restored without opening any window.
  if (session::RestoreListItem(item, remarks_, favorites_, variableRenames_)) return true;
  const uint8_t kind = item.Kind();
  const char* name = session::KindName(kind);
  QMdiSubWindow* child = nullptr;
  if (session::IsNodeKind(kind)) {
    // Node kinds need their node found in the current tree. When it cannot be found, ResolveNode's
    // problem text, if any, stays as the reason.
    image::TreeNode* node = session::ResolveNode(tree_, item, problem);
    if (!node) return false;
    switch (kind) {
      case session::KindStructure: child = ViewStructure(node); break;
      case session::KindText: child = ViewText(node); break;
      case session::KindPicture: child = ViewImage(node); break;
      case session::KindOdl: child = ViewCom(node); break;
      // Every node kind not named above opens as a detail window.
      default: child = ViewDetail(node); break;
    }
    // Only structure and text windows get their scroll position back.
    if (child && (kind == session::KindStructure || kind == session::KindText))
      if (auto* list = child->widget()->findChild<LineListView*>()) ScrollTo(list, item.firstLine);
  } else {
    switch (kind) {
      case session::KindMemoryDump: {
        // The dump is requested the same way as a Dump At without a grouping switch. The caption
        // is taken from the session.
        memdump::DumpRequest request = memdump::DumpAtRequest(settings_, item.Address(), false);
        request.caption = item.text;
        // Only a grouping from 0 to 3 is accepted; any other value keeps the request's default.
        if (item.extra >= 0 && item.extra <= 3) request.grouping = static_cast<memdump::Grouping>(item.extra);
        if (item.value > 0) request.size = static_cast<uint64_t>(item.value);
        memdump::MemoryDump probe(settings_);
        // A size another program's session carried may not fit this image: the default then.
        if (!probe.OpenAddress(&source_, request)) request.size = static_cast<uint64_t>(settings_.dumpMax);
        child = ViewDumpAt(request);
        if (child)
          if (auto* dump = qobject_cast<TMemoryDumpForm*>(child->widget())) ScrollTo(dump->List(), item.firstLine);
        break;
      }
      case session::KindDisassembly:
        child = ViewDisassembleAt(item.Address());
        if (auto* listing = child ? qobject_cast<TDisassemblyForm*>(child->widget()) : nullptr) {
          // The Analyze option is toggled through its menu action only when it differs from the
          // saved flag.
          if (listing->Listing().Options().analyze != (item.flag != 0))
            if (QAction* a = TDisassemblyForm::FindAction(listing->OptionsMenu(), "Analy&ze")) a->trigger();
          ScrollTo(listing->List(), item.firstLine);
        }
        break;
      case session::KindAnalyze: child = ViewAnalyze(nullptr, item.Address()); break;
      case session::KindChainsLinks: child = ViewChainsLinks(nullptr, item.Address()); break;
      case session::KindSubroutines: child = ViewSubroutines(); break;
      case session::KindModuleOrder: child = ViewModuleOrder(); break;
      case session::KindScratchPad: child = ToolsScratchPad(); break;
      case session::KindIlDisassembly:
        child = ViewIlDisassembly(item.offset);
        if (auto* il = child ? qobject_cast<TIlDisassemblyForm*>(child->widget()) : nullptr)
          ScrollTo(il->List(), item.firstLine);
        break;
      case session::KindDotNetMetadata: child = ViewTokenDetails(item.offset); break;
      default:
        if (problem) *problem = std::string(name ? name : "?") + " windows cannot be opened by this version";
        return false;
    }
    if (child) {
      // The view value is put back so that the next save writes it out again. Dumps work out their
      // value from their size instead.
      if (kind != session::KindMemoryDump) child->setProperty(kViewValue, item.value);
      if (kind == session::KindDisassembly) child->setProperty(kViewExtra, item.extra);
      // Opened by address, a window takes its caption from the session: the one it
      // had may have named the node it was opened from.
      if (!item.text.empty()) child->setWindowTitle(QString::fromStdString(item.text));
    }
  }
  // A generic reason is added only when nothing more specific was set.
  if (!child && problem && problem->empty())
    *problem = std::string(name ? name : "?") + " window: could not be opened";
  return child != nullptr;
}

// --- favourites ---

void TMainForm::AddFavorite() {
  if (image::TreeNode* node = SelectedNode()) {
    // Nothing happens when no node is selected.
    favorites_.Add(node->Data.NodeType, node->Text());
  }
}

void TMainForm::RemoveFavorite() {
  if (image::TreeNode* node = SelectedNode()) {
    // The type is compared with its top bit masked off, e.g. a type of 0x85 is looked up as 0x05.
    favorites_.Remove({static_cast<uint8_t>(node->Data.NodeType & 0x7F), node->Text()});
  }
}

bool TMainForm::JumpToFavorite(const session::Favorite& favorite) {
  // A favourite that cannot be found leaves the selection unchanged and names the text on the
  // status bar.
  image::TreeNode* node = session::FindFavorite(tree_, favorite);
  if (!node) {
    prompt_.SetStatusText("\"" + favorite.text + "\" was not found.");
    return false;
  }
  SelectNode(node);
  prompt_.SetStatusText(node->Text());
  treeView_->setFocus();
  return true;
}

// Built as the menu opens: an item must not be deleted while its own command runs.
void TMainForm::UpdateFavoritesMenu() {
  if (!favoritesMenu_) return;
  // The menu is cleared and rebuilt from the current selection and list each time it opens.
  favoritesMenu_->clear();
  image::TreeNode* node = SelectedNode();
  const bool has = node && source_.View();
  session::Favorite current;
  if (node) current = {static_cast<uint8_t>(node->Data.NodeType & 0x7F), node->Text()};
  const auto& items = favorites_.Items();
  const bool listed = has && std::find(items.begin(), items.end(), current) != items.end();
  // Add needs a selected node in a loaded file that is not already listed. Remove needs the node
  // to be listed.
  favoritesMenu_->addAction("Add", this, &TMainForm::AddFavorite)->setEnabled(has && !listed);
  favoritesMenu_->addAction("Remove", this, &TMainForm::RemoveFavorite)->setEnabled(listed);
  if (items.empty()) return;
  favoritesMenu_->addSeparator();
  for (const session::Favorite& f : items) {
    QString caption = QString::fromStdString(f.text);
    // Ampersands are doubled so they show as text rather than mark a shortcut, e.g. "A&B" shows as
    // "A&B".
    caption.replace('&', "&&");
    // Each action holds its own copy of the favourite, so it does not depend on the list entry it
    // came from.
    favoritesMenu_->addAction(caption, this, [this, f] { JumpToFavorite(f); });
  }
}

}  // namespace tarvex::shell
