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

// Bytes of a line as text: UTF-8 when they are valid UTF-8, else one character a byte.
QString TextOfBytes(const char* data, size_t size);
inline QString TextOfBytes(const std::string& s) { return TextOfBytes(s.data(), s.size()); }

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
  // The size of every row; the width is that of the widest line, so that the list
  // scrolls sideways when lines are wider than the window.
  void SetRowSize(QSize size) { rowSize_ = size; }
  // The row's text as drawn (at most 256 characters).
  QString Text(size_t row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  size_t count_ = 0;
  QSize rowSize_;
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
  // Lines measured for the width: a listing of millions of lines is judged by its
  // first lines.
  static constexpr size_t kMeasuredLines = 4000;

 private:
  void FitWidth();
  LineListModel* model_;
};

}  // namespace tarvex::shell
