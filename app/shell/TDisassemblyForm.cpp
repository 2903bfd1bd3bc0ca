/*
 * Hosts one disassembly listing in a widget: the analysis::Disassembly in listing_ does the work,
 * and this form turns menu commands, clicks, keys and tooltips into calls on it and then refreshes
 * the view. Rebuilding commands run inside WithProgress, which shows progress and afterwards
 * starts background indexing; Rebind then re-attaches the list model and refreshes history,
 * variables, status panels and menu states. Navigation commands return a CommandResult that
 * ShowResult maps to a rebind, a selection or a hook supplied by the owner. Check marks and
 * captions are recomputed from the listing's options by UpdateCommandStates whenever a menu opens
 * or the view changes. TRefreshDlg and TFindDlg are small modal dialogs feeding EditRefresh and
 * EditFind.
 */
#include "TDisassemblyForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QTableWidget>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QKeyEvent>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "FormActions.h"
#include "ShellPrompt.h"
#include "ViewForms.h"
#include "symbols/ListingSymbols.h"
#include "tools/ListingHelp.h"

namespace tarvex::shell {

namespace {
// Settings colours are stored as 0x00BBGGRR.
QColor FromSetting(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
// Fixed widths of the first five status panels; the constructor gives the sixth panel the
// remaining width instead of its entry here.
constexpr int kPanelWidths[6] = {50, 50, 85, 60, 175, 160};

// What "AP&I Help on" offers for a row: the mnemonic for the instruction help file,
// otherwise the imported function the row's target names.
tools::ListingHelp HelpOfRow(const analysis::Disassembly& listing, const common::Settings& settings, int row) {
  // A row without an instruction or import passes an empty string in its place.
  const auto instruction = listing.InstructionOfLine(row);
  const auto import = listing.ImportOfLine(row);
  return tools::HelpForLine(tools::CurrentHelpFile(settings), instruction ? instruction->mnemonic : std::string(),
                            import ? import->name : std::string());
}

// The "&Highlight Register" items in menu order; a separator follows each item marked
// so. The 64-bit names replace the 32-bit ones for PE32+ images; R8 to R15 apply to
// PE32+ images only.
struct RegisterItem {
  const char* name32;
  const char* name64;
  // The register mask given to SetRegisterHighlight and stored in the action's data;
  // UpdateCommandStates matches it against RegisterHighlight().
  uint32_t tag;
  bool separatorAfter;
};
// UpdateCommandStates indexes this table by an action's position in the register group, so actions
// must be added in table order and no others added to that group. "EBP All" and "EBP" carry the
// same tag.
constexpr RegisterItem kRegisterItems[] = {
    {"None", "None", 0, true},
    {"EBP All", "EBP All", analysis::RegEbp, false},
    {"EBP Positive", "EBP Positive", analysis::RegEbpPositive, false},
    {"EBP Negative", "EBP Negative", analysis::RegEbpNegative, true},
    {"EAX", "RAX", analysis::RegEax, false},
    {"EBX", "RBX", analysis::RegEbx, false},
    {"ECX", "RCX", analysis::RegEcx, false},
    {"EDX", "RDX", analysis::RegEdx, false},
    {"EDI", "RDI", analysis::RegEdi, false},
    {"ESI", "RSI", analysis::RegEsi, false},
    {"EBP", "EBP", analysis::RegEbp, false},
    {"ESP", "RSP", analysis::RegEsp, true},
    {"R8", "R8", 0x100, false},
    {"R9", "R9", 0x200, false},
    {"R10", "R10", 0x400, false},
    {"R11", "R11", 0x800, false},
    {"R12", "R12", 0x1000, false},
    {"R13", "R13", 0x2000, false},
    {"R14", "R14", 0x4000, false},
    {"R15", "R15", analysis::RegR15, true},
    {"FS", "FS", analysis::RegFs, false},
};
// Tags from RegR8 to RegR15 inclusive; their items are disabled unless the image is 64-bit.
bool IsExtendedRegister(uint32_t tag) { return tag >= analysis::RegR8 && tag <= analysis::RegR15; }

// A caption shows a name literally: "&" would otherwise mark a mnemonic.
QString Literal(const std::string& text) { return QString::fromStdString(text).replace('&', "&&"); }

// The printer's font style of a line: 0 none, 1 bold, 2 italic, 3 bold italic.
int PrintStyle(const analysis::ListingLine& line, const common::Settings& settings) {
  // The result indexes the four fonts EditPrint prepares; non-instruction lines and instructions
  // of other categories take the "other" style.
  if (!line.instructionLine) return settings.otherStyle;
  switch (line.instructionCategory) {
    case CategoryConditionalJump:
    case CategoryLoop:
    case CategoryIndirectJump:
    case CategoryJump: return settings.jumpStyle;
    case CategoryCall:
    case CategoryIndirectCall: return settings.callStyle;
    default: return settings.otherStyle;
  }
}
}  // namespace

// Asks for a statement count. With offerMaximum the range starts at -1, the value the note offers
// for the maximum, otherwise at 1; a starting count outside the range is clamped by the spin box.
TRefreshDlg::TRefreshDlg(int32_t count, QWidget* parent, bool offerMaximum) : QDialog(parent) {
  setWindowTitle("Refresh Disassembly:");
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Refresh with", this));
  count_ = new QSpinBox(this);
  count_->setObjectName("RefreshCount");
  count_->setRange(offerMaximum ? -1 : 1, 999999);
  count_->setValue(count);
  row->addWidget(count_);
  row->addWidget(new QLabel("statements.", this));
  layout->addLayout(row);
  if (offerMaximum) layout->addWidget(new QLabel("Note: Enter -1 to request the maximum.", this));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

int32_t TRefreshDlg::Count() const { return count_->value(); }

// Find options are passed in and read back after exec, so the caller keeps them between searches.
TFindDlg::TFindDlg(const QString& text, bool matchCase, bool wholeWord, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Find");
  auto* layout = new QFormLayout(this);
  text_ = new QLineEdit(text, this);
  text_->setObjectName("FindText");
  layout->addRow("Find what:", text_);
  matchCase_ = new QCheckBox("Match &case", this);
  matchCase_->setObjectName("MatchCase");
  matchCase_->setChecked(matchCase);
  wholeWord_ = new QCheckBox("Match &whole word only", this);
  wholeWord_->setObjectName("WholeWord");
  wholeWord_->setChecked(wholeWord);
  layout->addRow(matchCase_);
  layout->addRow(wholeWord_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addRow(buttons);
}

QString TFindDlg::Text() const { return text_->text(); }
bool TFindDlg::MatchCase() const { return matchCase_->isChecked(); }
bool TFindDlg::WholeWord() const { return wholeWord_->isChecked(); }

// Runs work with the progress indicator shown and returns its result; a void work also compiles.
// The Done guard's destructor runs once work returns or throws, hiding the progress and starting
// background indexing of the listing.
template <typename F>
auto TDisassemblyForm::WithProgress(const char* text, F&& work) {
  prompt_.ShowProgress(0);
  prompt_.SetProgressText(text);
  // Whatever the work changed, the find index of the listing it left is drawn while
  // the user reads it.
  struct Done {
    ShellPrompt& p;
    analysis::Disassembly& listing;
    ~Done() {
      p.HideProgress();
      listing.IndexInBackground();
    }
  } done{prompt_, *listing_};
  return work();
}

TDisassemblyForm::TDisassemblyForm(image::InputSource& source, const common::Settings& settings,
                                   const tools::ErrorTable* errors, analysis::RemarkList* remarks, ShellPrompt& prompt,
                                   Hooks hooks, QWidget* parent)
    : QWidget(parent),
      listing_(std::make_unique<analysis::Disassembly>(source, settings, errors, remarks,
                                                       symbols::MakeListingServices(source, settings))),
      settings_(settings),
      prompt_(prompt),
      hooks_(std::move(hooks)) {
  setObjectName("DisassemblyForm");
  // The listing reports progress of its builds through prompt_.
  listing_->SetProgressSink(&prompt_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // CreateMenus adds the toolbar to this layout, so the layout must exist first; the toolbar ends
  // up topmost, above history, list, variable table and status panels.
  CreateMenus();
  history_ = new QListWidget(this);
  history_->setMaximumHeight(80);
  history_->hide();
  layout->addWidget(history_);
  list_ = new LineListView(this);
  list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The viewport filter receives tooltip events and the list filter key presses; eventFilter
  // handles both.
  list_->viewport()->installEventFilter(this);
  list_->installEventFilter(this);
  layout->addWidget(list_);
  variables_ = new QTableWidget(0, 4, this);
  variables_->setObjectName("LocalVariables");
  variables_->setHorizontalHeaderLabels({"#", "ARG/VAR/SYM", "Characteristics", "References"});
  // Column 0 holds the symbol index and stays hidden.
  variables_->setColumnHidden(0, true);
  variables_->verticalHeader()->hide();
  variables_->setSelectionBehavior(QAbstractItemView::SelectRows);
  variables_->setSelectionMode(QAbstractItemView::SingleSelection);
  variables_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  variables_->horizontalHeader()->setStretchLastSection(true);
  // The settings widths are multiplied by 4 to give pixels.
  variables_->setColumnWidth(1, settings.localVarsCharWidth * 4);
  variables_->setColumnWidth(2, settings.localVarsTypeWidth * 4);
  variables_->hide();
  layout->addWidget(variables_);
  connect(variables_, &QTableWidget::itemDoubleClicked, this, [this] { RenameSelectedVariable(); });
  connect(variables_, &QTableWidget::currentCellChanged, this, [this] { UpdateCommandStates(); });
  auto* status = new QHBoxLayout;
  for (int i = 0; i < 6; ++i) {
    panels_[i] = new QLabel(this);
    panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (i < 5) panels_[i]->setFixedWidth(kPanelWidths[i]);
    status->addWidget(panels_[i], i == 5 ? 1 : 0);
  }
  layout->addLayout(status);
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
    // The listing takes the click first; the lineClicked hook then gets the address only for
    // instruction lines inside the listing.
    listing_->ClickLine(index.row());
    if (const size_t row = static_cast<size_t>(index.row()); row < listing_->LineCount() && listing_->Line(row).instructionLine)
      if (hooks_.lineClicked) hooks_.lineClicked(listing_->Line(row).address);
    list_->viewport()->update();
    UpdatePanels();
  });
  connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) { DisassemblyListBoxDblClick(index.row()); });
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (auto menu = BuildPopupMenu()) menu->exec(list_->viewport()->mapToGlobal(pos));
  });
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateCommandStates(); });
  connect(history_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    // The history list holds one item per History() entry in the same order, so the row is the
    // entry index.
    const size_t entry = static_cast<size_t>(history_->row(item));
    ShowResult(WithProgress("Disassembling...", [&] { return listing_->GoToHistory(entry); }));
  });
}

