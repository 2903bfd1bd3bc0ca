// The hex calculator window: a 64-bit expression evaluated as it is typed, shown in
// the chosen hex syntax, in decimal (signed or unsigned), octal and binary.
#pragma once
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace tarvex::shell {

class THexCalculatorDlg : public QWidget {
  Q_OBJECT
 public:
  // style: the HexStyle the calculator starts with.
  explicit THexCalculatorDlg(int style, QWidget* parent = nullptr);

  // --- for the tests ---
  QLineEdit* Expression() const { return expression_; }
  void SetStyle(int style);
  void SetSigned(bool on);
  QString HexText() const;
  QString DecimalText() const;
  QString ErrorText() const;

 private:
  void Calculate();

  QLineEdit* expression_;
  QComboBox* style_;
  QCheckBox* signed_;
  QLineEdit* results_[5] = {};
  QLabel* error_;
};

}  // namespace tarvex::shell
