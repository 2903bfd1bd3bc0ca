#include "TDisassemblyForm.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "ShellPrompt.h"
#include "ViewForms.h"

namespace tarvex::shell {

namespace {
// Settings colours are stored as 0x00BBGGRR.
QColor FromSetting(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
constexpr int kPanelWidths[6] = {50, 50, 85, 60, 175, 160};
}  // namespace

TDisassemblyForm::TDisassemblyForm(image::InputSource& source, const common::Settings& settings,
                                   const tools::ErrorTable* errors, analysis::RemarkList* remarks, ShellPrompt& prompt,
                                   Hooks hooks, QWidget* parent)
    : QWidget(parent),
      listing_(std::make_unique<analysis::Disassembly>(source, settings, errors, remarks)),
      prompt_(prompt),
      hooks_(std::move(hooks)) {
  setObjectName("DisassemblyForm");
  listing_->SetProgressSink(&prompt_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  CreateMenus();
  history_ = new QListWidget(this);
  history_->setMaximumHeight(80);
  history_->hide();
  layout->addWidget(history_);
  list_ = new LineListView(this);
  list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(list_);
  auto* status = new QHBoxLayout;
  for (int i = 0; i < 6; ++i) {
    panels_[i] = new QLabel(this);
    panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (i < 5) panels_[i]->setFixedWidth(kPanelWidths[i]);
    status->addWidget(panels_[i], i == 5 ? 1 : 0);
  }
  layout->addLayout(status);
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
    listing_->ClickLine(index.row());
    list_->viewport()->update();
    UpdatePanels();
  });
  connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) { DisassemblyListBoxDblClick(index.row()); });
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (auto menu = BuildPopupMenu()) menu->exec(list_->viewport()->mapToGlobal(pos));
  });
  connect(history_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    ShowResult(listing_->GoToHistory(static_cast<size_t>(history_->row(item))));
  });
}