void TDisassemblyForm::CreateMenus() {
  auto* bar = new QToolBar(this);
  layout()->addWidget(bar);
  // Every menu command is built through AddFormAction; check adds a check mark and later adds a
  // disabled item with no command.
  auto add = [&](QMenu* menu, const QString& caption, auto fn, QKeySequence key = {}) {
    return AddFormAction(this, menu, caption, fn, key);
  };
  auto check = [&](QMenu* menu, const QString& caption, auto fn) {
    QAction* a = add(menu, caption, fn);
    a->setCheckable(true);
    return a;
  };
  // Items of analyze mode and of the views built on it: shown, not yet available.
  auto later = [](QMenu* menu, const QString& caption) {
    QAction* a = menu->addAction(caption);
    a->setEnabled(false);
    return a;
  };

  auto* edit = editMenu_ = new QMenu("&Edit", this);
  // Ctrl+C copies the selection, as in every other list; all lines take Ctrl+Shift+C.
  add(edit, "&Copy All Instructions", [this] { EditCopyAll(); }, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
  add(edit, "Copy &Selected", [this] { EditCopySelected(); }, QKeySequence(Qt::CTRL | Qt::Key_C));
  // Actions kept in items_ are the ones UpdateCommandStates relabels, checks or enables.
  items_.copyVariables = add(edit, "Copy &Local Variables", [this] {
    QApplication::clipboard()->setText(QString::fromStdString(listing_->CopyVariables()));
  });
  add(edit, "Save to &File...", [this] {
    QString path = QFileDialog::getSaveFileName(this, "Save Contents To:", {}, "Text Files (*.TXT);;All Files (*.*)");
    if (!path.isEmpty()) EditSave(path);
  });
  edit->addSeparator();
  add(edit, "&Find...", [this] { AskFind(); }, QKeySequence(Qt::CTRL | Qt::Key_F));
  items_.findAgain = add(edit, "Find &Again", [this] { EditFindAgain(); }, QKeySequence(Qt::Key_F3));
  items_.synchIndex = add(edit, "Synch Inde&x to", [this] { EditSynchIndex(); });
  edit->addSeparator();
  items_.back = add(edit, "&Back", [this] { EditBack(); }, QKeySequence(Qt::ALT | Qt::Key_Backspace));
  add(edit, "&Go to...", [this] {
    // No address on cancel; the dialog starts with the listing's preset.
    if (auto a = prompt_.AskAddress("Go To:", listing_->GoToPreset())) EditGoTo(*a);
  });
  items_.locateStart = add(edit, "Locate &Starting Address", [this] {
    const int row = listing_->LocateStartingAddress();
    // A negative row means nothing was found, and the selection stays.
    if (row >= 0) SelectRow(row);
  });
  items_.locateReturn = add(edit, "Locate Return Instructions", [this] {
    const int row = listing_->LocateReturn(CurrentRow());
    if (row >= 0) SelectRow(row);
  });
  add(edit, "&Top", [this] { SelectRow(listing_->Top()); }, QKeySequence(Qt::CTRL | Qt::Key_Home));
  add(edit, "&Bottom", [this] { SelectRow(listing_->Bottom()); }, QKeySequence(Qt::CTRL | Qt::Key_End));
  QMenu* adjust = edit->addMenu("Ad&just");
  QMenu* oneByte = adjust->addMenu("1 Byte");
  add(oneByte, "Up", [this] { EditAdjust(-1); }, QKeySequence(Qt::SHIFT | Qt::Key_F7));
  add(oneByte, "Down", [this] { EditAdjust(1); }, QKeySequence(Qt::SHIFT | Qt::Key_F8));
  QMenu* sixteen = adjust->addMenu("16 Bytes");
  add(sixteen, "Up", [this] { EditAdjust(-16); }, QKeySequence(Qt::Key_F7));
  add(sixteen, "Down", [this] { EditAdjust(16); }, QKeySequence(Qt::Key_F8));
  add(edit, "&Pin", [this] { EditPin(); });
  add(edit, "&New Caption...", [this] {
    bool ok = false;
    QString text = QInputDialog::getText(this, "Tarvex Professional", "Enter new caption:", QLineEdit::Normal, Caption(), &ok);
    // Empty text is accepted; only cancel leaves the caption unchanged.
    if (ok) {
      listing_->SetCaption(text.toStdString());
      if (parentWidget()) parentWidget()->setWindowTitle(text);
    }
  });
  add(edit, "&Refresh...", [this] { AskRefresh(); });
  add(edit, "Prin&t...", [this] { EditPrint(); });
  edit->addSeparator();
  AddRoutineItems(edit);
  edit->addSeparator();
  items_.highlightVariable = add(edit, "&Highlight Variable", [this] {
    if (const analysis::VariableRow* row = SelectedVariable()) {
      listing_->HighlightVariable(*row);
      // Clearing chosenRegister_ lets UpdateCommandStates pick the register mark afresh from the
      // highlight the listing now reports.
      chosenRegister_ = nullptr;
      Redraw();
    }
  });
  items_.renameVariable = add(edit, "&Rename Variable...", [this] { RenameSelectedVariable(); });
  items_.help = add(edit, "AP&I Help on", [this] {
    const int row = CurrentRow();
    const tools::ListingHelp help = HelpOfRow(*listing_, settings_, row);
    // Only the kind of help with a hook is served; UpdateCommandStates hides the item otherwise.
    if (help.kind == tools::ListingHelp::OpCode && hooks_.opCodeHelp) {
      const auto instruction = listing_->InstructionOfLine(row);
      hooks_.opCodeHelp(help.keyword, instruction ? instruction->description : std::string(),
                        listing_->DisplayText(static_cast<size_t>(row)));
    } else if (help.kind == tools::ListingHelp::Api && hooks_.apiHelp) {
      hooks_.apiHelp(help.keyword);
    }
  }, QKeySequence(Qt::Key_F1));
  items_.launch = add(edit, "&TarvexPro", [this] { Launch(CurrentRow()); });

  auto* options = optionsMenu_ = new QMenu("&Options", this);
  items_.analyze = check(options, "Analy&ze", [this] {
    ToggleOption([](auto& o) {
      // Turning analyze off also turns extended analyze off.
      o.analyze = !o.analyze;
      if (!o.analyze) o.extendedAnalyze = false;
    });
  });
  items_.extendedAnalyze = check(options, "E&xt. Analyze", [this] {
    // Following every call can cover much of the image: switching it on is confirmed.
    if (!listing_->Options().extendedAnalyze && !prompt_.AskYesNo("Are you sure? This may take a while.")) {
      // A checkable action has already flipped its mark when triggered; on refusal
      // UpdateCommandStates sets it back from the unchanged options.
      UpdateCommandStates();
      return;
    }
    ToggleOption([](auto& o) {
      o.extendedAnalyze = !o.extendedAnalyze;
      // Extended analyze implies analyze.
      if (o.extendedAnalyze) o.analyze = true;
    });
  });
  items_.shortestPath = check(options, "Display Shortest Execution Path", [this] {
    listing_->ToggleShortestPath(CurrentRow());
    Redraw();
  });
  options->addSeparator();
  QMenu* objCode = options->addMenu("&Object Code");
  auto* objGroup = new QActionGroup(this);
  const std::pair<const char*, analysis::ObjectCode> kObjectCode[] = {
      {"None", analysis::ObjectCode::None}, {"Display", analysis::ObjectCode::Display},
      {"With Space", analysis::ObjectCode::WithSpace}};
  // The action index equals the ObjectCode value, which UpdateCommandStates relies on when it
  // compares static_cast<int>(o.objectCode) with i; the group keeps the three exclusive.
  for (int i = 0; i < 3; ++i) {
    const analysis::ObjectCode mode = kObjectCode[i].second;
    items_.objectCode[i] = check(objCode, kObjectCode[i].first, [this, mode] {
      ToggleOption([mode](auto& o) { o.objectCode = mode; });
    });
    objGroup->addAction(items_.objectCode[i]);
  }
  items_.noiseBytes = check(options, "Noise B&ytes", [this] { ToggleOption([](auto& o) { o.noiseBytes = !o.noiseBytes; }); });
  items_.upperCase = check(options, "&Uppercase", [this] { ToggleOption([](auto& o) { o.upperCase = !o.upperCase; }); });
  items_.embedSymbols =
      check(options, "Em&bedded Symbols", [this] { ToggleOption([](auto& o) { o.embedSymbols = !o.embedSymbols; }); });
  items_.includeRemarks =
      check(options, "Include Re&marks", [this] { ToggleOption([](auto& o) { o.includeRemarks = !o.includeRemarks; }); });
  items_.hideOffsets =
      check(options, "Hide Jump/Target Offsets", [this] { ToggleOption([](auto& o) { o.hideOffsets = !o.hideOffsets; }); });
  options->addSeparator();
  // These change only colours or the hint: a redraw, no rebuild.
  items_.highlightJump = check(options, "Highlight Jump Targets/Sources", [this] {
    listing_->Options().highlightJump = !listing_->Options().highlightJump;
    Redraw();
  });
  items_.targetPopups = check(options, "&Jump/Call Target Popups", [this] {
    listing_->Options().jumpTargetPopups = !listing_->Options().jumpTargetPopups;
    // A popup already open closes at once instead of on the next mouse move.
    if (!listing_->Options().jumpTargetPopups) QToolTip::hideText();
    UpdateCommandStates();
  });
  items_.passiveTargets = check(options, "Highlight Passive Jump Targets", [this] {
    listing_->Options().highlightPassiveTargets = !listing_->Options().highlightPassiveTargets;
    Redraw();
  });
  QMenu* regs = options->addMenu("&Highlight Register");
  items_.registers = new QActionGroup(this);
  // ExclusiveOptional lets the checked item be unchecked, leaving no register marked.
  items_.registers->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (const RegisterItem& r : kRegisterItems) {
    QAction* a = regs->addAction(r.name32);
    a->setCheckable(true);
    a->setData(r.tag);
    connect(a, &QAction::triggered, this, [this, a, tag = r.tag] {
      // Recording the action tells UpdateCommandStates which of two items with the same tag to
      // mark.
      chosenRegister_ = a;
      listing_->SetRegisterHighlight(tag);
      Redraw();
    });
    items_.registers->addAction(a);
    if (r.separatorAfter) regs->addSeparator();
  }
  options->addSeparator();
  items_.displayVariables = options->addMenu("Display &Variables");
  const char* kFilters[6] = {"All", "&None", "AR&Gs", "&SYMs", "VARs", "Suppressed"};
  for (int i = 0; i < 6; ++i) {
    if (i == 5) items_.displayVariables->addSeparator();
    items_.variableFilter[i] = check(items_.displayVariables, kFilters[i], [this, i] {
      ToggleOption([i](analysis::ListingOptions& o) {
        analysis::VariableFilter& f = o.variables;
        switch (i) {
          // All sets the three kinds and clears None; a kind toggles and clears None; None and
          // Suppressed toggle alone. Example: with None on, choosing ARGs flips arguments and
          // turns None off.
          case 0: f.arguments = f.locals = f.symbols = true, f.none = false; break;
          case 1: f.none = !f.none; break;
          case 2: f.arguments = !f.arguments, f.none = false; break;
          case 3: f.symbols = !f.symbols, f.none = false; break;
          case 4: f.locals = !f.locals, f.none = false; break;
          default: f.suppressed = !f.suppressed; break;
        }
      });
    });
  }
  items_.sortVariables = options->addMenu("&Sort Variables");
  auto* sortGroup = new QActionGroup(this);
  const char* kSorts[3] = {"by &Address", "by &Name", "by &Initial Reference"};
  for (int i = 0; i < 3; ++i) {
    items_.variableSort[i] = check(items_.sortVariables, kSorts[i], [this, i] {
      // The index is cast to VariableSort, so kSorts must follow that enum's order. Sorting
      // refills only the variable table, without a rebuild.
      listing_->Options().variableSort = static_cast<analysis::VariableSort>(i);
      UpdateVariables();
      UpdateCommandStates();
    });
    sortGroup->addAction(items_.variableSort[i]);
  }
  items_.forceVariables = check(options, "&Force Variable Display", [this] {
    ToggleOption([](analysis::ListingOptions& o) { o.forceVariables = !o.forceVariables; });
  });
  options->addSeparator();
  // Source-line remarks need the line-number information of the image, which the
  // program does not read yet.
  QMenu* source = options->addMenu("&View Source");
  const char* kSource[3] = {"None", "Files and Lines", "All"};
  for (int i = 0; i < 3; ++i) {
    items_.viewSource[i] = later(source, kSource[i]);
    items_.viewSource[i]->setCheckable(true);
  }
  source->setEnabled(false);
  later(options, "&Load Source...");

  auto* remarks = remarksMenu_ = new QMenu("Remarks", this);
  items_.addRemark = add(remarks, "A&dd Remark...", [this] {
    int row = CurrentRow();
    // A row that cannot take a remark ends the command silently; UpdateCommandStates disables the
    // item for such rows.
    if (!listing_->CanAddRemark(row)) return;
    bool ok = false;
    QString text = QInputDialog::getText(this, "Tarvex Professional", QString::fromStdString(listing_->RemarkPrompt(row)),
                                         QLineEdit::Normal, QString::fromStdString(listing_->LastRemark()), &ok);
    if (ok) AddRemark(text.toStdString());
  });
  items_.removeRemark = add(remarks, "&Remove Remark", [this] {
    std::string q = listing_->RemoveRemarkQuestion(CurrentRow());
    // An empty question means the row has no remark to remove.
    if (!q.empty() && prompt_.AskYesNo(q)) RemoveRemark();
  });
  for (QMenu* m : {edit, options, remarks}) {
    // States are recomputed each time a menu opens, so captions and marks match the current row.
    connect(m, &QMenu::aboutToShow, this, &TDisassemblyForm::UpdateCommandStates);
    auto* b = new QToolButton(bar);
    b->setText(m->title());
    b->setMenu(m);
    b->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(b);
  }
}

// Depth-first through submenus, first match wins; captions are compared with their ampersands,
// e.g. "&Top".
QAction* TDisassemblyForm::FindAction(const QMenu* menu, const QString& caption) {
  if (!menu) return nullptr;
  for (QAction* a : menu->actions()) {
    if (a->text() == caption) return a;
    if (QAction* inner = FindAction(a->menu(), caption)) return inner;
  }
  return nullptr;
}

QString TDisassemblyForm::SynchCaption(const char* prefix) const {
  return QString(prefix) + Literal(listing_->ItemName());
}

// Recomputes every mark, caption, visibility and enabled state from the listing's options and the
// current row; it changes no option, so it can run as often as needed.
void TDisassemblyForm::UpdateCommandStates() {
  const analysis::ListingOptions& o = listing_->Options();
  if (updateRoutineItems_) updateRoutineItems_();
  const int row = CurrentRow();
  for (int i = 0; i < 3; ++i) items_.objectCode[i]->setChecked(static_cast<int>(o.objectCode) == i);
  items_.noiseBytes->setChecked(o.noiseBytes);
  items_.upperCase->setChecked(o.upperCase);
  items_.embedSymbols->setChecked(o.embedSymbols);
  items_.embedSymbols->setEnabled(o.includeRemarks);
  items_.includeRemarks->setChecked(o.includeRemarks);
  items_.hideOffsets->setChecked(o.hideOffsets);
  items_.highlightJump->setChecked(o.highlightJump);
  items_.targetPopups->setChecked(o.jumpTargetPopups);
  items_.passiveTargets->setChecked(o.highlightPassiveTargets);
  items_.analyze->setChecked(o.analyze);
  items_.extendedAnalyze->setChecked(o.extendedAnalyze);
  for (int i = 0; i < 3; ++i) items_.viewSource[i]->setChecked(static_cast<int>(o.sourceDisplay) == i);

  // "EBP All" and "EBP" share a tag: the item chosen last keeps its mark.
  const uint32_t mask = listing_->RegisterHighlight();
  const bool is64 = listing_->Is64();
  QAction* checked = items_.registers->checkedAction();
  // A marked item already carrying the mask stays. Otherwise the item chosen last wins if its tag
  // matches, else the first item with that tag: mask RegEbp with no choice marks "EBP All". A mask
  // that no item carries leaves all unmarked.
  if (!checked || checked->data().toUInt() != mask) {
    checked = chosenRegister_ && chosenRegister_->data().toUInt() == mask ? chosenRegister_ : nullptr;
    for (QAction* a : items_.registers->actions())
      if (!checked && a->data().toUInt() == mask) checked = a;
    for (QAction* a : items_.registers->actions()) a->setChecked(a == checked);
  }
  const QList<QAction*> registerActions = items_.registers->actions();
  // Position i in the group is entry i of kRegisterItems. R8 to R15 are enabled only for 64-bit
  // images.
  for (qsizetype i = 0; i < registerActions.size(); ++i) {
    const RegisterItem& r = kRegisterItems[i];
    registerActions[i]->setText(is64 ? r.name64 : r.name32);
    registerActions[i]->setEnabled(is64 || !IsExtendedRegister(r.tag));
  }

  items_.findAgain->setEnabled(listing_->FindAgainEnabled());
  // Synch is shown only with a hook and a non-empty item name.
  const bool canSynch = hooks_.synchIndex && !listing_->ItemName().empty();
  items_.synchIndex->setText(SynchCaption("Synch Inde&x to "));
  items_.synchIndex->setVisible(canSynch);
  items_.synchIndex->setEnabled(canSynch);
  items_.back->setVisible(!listing_->History().empty());
  items_.back->setEnabled(!listing_->History().empty());
  // Launch is shown whenever the row has a caption, but enabled only when a launch hook exists.
  const auto launch = listing_->LaunchCaption(row);
  items_.launch->setText(launch ? QString::fromStdString(*launch) : QString("&TarvexPro"));
  items_.launch->setVisible(launch.has_value());
  items_.launch->setEnabled(launch.has_value() && static_cast<bool>(hooks_.launch));
  const tools::ListingHelp help = HelpOfRow(*listing_, settings_, row);
  // Help is shown only when the row's kind of help has a hook; rows with neither kind hide it.
  const bool canHelp = help.kind == tools::ListingHelp::OpCode ? static_cast<bool>(hooks_.opCodeHelp)
                       : help.kind == tools::ListingHelp::Api  ? static_cast<bool>(hooks_.apiHelp)
                                                               : false;
  items_.help->setText(canHelp ? QString::fromStdString(help.caption) : QString("AP&I Help on"));
  items_.help->setVisible(canHelp);
  items_.help->setEnabled(canHelp);
  items_.addRemark->setEnabled(listing_->CanAddRemark(row));
  items_.removeRemark->setEnabled(!listing_->RemoveRemarkQuestion(row).empty());

  // Analyze mode and the variables.
  const bool analyzing = o.analyze && listing_->Built();
  items_.locateStart->setEnabled(analyzing);
  items_.locateReturn->setEnabled(analyzing);
  const bool instruction = row >= 0 && static_cast<size_t>(row) < listing_->LineCount() && listing_->Line(row).instructionLine;
  // Shortest path needs a built analyze listing without extended analyze and an instruction row,
  // unless a path is already shown, which keeps the item usable for turning it off.
  items_.shortestPath->setEnabled(analyzing && !o.extendedAnalyze && (instruction || listing_->ShortestPathShown()));
  items_.shortestPath->setChecked(listing_->ShortestPathShown());
  items_.shortestPath->setText(QString::fromStdString(listing_->ShortestPathCaption()));
  const analysis::VariableRow* variable = SelectedVariable();
  // Renaming is offered for referenced symbols of any kind except VariableSymbol.
  const bool frameSlot = variable && listing_->ReferencedSymbols()[variable->index].kind != analysis::VariableSymbol;
  items_.highlightVariable->setText(variable ? "&Highlight " + Literal(variable->name) : QString("&Highlight Variable"));
  items_.highlightVariable->setEnabled(variable != nullptr);
  items_.renameVariable->setText(frameSlot ? "&Rename " + Literal(variable->name) : QString("&Rename Variable..."));
  items_.renameVariable->setEnabled(frameSlot);
  items_.copyVariables->setEnabled(!variableRows_.empty());
  const analysis::VariableFilter& f = o.variables;
  // Mirrors the filter logic in CreateMenus: "All" is checked only when all three kinds are on and
  // None is off, and a kind shows checked only while None is off.
  const bool filters[6] = {f.arguments && f.locals && f.symbols && !f.none, f.none, f.arguments && !f.none,
                           f.symbols && !f.none, f.locals && !f.none, f.suppressed};
  for (int i = 0; i < 6; ++i) items_.variableFilter[i]->setChecked(filters[i]);
  for (int i = 0; i < 3; ++i) items_.variableSort[i]->setChecked(static_cast<int>(o.variableSort) == i);
  // Frame routines name their variables anyway.
  items_.forceVariables->setEnabled(!listing_->FrameRoutine() || o.forceVariables);
  items_.forceVariables->setChecked(o.forceVariables);
}

const analysis::VariableRow* TDisassemblyForm::SelectedVariable() const {
  const int row = variables_ ? variables_->currentRow() : -1;
  // The pointer points into variableRows_ and stays valid only until UpdateVariables replaces that
  // vector.
  return row >= 0 && static_cast<size_t>(row) < variableRows_.size() ? &variableRows_[static_cast<size_t>(row)] : nullptr;
}

void TDisassemblyForm::RenameSelectedVariable() {
  const analysis::VariableRow* row = SelectedVariable();
  if (!row) return;
  bool ok = false;
  const QString name = QInputDialog::getText(this, "Tarvex Professional", "Enter new name:", QLineEdit::Normal,
                                             QString::fromStdString(row->name), &ok);
  if (!ok) return;
  // Copied before the rename so the call does not read variableRows_, which the following Rebind
  // replaces.
  const analysis::VariableRow chosen = *row;
  WithProgress("Disassembling...", [&] { listing_->RenameVariable(chosen, name.trimmed().toStdString()); });
  Rebind();
}

void TDisassemblyForm::UpdateVariables() {
  // The table's row numbers index variableRows_ directly, which SelectedVariable relies on.
  variableRows_ = listing_->VariableRows();
  variables_->clearContents();
  variables_->setRowCount(static_cast<int>(variableRows_.size()));
  for (size_t i = 0; i < variableRows_.size(); ++i) {
    const analysis::VariableRow& r = variableRows_[i];
    const QString texts[4] = {QString::number(r.index), QString::fromStdString(r.name),
                              QString::fromStdString(r.characteristics), QString::fromStdString(r.references)};
    for (int c = 0; c < 4; ++c) {
      auto* item = new QTableWidgetItem(texts[c]);
      item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
      variables_->setItem(static_cast<int>(i), c, item);
    }
  }
  // As tall as its rows and the header, at most six rows.
  const int rows = std::min<int>(static_cast<int>(variableRows_.size()), 6);
  const int rowHeight = variables_->verticalHeader()->defaultSectionSize();
  variables_->setFixedHeight(variables_->horizontalHeader()->sizeHint().height() + rowHeight * rows + 2 * variables_->frameWidth() + 2);
  variables_->setVisible(!variableRows_.empty());
}

bool TDisassemblyForm::OpenNode(const image::TreeNode* node) {
  // If the listing refuses the node, nothing is built and the view is left as it was.
  if (!listing_->OpenNode(node)) return false;
  WithProgress("Disassembling...", [this] { listing_->Build(); });
  Rebind();
  return true;
}

bool TDisassemblyForm::OpenAddress(uint64_t address) {
  if (!listing_->OpenAddress(address)) return false;
  WithProgress("Disassembling...", [this] { listing_->Build(); });
  Rebind();
  return true;
}

void TDisassemblyForm::RefreshSettings() {
  // Reapplying the current options rebuilds the listing with the settings as they stand now.
  WithProgress("Disassembling...", [this] { listing_->ApplyOptions(listing_->Options()); });
  Rebind();
}

void TDisassemblyForm::EditSave(const QString& path) {
  // The text is produced under the progress indicator before any file is opened.
  const std::string text = WithProgress("Saving...", [this] { return listing_->SaveText(); });
  // Written beside the target and renamed into place: a failure leaves no half file.
  QSaveFile f(path);
  // Only failure is reported, in the status bar.
  if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), static_cast<qint64>(text.size())) < 0 || !f.commit())
    prompt_.SetStatusText("Unable to save " + path.toStdString());
}

