/*
 * Shows a table of names and values in three columns: name, hex value and decimal value. The rows
 * come from the load_ callback, asked in resource order or sorted according to the shared autoSort
 * setting. Fill rebuilds the whole table from that result each time the box is toggled, and the
 * toggle writes the setting back for the rest of the program. Find hands the query to the
 * ErrorTable's Search, starting after the current row, then selects, centres and counts the hit.
 */
#include "TCodeTableForm.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarvex::shell {

// All widgets are built before the closing Fill, which writes to table_ and message_.
TCodeTableForm::TCodeTableForm(const char* objectName, std::function<tools::ErrorTable(bool)> load, int digits,
                               common::Settings& settings, QWidget* parent)
    : QWidget(parent), load_(std::move(load)), digits_(digits), settings_(settings) {
  setObjectName(objectName);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel("Find:", this));
  find_ = new QLineEdit(this);
  find_->setObjectName("FindText");
  find_->setPlaceholderText("name or value");
  bar->addWidget(find_, 1);
  auto* next = new QPushButton("Find &Next", this);
  bar->addWidget(next);
  autoSort_ = new QCheckBox("Sort by value", this);
  autoSort_->setObjectName("AutoSort");
  autoSort_->setToolTip("Automatically sort error codes and messages tables?");
  // The box starts from the shared setting, so a table opened later shows the choice made here.
  autoSort_->setChecked(settings_.autoSort);
  bar->addWidget(autoSort_);
  layout->addLayout(bar);

  table_ = new QTableWidget(0, 3, this);
  table_->setHorizontalHeaderLabels({"Name", "Value", "Decimal"});
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
  layout->addWidget(table_);
  message_ = new QLabel(this);
  layout->addWidget(message_);

  // Enter and Find Next both search from the row after the current one, so each press moves on to
  // the next match.
  connect(find_, &QLineEdit::returnPressed, this, [this] { Find(find_->text()); });
  connect(next, &QPushButton::clicked, this, [this] { Find(find_->text()); });
  // The option is the program's: the Configure dialog and the next table see it too.
  connect(autoSort_, &QCheckBox::toggled, this, [this](bool on) {
    settings_.autoSort = on;
    Fill();
  });
  Fill();
}

void TCodeTableForm::Fill() {
  // Each fill asks load_ again and replaces rows_, which Find searches, so the table and the
  // search always agree.
  rows_ = load_(settings_.autoSort);
  const auto& rows = rows_.Rows();
  // QTableWidget owns its items, and setItem deletes the item it replaces, so refilling leaves no
  // old rows.
  table_->setRowCount(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i);
    table_->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(rows[i].name)));
    // Any digits value other than 4 shows the 8-digit form.
    const std::string value = digits_ == 4 ? settings_.formats.Hex4(rows[i].value) : settings_.formats.Hex8(rows[i].value);
    auto* hex = new QTableWidgetItem(QString::fromStdString(value));
    hex->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table_->setItem(r, 1, hex);
    auto* dec = new QTableWidgetItem(QString::number(rows[i].value));
    dec->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table_->setItem(r, 2, dec);
  }
  // Columns are fitted to the new contents first; the last one then stretches to the table's
  // width.
  table_->resizeColumnsToContents();
  table_->horizontalHeader()->setStretchLastSection(true);
  message_->setText(QString("%1 entries").arg(rows.size()));
}

bool TCodeTableForm::Find(const QString& query) {
  const int current = table_->currentRow();
  // With no current row the search starts at row 0. With row 4 current it starts at 5, and a hit
  // at row 9 shows "10 of N". The matching itself, by name or by value in settings_.hexStyle, is
  // done by ErrorTable's Search.
  const size_t from = current < 0 ? 0 : static_cast<size_t>(current) + 1;
  const auto hit = rows_.Search(query.toStdString(), from, settings_.hexStyle);
  if (!hit) {
    message_->setText(QString("The text \"%1\" was not found.").arg(query));
    return false;
  }
  const int row = static_cast<int>(*hit);
  table_->setCurrentCell(row, 0);
  table_->scrollToItem(table_->item(row, 0), QAbstractItemView::PositionAtCenter);
  message_->setText(QString("%1 of %2").arg(row + 1).arg(rows_.Rows().size()));
  return true;
}

QString TCodeTableForm::CurrentName() const {
  const int row = table_->currentRow();
  // Empty when no row is current or the row has no name item.
  return row >= 0 && table_->item(row, 0) ? table_->item(row, 0)->text() : QString();
}

}  // namespace tarvex::shell
