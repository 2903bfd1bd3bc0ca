/*
 * Builds four routine windows, a call tree, a global cross-reference, disassembly links and an
 * analysis outline, as QTreeWidget views over analysis models that compute every row and its text.
 * TRoutineTreeForm supplies the shared frame: the tree, a status label, an Edit menu whose actions
 * also form the tree's context menu, the last find text, and the RoutineHooks through which a
 * chosen address is handed to other windows. Each item stores its address and its row or node
 * index under two item data roles, so handlers can map a selection back to the model. The call
 * tree, links and analysis forms create their model only when opened, so OpenNode or OpenAddress
 * must come before their menu actions run. Changing the sort, depth, case or filters rebuilds the
 * model and refills the tree.
 */
#include "TRoutineForms.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QInputDialog>
#include <QMenuBar>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <optional>

#include "FormActions.h"
#include "ShellPrompt.h"

namespace tarvex::shell {

namespace {

// Item data roles: kAddressRole holds the row's address and kIndexRole its index in the model's
// rows or nodes.
constexpr int kAddressRole = Qt::UserRole;
constexpr int kIndexRole = Qt::UserRole + 1;

// A row's image number picks one of eight standard style icons. Values outside 0..7 are clamped,
// so -1 shows the first icon and 12 the last.
QIcon ImageIcon(const QWidget* w, int image) {
  static const QStyle::StandardPixmap kPixmaps[] = {
      QStyle::SP_ArrowRight,  QStyle::SP_DriveNetIcon,      QStyle::SP_FileLinkIcon, QStyle::SP_BrowserReload,
      QStyle::SP_DialogApplyButton, QStyle::SP_ArrowBack, QStyle::SP_FileIcon,     QStyle::SP_MessageBoxInformation};
  return w->style()->standardIcon(kPixmaps[std::clamp(image, 0, 7)]);
}

// Setting colours are packed with red in the low byte, then green, then blue, so 0x0000FF gives
// pure red.
QColor FromSetting(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QTreeWidgetItem* NewItem(QTreeWidget* tree, QTreeWidgetItem* parent, const std::string& text, uint64_t address, int index) {
  // A null parent puts the item at the top level of the tree.
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
  item->setText(0, QString::fromStdString(text));
  item->setData(0, kAddressRole, static_cast<qulonglong>(address));
  item->setData(0, kIndexRole, index);
  return item;
}

}  // namespace

// --- TRoutineTreeForm ---

TRoutineTreeForm::TRoutineTreeForm(const common::Settings& settings, ShellPrompt& prompt, RoutineHooks hooks, QWidget* parent)
    : QWidget(parent), settings_(settings), prompt_(prompt), hooks_(std::move(hooks)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // ActionsContextMenu makes the tree's right-click menu the list of actions added to the tree,
  // which Add keeps in step with the Edit menu.
  tree_->setContextMenuPolicy(Qt::ActionsContextMenu);
  tree_->setUniformRowHeights(true);
  layout->addWidget(tree_);
  status_ = new QLabel(this);
  status_->setObjectName("StatusBar");
  layout->addWidget(status_);
  auto* bar = new QMenuBar(this);
  layout->setMenuBar(bar);
  edit_ = bar->addMenu("&Edit");
}

QAction* TRoutineTreeForm::Add(const QString& caption, std::function<void()> slot, const QKeySequence& key) {
  // Each action goes both into the Edit menu and onto the tree, so the menu and the context menu
  // offer the same commands and shortcuts.
  QAction* a = AddFormAction(this, edit_, caption, std::move(slot), key);
  tree_->addAction(a);
  return a;
}

// Looks up an action by its exact text, mnemonic marks included, searching depth first through
// submenus. Returns null when nothing matches.
QAction* TRoutineTreeForm::FindAction(const QString& caption) const {
  std::function<QAction*(const QMenu*)> find = [&](const QMenu* menu) -> QAction* {
    for (QAction* a : menu->actions()) {
      if (a->text() == caption) return a;
      if (a->menu())
        if (QAction* inner = find(a->menu())) return inner;
    }
    return nullptr;
  };
  return find(edit_);
}

void TRoutineTreeForm::SetCaption(const QString& caption) {
  caption_ = caption;
  setWindowTitle(caption);
  // The parent window, if there is one, takes the same title.
  if (parentWidget()) parentWidget()->setWindowTitle(caption);
}

QString TRoutineTreeForm::AskFind(const QString& title) {
  bool ok = false;
  const QString text = QInputDialog::getText(this, title, "Find:", QLineEdit::Normal, findText_, &ok);
  // The previous search text is offered. Cancel yields an empty string, which callers treat the
  // same as an empty entry.
  return ok ? text : QString();
}

uint64_t TRoutineTreeForm::SelectedAddress() const {
  QTreeWidgetItem* item = tree_->currentItem();
  // 0 stands for no selection, and callers skip their hook when they get it.
  return item ? item->data(0, kAddressRole).toULongLong() : 0;
}

void TRoutineTreeForm::CopyToClipboard(const std::string& text) const {
  QApplication::clipboard()->setText(QString::fromStdString(text));
}

QAction* TRoutineTreeForm::AddSynchIndex(const QString& caption) {
  synch_ = Add(caption, [this] { if (hooks_.synchIndex) hooks_.synchIndex(); });
  // The action stays hidden until ShowSynchIndex gets a node and there is a synchIndex hook to go
  // with it.
  synch_->setVisible(false);
  return synch_;
}

void TRoutineTreeForm::ShowSynchIndex(const image::TreeNode* node, bool withName) {
  if (!synch_ || !node || !hooks_.synchIndex) return;
  if (withName) {
    // The node's name without its address, as the listing names it.
    std::string name = node->Text().substr(0, node->Text().find('('));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // For example, "Main (00401000)" becomes "Main". A name without "(" is kept whole, and each &
    // is doubled so that it shows instead of marking a mnemonic.
    synch_->setText("Synch Inde&x to " + QString::fromStdString(name).replace('&', "&&"));
  }
  synch_->setVisible(true);
}

// --- TCallTreeForm ---

TCallTreeForm::TCallTreeForm(image::InputSource& source, const common::Settings& settings, ShellPrompt& prompt,
                             RoutineHooks hooks, QWidget* parent)
    : TRoutineTreeForm(settings, prompt, std::move(hooks), parent), source_(source) {
  setObjectName("CallTreeForm");
  // These actions dereference tree_model_, which exists only after OpenNode or OpenAddress.
  Add("&Copy", [this] { CopyToClipboard(tree_model_->CopyText(caption_.toStdString())); }, QKeySequence::Copy);
  Add("&Find", [this] {
    const QString t = AskFind("Find");
    if (!t.isEmpty()) EditFind(t);
  }, QKeySequence::Find);
  Add("&Repeat Find", [this] { if (!findText_.isEmpty()) EditFind(findText_); }, QKeySequence(Qt::Key_F3));
  AddSynchIndex("Synch Inde&x to");
  edit_->addSeparator();
  QMenu* sort = edit_->addMenu("&Sort");
  // The sort entries are exclusive, and the one matching the current options starts checked.
  auto* sorts = new QActionGroup(this);
  const std::pair<const char*, analysis::CallTreeSort> kSorts[] = {
      {"by Calling Address", analysis::CallTreeSort::CallingAddress},
      {"by Called Address", analysis::CallTreeSort::CalledAddress},
      {"by Name", analysis::CallTreeSort::Name},
      {"By Stack Parameter Count", analysis::CallTreeSort::StackParameters}};
  for (const auto& [caption, by] : kSorts) {
    // by = by copies the structured binding into the lambda, because structured bindings cannot be
    // captured directly before C++20.
    QAction* a = sort->addAction(caption, this, [this, by = by] { SetSort(by); });
    a->setCheckable(true);
    a->setChecked(by == options_.sort);
    sorts->addAction(a);
  }
  prune_ = Add("&Prune Duplicates", [this] { TogglePrune(); });
  prune_->setCheckable(true);
  edit_->addSeparator();
  Add("&Disassemble", [this] { if (uint64_t a = SelectedAddress(); a && hooks_.disassembleAt) hooks_.disassembleAt(a); });
  Add("Call &Tree", [this] { if (uint64_t t = SelectedTarget(); t && hooks_.callTreeAt) hooks_.callTreeAt(t); });
  Add("Disassemble Target", [this] { if (uint64_t t = SelectedTarget(); t && hooks_.disassembleAt) hooks_.disassembleAt(t); });
  Add("View &Graph", [this] { if (uint64_t t = SelectedTarget(); t && hooks_.graphAt) hooks_.graphAt(t); });
  edit_->addSeparator();
  // Depth changes go through SetDepth, which clamps them, so Page Up at depth 1 does nothing.
  Add("Down One Level", [this] { SetDepth(options_.depth + 1); }, QKeySequence(Qt::Key_PageDown));
  Add("Up One Level", [this] { SetDepth(options_.depth - 1); }, QKeySequence(Qt::Key_PageUp));
  Add("&Modify Depth...", [this] {
    bool ok = false;
    const int depth = QInputDialog::getInt(this, "Call Tree", "Select CallTree Level:", options_.depth, 1,
                                           analysis::CallTree::kMaxDepth, 1, &ok);
    if (ok) SetDepth(depth);
  });
  Add("&Expand All", [this] { tree_->expandAll(); });
  Add("Co&llapse All", [this] { tree_->collapseAll(); });
  // A debugger's item: this program runs nothing, so it stays hidden and does nothing.
  Add("Add Breakpoint", [] {})->setVisible(false);
  // Double-click follows the selected row's call target, not the row's own address as Disassemble
  // does.
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] {
    const uint64_t t = SelectedTarget();
    if (t && hooks_.disassembleAt) hooks_.disassembleAt(t);
  });
  connect(tree_, &QTreeWidget::itemClicked, this, [this] { SetStatus(QString::fromStdString(tree_model_->StatusText())); });
}

