/*
 * A window over one IL method's listing, held in an IlListingView opened by the constructor.
 * Actions change that view's state and then call Rebind, which reloads the list model, locals grid
 * and status after a rebuild, or Redraw, which only repaints and refreshes the status after a
 * selection or highlight change. The locals grid above and the line list below meet through the
 * view: choosing a local highlights its lines, and moving the current line selects it in the view.
 * Method jumps and token lookups leave the window through the Hooks callbacks, each of which may
 * be unset.
 */
#include "TIlDisassemblyForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "FormActions.h"
#include "ShellPrompt.h"
#include "TDisassemblyForm.h"
#include "ViewForms.h"

namespace tarvex::shell {

namespace {
// Settings colours are stored as 0x00BBGGRR.
QColor FromSetting(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
}  // namespace

// The view is opened before any widget is made, since CreateMenus and Rebind read from it.
TIlDisassemblyForm::TIlDisassemblyForm(const std::string& path, platform::ByteView file, uint32_t method,
                                       const common::Settings& settings, ShellPrompt& prompt, Hooks hooks,
                                       QWidget* parent)
    : QWidget(parent), settings_(settings), prompt_(prompt), hooks_(std::move(hooks)) {
  setObjectName("IlDisassemblyForm");
  view_.Open(path, file, method);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // CreateMenus adds its tool bar through layout(), so it must run after the layout exists and
  // before the splitter, which puts the bar on top.
  CreateMenus();
  auto* splitter = new QSplitter(Qt::Vertical, this);
  locals_ = new QTableWidget(0, 3, splitter);
  locals_->setObjectName("LocalsGrid");
  locals_->setHorizontalHeaderLabels({"Name", "Type", "References"});
  locals_->verticalHeader()->hide();
  locals_->setSelectionBehavior(QAbstractItemView::SelectRows);
  locals_->setSelectionMode(QAbstractItemView::SingleSelection);
  locals_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  locals_->horizontalHeader()->setStretchLastSection(true);
  // Type column width is the setting in characters times 4 pixels, at least 8: a setting of 20
  // gives 80 pixels, 3 gives 32.
  locals_->setColumnWidth(1, std::max(settings.ilLocalVarsTypeWidth, 8) * 4);
  list_ = new LineListView(splitter);
  list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The list gets four parts of any extra height for each one the locals grid gets.
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 4);
  layout->addWidget(splitter, 1);
  status_ = new QLabel(this);
  status_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  layout->addWidget(status_);

  connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) { EditGoTo(index.row()); });
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (auto menu = BuildPopupMenu()) menu->exec(list_->viewport()->mapToGlobal(pos));
  });
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
    view_.Select(index.row());
    Redraw();
  });
  // Choosing a local marks the lines that name it.
  connect(locals_, &QTableWidget::currentCellChanged, this, [this](int row) {
    view_.HighlightVariable(row);
    Redraw();
  });
  // Rebind fills the list before UpdateCommandStates reads the current row, which is -1 until a
  // line is chosen.
  setWindowTitle(Caption());
  Rebind();
  UpdateCommandStates();
}

