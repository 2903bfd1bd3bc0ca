/*
 * Builds the instruction help window as one margin-free text browser and fills it with HTML: the
 * escaped mnemonic as a heading, the escaped description or a fixed sentence when it is empty, and
 * the trimmed listing line as preformatted text.
 */
#include "TOpCodeHelpForm.h"

#include <QTextBrowser>
#include <QVBoxLayout>

namespace tarvex::shell {

TOpCodeHelpForm::TOpCodeHelpForm(QWidget* parent) : QWidget(parent) {
  setObjectName("OpCodeHelpForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  text_ = new QTextBrowser(this);
  text_->setObjectName("OpCodeHelpText");
  layout->addWidget(text_);
}

void TOpCodeHelpForm::ShowTopic(const QString& mnemonic, const QString& description, const QString& line) {
  mnemonic_ = mnemonic;
  description_ = description;
  const QString about = description.isEmpty() ? QString("No description is known for this instruction.")
                                              : description.toHtmlEscaped();
  text_->setHtml(QString("<h2>%1</h2><p>%2</p><pre>%3</pre>")
                     .arg(mnemonic.toHtmlEscaped(), about, line.trimmed().toHtmlEscaped()));
}

}  // namespace tarvex::shell
