/*
 * Shows one tree node as text built by typelib::ImageCom, in a read-only, unwrapped, fixed-font
 * editor with Find and Find Again bound to the form. The constructor opens the node; when that
 * fails it writes the failure to the status bar and returns early, leaving Ok() false so the
 * caller discards the form. Both find actions share lastFind_, so Find Again repeats the last text
 * and the dialog offers it again.
 */
#include "TImageCOMForm.h"

#include <QAction>
#include <QFontDatabase>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ShellPrompt.h"
#include "typelib/ImageCom.h"

namespace tarvex::shell {

TImageCOMForm::TImageCOMForm(const image::InputSource& source, const dumps::ViewNode& node,
                             const std::string& parentText, ShellPrompt& prompt, QWidget* parent)
    : QWidget(parent), prompt_(prompt), editor_(new QPlainTextEdit(this)) {
  typelib::ImageCom com(source);
  if (!com.Open(&node, parentText)) {
    prompt_.SetStatusText(com.Failure());
    return;
  }
  caption_ = QString::fromStdString(com.Caption());
  // A failed load shows its box and leaves the view empty.
  if (!com.ErrorBox().empty()) prompt_.ShowError(com.ErrorBox());
  editor_->setReadOnly(true);
  editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
  editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  QString text;
  for (const std::string& line : com.Lines()) text += QString::fromStdString(line) + "\n";
  editor_->setPlainText(text);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(editor_);
  auto* find = new QAction("&Find...", this);
  find->setShortcut(QKeySequence::Find);
  // WidgetWithChildrenShortcut keeps the keys inside this form, so another open window's Find keys
  // do not collide with these.
  find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(find, &QAction::triggered, this, &TImageCOMForm::AskFind);
  addAction(find);
  auto* again = new QAction("Find &Again", this);
  again->setShortcut(QKeySequence::FindNext);
  again->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // Find Again before any search does nothing.
  connect(again, &QAction::triggered, this, [this] {
    if (!lastFind_.isEmpty()) EditFind(lastFind_);
  });
  addAction(again);
  // ok_ becomes true only once the editor, layout and actions all exist.
  ok_ = true;
}

void TImageCOMForm::EditCopy() { editor_->copy(); }

void TImageCOMForm::EditFind(const QString& text) {
  lastFind_ = text;
  // QPlainTextEdit::find searches forward from the cursor and selects the match; past the last
  // match it reports a miss instead of wrapping.
  if (!editor_->find(text))
    prompt_.SetStatusText("The text - " + text.toStdString() + " - was not found.");
}

void TImageCOMForm::AskFind() {
  bool ok = false;
  QString text = QInputDialog::getText(this, "Find", "Text to find:", QLineEdit::Normal, lastFind_, &ok);
  if (ok && !text.isEmpty()) EditFind(text);
}

}  // namespace tarvex::shell
