// The instruction help window: the engine's description of the mnemonic that
// "&OpCode Help on" names, in place of a help file.
#pragma once
#include <QWidget>

class QLabel;
class QTextBrowser;

namespace tarvex::shell {

class TOpCodeHelpForm : public QWidget {
  Q_OBJECT
 public:
  explicit TOpCodeHelpForm(QWidget* parent = nullptr);
  // mnemonic in upper case; line: the listing line asked about.
  void ShowTopic(const QString& mnemonic, const QString& description, const QString& line);
  QString Mnemonic() const { return mnemonic_; }
  QString Description() const { return description_; }

 private:
  QTextBrowser* text_;
  QString mnemonic_, description_;
};

}  // namespace tarvex::shell
