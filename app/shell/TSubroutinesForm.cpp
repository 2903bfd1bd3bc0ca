/*
 * Shows the image's subroutines as a tree built from an analysis::SubroutineList, with an Edit
 * menu to copy, save, find, sort and include exports. The constructor builds the tree and menu.
 * Rebuild then makes a fresh list from options_, and Fill mirrors its rows into tree items,
 * keeping rows_ so a found row index maps back to its item. Every sort or exports change rebuilds
 * the whole list. Selection changes relabel the Disassemble and Dump actions, which pass the
 * item's loaded address to the disassembleAt and dumpAt hooks when they are set.
 */
#include "TSubroutinesForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QInputDialog>
#include <QMenuBar>
#include <QSaveFile>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "FormActions.h"
#include "ShellPrompt.h"

namespace tarvex::shell {

TSubroutinesForm::TSubroutinesForm(image::InputSource& source, const common::Settings& settings, ShellPrompt& prompt,
                                   QWidget* parent)
    : QWidget(parent), source_(source), settings_(settings), prompt_(prompt) {
  setObjectName("SubroutinesForm");
  // Read from the settings only here; later changes to the setting do not reach this window.
  options_.suppressSymbols = settings_.suppressSymbols;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The tree's own actions, Disassemble and Dump, become its right-click menu.
  tree_->setContextMenuPolicy(Qt::ActionsContextMenu);
  layout->addWidget(tree_);
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { Disassemble(); });
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { UpdateItems(); });
  // BuildMenu must come before Rebuild, because Fill ends in UpdateItems, which uses disassemble_
  // and dump_.
  BuildMenu();
  Rebuild();
}

TSubroutinesForm::~TSubroutinesForm() = default;

void TSubroutinesForm::BuildMenu() {
  auto* bar = new QMenuBar(this);
  layout()->setMenuBar(bar);
  QMenu* edit = bar->addMenu("&Edit");
  auto add = [&](QMenu* menu, const QString& text, auto slot, QKeySequence key = {}) {
    return AddFormAction(this, menu, text, slot, key);
  };
  add(edit, "&Copy", [this] { QApplication::clipboard()->setText(CopyText()); }, QKeySequence::Copy);
  add(edit, "&Save To File...", [this] {
    const QString path = QFileDialog::getSaveFileName(this, "Save Contents To:", {}, "Text Files (*.TXT);;All Files (*.*)");
    if (!path.isEmpty() && !SaveTo(path)) prompt_.SetStatusText("Unable to save " + path.toStdString());
  });
  edit->addSeparator();
  QMenu* find = edit->addMenu("&Find");
  // The number is the scope handed to SubroutineList::Find, in the order of these captions.
  const std::pair<const char*, int> scopes[] = {{"Calle&es", 0}, {"Calle&rs", 1}, {"&Any", 2}};
  for (const auto& [caption, scope] : scopes) {
    QAction* a = find->addAction(caption, this, [this, scope = scope] {
      bool ok = false;
      // The dialog is preset with the last search text; a cancel or an empty text leaves findText_
      // and the selection unchanged.
      const QString text = QInputDialog::getText(this, "Find", "Find:", QLineEdit::Normal, findText_, &ok);
      if (ok && !text.isEmpty()) EditFind(text, scope);
    });
    // Only the Any search gets the Find shortcut, limited to this window and added to it so the
    // key works without opening the menu.
    if (scope == 2) a->setShortcut(QKeySequence::Find), a->setShortcutContext(Qt::WidgetWithChildrenShortcut), addAction(a);
  }
  add(edit, "Find &Again", [this] { EditFindAgain(); }, QKeySequence(Qt::Key_F3));
  QMenu* sort = edit->addMenu("&Sort");
  auto* sorts = new QActionGroup(this);
  const std::pair<const char*, analysis::SubroutineSort> kSorts[] = {{"by &Address", analysis::SubroutineSort::Address},
                                                                     {"by &Name", analysis::SubroutineSort::Name},
                                                                     {"by &Count", analysis::SubroutineSort::Count}};
  for (const auto& [caption, by] : kSorts) {
    QAction* a = sort->addAction(caption, this, [this, by = by] { SetSort(by); });
    a->setCheckable(true);
    // The action group makes these checks exclusive; the first check follows the current sort.
    a->setChecked(by == options_.sort);
    sorts->addAction(a);
  }
  QAction* exports = add(edit, "Incl. E&xports", [this] { ToggleExports(); });
  exports->setCheckable(true);
  edit->addSeparator();
  disassemble_ = add(edit, "&Disassemble", [this] { Disassemble(); });
  dump_ = add(edit, "Du&mp", [this] { Dump(); });
  tree_->addAction(disassemble_);
  tree_->addAction(dump_);
}