void TIlDisassemblyForm::CreateMenus() {
  auto* bar = new QToolBar(this);
  layout()->addWidget(bar);
  // key defaults to no shortcut; the form owns every action.
  auto add = [&](QMenu* menu, const QString& caption, auto fn, QKeySequence key = {}) {
    return AddFormAction(this, menu, caption, fn, key);
  };
  auto* edit = editMenu_ = new QMenu("&Edit", this);
  // Ctrl+Shift+C copies the whole listing, Ctrl+C only the selected rows.
  add(edit, "&Copy", [this] { EditCopy(); }, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
  add(edit, "Copy &Selected", [this] { EditCopySelected(); }, QKeySequence(Qt::CTRL | Qt::Key_C));
  add(edit, "Copy &Local Variables", [this] { CopyToClipboard(view_.CopyLocals()); });
  add(edit, "Prin&t...", [this] { EditPrint(); });
  edit->addSeparator();
  add(edit, "&Find...", [this] { AskFind(); }, QKeySequence(Qt::CTRL | Qt::Key_F));
  findAgain_ = add(edit, "Find &Again", [this] { EditFindAgain(); }, QKeySequence(Qt::Key_F3));
  goTo_ = add(edit, "&GoTo...", [this] { EditGoTo(CurrentRow()); });
  tokenDetails_ = add(edit, "&Token Details", [this] { EditTokenDetails(CurrentRow()); });
  add(edit, "&Top", [this] { SelectRow(0); }, QKeySequence(Qt::CTRL | Qt::Key_Home));
  // With an empty listing this asks for row -1, which SelectRow ignores.
  add(edit, "&Bottom", [this] { SelectRow(static_cast<int>(view_.LineCount()) - 1); }, QKeySequence(Qt::CTRL | Qt::Key_End));
  edit->addSeparator();
  // These act on code the runtime compiled in a running process; there is none to attach to.
  for (const char* caption : {"&JIT Disassemble", "Add &Breakpoint", "&Remove Breakpoint"})
    edit->addAction(caption)->setEnabled(false);

  auto* options = optionsMenu_ = new QMenu("&Options", this);
  // The group makes the three opcode modes mutually exclusive.
  auto* group = new QActionGroup(this);
  // UpdateCommandStates checks entry i when the mode's integer value equals i, so this order must
  // follow the enum's numeric order.
  const std::pair<const char*, dotnet::IlOpcodeBytes> kOpcodes[] = {
      {"No Opcodes", dotnet::IlOpcodeBytes::None},
      {"Display Opcodes", dotnet::IlOpcodeBytes::Plain},
      {"Display Opcodes with Space.", dotnet::IlOpcodeBytes::Spaced}};
  for (int i = 0; i < 3; ++i) {
    const dotnet::IlOpcodeBytes mode = kOpcodes[i].second;
    opcodes_[i] = add(options, kOpcodes[i].first, [this, mode] {
      // Opcode display and meta tags change the line text, so the view is rebuilt and everything
      // rebound; the jump highlight only repaints.
      view_.Options().opcodes = mode;
      view_.Rebuild();
      Rebind();
    });
    opcodes_[i]->setCheckable(true);
    group->addAction(opcodes_[i]);
  }
  options->addSeparator();
  metaTags_ = add(options, "MetaTags", [this] {
    view_.Options().metaTags = !view_.Options().metaTags;
    view_.Rebuild();
    Rebind();
  });
  metaTags_->setCheckable(true);
  highlightJumps_ = add(options, "Highlight Jump Targets/Sources", [this] {
    view_.HighlightJumps() = !view_.HighlightJumps();
    Redraw();
  });
  highlightJumps_->setCheckable(true);
  // Both menus refresh their check marks and enabled states just before opening, and open from
  // instant-popup buttons on the tool bar.
  for (QMenu* m : {edit, options}) {
    connect(m, &QMenu::aboutToShow, this, &TIlDisassemblyForm::UpdateCommandStates);
    auto* b = new QToolButton(bar);
    b->setText(m->title());
    b->setMenu(m);
    b->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(b);
  }
}

void TIlDisassemblyForm::UpdateCommandStates() {
  const int row = CurrentRow();
  for (int i = 0; i < 3; ++i) opcodes_[i]->setChecked(static_cast<int>(view_.Options().opcodes) == i);
  metaTags_->setChecked(view_.Options().metaTags);
  highlightJumps_->setChecked(view_.HighlightJumps());
  findAgain_->setEnabled(view_.CanFindAgain());
  auto goTo = view_.GoToCaption(row);
  // Enabled for either of EditGoTo's two cases: the row names a method, or it has a jump target in
  // the listing.
  goTo_->setEnabled(goTo.has_value() || view_.TargetRow(row) >= 0);
  auto details = view_.TokenDetailsCaption(row);
  // Without a token on the row the caption falls back to the plain text and the item is disabled.
  tokenDetails_->setText(QString::fromStdString(details ? *details : "&Token Details"));
  tokenDetails_->setEnabled(details.has_value());
}

void TIlDisassemblyForm::Rebind() {
  const dotnet::IlListingView& v = view_;
  // The text callback answers a single space for any index past LineCount instead of reading a
  // line that is not there.
  list_->Model()->Bind(
      view_.LineCount(), [&v](size_t i) { return i < v.LineCount() ? v.Line(i).text : std::string(" "); }, {},
      [this](size_t i) -> std::optional<QColor> {
        // Each mark maps to a colour from the settings; unmarked lines get no colour.
        switch (view_.MarkOf(i)) {
          case dotnet::IlListingView::Mark::JumpTarget: return FromSetting(settings_.jumpTargetHiliteColor);
          case dotnet::IlListingView::Mark::JumpSource: return FromSetting(settings_.jumpHiliteColor);
          case dotnet::IlListingView::Mark::Variable: return FromSetting(settings_.registerColor);
          default: return std::nullopt;
        }
      });
  FillLocals();
  UpdateStatus();
}

void TIlDisassemblyForm::FillLocals() {
  const auto& locals = view_.Locals();
  locals_->setRowCount(static_cast<int>(locals.size()));
  for (size_t i = 0; i < locals.size(); ++i) {
    const int row = static_cast<int>(i);
    locals_->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(locals[i].name)));
    locals_->setItem(row, 1, new QTableWidgetItem(TextOfBytes(locals[i].type)));
    locals_->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(locals[i].ReferencesText())));
  }
  // Only the name column is sized to content; the type column keeps its setting width and
  // References stretches.
  locals_->resizeColumnToContents(0);
}

void TIlDisassemblyForm::Redraw() {
  list_->viewport()->update();
  UpdateStatus();
}

void TIlDisassemblyForm::UpdateStatus() { status_->setText(QString::fromStdString(view_.StatusText(CurrentRow()))); }

int TIlDisassemblyForm::CurrentRow() const {
  const QModelIndex index = list_->currentIndex();
  // -1 stands for no current line in every caller.
  return index.isValid() ? index.row() : -1;
}

