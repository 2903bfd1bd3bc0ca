// The token detail view: one metadata token's properties as lines, with Copy.
#pragma once
#include <QWidget>

#include "LineListView.h"
#include "dotnet/TokenDetail.h"

namespace tarvex::shell {

class TTokenDetailForm : public QWidget {
  Q_OBJECT
 public:
  explicit TTokenDetailForm(dotnet::TokenDetail detail, QWidget* parent = nullptr);
  QString Caption() const { return QString::fromStdString(detail_.caption); }
  const dotnet::TokenDetail& Detail() const { return detail_; }
  LineListView* List() const { return list_; }
  void EditCopy();

 private:
  dotnet::TokenDetail detail_;
  LineListView* list_;
};

}  // namespace tarvex::shell