bool TCallTreeForm::OpenNode(const image::TreeNode* node) {
  auto start = analysis::StartOfNode(source_, settings_.formats, node, "AnalyzeForm", failure_);
  // On failure, StartOfNode fills failure_ and the form is left without a model.
  if (!start) return false;
  start_ = start->address;
  // Each opened routine gets a fresh model, built with the symbols exported from the source.
  tree_model_ = std::make_unique<analysis::CallTree>(source_, settings_, analysis::ExportSymbols(source_));
  SetCaption(QString::fromStdString("Call Tree for " + start->subject));
  ShowSynchIndex(node, true);
  Rebuild();
  return true;
}

void TCallTreeForm::OpenAddress(uint64_t address) {
  // The symbols are gathered once, used for the caption's subject, and then moved into the model.
  auto symbols = analysis::ExportSymbols(source_);
  const analysis::RoutineStart start = analysis::StartOfAddress(source_, settings_.formats, symbols, address);
  start_ = address;
  tree_model_ = std::make_unique<analysis::CallTree>(source_, settings_, std::move(symbols));
  SetCaption(QString::fromStdString("Call Tree for " + start.subject));
  Rebuild();
}

void TCallTreeForm::Rebuild() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The progress callback forwards each text to the prompt's status bar and returns true every
  // time.
  tree_model_->Build(start_, options_, [this](const std::string& text) {
    prompt_.SetStatusText(text);
    return true;
  });
  QApplication::restoreOverrideCursor();
  Fill();
  SetStatus(QString::fromStdString(tree_model_->StatusText()));
  // The progress text is cleared once building ends, and the info message appears when the model
  // reports Complete().
  prompt_.SetStatusText({});
  if (tree_model_->Complete()) prompt_.ShowInfo("Maximum depth displayed for this function");
}

