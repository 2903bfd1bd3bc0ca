/*
 * Holds one line edit for search bytes. The accept override parses the text first: valid text is
 * stored and the dialog closes, while invalid text brings a warning and keeps the dialog open. So
 * Bytes holds parsed values only after an Accepted result.
 */
#include "TMemorySearchDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include "memdump/MemorySearchDialog.h"

namespace tarvex::shell {

TMemorySearchDlg::TMemorySearchDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("MemorySearchDlg");
  setWindowTitle("Find");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Byte values (hex, up to 16):", this));
  values_ = new QLineEdit(this);
  values_->setObjectName("ValuesEdit");
  layout->addWidget(values_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &TMemorySearchDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TMemorySearchDlg::reject);
  layout->addWidget(buttons);
}

void TMemorySearchDlg::SetText(const QString& text) { values_->setText(text); }

void TMemorySearchDlg::accept() {
  // A missing parse result is the only failure case.
  auto bytes = memdump::ParseSearchValues(values_->text().toStdString());
  if (!bytes) {
    QMessageBox::warning(this, "Tarvex Professional", memdump::kInvalidValues);
    return;  // the dialog stays open for another try
  }
  bytes_ = *bytes;
  QDialog::accept();
}

}  // namespace tarvex::shell