void TIlDisassemblyForm::SelectRow(int row) {
  // Rows outside the listing, including -1, are ignored; a valid row is shown at the top and
  // becomes the view's selection.
  if (row < 0 || static_cast<size_t>(row) >= view_.LineCount()) return;
  list_->ShowAtTop(static_cast<size_t>(row));
  view_.Select(row);
  Redraw();
}

void TIlDisassemblyForm::EditCopy() { CopyToClipboard(view_.CopyText()); }

void TIlDisassemblyForm::EditCopySelected() { CopyToClipboard(view_.CopyRows(list_->SelectedRows())); }

void TIlDisassemblyForm::AskFind() {
  // The dialog starts empty but keeps match case and whole word from the last search; cancelling
  // or an empty text leaves them unchanged.
  TFindDlg dialog(QString(), findMatchCase_, findWholeWord_, this);
  if (dialog.exec() != QDialog::Accepted || dialog.Text().isEmpty()) return;
  findMatchCase_ = dialog.MatchCase();
  findWholeWord_ = dialog.WholeWord();
  EditFind(dialog.Text().toStdString(), findMatchCase_, findWholeWord_);
}

void TIlDisassemblyForm::ShowResult(const dotnet::IlListingView::FindResult& r) {
  if (r.found) {
    SelectRow(static_cast<int>(r.line));
    return;
  }
  // A miss puts the same message in the status line and through ShowError.
  prompt_.SetStatusText(r.status);
  prompt_.ShowError(r.status);
}

void TIlDisassemblyForm::EditFind(const std::string& text, bool matchCase, bool wholeWord) {
  ShowResult(view_.Find(text, matchCase, wholeWord));
}

void TIlDisassemblyForm::EditFindAgain() {
  // Find Again with nothing to repeat falls back to asking for text.
  if (view_.CanFindAgain()) ShowResult(view_.FindAgain());
  else AskFind();
}

void TIlDisassemblyForm::EditGoTo(int row) {
  // A row naming a method goes only to openMethod and never also jumps; otherwise the row's jump
  // target, if any, is selected.
  if (auto method = view_.GoToMethod(row)) {
    if (hooks_.openMethod) hooks_.openMethod(*method);
    return;
  }
  const int target = view_.TargetRow(row);
  if (target >= 0) SelectRow(target);
}

void TIlDisassemblyForm::EditTokenDetails(int row) {
  // Token 0 means the row has nothing to show.
  const uint32_t token = view_.TokenOf(row);
  if (token && hooks_.openTokenDetails) hooks_.openTokenDetails(token);
}

std::unique_ptr<QMenu> TIlDisassemblyForm::BuildPopupMenu() {
  // Built fresh per request; the caller's unique_ptr deletes it once exec returns.
  auto menu = std::make_unique<QMenu>(this);
  const int row = CurrentRow();
  // The captions carry their own mnemonic.
  if (auto c = view_.GoToCaption(row)) menu->addAction(QString::fromStdString(*c), this, [this, row] { EditGoTo(row); });
  if (auto c = view_.TokenDetailsCaption(row))
    menu->addAction(QString::fromStdString(*c), this, [this, row] { EditTokenDetails(row); });
  menu->addAction("&Copy", this, [this] { EditCopySelected(); });
  return menu;
}

bool TIlDisassemblyForm::EditPrint(const QString& pdfPath) {
  QPrinter printer(QPrinter::HighResolution);
  // An empty pdfPath prints through the dialog; a path writes straight to that PDF without asking.
  if (pdfPath.isEmpty()) {
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return false;
  } else {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
  }
  QPainter painter;
  if (!painter.begin(&printer)) return false;  // printer errors end the print quietly
  // A printerSize below 1 is raised to 1 point.
  QFont font(QString::fromStdString(settings_.printerFont), std::max(settings_.printerSize, 1));
  font.setStyleHint(QFont::Monospace);
  painter.setFont(font);
  const QFontMetrics fm(font, &printer);
  const int lineHeight = std::max(fm.height(), 1);
  const int margin = 2 * fm.horizontalAdvance('M');
  // Lines per page is the paint height over the line height, at least one: 6600 pixels with
  // 110-pixel lines gives 60.
  const int perPage = std::max(1, printer.pageLayout().paintRectPixels(printer.resolution()).height() / lineHeight);
  // The caption and a blank line head the first page only.
  std::vector<std::string> lines{view_.Caption(), ""};
  for (size_t i = 0; i < view_.LineCount(); ++i) lines.push_back(view_.Line(i).text);
  int y = 0;
  for (const std::string& line : lines) {
    // The page break comes before drawing the line that would overflow; if newPage fails the loop
    // stops and end still reports the result.
    if (y == perPage) {
      if (!printer.newPage()) break;
      y = 0;
    }
    // x is a margin of two M widths; y is a baseline, so the ascent is added to the line's top.
    painter.drawText(margin, y * lineHeight + fm.ascent(), TextOfBytes(line));
    ++y;
  }
  return painter.end();
}

}  // namespace tarvex::shell