void TCallTreeForm::Fill() {
  tree_->clear();
  // Rows arrive flat, each with a level. parents is the chain of open ancestors, cut to the row's
  // level so its last entry is the parent one level up: levels 0,1,2,1 put row 3 under row 0,
  // beside row 1.
  std::vector<QTreeWidgetItem*> parents;
  const auto& rows = tree_model_->Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const analysis::CallTreeRow& r = rows[i];
    parents.resize(static_cast<size_t>(r.level));
    QTreeWidgetItem* item = NewItem(tree_, parents.empty() ? nullptr : parents.back(), r.text,
                                    r.node ? r.node->callAddress : 0, static_cast<int>(i));
    item->setIcon(0, ImageIcon(this, r.image));
    parents.push_back(item);
  }
  // The root is expanded and selected, so the first commands act on the start routine.
  if (QTreeWidgetItem* first = tree_->topLevelItem(0)) {
    first->setExpanded(true);
    tree_->setCurrentItem(first);
  }
}

uint64_t TCallTreeForm::SelectedTarget() const {
  QTreeWidgetItem* item = tree_->currentItem();
  if (!item) return 0;
  const int row = item->data(0, kIndexRole).toInt();
  const auto& rows = tree_model_->Rows();
  // Row 0 is the root and answers start_. A negative or out-of-range index gives 0.
  if (row <= 0 || static_cast<size_t>(row) >= rows.size()) return row == 0 ? start_ : 0;
  const analysis::CallNode* n = rows[row].node;
  // Any other row yields a target only for a category 9 node with a non-zero target.
  return n && n->category == 9 && n->target ? n->target : 0;
}

void TCallTreeForm::SetDepth(int depth) {
  // Clamped to 1..kMaxDepth, and an unchanged depth skips the rebuild.
  depth = std::clamp(depth, 1, analysis::CallTree::kMaxDepth);
  if (depth == options_.depth) return;
  options_.depth = depth;
  Rebuild();
}

