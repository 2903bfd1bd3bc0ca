// The one virtual line list of every text view: a model over the view's lines that
// asks for a line only when its row is drawn.
#pragma once
#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <functional>
#include <optional>
#include <string>

namespace tarvex::shell {

// Lines of 250 characters or more show their first 249 characters and " (more)".
QString CutForDisplay(const std::string& line);

class LineListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using LineFn = std::function<std::string(size_t)>;
  using ColourFn = std::function<std::optional<QColor>(size_t)>;

  explicit LineListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
  // Rebinds the list to count lines produced by line (and optionally coloured).
  void Bind(size_t count, LineFn line, ColourFn foreground = {}, ColourFn background = {});
  size_t Count() const { return count_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  size_t count_ = 0;
  LineFn line_;
  ColourFn foreground_, background_;
};

class LineListView : public QListView {
  Q_OBJECT
 public:
  explicit LineListView(QWidget* parent = nullptr);
  LineListModel* Model() const { return model_; }
  // Scrolls so that row is the top row and selects it.
  void ShowAtTop(size_t row);
  void Top();
  void Bottom();
  // Selected rows in order (the current row when none is selected).
  std::vector<size_t> SelectedRows() const;

 private:
  LineListModel* model_;
};

}  // namespace tarvex::shell