void TDisassemblyForm::Rebind() {
  // The model reads lines by index through these callbacks; a line without its own colour yields
  // nullopt.
  list_->Model()->Bind(
      listing_->LineCount(), [this](size_t i) { return listing_->DisplayText(i); },
      [this](size_t i) -> std::optional<QColor> {
        auto c = listing_->Colours(i).foreground;
        return c ? std::optional<QColor>(FromSetting(*c)) : std::nullopt;
      },
      [this](size_t i) -> std::optional<QColor> {
        auto c = listing_->Colours(i).background;
        return c ? std::optional<QColor>(FromSetting(*c)) : std::nullopt;
      });
  if (listing_->LineCount()) {
    // A negative top index counts as 0; with no lines the view's position and current index are
    // not set.
    list_->ShowAtTop(static_cast<size_t>(std::max(listing_->TopIndex(), 0)));
    list_->setCurrentIndex(list_->Model()->index(listing_->SelectedIndex()));
  }
  setWindowTitle(Caption());
  if (parentWidget()) parentWidget()->setWindowTitle(Caption());
  UpdateHistory();
  UpdateVariables();
  UpdatePanels();
  // UpdateCommandStates runs last because it reads variableRows_, which UpdateVariables has just
  // refilled.
  UpdateCommandStates();
}