void TCallTreeForm::SetSort(analysis::CallTreeSort sort) {
  options_.sort = sort;
  Rebuild();
}

void TCallTreeForm::TogglePrune() {
  options_.prune = !options_.prune;
  prune_->setChecked(options_.prune);
  Rebuild();
}

bool TCallTreeForm::EditFind(const QString& text) {
  findText_ = text;
  QTreeWidgetItem* current = tree_->currentItem();
  // The model searches after the current row's index, or from -1 when nothing is selected.
  const int after = current ? current->data(0, kIndexRole).toInt() : -1;
  const int row = tree_model_->Find(text.toStdString(), after);
  if (row < 0) {
    prompt_.SetStatusText("The text \"" + text.toStdString() + "\" was not found.");
    return false;
  }
  // The hit is a model row index, so the tree is walked to find the item that carries it.
  for (QTreeWidgetItemIterator it(tree_); *it; ++it)
    if ((*it)->data(0, kIndexRole).toInt() == row) {
      tree_->setCurrentItem(*it);
      tree_->scrollToItem(*it);
      break;
    }
  return true;
}

// --- TGlobalXrefForm ---

TGlobalXrefForm::TGlobalXrefForm(image::InputSource& source, const common::Settings& settings, ShellPrompt& prompt,
                                 RoutineHooks hooks, QWidget* parent)
    : TRoutineTreeForm(settings, prompt, std::move(hooks), parent),
      model_(std::make_unique<analysis::GlobalXref>(source, settings, analysis::ExportSymbols(source))) {
  // Unlike the other trees, this one creates its model in the constructor, so Copy and Find have a
  // model even before Open.
  setObjectName("GlobalXrefForm");
  Add("&Copy", [this] { CopyToClipboard(model_->CopyText()); }, QKeySequence::Copy);
  Add("&Find", [this] {
    const QString t = AskFind("Find");
    if (!t.isEmpty()) EditFind(t);
  }, QKeySequence::Find);
  Add("Find &Again", [this] { if (!findText_.isEmpty()) EditFind(findText_); }, QKeySequence(Qt::Key_F3));
  singletons_ = Add("&Suppress Singletons", [this] { ToggleSingletons(); });
  singletons_->setCheckable(true);
  QMenu* sort = edit_->addMenu("So&rt");
  auto* sorts = new QActionGroup(this);
  const std::pair<const char*, analysis::XrefSort> kSorts[] = {
      {"&Name", analysis::XrefSort::Name}, {"Address", analysis::XrefSort::Address}, {"Count", analysis::XrefSort::Count}};
  for (const auto& [caption, by] : kSorts) {
    QAction* a = sort->addAction(caption, this, [this, by = by] { SetSort(by); });
    a->setCheckable(true);
    a->setChecked(by == options_.sort);
    sorts->addAction(a);
  }
  edit_->addSeparator();
  // Disassemble applies only to addresses the model calls code, while Dump takes any non-zero
  // address.
  QAction* disassemble = Add("&Disassemble", [this] {
    if (uint64_t a = SelectedAddress(); a && model_->IsCode(a) && hooks_.disassembleAt) hooks_.disassembleAt(a);
  });
  Add("Dum&p", [this] { if (uint64_t a = SelectedAddress(); a && hooks_.dumpAt) hooks_.dumpAt(a); });
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (uint64_t a = SelectedAddress(); a && model_->IsCode(a) && hooks_.disassembleAt) hooks_.disassembleAt(a);
  });
  // Groups are filled lazily, as they are expanded.
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { FillGroup(item); });
  // On each selection change, Disassemble is enabled for code only and renamed after the item's
  // text up to " - " (the whole text when there is none). In single-address mode the status also
  // shows the row's position.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this, disassemble](QTreeWidgetItem* item) {
    const uint64_t a = SelectedAddress();
    disassemble->setEnabled(a && model_->IsCode(a));
    const std::string name = item ? item->text(0).toStdString() : std::string();
    disassemble->setText(QString::fromStdString("&Disassemble " + name.substr(0, name.find(" - "))));
    if (item && options_.single) SetStatus(QString::fromStdString(model_->PositionText(item->data(0, kIndexRole).toInt())));
  });
}

bool TGlobalXrefForm::Open(std::optional<uint64_t> single, const std::string& captionName) {
  // single picks the references of one address instead of the whole table. Suppress Singletons is
  // offered only for the whole table.
  options_.single = single;
  options_.captionName = captionName;
  singletons_->setVisible(!single);
  if (!Rebuild()) return false;
  const std::string rebased = model_->RebasedText();
  // The rebased note appears only when the model produces one.
  if (!rebased.empty()) prompt_.SetStatusText(rebased);
  return true;
}