void TDisassemblyForm::CreateMenus() {
  auto* bar = new QToolBar(this);
  layout()->addWidget(bar);
  auto add = [&](QMenu* menu, const char* caption, auto fn, QKeySequence key = {}) {
    QAction* a = menu->addAction(caption, this, fn);
    if (!key.isEmpty()) a->setShortcut(key);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);
    return a;
  };
  auto* edit = new QMenu("&Edit", this);
  add(edit, "&Copy All Instructions", [this] { EditCopyAll(); }, QKeySequence(Qt::CTRL | Qt::Key_C));
  add(edit, "Copy &Selected", [this] { EditCopySelected(); });
  add(edit, "Save to &File...", [this] {
    QString path = QFileDialog::getSaveFileName(this, "Save Contents To:", {}, "Text Files (*.TXT);;All Files (*.*)");
    if (path.isEmpty()) return;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(QByteArray::fromStdString(listing_->SaveText()));
  });
  add(edit, "&Find...", [this] {
    bool ok = false;
    QString text = QInputDialog::getText(this, "Find", "Find what:", QLineEdit::Normal, {}, &ok);
    if (ok && !text.isEmpty()) EditFind(text.toStdString());
  }, QKeySequence(Qt::CTRL | Qt::Key_F));
  add(edit, "Find &Again", [this] { EditFindAgain(); }, QKeySequence(Qt::Key_F3));
  edit->addSeparator();
  add(edit, "&Back", [this] { EditBack(); }, QKeySequence(Qt::ALT | Qt::Key_Backspace));
  add(edit, "&Go to...", [this] {
    if (auto a = prompt_.AskAddress("Go To:", listing_->GoToPreset())) EditGoTo(*a);
  });
  add(edit, "&Top", [this] { SelectRow(listing_->Top()); }, QKeySequence(Qt::CTRL | Qt::Key_Home));
  add(edit, "&Bottom", [this] { SelectRow(listing_->Bottom()); }, QKeySequence(Qt::CTRL | Qt::Key_End));
  QMenu* adjust = edit->addMenu("Ad&just");
  add(adjust, "1 Byte Up", [this] { EditAdjust(-1); }, QKeySequence(Qt::SHIFT | Qt::Key_F7));
  add(adjust, "1 Byte Down", [this] { EditAdjust(1); }, QKeySequence(Qt::SHIFT | Qt::Key_F8));
  add(adjust, "16 Bytes Up", [this] { EditAdjust(-16); }, QKeySequence(Qt::Key_F7));
  add(adjust, "16 Bytes Down", [this] { EditAdjust(16); }, QKeySequence(Qt::Key_F8));
  add(edit, "&Pin", [this] { EditPin(); });
  add(edit, "&New Caption...", [this] {
    bool ok = false;
    QString text = QInputDialog::getText(this, "Tarvex Professional", "Enter new caption:", QLineEdit::Normal, Caption(), &ok);
    if (ok) {
      listing_->SetCaption(text.toStdString());
      if (parentWidget()) parentWidget()->setWindowTitle(text);
    }
  });
  add(edit, "&Refresh...", [this] {
    bool ok = false;
    int n = QInputDialog::getInt(this, "Refresh Disassembly:", "Refresh with (Enter -1 to request the maximum.)",
                                 listing_->StatementCount(), -1, 999999, 1, &ok);
    if (ok) EditRefresh(n);
  });
  add(edit, "Prin&t...", [this] {
    QString path = QFileDialog::getSaveFileName(this, "Print to PDF", {}, "PDF (*.pdf)");
    if (!path.isEmpty()) EditPrint(path);
  });
  auto* options = new QMenu("&Options", this);
  QMenu* objCode = options->addMenu("&Object Code");
  add(objCode, "None", [this] { ToggleOption([](auto& o) { o.objectCode = analysis::ObjectCode::None; }); });
  add(objCode, "Display", [this] { ToggleOption([](auto& o) { o.objectCode = analysis::ObjectCode::Display; }); });
  add(objCode, "With Space", [this] { ToggleOption([](auto& o) { o.objectCode = analysis::ObjectCode::WithSpace; }); });
  add(options, "Noise B&ytes", [this] { ToggleOption([](auto& o) { o.noiseBytes = !o.noiseBytes; }); });
  add(options, "&Uppercase", [this] { ToggleOption([](auto& o) { o.upperCase = !o.upperCase; }); });
  add(options, "Em&bedded Symbols", [this] { ToggleOption([](auto& o) { o.embedSymbols = !o.embedSymbols; }); });
  add(options, "Include Re&marks", [this] { ToggleOption([](auto& o) { o.includeRemarks = !o.includeRemarks; }); });
  add(options, "Hide Jump/Target Offsets", [this] { ToggleOption([](auto& o) { o.hideOffsets = !o.hideOffsets; }); });
  add(options, "Highlight Jump Targets/Sources", [this] {
    listing_->Options().highlightJump = !listing_->Options().highlightJump;
    list_->viewport()->update();
  });
  add(options, "Highlight Passive Jump Targets", [this] {
    listing_->Options().highlightPassiveTargets = !listing_->Options().highlightPassiveTargets;
    list_->viewport()->update();
  });
  QMenu* regs = options->addMenu("&Highlight Register");
  const std::pair<const char*, uint32_t> kRegs[] = {{"None", 0}, {"EAX", 1}, {"EBX", 2}, {"ECX", 4}, {"EDX", 8},
                                                    {"EDI", 0x10}, {"ESI", 0x20}, {"EBP", 0x40}, {"ESP", 0x80}};
  for (auto [name, tag] : kRegs)
    add(regs, name, [this, tag = tag] {
      listing_->SetRegisterHighlight(tag);
      list_->viewport()->update();
    });
  auto* remarks = new QMenu("Remarks", this);
  add(remarks, "A&dd Remark...", [this] {
    int row = CurrentRow();
    if (!listing_->CanAddRemark(row)) return;
    bool ok = false;
    QString text = QInputDialog::getText(this, "Tarvex Professional", QString::fromStdString(listing_->RemarkPrompt(row)),
                                         QLineEdit::Normal, QString::fromStdString(listing_->LastRemark()), &ok);
    if (ok) AddRemark(text.toStdString());
  });
  add(remarks, "&Remove Remark", [this] {
    std::string q = listing_->RemoveRemarkQuestion(CurrentRow());
    if (!q.empty() && prompt_.AskYesNo(q)) RemoveRemark();
  });
  for (QMenu* m : {edit, options, remarks}) {
    auto* b = new QToolButton(bar);
    b->setText(m->title());
    b->setMenu(m);
    b->setPopupMode(QToolButton::InstantPopup);
    bar->addWidget(b);
  }
}

