// The main window's memory dump commands: Dump on a node, "Dump &At...", and the
// dumps that other windows open.
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QVBoxLayout>

#include "TMainForm.h"
#include "TMemoryDumpForm.h"
#include "memdump/MemoryDump.h"

namespace tarvex::shell {

// Every dump window is created here. The duplicate a dump makes, the further dumps it asks for and
// its disassemble command therefore all get the same hooks and open as new child windows.
QMdiSubWindow* TMainForm::AddDumpForm(memdump::MemoryDump dump) {
  auto* form = new TMemoryDumpForm(std::move(dump), prompt_);
  form->openDump = [this](const memdump::DumpRequest& r) { ViewDumpAt(r); };
  form->openDuplicate = [this](memdump::MemoryDump d) { AddDumpForm(std::move(d)); };
  form->disassembleAt = [this](uint64_t address) { ViewDisassembleAt(address); };
  return AddChild(form, form->Caption());
}

QMdiSubWindow* TMainForm::ViewDump(image::TreeNode* node) {
  memdump::MemoryDump dump(settings_, DefinitionDumpServices());
  // A node that cannot be opened reports its failure on the status bar and creates no window.
  if (!dump.OpenNode(&source_, node)) {
    prompt_.SetStatusText(dump.Failure());
    return nullptr;
  }
  return AddDumpForm(std::move(dump));
}

QMdiSubWindow* TMainForm::ViewDumpAt(const memdump::DumpRequest& request) {
  memdump::MemoryDump dump(settings_);
  if (!dump.OpenAddress(&source_, request)) {
    prompt_.SetStatusText(dump.Failure());
    return nullptr;
  }
  return AddDumpForm(std::move(dump));
}

void TMainForm::AskDumpAt() {
  // The dialog is refused only when neither an image nor a file view is loaded.
  if (!source_.Image && !source_.View()) return;
  QDialog dialog(this);
  dialog.setWindowTitle("Dump At");
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QString::fromStdString(memdump::DumpAtPrompt(settings_)), &dialog));
  // The field starts at the load address in upper-case hex without a prefix, e.g. a load address
  // of 0x400000 shows as 400000.
  auto* address = new QLineEdit(QString::number(source_.LoadAddress, 16).toUpper(), &dialog);
  layout->addWidget(address);
  QCheckBox* other = nullptr;
  std::string check = memdump::DumpAtCheckBox(settings_);
  if (!check.empty()) layout->addWidget(other = new QCheckBox(QString::fromStdString(check), &dialog));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return;
  // Text that does not parse is shown back in an error box, and no dump is attempted.
  auto value = ParseAddress(address->text());
  if (!value) {
    prompt_.ShowError(AddressRejection(address->text()));
    return;
  }
  DumpAt(*value, other && other->isChecked());
}

void TMainForm::AskDisassembleAt() {
  if (!source_.Image) return;
  // A text that is no number is refused as one outside the image is.
  if (auto a = prompt_.AskAddress("Disassemble At:", source_.LoadAddress)) ViewDisassembleAt(*a);
}

QMdiSubWindow* TMainForm::DumpAt(uint64_t address, bool switchGrouping) {
  // The address is checked against the source and formats before a request is built. A rejection
  // goes to an error box rather than the status bar.
  if (auto rejection = memdump::DumpAtRejection(source_, settings_.formats, address)) {
    prompt_.ShowError(*rejection);
    return nullptr;
  }
  return ViewDumpAt(memdump::DumpAtRequest(settings_, address, switchGrouping));
}

}  // namespace tarvex::shell
