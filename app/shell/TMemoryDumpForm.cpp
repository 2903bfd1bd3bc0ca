/*
 * Shows a MemoryDump as a scrolling list of text lines, with a column header above it and four
 * status panels below. Every menu command hands its work to the dump and then calls Redraw. Redraw
 * rebinds the list model to the dump's line count and line callback, and refreshes the header,
 * panels, title and Adjust captions from the dump. Requests this window does not handle itself go
 * out through the openDump, openDuplicate and disassembleAt hooks, so an unset hook turns its
 * command into a no-op. Searching uses a modal dialog, and GoTo uses the shell prompt.
 */
#include "TMemoryDumpForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include "FormActions.h"
#include "ShellPrompt.h"
#include "TMemorySearchDlg.h"
#include "ViewForms.h"

namespace tarvex::shell {

namespace {

// The fixed window width, set at construction and again by the "16 Bytes" width command.
constexpr int kWindowWidth = 625;

// Maps each byte to the Latin-1 code point of the same value and passes the size explicitly, so
// embedded NUL bytes are kept; used for all texts the dump produces for the header, panels and
// context menu.
QString Latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// Every widget is created before BuildMenu and Redraw, because Redraw reads list_, header_,
// panels_ and the adjustItems_ that BuildMenu fills.
TMemoryDumpForm::TMemoryDumpForm(memdump::MemoryDump dump, ShellPrompt& prompt, QWidget* parent)
    : QWidget(parent), dump_(std::move(dump)), prompt_(prompt) {
  setObjectName("MemoryDumpForm");
  setWindowTitle(Caption());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  header_ = new QLabel(this);
  header_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(header_);
  list_ = new LineListView(this);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, &TMemoryDumpForm::ShowContextMenu);
  layout->addWidget(list_);
  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
  // Four panels, matching the array size; only the last gets stretch 1, so it takes up the
  // remaining status bar width.
  for (int i = 0; i < 4; ++i) {
    panels_[i] = new QLabel(this);
    panels_[i]->setObjectName(QString("Panel%1").arg(i));
    status->addWidget(panels_[i], i == 3 ? 1 : 0);
  }
  layout->addWidget(status);
  BuildMenu();
  resize(kWindowWidth, height());
  Redraw();
}

TMemoryDumpForm::~TMemoryDumpForm() { dump_.Close(); }

void TMemoryDumpForm::BuildMenu() {
  auto* bar = new QMenuBar(this);
  layout()->setMenuBar(bar);
  QMenu* edit = bar->addMenu("&Edit");
  // Wraps AddFormAction with this form as receiver; when no key is passed, the default empty
  // sequence leaves the action without a shortcut.
  auto add = [&](QMenu* menu, const QString& text, auto slot, QKeySequence key = {}) {
    return AddFormAction(this, menu, text, slot, key);
  };
  add(edit, "&Copy", &TMemoryDumpForm::EditCopy, QKeySequence::Copy);
  add(edit, "Copy &Selected", &TMemoryDumpForm::EditCopy);
  add(edit, "&Find...", &TMemoryDumpForm::AskFind, QKeySequence::Find);
  add(edit, "Find &Again", &TMemoryDumpForm::EditFindAgain, Qt::CTRL | Qt::Key_F3);
  edit->addSeparator();
  QMenu* alignment = edit->addMenu("A&lignment");
  auto* group = new QActionGroup(this);
  // Index g doubles as the Grouping value, so the names must stay in enum order; the QActionGroup
  // makes the four checks exclusive, starting from the dump's current grouping.
  const char* names[] = {"&Byte", "&Word", "&DWord", "&QWord"};
  for (int g = 0; g < 4; ++g) {
    QAction* a = alignment->addAction(names[g], this, [this, g] { SetAlignment(static_cast<memdump::Grouping>(g)); });
    a->setCheckable(true);
    a->setChecked(static_cast<int>(dump_.GetGrouping()) == g);
    group->addAction(a);
  }
  QMenu* width = edit->addMenu("W&idth");
  // The only width choice; it redraws and restores the fixed window width.
  width->addAction("16 Bytes", this, [this] {
    Redraw();
    resize(kWindowWidth, height());
  });
  add(edit, "&Hint Highlights", &TMemoryDumpForm::ToggleHintHighlights)->setCheckable(true);
  add(edit, "&Top", &TMemoryDumpForm::EditTop, Qt::CTRL | Qt::Key_Home);
  add(edit, "&Bottom", &TMemoryDumpForm::EditBottom, Qt::CTRL | Qt::Key_End);
  add(edit, "&GoTo Address...", &TMemoryDumpForm::AskGoTo);
  QMenu* adjust = edit->addMenu("Ad&just");
  // Created with empty text, which Redraw fills in by index: entry i gets the caption for 1 unit
  // when i < 2 and for 4 otherwise, plus " Up" or " Down" by i % 2; this order must therefore stay
  // as listed.
  adjustItems_ = {
      add(adjust, {}, [this] { Adjust(1, false); }, Qt::Key_F7),
      add(adjust, {}, [this] { Adjust(1, true); }, Qt::Key_F8),
      add(adjust, {}, [this] { Adjust(4, false); }, Qt::Key_PageUp),
      add(adjust, {}, [this] { Adjust(4, true); }, Qt::Key_PageDown),
  };
  add(edit, "D&uplicate", &TMemoryDumpForm::Duplicate);
  add(edit, "&New Caption...", &TMemoryDumpForm::AskNewCaption);
  QAction* fileOffset = add(edit, "File &Offset", &TMemoryDumpForm::ToggleFileOffset);
  fileOffset->setCheckable(true);
  // Visibility is decided once here, from whether the dump offers a file offset at all.
  fileOffset->setVisible(dump_.FileOffsetOffered());
  add(edit, "Set &Zero Offset", &TMemoryDumpForm::ToggleZeroOffset)->setCheckable(true);
}

QString TMemoryDumpForm::HeaderText() const { return header_->text(); }
QString TMemoryDumpForm::PanelText(int panel) const {
  // Any index outside 0..3 gives an empty string instead of reading past the array.
  return panel >= 0 && panel < 4 ? panels_[panel]->text() : QString();
}

size_t TMemoryDumpForm::TopRow() const {
  // The row under the viewport's top-left pixel is the first visible line; an empty list has none,
  // and then the result is 0.
  QModelIndex i = list_->indexAt(QPoint(0, 0));
  return i.isValid() ? static_cast<size_t>(i.row()) : 0;
}

size_t TMemoryDumpForm::CurrentRow() const {
  QModelIndex i = list_->currentIndex();
  // When nothing is selected, commands that work from the current row start at the first visible
  // row instead.
  return i.isValid() ? static_cast<size_t>(i.row()) : TopRow();
}

void TMemoryDumpForm::Redraw() {
  // Scroll position and current index are saved before Bind, so the view stays where it was after
  // the model is rebound.
  int scroll = list_->verticalScrollBar()->value();
  QModelIndex current = list_->currentIndex();
  // The palette's HighlightedText colour is captured once per redraw and returned for each row the
  // dump flags; other rows get no colour.
  QColor highlight = QApplication::palette().color(QPalette::HighlightedText);
  list_->Model()->Bind(
      dump_.LineCount(), [this](size_t row) { return dump_.LineRequest(row); }, {},
      [this, highlight](size_t row) -> std::optional<QColor> {
        if (dump_.IsHighlighted(row)) return highlight;
        return std::nullopt;
      });
  // The old current row is restored only when the new line count still covers it.
  if (current.isValid() && static_cast<size_t>(current.row()) < list_->Model()->Count())
    list_->setCurrentIndex(list_->Model()->index(current.row()));
  list_->verticalScrollBar()->setValue(scroll);
  header_->setText(Latin1(dump_.HeaderText()));
  setWindowTitle(Caption());
  for (int i = 0; i < 4; ++i) panels_[i]->setText(Latin1(dump_.PanelText(i)));
  const char* arrows[] = {" Up", " Down"};
  for (size_t i = 0; i < adjustItems_.size(); ++i)
    adjustItems_[i]->setText(QString::fromStdString(dump_.AdjustItemCaption(i < 2 ? 1 : 4)) + arrows[i % 2]);
}

void TMemoryDumpForm::EditCopy() { CopyToClipboard(dump_.CopyText()); }

void TMemoryDumpForm::AskFind() {
  TMemorySearchDlg dialog(this);
  // The dialog's accept already refuses unparsable text, so Accepted always comes with parsed
  // bytes.
  if (dialog.exec() == QDialog::Accepted) EditFind(dialog.Bytes());
}

void TMemoryDumpForm::EditFind(const std::vector<uint8_t>& bytes) {
  // The search starts at the current row. The list is redrawn before the hit is scrolled to the
  // top, so the new state is already drawn; a miss only beeps.
  auto top = dump_.Find(bytes, CurrentRow());
  Redraw();
  if (top) list_->ShowAtTop(*top);
  else QApplication::beep();
}

void TMemoryDumpForm::EditFindAgain() {
  auto top = dump_.FindAgain();
  // An empty fourth panel together with no result is taken to mean there is no previous search
  // pattern.
  if (!top && dump_.PanelText(3).empty()) {
    AskFind();  // nothing searched for yet
    return;
  }
  Redraw();
  if (top) list_->ShowAtTop(*top);
  else QApplication::beep();
}

void TMemoryDumpForm::SetAlignment(memdump::Grouping g) {
  dump_.SetGrouping(g);
  Redraw();
}

void TMemoryDumpForm::ToggleHintHighlights() {
  dump_.ToggleHintHighlights();
  Redraw();
}

void TMemoryDumpForm::AskGoTo() {
  // The dump's GoTo hint is added to the prompt, and the default answer is the dump's first
  // address; a cancelled prompt yields no value and does nothing.
  auto address = prompt_.AskAddress(std::string(memdump::kGoToPrompt) + " " + dump_.GoToHint(), dump_.FirstAddress());
  if (address) GoToAddress(*address);
}

void TMemoryDumpForm::GoToAddress(uint64_t address) {
  // The redraw comes before the result is checked, so any change GoTo made is shown either way. An
  // empty result beeps; a request is passed to openDump when that hook is set.
  auto request = dump_.GoTo(address);
  Redraw();
  if (!request) {
    QApplication::beep();
    return;
  }
  if (openDump) openDump(*request);
}

void TMemoryDumpForm::Adjust(int units, bool down) {
  // Redraws only when AdjustBy reports that something changed.
  if (dump_.AdjustBy(units, down)) Redraw();
}

void TMemoryDumpForm::Duplicate() {
  // The hook receives the dump's Duplicate by value; with no hook, nothing opens.
  if (openDuplicate) openDuplicate(dump_.Duplicate());
}

void TMemoryDumpForm::AskNewCaption() {
  bool ok = false;
  // The field starts with the current caption; Cancel leaves the caption unchanged.
  QString text = QInputDialog::getText(this, "Tarvex Professional", memdump::kNewCaptionPrompt, QLineEdit::Normal,
                                       Caption(), &ok);
  if (ok) NewCaption(text.toStdString());
}

void TMemoryDumpForm::NewCaption(const std::string& caption) {
  dump_.SetCaption(caption);
  setWindowTitle(Caption());
}

void TMemoryDumpForm::ToggleFileOffset() {
  dump_.ToggleFileOffset();
  Redraw();
}

void TMemoryDumpForm::ToggleZeroOffset() {
  // The dump is given the first visible row as the base for the zero offset.
  dump_.ToggleZeroOffset(TopRow());
  Redraw();
}

std::vector<memdump::ContextEntry> TMemoryDumpForm::ContextEntries() const {
  return dump_.ContextEntries(CurrentRow());
}

void TMemoryDumpForm::ShowContextMenu(const QPoint& at) {
  // A right-click on a row makes that row current first, so ContextEntries, which works from
  // CurrentRow, matches the click; a click on empty space keeps the old current row.
  QModelIndex index = list_->indexAt(at);
  if (index.isValid()) list_->setCurrentIndex(index);
  QMenu menu(this);
  for (const auto& e : ContextEntries()) {
    // Each entry is captured by value, so the lambda stays valid after the loop. A Dump entry
    // opens a new dump at its address with this dump's size; a Disassemble entry goes to
    // disassembleAt.
    menu.addAction(Latin1(e.text), this, [this, e] {
      if (e.action == memdump::ContextEntry::Dump && openDump) {
        memdump::DumpRequest r;
        r.address = e.address;
        r.size = dump_.Size();
        openDump(r);
      } else if (e.action == memdump::ContextEntry::Disassemble && disassembleAt) {
        disassembleAt(e.address);
      }
    });
  }
  // The separator appears only when there are dump entries; Set Zero Offset is always added.
  if (!menu.isEmpty()) menu.addSeparator();
  menu.addAction("Set &Zero Offset", this, &TMemoryDumpForm::ToggleZeroOffset);
  // The request position is in viewport coordinates, so it is mapped from the viewport to place
  // the menu.
  menu.exec(list_->viewport()->mapToGlobal(at));
}

}  // namespace tarvex::shell