bool TDisassemblyForm::OpenNode(const image::TreeNode* node) {
  if (!listing_->OpenNode(node)) return false;
  listing_->Build();
  Rebind();
  return true;
}

bool TDisassemblyForm::OpenAddress(uint64_t address) {
  if (!listing_->OpenAddress(address)) return false;
  listing_->Build();
  Rebind();
  return true;
}

void TDisassemblyForm::Rebind() {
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
    list_->ShowAtTop(static_cast<size_t>(std::max(listing_->TopIndex(), 0)));
    list_->setCurrentIndex(list_->Model()->index(listing_->SelectedIndex()));
  }
  setWindowTitle(Caption());
  if (parentWidget()) parentWidget()->setWindowTitle(Caption());
  UpdateHistory();
  UpdatePanels();
}

int TDisassemblyForm::CurrentRow() const {
  QModelIndex i = list_->currentIndex();
  return i.isValid() ? i.row() : listing_->SelectedIndex();
}

void TDisassemblyForm::SelectRow(int row) {
  if (row < 0) return;
  listing_->SetSelected(row);
  list_->setCurrentIndex(list_->Model()->index(row));
  list_->scrollTo(list_->Model()->index(std::max(listing_->TopIndex(), 0)), QAbstractItemView::PositionAtTop);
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
  if (history_->count()) history_->setCurrentRow(0);
}

void TDisassemblyForm::ShowResult(const analysis::CommandResult& r) {
  using K = analysis::CommandResult;
  switch (r.kind) {
    case K::Rebuilt: Rebind(); break;
    case K::Selected:
      Rebind();
      SelectRow(listing_->SelectedIndex());
      break;
    case K::OpenListing:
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
}

void TDisassemblyForm::ToggleOption(const std::function<void(analysis::ListingOptions&)>& change) {
  analysis::ListingOptions o = listing_->Options();
  change(o);
  listing_->ApplyOptions(o);
  Rebind();
}

void TDisassemblyForm::EditCopyAll() { CopyToClipboard(listing_->CopyText()); }

void TDisassemblyForm::EditCopySelected() {
  std::vector<int> rows;
  for (size_t r : list_->SelectedRows()) rows.push_back(static_cast<int>(r));
  CopyToClipboard(listing_->CopyText(rows));
}

void TDisassemblyForm::EditFind(const std::string& text, bool matchCase, bool wholeWord) {
  int hit = listing_->Find(text, matchCase, wholeWord);
  if (hit >= 0) {
    SelectRow(hit);
    return;
  }
  QApplication::beep();
  prompt_.SetStatusText(listing_->PanelText(5));
  UpdatePanels();
}

void TDisassemblyForm::EditFindAgain() {
  if (listing_->FindAgainEnabled()) EditFind(listing_->LastFind());
}

void TDisassemblyForm::EditBack() { ShowResult(listing_->Back()); }
void TDisassemblyForm::EditGoTo(uint64_t address) { ShowResult(listing_->Navigate(address)); }
void TDisassemblyForm::EditAdjust(int64_t delta) { ShowResult(listing_->Adjust(delta)); }

void TDisassemblyForm::EditPin() {
  listing_->TogglePin();
  UpdatePanels();
}

void TDisassemblyForm::EditRefresh(int32_t count) {
  listing_->Refresh(count);
  Rebind();
}

bool TDisassemblyForm::EditPrint(const QString& pdfPath) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdfPath);
  printer.setPageOrientation(QPageLayout::Portrait);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  QFont font("Courier New");
  font.setStyleHint(QFont::Monospace);
  painter.setFont(font);
  const QFontMetrics fm(font, &printer);
  const int lineHeight = fm.height();
  const int margin = 2 * fm.horizontalAdvance('M');
  const int perPage = std::max(1, printer.pageLayout().paintRectPixels(printer.resolution()).height() / lineHeight);
  int y = 0;
  for (size_t i = 0; i < listing_->LineCount(); ++i) {
    if (y == perPage) {
      printer.newPage();
      y = 0;
    }
    painter.drawText(margin, (y + 1) * lineHeight, QString::fromStdString(listing_->DisplayText(i)));
    ++y;
  }
  return painter.end();
}

