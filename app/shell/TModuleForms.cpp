/*
 * Qt front ends for analysis models: a module-order tree, an operand-scan dialog, scan results and
 * a disassembly of memory. Each form uses a margin-free vertical layout with an Edit menu. Menu
 * commands change model options or state and then call Rebuild or Run, which regenerate the model
 * and refill the widget. Copy always places the model's CopyText on the clipboard, and the scan
 * results report a chosen address through the disassembleAt hook.
 */
#include "TModuleForms.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdlib>

#include "FormActions.h"
#include "ShellPrompt.h"
#include "TDisassemblyForm.h"
#include "analysis/RoutineStart.h"

namespace tarvex::shell {

namespace {

// The menu bar is set on the layout, so it sits above the content; the caller gets the bar's Edit
// menu to fill.
QMenu* EditMenuOf(QWidget* form, QVBoxLayout* layout) {
  auto* bar = new QMenuBar(form);
  layout->setMenuBar(bar);
  return bar->addMenu("&Edit");
}

// Zero margins and spacing let the list fill the form edge to edge.
QVBoxLayout* PlainLayout(QWidget* form) {
  auto* layout = new QVBoxLayout(form);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

}  // namespace

// --- TModuleOrderForm ---

TModuleOrderForm::TModuleOrderForm(const image::InputSource& source, QWidget* parent) : QWidget(parent), source_(source) {
  setObjectName("ModuleOrderForm");
  QVBoxLayout* layout = PlainLayout(this);
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(tree_);
  QMenu* edit = EditMenuOf(this, layout);
  // init_ and suppress_ must exist before the first Rebuild, because Rebuild sets their checked
  // and enabled state from options_.
  AddFormAction(this, edit, "&Copy", [this] { QApplication::clipboard()->setText(QString::fromStdString(model_.CopyText())); },
                QKeySequence::Copy);
  init_ = AddFormAction(this, edit, "Initialization Order", [this] {
    options_.initializationOrder = !options_.initializationOrder;
    Rebuild();
  });
  suppress_ = AddFormAction(this, edit, "&Suppress Multiple Loads", [this] {
    options_.suppressMultipleLoads = !options_.suppressMultipleLoads;
    Rebuild();
  });
  init_->setCheckable(true);
  suppress_->setCheckable(true);
  // Read once when the window opens, as the search path is.
  options_.systemDirectory = analysis::ModuleOrder::DefaultSystemDirectory(source_.Is64Bit);
  // When PATH is not set, options_.path keeps its default.
  if (const char* path = std::getenv("PATH")) options_.path = path;
  Rebuild();
}

void TModuleOrderForm::Rebuild() {
  model_.Build(source_.FileName, options_);
  init_->setChecked(options_.initializationOrder);
  suppress_->setChecked(options_.suppressMultipleLoads);
  // Suppress Multiple Loads cannot be changed while initialization order is shown.
  suppress_->setEnabled(!options_.initializationOrder);
  tree_->clear();
  std::vector<QTreeWidgetItem*> parents;
  for (const analysis::ModuleOrderRow& r : model_.Rows()) {
    // parents is a stack of the latest item at each depth. Levels 0,1,2,1 give: A at top level,
    // stack [A]; B under A, [A,B]; C under B, [A,B,C]; then the stack is cut to 1 entry, so D goes
    // under A, [A,D]. A level more than one deeper than the stack hangs under the deepest item.
    parents.resize(static_cast<size_t>(std::min<int>(r.level, static_cast<int>(parents.size()))));
    auto* item = parents.empty() ? new QTreeWidgetItem(tree_) : new QTreeWidgetItem(parents.back());
    item->setText(0, QString::fromStdString(r.text));
    parents.push_back(item);
  }
  // Only the load tree is expanded; the initialization-order view stays collapsed.
  if (!options_.initializationOrder) tree_->expandAll();
  if (tree_->topLevelItem(0)) tree_->scrollToItem(tree_->topLevelItem(0));
  setWindowTitle(Caption());
  // The hosting parent, such as the subwindow, gets the same caption.
  if (parentWidget()) parentWidget()->setWindowTitle(Caption());
}

// --- TDisassemblyScanDlg ---

TDisassemblyScanDlg::TDisassemblyScanDlg(const QString& text, int nearMax, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Operand Scan:");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Note: Scans are NOT case-sensitive.", this));
  layout->addWidget(new QLabel("Scan For:", this));
  text_ = new QLineEdit(text, this);
  layout->addWidget(text_);
  afterCheck_ = new QCheckBox("After", this);
  layout->addWidget(afterCheck_);
  after_ = new QLineEdit(this);
  after_->setEnabled(false);
  layout->addWidget(after_);
  // The label shows nearMax + 1, so nearMax 5 reads "less than 6 statements".
  layout->addWidget(new QLabel(QString("After = less than %1 statements.").arg(nearMax + 1), this));
  // The After text can be edited only while its box is checked.
  connect(afterCheck_, &QCheckBox::toggled, after_, &QLineEdit::setEnabled);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("Scan", QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

analysis::DisassemblyScan::Options TDisassemblyScanDlg::Options() const {
  // Aggregate order: scan text, After flag, then After text.
  return {text_->text().toStdString(), afterCheck_->isChecked(), after_->text().toStdString()};
}

// --- TDisassemblyScanForm ---

TDisassemblyScanForm::TDisassemblyScanForm(image::InputSource& source, const common::Settings& settings, QWidget* parent)
    : QWidget(parent), model_(source, settings, analysis::ExportSymbols(source)) {
  setObjectName("DisassemblyScanForm");
  QVBoxLayout* layout = PlainLayout(this);
  list_ = new QListWidget(this);
  list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  list_->setUniformItemSizes(true);
  layout->addWidget(list_);
  status_ = new QLabel(this);
  layout->addWidget(status_);
  QMenu* edit = EditMenuOf(this, layout);
  AddFormAction(this, edit, "&Copy", [this] { QApplication::clipboard()->setText(QString::fromStdString(model_.CopyText())); },
                QKeySequence::Copy);
  auto disassemble = [this] {
    // No selection gives -1, which fails the check; the bounds test also covers a list out of step
    // with the items. The same lambda serves both the menu command and a double-click.
    const int row = list_->currentRow();
    if (row >= 0 && static_cast<size_t>(row) < model_.Items().size() && disassembleAt)
      disassembleAt(model_.Items()[static_cast<size_t>(row)].address);
  };
  AddFormAction(this, edit, "&Disassemble", disassemble);
  connect(list_, &QListWidget::itemDoubleClicked, this, disassemble);
}

bool TDisassemblyScanForm::Run(const analysis::DisassemblyScan::Options& options) {
  // The wait cursor is restored before the failure return, so it cannot stay on; a failed run
  // leaves the previous list and status as they were.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool ok = model_.Run(options);
  QApplication::restoreOverrideCursor();
  if (!ok) return false;
  list_->clear();
  for (const analysis::TScanItem& item : model_.Items())
    list_->addItem(QString::fromStdString(analysis::DisassemblyScan::RowText(item)));
  if (list_->count()) list_->setCurrentRow(0);
  status_->setText(QString::fromStdString(model_.StatusText()));
  setWindowTitle(Caption());
  return true;
}

// --- TDisassemblyMemoryForm ---

TDisassemblyMemoryForm::TDisassemblyMemoryForm(const image::InputSource& source, const common::Settings& settings,
                                               QWidget* parent)
    : QWidget(parent), model_(source, settings) {
  setObjectName("DisassemblyMemoryForm");
  QVBoxLayout* layout = PlainLayout(this);
  list_ = new QListWidget(this);
  list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  list_->setUniformItemSizes(true);
  layout->addWidget(list_);
  QMenu* edit = EditMenuOf(this, layout);
  AddFormAction(this, edit, "&Copy", [this] { QApplication::clipboard()->setText(QString::fromStdString(model_.CopyText())); },
                QKeySequence::Copy);
  AddFormAction(this, edit, "&Refresh", [this] {
    // The dialog starts from the current count; only Accept applies a new count and rebuilds.
    TRefreshDlg dialog(model_.Count(), this, false);
    if (dialog.exec() != QDialog::Accepted) return;
    model_.SetCount(dialog.Count());
    Rebuild();
  });
  AddFormAction(this, edit, "&Disassemble At Offset...", [this] {
    bool ok = false;
    const QString text = QInputDialog::getText(this, "Disassemble At Offset:", "Offset:", QLineEdit::Normal, {}, &ok);
    if (!ok) return;
    // Nothing changes unless the text parses and the model accepts the offset.
    if (auto offset = ParseAddress(text); offset && model_.SetOffset(*offset)) Rebuild();
  });
  QAction* ia64 = AddFormAction(this, edit, "&IA64 Disassembly", [this] {
    model_.Set64(!model_.Is64());
    Rebuild();
  });
  ia64->setCheckable(true);
}

bool TDisassemblyMemoryForm::Open(const image::TreeNode* node) {
  // A node the model cannot open leaves the list unchanged and returns false.
  if (!model_.Open(node)) return false;
  Rebuild();
  return true;
}

void TDisassemblyMemoryForm::Rebuild() {
  model_.Build();
  list_->clear();
  // One list row per statement, with its text from RowText at the same index.
  for (size_t i = 0; i < model_.Statements().size(); ++i) list_->addItem(QString::fromStdString(model_.RowText(i)));
  setWindowTitle(Caption());
}

}  // namespace tarvex::shell
