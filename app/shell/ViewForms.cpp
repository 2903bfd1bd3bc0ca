/*
 * Builds the child windows for text and detail views. TStructureForm lays a toolbar over a line
 * list, opens a Structure on a private copy of the chosen node, and binds the list to that
 * Structure's lines; Refresh rebuilds it with new number formats and keeps the scroll position.
 * TDetailForm turns a DetailView into a grid of labelled read-only fields, an optional flag list
 * and a Copy button, and Refresh replaces every widget when the rebuild callback supplies a usable
 * view.
 */
#include "ViewForms.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QToolBar>
#include <QVBoxLayout>

#include "ShellPrompt.h"

namespace tarvex::shell {

void CopyToClipboard(const std::string& text) {
  // The bytes go through TextOfBytes before reaching the clipboard.
  QApplication::clipboard()->setText(TextOfBytes(text));
}

TStructureForm::TStructureForm(const image::InputSource& source, const common::Settings& settings,
                               const dumps::ViewNode& node, ShellPrompt& prompt, QWidget* parent)
    : QWidget(parent),
      source_(source),
      formats_(settings.formats),
      nodeData_(node.data ? *node.data : image::NodeData{}),
      node_{node.text, node.data ? &nodeData_ : nullptr},
      structure_(std::make_unique<dumps::Structure>(source, formats_)),
      prompt_(prompt) {
  setObjectName("StructureForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QToolBar(this);
  bar->addAction("&Find...", this, &TStructureForm::AskFind)->setShortcut(QKeySequence::Find);
  bar->addAction("Find &Again", this, &TStructureForm::EditFindAgain)->setShortcut(QKeySequence::FindNext);
  bar->addAction("&Copy", this, &TStructureForm::EditCopy)->setShortcut(QKeySequence::Copy);
  bar->addAction("&Top", this, &TStructureForm::EditTop)->setShortcut(Qt::CTRL | Qt::Key_Home);
  bar->addAction("&Bottom", this, &TStructureForm::EditBottom)->setShortcut(Qt::CTRL | Qt::Key_End);
  // Each shortcut fires only while focus is inside this form, so several open forms can use the
  // same keys.
  for (QAction* a : bar->actions()) a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  layout->addWidget(bar);
  list_ = new LineListView(this);
  layout->addWidget(list_);
  // On failure the constructor returns before Bind, leaving the list empty and the title unset;
  // the opener checks Ok().
  ok_ = structure_->Open(&node_);
  if (!ok_) return;
  Bind();
}

void TStructureForm::Bind() {
  setWindowTitle(Caption());
  // The lambda reads structure_ at call time, so after Refresh swaps in a new Structure the list
  // reads from it.
  list_->Model()->Bind(structure_->Lines().size(), [this](size_t i) { return structure_->Line(i); });
}

void TStructureForm::Refresh(const common::Settings& settings) {
  if (!ok_) return;
  // The scroll position is taken before the rebuild and restored after binding, so the view stays
  // at about the same line.
  const int top = list_->verticalScrollBar()->value();
  formats_ = settings.formats;
  auto rebuilt = std::make_unique<dumps::Structure>(source_, formats_);
  // structure_ and the bound list are left as they were when the new build fails, though formats_
  // already holds the new style.
  if (!rebuilt->Open(&node_)) return;  // the file changed under the view: keep what it shows
  structure_ = std::move(rebuilt);
  Bind();
  list_->verticalScrollBar()->setValue(top);
}

void TStructureForm::AskFind() {
  bool ok = false;
  QString text = QInputDialog::getText(this, "Find", "Find what:", QLineEdit::Normal, {}, &ok);
  // A cancelled dialog or empty text starts no search.
  if (ok && !text.isEmpty()) EditFind(text.toStdString());
}

void TStructureForm::ShowResult(const dumps::Structure::FindResult& r) {
  if (r.found) {
    list_->ShowAtTop(r.line);
    return;
  }
  // A failed search shows its status both on the status line and as an error.
  prompt_.SetStatusText(r.status);
  prompt_.ShowError(r.status);
}

void TStructureForm::EditFind(const std::string& text, bool matchCase, bool wholeWord) {
  ShowResult(structure_->Find(text, matchCase, wholeWord));
}

void TStructureForm::EditFindAgain() {
  // With no earlier search to repeat, it asks for text as Find does.
  if (structure_->CanFindAgain()) ShowResult(structure_->FindAgain());
  else AskFind();
}

void TStructureForm::EditCopy() { CopyToClipboard(structure_->CopyText()); }

TDetailForm::TDetailForm(const char* formName, dumps::DetailView view, QWidget* parent)
    : QWidget(parent), view_(std::move(view)) {
  setObjectName(formName);
  Populate();
}

void TDetailForm::Refresh() {
  if (!rebuild) return;
  dumps::DetailView view = rebuild();
  if (!view.Ok()) return;
  view_ = std::move(view);
  // Every direct child widget and the old layout are deleted first, because Populate installs a
  // fresh layout on this widget and Qt will not replace an existing one.
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
  delete layout();
  Populate();
}

void TDetailForm::Populate() {
  setWindowTitle(Caption());
  auto* outer = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  grid->setColumnStretch(1, 1);
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  int row = 0;
  for (const auto& f : view_.fields) {
    QString label = QString::fromStdString(f.label);
    if (!f.column.empty()) label += " " + QString::fromStdString(f.column);
    auto* name = new QLabel(label, this);
    // fromLatin1 maps each byte to one character, so field text shows byte for byte whatever it
    // holds.
    auto* value = new QLineEdit(QString::fromLatin1(f.text.data(), static_cast<qsizetype>(f.text.size())), this);
    value->setReadOnly(true);
    value->setFont(fixed);
    // The field's minimum width is its text width in the fixed font plus 16 pixels, so values are
    // not cut off.
    value->setMinimumWidth(QFontMetrics(fixed).horizontalAdvance(value->text()) + 16);
    grid->addWidget(name, row, 0);
    grid->addWidget(value, row, 1);
    ++row;
  }
  outer->addLayout(grid);
  if (!view_.flags.empty()) {
    auto* box = new QGroupBox("Characteristics", this);
    auto* boxLayout = new QVBoxLayout(box);
    auto* flags = new QListWidget(box);
    for (const auto& text : view_.flags) flags->addItem(QString::fromStdString(text));
    // Selects the first flag; this block runs only when the list is non-empty.
    flags->setCurrentRow(0);
    boxLayout->addWidget(flags);
    outer->addWidget(box);
  }
  auto* copy = new QPushButton("&Copy", this);
  // The lambda calls EditCopy at click time, so after a Refresh the copy uses the new view_.
  connect(copy, &QPushButton::clicked, this, [this] { EditCopy(); });
  outer->addWidget(copy, 0, Qt::AlignRight);
}

}  // namespace tarvex::shell
