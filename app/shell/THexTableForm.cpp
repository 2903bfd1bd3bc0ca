/*
 * Fills a fixed 256-row, five-column read-only table, one row per byte value, from the rows
 * BuildHexTable returns for the given number formats.
 */
#include "THexTableForm.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "tools/HexTable.h"

namespace tarvex::shell {

THexTableForm::THexTableForm(const common::NumberFormats& formats, QWidget* parent) : QWidget(parent) {
  setObjectName("HexTableForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  table_ = new QTableWidget(256, 5, this);
  table_->setHorizontalHeaderLabels({"Dec", "Hex", "Oct", "Binary", "Char"});
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The loop reads 256 entries, so the returned rows must hold at least that many.
  const auto rows = tools::BuildHexTable(formats);
  for (int r = 0; r < 256; ++r) {
    const tools::HexTableRow& row = rows[static_cast<size_t>(r)];
    const std::string* cells[5] = {&row.decimal, &row.hex, &row.octal, &row.binary, &row.character};
    for (int c = 0; c < 5; ++c) {
      auto* item = new QTableWidgetItem(QString::fromStdString(*cells[c]));
      // Numbers are right-aligned so digits line up; the character column is centred.
      item->setTextAlignment(c == 4 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter);
      table_->setItem(r, c, item);
    }
  }
  table_->resizeColumnsToContents();
  table_->horizontalHeader()->setStretchLastSection(true);
  // Row height follows the fixed font just set, plus 4 pixels.
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
  layout->addWidget(table_);
}

}  // namespace tarvex::shell
