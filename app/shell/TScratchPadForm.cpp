#include "TScratchPadForm.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace tarvex::shell {

TScratchPadForm::TScratchPadForm(common::Settings& settings, QWidget* parent) : QWidget(parent) {
  setObjectName("ScratchPadForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  editor_ = new QPlainTextEdit(this);
  editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  editor_->setPlainText(QString::fromStdString(settings.scratchPad));
  // Every change goes to the store's values at once: the window may be closed with
  // the file, and the store is written when the program ends.
  connect(editor_, &QPlainTextEdit::textChanged, this,
          [this, &settings] { settings.scratchPad = editor_->toPlainText().toStdString(); });
  layout->addWidget(editor_);
}

}  // namespace tarvex::shell
