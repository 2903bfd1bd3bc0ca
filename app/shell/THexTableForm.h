// The hex table window: 0-255 in decimal, hex, octal, binary and as a character.
#pragma once
#include <QWidget>

#include "common/NumberFormats.h"

class QTableWidget;

namespace tarvex::shell {

class THexTableForm : public QWidget {
  Q_OBJECT
 public:
  explicit THexTableForm(const common::NumberFormats& formats, QWidget* parent = nullptr);
  QTableWidget* Table() const { return table_; }

 private:
  QTableWidget* table_;
};

}  // namespace tarvex::shell
