/*
 * Re-evaluates its expression on every edit, style change or Signed toggle. Calculate hands the
 * text, the combo's style index and the Signed flag to HexCalculator, then fills five read-only
 * result fields or, on failure, clears them and shows the error. The operator buttons only insert
 * text, so they reach Calculate through the same text-changed signal.
 */
#include "THexCalculatorDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "tools/HexCalculator.h"

namespace tarvex::shell {

namespace {
// Captions and names follow the order of results_ and of the strings Calculate copies from
// CalcDisplay; HexText reads index 0 and DecimalText index 2.
const char* const kResultCaptions[5] = {"Hex:", "64-bit:", "Decimal:", "Octal:", "Binary:"};
const char* const kResultNames[5] = {"HexResult", "Hex64Result", "DecimalResult", "OctalResult", "BinaryResult"};
}  // namespace

THexCalculatorDlg::THexCalculatorDlg(int style, QWidget* parent) : QWidget(parent) {
  setObjectName("HexCalculatorDlg");
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  auto* form = new QFormLayout(this);
  expression_ = new QLineEdit(this);
  expression_->setObjectName("Expression");
  expression_->setFont(fixed);
  expression_->setClearButtonEnabled(true);
  form->addRow("Expression:", expression_);

  auto* options = new QHBoxLayout;
  style_ = new QComboBox(this);
  style_->setObjectName("HexStyle");
  style_->addItems({"None", "C", "Pascal", "Suffix"});
  // A starting style outside 0 to 3, such as 7 or -1, falls back to index 1, C.
  style_->setCurrentIndex(style >= 0 && style <= 3 ? style : 1);
  signed_ = new QCheckBox("Signed", this);
  signed_->setObjectName("Signed");
  options->addWidget(style_);
  options->addWidget(signed_);
  options->addStretch(1);
  form->addRow("Syntax:", options);

  // The operators as buttons, for those who do not remember the words.
  auto* keys = new QGridLayout;
  const char* const ops[] = {"and", "or", "xor", "not", "shl", "shr", "mod", "(", ")"};
  int n = 0;
  for (const char* op : ops) {
    auto* b = new QPushButton(op, this);
    // With no focus the buttons leave the caret in the expression, so insert lands where the user
    // was typing.
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QPushButton::clicked, this, [this, op] {
      const QString word = QString(op);
      const bool paren = word == "(" || word == ")";
      // Words are padded with spaces, brackets are not: after "a", xor gives "a xor " and then (
      // gives "a xor (".
      expression_->insert(paren ? word : " " + word + " ");
      expression_->setFocus();
    });
    // Five buttons per row, so the nine operators fill a row of five and a row of four.
    keys->addWidget(b, n / 5, n % 5);
    ++n;
  }
  form->addRow(keys);

  for (int i = 0; i < 5; ++i) {
    results_[i] = new QLineEdit(this);
    results_[i]->setObjectName(kResultNames[i]);
    results_[i]->setReadOnly(true);
    results_[i]->setFont(fixed);
    form->addRow(kResultCaptions[i], results_[i]);
  }
  error_ = new QLabel(this);
  error_->setObjectName("CalcError");
  form->addRow(error_);

  connect(expression_, &QLineEdit::textChanged, this, &THexCalculatorDlg::Calculate);
  connect(style_, &QComboBox::currentIndexChanged, this, &THexCalculatorDlg::Calculate);
  connect(signed_, &QCheckBox::toggled, this, &THexCalculatorDlg::Calculate);
  Calculate();
}

void THexCalculatorDlg::SetStyle(int style) { style_->setCurrentIndex(style); }
void THexCalculatorDlg::SetSigned(bool on) { signed_->setChecked(on); }
QString THexCalculatorDlg::HexText() const { return results_[0]->text(); }
QString THexCalculatorDlg::DecimalText() const { return results_[2]->text(); }
QString THexCalculatorDlg::ErrorText() const { return error_->text(); }

void THexCalculatorDlg::Calculate() {
  const std::string text = expression_->text().toStdString();
  const bool isSigned = signed_->isChecked();
  const tools::CalcResult r = tools::HexCalculator::Evaluate(text, style_->currentIndex(), isSigned);
  if (!r.value) {
    for (QLineEdit* e : results_) e->clear();
    // An empty or all-space expression shows no error; otherwise the position is shown one-based,
    // so an error at offset 0 reads "at 1".
    error_->setText(text.find_first_not_of(' ') == std::string::npos
                        ? QString()
                        : QString("%1 (at %2)").arg(QString::fromStdString(r.error)).arg(r.position + 1));
    return;
  }
  // The value is formatted with the same style and signedness used to evaluate it.
  const tools::CalcDisplay d = tools::HexCalculator::Display(*r.value, style_->currentIndex(), isSigned);
  const std::string* texts[5] = {&d.hex, &d.hex64, &d.decimal, &d.octal, &d.binary};
  for (int i = 0; i < 5; ++i) results_[i]->setText(QString::fromStdString(*texts[i]));
  error_->clear();
}

}  // namespace tarvex::shell