bool TDisassemblyForm::AddRemark(const std::string& text) {
  bool added = listing_->AddRemark(CurrentRow(), text);
  list_->viewport()->update();
  return added;
}

bool TDisassemblyForm::RemoveRemark() {
  bool removed = listing_->RemoveRemark(CurrentRow());
  list_->viewport()->update();
  return removed;
}

void TDisassemblyForm::DisassemblyListBoxDblClick(int row) {
  switch (listing_->DoubleClickAction(row)) {
    case analysis::Disassembly::DoubleClick::Navigate:
      ShowResult(listing_->Navigate(listing_->Line(static_cast<size_t>(row)).target));
      break;
    case analysis::Disassembly::DoubleClick::Launch: {
      auto slot = listing_->ImportOfLine(row);
      if (!slot || !hooks_.launch) break;
      QString path = QFileDialog::getOpenFileName(this, "Load Library:", QString::fromStdString(slot->module),
                                                  "All Files (*.*)");
      if (!path.isEmpty()) hooks_.launch(analysis::Disassembly::LaunchArguments(path.toStdString(), *slot));
      break;
    }
    case analysis::Disassembly::DoubleClick::None: break;
  }
}

std::unique_ptr<QMenu> TDisassemblyForm::BuildPopupMenu() {
  auto menu = std::make_unique<QMenu>(this);
  const int row = CurrentRow();
  if (!listing_->History().empty()) menu->addAction(QString::fromStdString(listing_->BackCaption()), this, [this] { EditBack(); });
  if (auto c = listing_->GoToDataCaption(row)) {
    uint64_t target = listing_->Line(static_cast<size_t>(row)).target;
    menu->addAction(QString::fromStdString(*c), this, [this, target] {
      if (hooks_.openDump) hooks_.openDump(target);
    });
  }
  if (auto c = listing_->GoToCodeCaption(row)) {
    uint64_t target = listing_->Line(static_cast<size_t>(row)).target;
    menu->addAction(QString::fromStdString(*c), this, [this, target] { EditGoTo(target); });
  }
  auto sources = listing_->DisassembleFromSources(row);
  if (!sources.empty()) {
    QMenu* from = menu->addMenu("Disassemble From");
    for (uint64_t s : sources)
      from->addAction(QString::fromStdString(listing_->AddressText(s)), this, [this, s] { EditGoTo(s); });
  }
  if (auto c = listing_->LaunchCaption(row)) {
    menu->addAction(QString::fromStdString(*c), this, [this, row] {
      auto slot = listing_->ImportOfLine(row);
      QString path = QFileDialog::getOpenFileName(this, "Load Library:", QString::fromStdString(slot->module),
                                                  "All Files (*.*)");
      if (!path.isEmpty() && hooks_.launch) hooks_.launch(analysis::Disassembly::LaunchArguments(path.toStdString(), *slot));
    });
  }
  return menu;
}

}  // namespace tarvex::shell