void TDisassemblyForm::Redraw() {
  list_->viewport()->update();
  UpdateCommandStates();
}

int TDisassemblyForm::CurrentRow() const {
  QModelIndex i = list_->currentIndex();
  // Without a current index in the view, the listing's selection is used.
  return i.isValid() ? i.row() : listing_->SelectedIndex();
}

void TDisassemblyForm::SelectRow(int row) {
  if (row < 0) return;
  listing_->SetSelected(row);
  const QModelIndex index = list_->Model()->index(row);
  list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  // Scrolling first restores the listing's own top line.
  list_->scrollTo(list_->Model()->index(std::max(listing_->TopIndex(), 0)), QAbstractItemView::PositionAtTop);
  // The selected line is always in sight, even where the top line leaves it below.
  list_->scrollTo(index, QAbstractItemView::EnsureVisible);
  UpdatePanels();
}

void TDisassemblyForm::UpdatePanels() {
  for (int i = 0; i < 6; ++i) panels_[i]->setText(QString::fromStdString(listing_->PanelText(i)));
}

void TDisassemblyForm::UpdateHistory() {
  history_->clear();
  for (const auto& h : listing_->History())
    history_->addItem(QString::fromStdString(h.label == listing_->AddressText(h.address)
                                                 ? h.label
                                                 : listing_->AddressText(h.address) + " (" + h.label + ")"));
  history_->setVisible(!listing_->History().empty());
  // The newest display starts with the first entry current.
  if (history_->count()) history_->setCurrentRow(0);
}

