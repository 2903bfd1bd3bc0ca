// The dump's search dialog: up to sixteen byte values in hex.
#pragma once
#include <QDialog>
#include <optional>
#include <vector>

class QLineEdit;

namespace tarvex::shell {

class TMemorySearchDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TMemorySearchDlg(QWidget* parent = nullptr);
  void SetText(const QString& text);
  // The bytes of the accepted entry.
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  void accept() override;

 private:
  QLineEdit* values_;
  std::vector<uint8_t> bytes_;
};

}  // namespace tarvex::shell