bool TGlobalXrefForm::Rebuild() {
  // A failed build leaves the previous items in place and returns false.
  if (!model_->Build(options_)) return false;
  tree_->clear();
  // Groups only: a group's references become items when it is expanded, so that a
  // million references cost nothing until someone looks at them.
  const auto& rows = model_->Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].level != 0) continue;
    QTreeWidgetItem* item = NewItem(tree_, nullptr, rows[i].text, rows[i].address, static_cast<int>(i));
    // Icon mapping: image 1 shows icon 0, image 0 shows icon 6, and anything else shows icon 7.
    item->setIcon(0, ImageIcon(this, rows[i].image == 1 ? 0 : rows[i].image == 0 ? 6 : 7));
    // ShowIndicator gives a childless group an expand arrow, and expanding it runs FillGroup.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  }
  // With a single address, the first group opens straight away.
  if (options_.single && tree_->topLevelItem(0)) tree_->topLevelItem(0)->setExpanded(true);
  SetCaption(QString::fromStdString(model_->Caption()));
  return true;
}

void TGlobalXrefForm::FillGroup(QTreeWidgetItem* group) {
  // Acts only on top-level groups that have not been filled yet, so a group is never filled twice.
  if (!group || group->parent() || group->childCount() > 0) return;
  const auto& rows = model_->Rows();
  QList<QTreeWidgetItem*> children;
  // A group's references are the consecutive level-1 rows after its own row. A group at row 5,
  // with rows 6 and 7 at level 1 and row 8 at level 0, gets two children.
  for (size_t i = static_cast<size_t>(group->data(0, kIndexRole).toInt()) + 1; i < rows.size() && rows[i].level == 1; ++i) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(rows[i].text));
    item->setData(0, kAddressRole, static_cast<qulonglong>(rows[i].address));
    item->setData(0, kIndexRole, static_cast<int>(i));
    item->setIcon(0, ImageIcon(this, rows[i].image == 1 ? 0 : rows[i].image == 0 ? 6 : 7));
    children << item;
  }
  // All children are added in one call rather than one by one.
  group->addChildren(children);
}

void TGlobalXrefForm::SetSort(analysis::XrefSort sort) {
  options_.sort = sort;
  Rebuild();
}

void TGlobalXrefForm::ToggleSingletons() {
  options_.suppressSingletons = !options_.suppressSingletons;
  singletons_->setChecked(options_.suppressSingletons);
  Rebuild();
}

bool TGlobalXrefForm::EditFind(const QString& text) {
  findText_ = text;
  QTreeWidgetItem* current = tree_->currentItem();
  const int row = model_->Find(text.toStdString(), current ? current->data(0, kIndexRole).toInt() : -1);
  if (row < 0) {
    prompt_.SetStatusText("The item \"" + text.toStdString() + "\" was not found.");
    return false;
  }
  // The hit's group is the nearest level-0 row at or before it, and the child index is the
  // distance minus one: row 7 in the group at row 5 is child 1.
  int groupRow = row;
  while (groupRow > 0 && model_->Rows()[static_cast<size_t>(groupRow)].level != 0) --groupRow;
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* group = tree_->topLevelItem(i);
    if (group->data(0, kIndexRole).toInt() != groupRow) continue;
    QTreeWidgetItem* hit = group;
    if (row != groupRow) {
      // The group must be filled before its child can be picked.
      FillGroup(group);
      group->setExpanded(true);
      hit = group->child(row - groupRow - 1);
    }
    tree_->setCurrentItem(hit);
    tree_->scrollToItem(hit);
    return true;
  }
  return false;
}

// --- TDisassemblyLinksForm ---