void TDisassemblyForm::ShowResult(const analysis::CommandResult& r) {
  using K = analysis::CommandResult;
  // Rebuilt rebinds; Selected also selects the listing's row; OpenListing and OpenDump hand the
  // address to a hook; AskDumpInstead asks first; Unavailable beeps and then, like Refused, shows
  // the message in the status bar.
  switch (r.kind) {
    case K::Rebuilt: Rebind(); break;
    case K::Selected:
      Rebind();
      SelectRow(listing_->SelectedIndex());
      break;
    case K::OpenListing:
      UpdateHistory();
      if (hooks_.openListing) hooks_.openListing(r.address);
      break;
    case K::OpenDump:
      if (hooks_.openDump) hooks_.openDump(r.address);
      break;
    case K::AskDumpInstead:
      if (prompt_.AskYesNo(r.message) && hooks_.openDump) hooks_.openDump(r.address);
      break;
    case K::Unavailable: QApplication::beep(); [[fallthrough]];
    case K::Refused: prompt_.SetStatusText(r.message); break;
    case K::None: break;
  }
  UpdatePanels();
  UpdateCommandStates();
}

void TDisassemblyForm::ToggleOption(const std::function<void(analysis::ListingOptions&)>& change) {
  // Changes a copy of the options and applies it whole, so the listing rebuilds once for the
  // complete new set.
  analysis::ListingOptions o = listing_->Options();
  change(o);
  WithProgress("Disassembling...", [&] { listing_->ApplyOptions(o); });
  Rebind();
}

