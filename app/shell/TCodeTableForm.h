// The error-code and window-message tables: names and values, found by name or by
// value, sorted by value while the AutoSort option is on.
#pragma once
#include <QWidget>
#include <functional>

#include "common/Settings.h"
#include "tools/ErrorTable.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace tarvex::shell {

class TCodeTableForm : public QWidget {
  Q_OBJECT
 public:
  // load: the table in resource order or sorted (the AutoSort setting); digits: 4 or 8,
  // how wide the values are shown.
  TCodeTableForm(const char* objectName, std::function<tools::ErrorTable(bool autoSort)> load, int digits,
                 common::Settings& settings, QWidget* parent = nullptr);

  // Finds the query from the row after the current one on (wrapping round) and selects
  // the row; false, with a message, when nothing matches.
  bool Find(const QString& query);
  // --- for the tests ---
  QTableWidget* Table() const { return table_; }
  QLineEdit* FindEdit() const { return find_; }
  QCheckBox* AutoSortBox() const { return autoSort_; }
  QString CurrentName() const;

 private:
  void Fill();

  std::function<tools::ErrorTable(bool)> load_;
  int digits_;
  common::Settings& settings_;
  tools::ErrorTable rows_;
  QTableWidget* table_;
  QLineEdit* find_;
  QCheckBox* autoSort_;
  QLabel* message_;
};

}  // namespace tarvex::shell