void TSubroutinesForm::Rebuild() {
  list_ = std::make_unique<analysis::SubroutineList>(source_, settings_.formats, options_);
  Fill();
  setWindowTitle(Caption());
  const std::string rebased = list_->RebasedText();
  if (!rebased.empty()) prompt_.SetStatusText(rebased);
}

void TSubroutinesForm::Fill() {
  tree_->clear();
  rows_.clear();
  const QIcon icons[3] = {style()->standardIcon(QStyle::SP_ArrowRight), style()->standardIcon(QStyle::SP_ArrowForward),
                          style()->standardIcon(QStyle::SP_FileIcon)};
  QTreeWidgetItem* parent = nullptr;
  for (const analysis::SubroutineRow& r : list_->Rows()) {
    // A row below level 0 goes under the last level-0 item, or at the top if no level-0 row has
    // come yet.
    auto* item = r.level == 0 || !parent ? new QTreeWidgetItem(tree_) : new QTreeWidgetItem(parent);
    if (r.level == 0) parent = item;
    item->setText(0, QString::fromStdString(r.text));
    // Out-of-range image indexes are clamped, so 5 shows the file icon and -1 the first arrow.
    item->setIcon(0, icons[std::clamp(r.image, 0, 2)]);
    item->setData(0, Qt::UserRole, static_cast<qulonglong>(r.rva));
    // The row's index in rows_, which matches its index in list_->Rows(), so Find's result can be
    // selected directly.
    item->setData(0, Qt::UserRole + 1, static_cast<int>(rows_.size()));
    rows_.push_back(item);
  }
  UpdateItems();
}

void TSubroutinesForm::SetSort(analysis::SubroutineSort sort) {
  options_.sort = sort;
  Rebuild();
}

void TSubroutinesForm::ToggleExports() {
  options_.includeExports = !options_.includeExports;
  Rebuild();
}

QString TSubroutinesForm::CopyText() const {
  QString text;
  for (const analysis::SubroutineRow& r : list_->Rows())
    text += (r.level ? "    " : "") + QString::fromStdString(r.text) + "\n";
  return text;
}

bool TSubroutinesForm::SaveTo(const QString& path) const {
  const std::string text = list_->SaveText();
  // Written beside the target and renamed into place: a failure leaves no half file.
  QSaveFile f(path);
  // If open or write fails, commit is never reached and the temporary file is dropped.
  return f.open(QIODevice::WriteOnly) && f.write(text.data(), static_cast<qint64>(text.size())) >= 0 && f.commit();
}

int TSubroutinesForm::SelectedRow() const {
  QTreeWidgetItem* item = tree_->currentItem();
  // With no selection this returns -1, which is still passed to Find as the starting row.
  return item ? item->data(0, Qt::UserRole + 1).toInt() : -1;
}

uint64_t TSubroutinesForm::SelectedAddress() const {
  QTreeWidgetItem* item = tree_->currentItem();
  // The stored offset plus the load address; for example 0x1000 with LoadAddress 0x400000 gives
  // 0x401000. With no selection it returns 0, meaning none.
  return item ? source_.LoadAddress + item->data(0, Qt::UserRole).toULongLong() : 0;
}

bool TSubroutinesForm::EditFind(const QString& text, int scope) {
  findText_ = text;
  findScope_ = scope;
  const int row = list_->Find(text.toStdString(), scope, SelectedRow());
  if (row < 0) {
    prompt_.SetStatusText("The text \"" + text.toStdString() + "\" was not found.");
    return false;
  }
  tree_->setCurrentItem(rows_[static_cast<size_t>(row)]);
  tree_->scrollToItem(rows_[static_cast<size_t>(row)]);
  return true;
}

// Does nothing until a search has stored a text, and reuses that search's scope.
bool TSubroutinesForm::EditFindAgain() { return !findText_.isEmpty() && EditFind(findText_, findScope_); }

void TSubroutinesForm::UpdateItems() {
  const uint64_t address = SelectedAddress();
  // Disassembly needs a code address, but any nonzero address can be dumped.
  disassemble_->setEnabled(address && list_->Map().IsCode(address));
  dump_->setEnabled(address != 0);
  QTreeWidgetItem* item = tree_->currentItem();
  const QString text = item ? item->text(0) : QString();
  disassemble_->setText(item ? "&Disassembly of " + text : "&Disassemble");
  dump_->setText(item ? "D&ump of " + text : "Du&mp");
}

void TSubroutinesForm::Disassemble() {
  const uint64_t address = SelectedAddress();
  // The checks are repeated here because a double-click calls this even while the action is
  // disabled.
  if (address && disassembleAt && list_->Map().IsCode(address)) disassembleAt(address);
}

void TSubroutinesForm::Dump() {
  const uint64_t address = SelectedAddress();
  if (address && dumpAt) dumpAt(address);
}

}  // namespace tarvex::shell