bool TDisassemblyForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    // Enter follows the line as a double click does.
    auto* key = static_cast<QKeyEvent*>(event);
    // Only plain Enter; with a modifier the key goes on to the list.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
      DisassemblyListBoxDblClick(CurrentRow());
      return true;
    }
  }
  if (event->type() == QEvent::ToolTip && watched == list_->viewport()) {
    // The jump/call target popup: the instructions at the branch target of the row
    // under the mouse. TargetPopup answers empty when the option is off or the row
    // is no direct branch.
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = list_->indexAt(help->pos());
    const std::string text = index.isValid() ? listing_->TargetPopup(static_cast<size_t>(index.row())) : std::string();
    if (text.empty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), QString::fromStdString(text), list_->viewport(), list_->visualRect(index));
    // The tooltip event is always consumed, so the view shows no tooltip of its own.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TDisassemblyForm::EditCopyAll() { CopyToClipboard(listing_->CopyText()); }

void TDisassemblyForm::EditCopySelected() {
  std::vector<int> rows;
  for (size_t r : list_->SelectedRows()) rows.push_back(static_cast<int>(r));
  CopyToClipboard(listing_->CopyText(rows));
}

void TDisassemblyForm::AskFind() {
  TFindDlg dialog(QString::fromStdString(listing_->LastFind()), findMatchCase_, findWholeWord_, this);
  // Cancel and empty text both do nothing.
  if (dialog.exec() == QDialog::Accepted && !dialog.Text().isEmpty())
    EditFind(dialog.Text().toStdString(), dialog.MatchCase(), dialog.WholeWord());
}