TDisassemblyLinksForm::TDisassemblyLinksForm(image::InputSource& source, const common::Settings& settings,
                                             ShellPrompt& prompt, RoutineHooks hooks, QWidget* parent)
    : TRoutineTreeForm(settings, prompt, std::move(hooks), parent),
      source_(source),
      symbols_(analysis::ExportSymbols(source)) {
  // Exported symbols are gathered once here and shared by every rebuild.
  setObjectName("DisassemblyLinksForm");
  Add("&Copy", [this] { CopyToClipboard(model_->CopyText()); }, QKeySequence::Copy);
  // Copies only the rows the user can see, through items_, which Rebuild keeps index for index
  // with the model's rows.
  Add("Copy E&xpanded Only", [this] {
    CopyToClipboard(model_->CopyText([this](int row) {
      // A row is shown when every parent up to the chain is expanded.
      QTreeWidgetItem* item = items_[static_cast<size_t>(row)];
      for (QTreeWidgetItem* p = item->parent(); p; p = p->parent())
        if (!p->isExpanded()) return false;
      return true;
    }));
  });
  Add("&Find", [this] { FindTarget(); });
  AddSynchIndex("Synch Inde&x to");
  QAction* upper = Add("&Uppercase", [this] { ToggleUppercase(); });
  upper->setCheckable(true);
  Add("&Expand All", [this] { tree_->expandAll(); });
  Add("Co&llapse All", [this] { tree_->collapseAll(); });
  edit_->addSeparator();
  Add("&Disassemble", [this] { if (uint64_t a = SelectedAddress(); a && hooks_.disassembleAt) hooks_.disassembleAt(a); });
  Add("View &Graph", [this] { if (hooks_.graphAt) hooks_.graphAt(start_); });
  // Double-click disassembles leaf rows only; rows with children just expand or collapse.
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (item && item->childCount() == 0 && hooks_.disassembleAt) hooks_.disassembleAt(SelectedAddress());
  });
}

bool TDisassemblyLinksForm::OpenNode(const image::TreeNode* node) {
  auto start = analysis::StartOfNode(source_, settings_.formats, node, "DisassemblyLinksForm", failure_);
  if (!start) return false;
  start_ = start->address;
  // stop_ keeps its previous value here, because only OpenAddress sets it.
  subject_ = start->subject;
  ShowSynchIndex(node, true);
  Rebuild();
  return true;
}

void TDisassemblyLinksForm::OpenAddress(uint64_t address, uint64_t stop) {
  start_ = address;
  stop_ = stop;
  subject_ = analysis::StartOfAddress(source_, settings_.formats, symbols_, address).subject;
  Rebuild();
}

void TDisassemblyLinksForm::Rebuild() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  prompt_.SetStatusText("Analyzing the code.");
  // Each rebuild makes a new model, so the uppercase toggle and a new start both redo the whole
  // analysis.
  model_ = std::make_unique<analysis::DisassemblyLinks>(source_, settings_, symbols_);
  model_->Build(start_, stop_, upper_, "Links for " + subject_);
  QApplication::restoreOverrideCursor();
  prompt_.SetStatusText({});
  tree_->clear();
  items_.clear();
  std::vector<QTreeWidgetItem*> parents;
  const auto& rows = model_->Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const analysis::LinksRow& r = rows[i];
    // Uses the same flat-rows-to-tree scheme as the call tree, and items_ records each item at its
    // row index.
    parents.resize(static_cast<size_t>(r.level));
    QTreeWidgetItem* item = NewItem(tree_, parents.empty() ? nullptr : parents.back(), r.text, r.address, static_cast<int>(i));
    item->setIcon(0, ImageIcon(this, r.image));
    parents.push_back(item);
    items_.push_back(item);
  }
  const int startRow = model_->StartRow();
  // The start address's row is selected when the model reports one; -1 leaves the selection as it
  // is.
  if (startRow >= 0) {
    tree_->setCurrentItem(items_[static_cast<size_t>(startRow)]);
    tree_->scrollToItem(items_[static_cast<size_t>(startRow)]);
  }
  SetCaption(QString::fromStdString(model_->Caption()));
}

void TDisassemblyLinksForm::ToggleUppercase() {
  upper_ = !upper_;
  Rebuild();
}

// Jumps from the selected row to the row of its statement's target. The first statement at the
// row's address that has a target decides. If that target has no row, or no statement matches, the
// form beeps.
bool TDisassemblyLinksForm::FindTarget() {
  QTreeWidgetItem* item = tree_->currentItem();
  if (!item) return false;
  const int row = item->data(0, kIndexRole).toInt();
  const uint64_t address = model_->Rows()[static_cast<size_t>(row)].address;
  for (const analysis::LinkStatement& s : model_->Statements()) {
    if (s.address != address || !s.target) continue;
    const int to = model_->RowOf(s.target);
    if (to < 0) break;
    tree_->setCurrentItem(items_[static_cast<size_t>(to)]);
    tree_->scrollToItem(items_[static_cast<size_t>(to)]);
    return true;
  }
  QApplication::beep();
  return false;
}

// --- TAnalyzeForm ---

