/*
 * Shows a text listing of any length without holding it as strings. LineListModel keeps only a row
 * count and the callbacks given to Bind, and asks for a line each time a row is drawn.
 * LineListView owns one such model and shows it in a fixed-width font with rows of equal size.
 * Each Bind resets the model, and that reset makes FitWidth measure the first lines and set one
 * row size wide enough to scroll sideways. ShowAtTop, Top, Bottom and SelectedRows give the views
 * their row numbers.
 */
#include "LineListView.h"

#include <QFontDatabase>
#include <algorithm>

namespace tarvex::shell {

// A lone byte such as 0xE9 is not valid UTF-8 and decodes to U+FFFD, so the whole line is decoded
// again as Latin-1, one character a byte.
QString TextOfBytes(const char* data, size_t size) {
  const auto n = static_cast<qsizetype>(size);
  // Resource texts arrive as UTF-8; names read raw from a file stay one byte a character.
  QString text = QString::fromUtf8(data, n);
  return text.contains(QChar::ReplacementCharacter) ? QString::fromLatin1(data, n) : text;
}

// The cut counts bytes: a 300-byte ASCII line gives 249 characters plus " (more)", 256 in all.
QString CutForDisplay(const std::string& line) {
  if (line.size() < 250) return TextOfBytes(line.data(), line.size());
  return TextOfBytes(line.data(), 249) + " (more)";
}

// The changes sit between beginResetModel and endResetModel so the view drops what it knew of the
// old rows; the reset signal also runs the view's FitWidth.
void LineListModel::Bind(size_t count, LineFn line, ColourFn foreground, ColourFn background) {
  beginResetModel();
  count_ = count;
  line_ = std::move(line);
  foreground_ = std::move(foreground);
  background_ = std::move(background);
  endResetModel();
}

// Empty for a row past the count or when nothing is bound; FitWidth reads rows through this.
QString LineListModel::Text(size_t row) const {
  return row < count_ && line_ ? CutForDisplay(line_(row)) : QString();
}

// Qt counts rows in int, so a larger count is clamped; a flat list has no children, hence 0 under
// any valid parent.
int LineListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(std::min<size_t>(count_, INT32_MAX));
}

// Nothing is cached: every paint of a row calls line_ again. A colour callback that gives nullopt
// leaves that role to the style.
QVariant LineListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<size_t>(index.row()) >= count_) return {};
  size_t row = static_cast<size_t>(index.row());
  if (role == Qt::DisplayRole && line_) return CutForDisplay(line_(row));
  // Only set once FitWidth has measured; until then the delegate's own hint applies.
  if (role == Qt::SizeHintRole && rowSize_.isValid()) return rowSize_;
  if (role == Qt::ForegroundRole && foreground_)
    if (auto c = foreground_(row)) return *c;
  if (role == Qt::BackgroundRole && background_)
    if (auto c = background_(row)) return *c;
  return {};
}

LineListView::LineListView(QWidget* parent) : QListView(parent), model_(new LineListModel(this)) {
  setModel(model_);
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setUniformItemSizes(true);  // rows are laid out without asking for every line
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setTextElideMode(Qt::ElideNone);
  // One pass: with uniform rows it costs little even for millions of lines, and a
  // scroll to a far row right after a rebuild lands at once.
  setLayoutMode(QListView::SinglePass);
  connect(model_, &QAbstractItemModel::modelReset, this, &LineListView::FitWidth);
}

// The old size is cleared first so that the delegate's hint below is the natural one and not the
// last measured width.
void LineListView::FitWidth() {
  model_->SetRowSize({});
  if (!model_->Count()) return;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const QSize natural = itemDelegate()->sizeHint(option, model_->index(0));
  qsizetype longest = 0;
  // Counts characters, not pixels, and only the first kMeasuredLines rows.
  for (size_t i = 0, n = std::min(model_->Count(), kMeasuredLines); i < n; ++i)
    longest = std::max(longest, model_->Text(i).size());
  const QFontMetrics fm(font());
  // Each character is sized as an 'M', the widest fixed-font glyph. For 80 characters with 'M' at
  // 8 px and a space at 4 px: 640 + 8 + 8 = 656 px.
  const int width = fm.horizontalAdvance(QString(longest, QLatin1Char('M'))) + 2 * fm.horizontalAdvance(' ') + 8;
  model_->SetRowSize(QSize(std::max(width, natural.width()), natural.height()));
}

void LineListView::ShowAtTop(size_t row) {
  // A row past the end is ignored.
  if (row >= model_->Count()) return;
  QModelIndex index = model_->index(static_cast<int>(row));
  setCurrentIndex(index);
  scrollTo(index, QAbstractItemView::PositionAtTop);
}

void LineListView::Top() {
  if (model_->Count()) ShowAtTop(0);
}

void LineListView::Bottom() {
  if (!model_->Count()) return;
  QModelIndex index = model_->index(static_cast<int>(model_->Count() - 1));
  setCurrentIndex(index);
  scrollTo(index, QAbstractItemView::PositionAtBottom);
}

// Sorted because the selection model lists rows in the order they were picked; with nothing
// selected the current row stands in.
std::vector<size_t> LineListView::SelectedRows() const {
  std::vector<size_t> rows;
  for (const QModelIndex& i : selectionModel()->selectedRows()) rows.push_back(static_cast<size_t>(i.row()));
  if (rows.empty() && currentIndex().isValid()) rows.push_back(static_cast<size_t>(currentIndex().row()));
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace tarvex::shell