void TDisassemblyForm::EditFind(const std::string& text, bool matchCase, bool wholeWord) {
  // The flags are kept for Find Again and as the next dialog's defaults.
  findMatchCase_ = matchCase;
  findWholeWord_ = wholeWord;
  int hit = WithProgress("Searching...", [&] { return listing_->Find(text, matchCase, wholeWord); });
  if (hit >= 0) {
    SelectRow(hit);
  } else {
    QApplication::beep();
    // On a miss the text of panel 5 is also shown in the status bar.
    prompt_.SetStatusText(listing_->PanelText(5));
    UpdatePanels();
  }
  UpdateCommandStates();
}

void TDisassemblyForm::EditFindAgain() {
  // Repeats with the listing's last text and the flags of the last search.
  if (listing_->FindAgainEnabled()) EditFind(listing_->LastFind(), findMatchCase_, findWholeWord_);
}

void TDisassemblyForm::EditSynchIndex() {
  if (hooks_.synchIndex && !listing_->ItemName().empty()) hooks_.synchIndex();
}

void TDisassemblyForm::EditBack() { ShowResult(WithProgress("Disassembling...", [this] { return listing_->Back(); })); }
void TDisassemblyForm::EditGoTo(uint64_t address) {
  ShowResult(WithProgress("Disassembling...", [&] { return listing_->Navigate(address); }));
}
void TDisassemblyForm::EditAdjust(int64_t delta) {
  ShowResult(WithProgress("Disassembling...", [&] { return listing_->Adjust(delta); }));
}