TAnalyzeForm::TAnalyzeForm(image::InputSource& source, const common::Settings& settings, ShellPrompt& prompt,
                           RoutineHooks hooks, QWidget* parent)
    : TRoutineTreeForm(settings, prompt, std::move(hooks), parent),
      source_(source),
      symbols_(analysis::ExportSymbols(source)) {
  setObjectName("AnalyzeForm");
  Add("&Copy", [this] { CopyToClipboard(model_->CopyText()); }, QKeySequence::Copy);
  Add("&Find Text...", [this] {
    const QString t = AskFind("Find Text");
    if (!t.isEmpty()) EditFind(t);
  }, QKeySequence::Find);
  Add("Find &Again", [this] { if (!findText_.isEmpty()) EditFind(findText_); }, QKeySequence(Qt::Key_F3));
  Add("Find Loop &Beginning", [this] { FindLoopBeginning(); });
  Add("Find", [this] { FindTarget(); });
  AddSynchIndex("Synch Inde&x");
  // Uppercase rebuilds the outline from a new model.
  QAction* upper = Add("&Uppercase", [this] {
    upper_ = !upper_;
    Build();
  });
  upper->setCheckable(true);
  // Analyze At hands on the selected statement's target, with the statement's own address as where
  // it came from. Rows without a statement or a target do nothing.
  Add("Analy&ze At", [this] {
    QTreeWidgetItem* item = tree_->currentItem();
    if (!item || !hooks_.analyzeAt) return;
    const int node = item->data(0, kIndexRole).toInt();
    const int i = model_->Nodes()[static_cast<size_t>(node)].item;
    const analysis::TAnalyzeItem* statement = i >= 0 ? &model_->Items()[static_cast<size_t>(i)] : nullptr;
    if (statement && statement->target) hooks_.analyzeAt(statement->target, statement->address);
  });
  Add("&Disassemble", [this] { if (uint64_t a = SelectedAddress(); a && hooks_.disassembleAt) hooks_.disassembleAt(a); });
  Add("View &Graph", [this] { if (hooks_.graphAt) hooks_.graphAt(start_); });
  // Expanding a placeholder node fills it from the model on demand.
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { Expanding(item); });
}

bool TAnalyzeForm::OpenNode(const image::TreeNode* node) {
  auto start = analysis::StartOfNode(source_, settings_.formats, node, "AnalyzeForm", failure_);
  if (!start) return false;
  start_ = start->address;
  subject_ = "Analysis of " + start->subject;
  // The synch action keeps its plain caption here, without the routine name.
  ShowSynchIndex(node, false);
  return Build();
}

bool TAnalyzeForm::OpenAddress(uint64_t address, uint64_t from) {
  start_ = address;
  subject_ = "Analysis of " + analysis::StartOfAddress(source_, settings_.formats, symbols_, address).subject;
  // The caller's address, when one is given, is added to the caption as "(from ...)".
  if (from) subject_ += " (from " + analysis::AddressText(source_, settings_.formats, from) + ")";
  return Build();
}

bool TAnalyzeForm::Build() {
  prompt_.SetStatusText("Analyzing the code.");
  model_ = std::make_unique<analysis::AnalyzeOutline>(source_, settings_, symbols_);
  // cannot_ records a failed build. The tree is cleared only after success, so on failure the
  // previous items stay.
  cannot_ = !model_->Build(start_, 0, upper_);
  prompt_.SetStatusText({});
  if (cannot_) return false;
  tree_->clear();
  // items_ is indexed by node id and holds null for each node that has no item yet.
  items_.assign(model_->Nodes().size(), nullptr);
  for (int n : model_->Top()) {
    QTreeWidgetItem* item = NewItem(tree_, nullptr, model_->Nodes()[static_cast<size_t>(n)].text, model_->Address(n), n);
    items_[static_cast<size_t>(n)] = item;
    AddChildren(item, n);
  }
  // Children already got their icon and colour in AddChildren; this pass gives the top items
  // theirs and repeats it for the rest.
  for (size_t n = 0; n < items_.size(); ++n)
    if (items_[n]) {
      items_[n]->setIcon(0, ImageIcon(this, model_->Nodes()[n].image));
      Colour(items_[n], static_cast<int>(n));
    }
  SetCaption(QString::fromStdString(subject_));
  if (QTreeWidgetItem* first = tree_->topLevelItem(0)) tree_->setCurrentItem(first);
  return true;
}

void TAnalyzeForm::AddChildren(QTreeWidgetItem* parent, int node) {
  for (int c : model_->Nodes()[static_cast<size_t>(node)].children) {
    const analysis::OutlineNode& n = model_->Nodes()[static_cast<size_t>(c)];
    QTreeWidgetItem* item = NewItem(tree_, parent, n.text, model_->Address(c), c);
    // Node ids added by Expand may lie beyond items_, so it grows to hold them.
    if (static_cast<size_t>(c) >= items_.size()) items_.resize(static_cast<size_t>(c) + 1, nullptr);
    items_[static_cast<size_t>(c)] = item;
    item->setIcon(0, ImageIcon(this, n.image));
    Colour(item, c);
    // The recursion builds each node's whole subtree at once.
    AddChildren(item, c);
  }
}

void TAnalyzeForm::Colour(QTreeWidgetItem* item, int node) const {
  const int i = model_->Nodes()[static_cast<size_t>(node)].item;
  // Nodes without a statement keep the default colour.
  if (i < 0) return;
  const uint8_t c = model_->Items()[static_cast<size_t>(i)].category;
  std::optional<uint32_t> colour;
  // The statement's category picks one of four colour settings; other categories keep the default
  // colour.
  if (c == 8) colour = settings_.returnColor;
  else if (c == 9 || c == 19) colour = settings_.callColor;
  else if (c == 10 || c == 12 || c == 20) colour = settings_.jumpColor;
  else if (c == 15 || c == 16) colour = settings_.testColor;
  if (colour) item->setForeground(0, FromSetting(*colour));
}

void TAnalyzeForm::Expanding(QTreeWidgetItem* item) {
  const int node = item->data(0, kIndexRole).toInt();
  // Only nodes still holding a placeholder are expanded, so later expansions of the same item do
  // nothing.
  if (!model_->HasPlaceholder(node)) return;
  model_->Expand(node);
  // The placeholder's item goes, and with it the record of it.
  for (QTreeWidgetItem* c : item->takeChildren()) {
    const int id = c->data(0, kIndexRole).toInt();
    // An entry is cleared only while it still points at this item, so a node id now held by
    // another item is left alone.
    if (id >= 0 && static_cast<size_t>(id) < items_.size() && items_[static_cast<size_t>(id)] == c) items_[static_cast<size_t>(id)] = nullptr;
    delete c;
  }
  // The model's new children of this node take the placeholder's place.
  AddChildren(item, node);
  // Notes may have been added to nodes shown before.
  for (size_t n = 0; n < items_.size() && n < model_->Nodes().size(); ++n)
    if (items_[n]) {
      items_[n]->setText(0, QString::fromStdString(model_->Nodes()[n].text));
      items_[n]->setIcon(0, ImageIcon(this, model_->Nodes()[n].image));
    }
}

QTreeWidgetItem* TAnalyzeForm::ItemOf(int node) const {
  // Null for negative or unknown nodes, so a -1 from the model means no move.
  return node >= 0 && static_cast<size_t>(node) < items_.size() ? items_[static_cast<size_t>(node)] : nullptr;
}

void TAnalyzeForm::FindLoopBeginning() {
  QTreeWidgetItem* item = tree_->currentItem();
  if (!item) return;
  // Moves to the node the model gives as the loop's beginning, when that node has an item.
  if (QTreeWidgetItem* to = ItemOf(model_->LoopBeginning(item->data(0, kIndexRole).toInt()))) {
    tree_->setCurrentItem(to);
    tree_->scrollToItem(to);
  }
}

bool TAnalyzeForm::FindTarget() {
  QTreeWidgetItem* item = tree_->currentItem();
  if (!item) return false;
  const int i = model_->Nodes()[static_cast<size_t>(item->data(0, kIndexRole).toInt())].item;
  const uint64_t target = i >= 0 ? model_->Items()[static_cast<size_t>(i)].target : 0;
  // Rows without a statement or a target do nothing and return false.
  if (!target) return false;
  if (QTreeWidgetItem* to = ItemOf(model_->NodeOf(target))) {
    tree_->setCurrentItem(to);
    tree_->scrollToItem(to);
    return true;
  }
  // A target whose node has no item, such as one still under a placeholder, is reported on the
  // status bar with a beep.
  prompt_.SetStatusText("The address " + analysis::AddressText(source_, settings_.formats, target) + " is not visible yet.");
  QApplication::beep();
  return false;
}

bool TAnalyzeForm::EditFind(const QString& text) {
  findText_ = text;
  // Searches the tree itself, case-insensitively, in display order after the current item, or from
  // the first item when none is current. The search does not wrap around, and text still behind a
  // placeholder is not searched.
  bool after = tree_->currentItem() == nullptr;
  for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
    if (!after) {
      after = *it == tree_->currentItem();
      continue;
    }
    if ((*it)->text(0).contains(text, Qt::CaseInsensitive)) {
      tree_->setCurrentItem(*it);
      tree_->scrollToItem(*it);
      return true;
    }
  }
  prompt_.SetStatusText("The text \"" + text.toStdString() + "\" was not found.");
  return false;
}

}  // namespace tarvex::shell