void TDisassemblyForm::EditPin() {
  listing_->TogglePin();
  UpdatePanels();
}

void TDisassemblyForm::AskRefresh() {
  // The dialog opens with the listing's current statement count.
  TRefreshDlg dialog(listing_->StatementCount(), this);
  if (dialog.exec() == QDialog::Accepted) EditRefresh(dialog.Count());
}

void TDisassemblyForm::EditRefresh(int32_t count) {
  WithProgress("Disassembling...", [&] { listing_->Refresh(count); });
  Rebind();
}

// Prints the whole listing one text line per line in the settings' printer font and styles; a
// non-empty pdfPath writes a PDF without a dialog. Returns false on cancel or when painting cannot
// begin or end.
bool TDisassemblyForm::EditPrint(const QString& pdfPath) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Portrait);
  if (pdfPath.isEmpty()) {
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Set again after the dialog, so a landscape choice made there does not apply.
    printer.setPageOrientation(QPageLayout::Portrait);
  } else {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
  }
  // Printer errors end the print quietly.
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  QFont font(QString::fromStdString(settings_.printerFont), std::max(settings_.printerSize, 1));
  font.setStyleHint(QFont::Monospace);
  const QFontMetrics fm(font, &printer);
  const int lineHeight = std::max(fm.height(), 1);
  // The left margin is two widths of "M" in the printer font.
  const int margin = 2 * fm.horizontalAdvance('M');
  // Lines per page from the paintable height: 6000 pixels with 100-pixel lines give 60, and never
  // fewer than one.
  const int perPage = std::max(1, printer.pageLayout().paintRectPixels(printer.resolution()).height() / lineHeight);
  QFont styled[4] = {font, font, font, font};
  styled[1].setBold(true);
  styled[2].setItalic(true);
  styled[3].setBold(true);
  styled[3].setItalic(true);
  int y = 0;
  for (size_t i = 0; i < listing_->LineCount(); ++i) {
    if (y == perPage) {
      // A page the printer cannot start ends the print with the lines so far.
      if (!printer.newPage()) break;
      y = 0;
    }
    const std::string text = listing_->CopyLine(i);
    // The clamp keeps an out-of-range style setting on one of the four fonts.
    painter.setFont(styled[std::clamp(PrintStyle(listing_->Line(i), settings_), 0, 3)]);
    painter.drawText(margin, y * lineHeight + fm.ascent(), QString::fromStdString(text));
    ++y;
  }
  return painter.end();
}

bool TDisassemblyForm::AddRemark(const std::string& text) {
  bool added = listing_->AddRemark(CurrentRow(), text);
  Redraw();
  return added;
}

bool TDisassemblyForm::RemoveRemark() {
  bool removed = listing_->RemoveRemark(CurrentRow());
  Redraw();
  return removed;
}

void TDisassemblyForm::Launch(int row) {
  auto slot = listing_->ImportOfLine(row);
  // Only rows naming an import launch; the file dialog starts at the imported module's name.
  if (!slot || !hooks_.launch) return;
  QString path = QFileDialog::getOpenFileName(this, "Load Library:", QString::fromStdString(slot->module), "All Files (*.*)");
  if (!path.isEmpty()) LaunchWith(row, path);
}

void TDisassemblyForm::LaunchWith(int row, const QString& libraryPath) {
  auto slot = listing_->ImportOfLine(row);
  if (slot && hooks_.launch) hooks_.launch(analysis::Disassembly::LaunchArguments(libraryPath.toStdString(), *slot));
}

void TDisassemblyForm::DisassemblyListBoxDblClick(int row) {
  switch (listing_->DoubleClickAction(row)) {
    // Navigate follows the row's branch target.
    case analysis::Disassembly::DoubleClick::Navigate: EditGoTo(listing_->Line(static_cast<size_t>(row)).target); break;
    case analysis::Disassembly::DoubleClick::Launch: Launch(row); break;
    case analysis::Disassembly::DoubleClick::None: break;
  }
}

// Builds the context menu for the current row with only the items that apply; each action captures
// its row or target by value as of building. The caller owns the menu and deletes it once exec
// returns.
std::unique_ptr<QMenu> TDisassemblyForm::BuildPopupMenu() {
  auto menu = std::make_unique<QMenu>(this);
  const int row = CurrentRow();
  if (!listing_->History().empty()) menu->addAction(Literal(listing_->BackCaption()), this, [this] { EditBack(); });
  if (auto c = listing_->GoToDataCaption(row)) {
    uint64_t target = listing_->Line(static_cast<size_t>(row)).target;
    menu->addAction(Literal(*c), this, [this, target] {
      if (hooks_.openDump) hooks_.openDump(target);
    });
  }
  if (auto c = listing_->GoToCodeCaption(row)) {
    uint64_t target = listing_->Line(static_cast<size_t>(row)).target;
    menu->addAction(Literal(*c), this, [this, target] { EditGoTo(target); });
  }
  auto sources = listing_->DisassembleFromSources(row);
  if (!sources.empty()) {
    QMenu* from = menu->addMenu("Disassemble From");
    for (uint64_t s : sources)
      from->addAction(QString::fromStdString(listing_->AddressText(s)), this, [this, s] { EditGoTo(s); });
  }
  if (hooks_.synchIndex && !listing_->ItemName().empty())
    menu->addAction(SynchCaption("Synch Index to "), this, [this] { EditSynchIndex(); });
  if (auto c = listing_->LaunchCaption(row)) menu->addAction(QString::fromStdString(*c), this, [this, row] { Launch(row); });
  return menu;
}

}  // namespace tarvex::shell
