/*
 * Qt side of the resource views: a searchable line list over resources::ImageText, a picture
 * window that shows each decoded frame at natural size and enlarged with an optional animation
 * timer, and a dialog sketch painted from a template layout. The core objects compute the text,
 * the frames and the layout, and these classes only convert them (ToQImage, Plain), place them and
 * paint them. Edits in the text form go through ImageText and then rebind the list model, because
 * tab and margin changes alter the lines. The picture form picks one of two layouts at
 * construction: a DialogCanvas when the view holds a dialog, otherwise two PictureCanvas widgets
 * fed by ShowFrame.
 */
#include "TResourceForms.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <cstring>

#include "FormActions.h"
#include "ShellPrompt.h"

namespace tarvex::shell {

// The text model is opened only after the widgets exist. When Open fails the constructor returns
// with ok_ false, leaving the list unbound and the status signal unconnected, and the caller reads
// Failure().
TImageTextForm::TImageTextForm(const image::InputSource& source, const common::Settings& settings,
                               const dumps::ViewNode& node, ShellPrompt& prompt, QWidget* parent)
    : QWidget(parent), text_(source, settings.defaultTextSize), prompt_(prompt) {
  setObjectName("ImageTextForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* menus = new QMenuBar(this);
  QMenu* edit = menus->addMenu("&Edit");
  AddFormAction(this, edit, "&Copy", &TImageTextForm::EditCopy, QKeySequence::Copy);
  AddFormAction(this, edit, "&Find...", &TImageTextForm::AskFind, QKeySequence::Find);
  AddFormAction(this, edit, "Find &Again", &TImageTextForm::EditFindAgain, QKeySequence::FindNext);
  AddFormAction(this, edit, "&Go To...", &TImageTextForm::AskGoTo, QKeySequence(Qt::CTRL | Qt::Key_G));
  QMenu* view = menus->addMenu("&View");
  QMenu* tabs = view->addMenu("&Tab Expansion");
  auto* group = new QActionGroup(this);
  // The action group makes the tab choices exclusive, and only the 4-spaces entry starts checked.
  for (int spaces : {0, 2, 3, 4}) {
    QAction* a = tabs->addAction(spaces == 0 ? QString("&None") : QString("&%1 Spaces").arg(spaces), this,
                                 [this, spaces] { SetTabSpaces(spaces); });
    a->setCheckable(true);
    a->setChecked(spaces == 4);
    group->addAction(a);
  }
  AddFormAction(this, view, "&Right Margin...", &TImageTextForm::AskRightMargin);
  layout->setMenuBar(menus);
  list_ = new LineListView(this);
  layout->addWidget(list_);
  status_ = new QLabel(this);
  status_->setObjectName("ImageTextStatus");
  layout->addWidget(status_);
  ok_ = text_.Open(&node);
  if (!ok_) return;
  setWindowTitle(Caption());
  Bind();
  // The status line follows the current row through the selection model's currentChanged signal.
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateStatus(); });
}

void TImageTextForm::Bind() {
  // The list model gets a count and a getter instead of a copy of the lines. The getter answers a
  // single space for a row past the end, so a view asking with a stale row after the lines shrink
  // still gets text.
  list_->Model()->Bind(text_.Lines().size(), [this](size_t i) {
    return i < text_.Lines().size() ? text_.Lines()[i] : std::string(" ");
  });
  UpdateStatus();
}

QString TImageTextForm::StatusText() const { return status_->text(); }

void TImageTextForm::UpdateStatus() {
  const QModelIndex current = list_->currentIndex();
  status_->setText(QString::fromStdString(text_.StatusText(current.isValid() ? current.row() + 1 : 1)));
}

void TImageTextForm::AskFind() {
  bool ok = false;
  QString text = QInputDialog::getText(this, "Find", "Find what:", QLineEdit::Normal, {}, &ok);
  // Cancel and an empty entry both do nothing.
  if (ok && !text.isEmpty()) EditFind(text.toStdString());
}

void TImageTextForm::EditFind(const std::string& text, bool matchCase, bool wholeWord) {
  auto r = text_.Find(text, matchCase, wholeWord);
  // A hit scrolls its line to the top. A miss puts the model's status text both on the prompt's
  // status bar and in an error message.
  if (r.found) return list_->ShowAtTop(r.line);
  prompt_.SetStatusText(r.status);
  prompt_.ShowError(r.status);
}

void TImageTextForm::EditFindAgain() {
  // With no earlier search to repeat, this falls back to asking for the text.
  if (!text_.CanFindAgain()) return AskFind();
  auto r = text_.FindAgain();
  if (r.found) return list_->ShowAtTop(r.line);
  prompt_.SetStatusText(r.status);
  prompt_.ShowError(r.status);
}

void TImageTextForm::AskGoTo() {
  bool ok = false;
  QString text = QInputDialog::getText(this, "Go To", "Go To Line/Column:", QLineEdit::Normal, "1, 1", &ok);
  if (!ok) return;
  const QStringList parts = text.split(QRegularExpression("[,\\s]+"), Qt::SkipEmptyParts);
  // An entry made only of separators does nothing.
  if (parts.isEmpty()) return;
  EditGoTo(parts[0].toLong(), parts.size() > 1 ? parts[1].toLong() : 1);
}

void TImageTextForm::EditGoTo(long line, long column) {
  auto [row, col] = text_.GoTo(line, column);
  (void)col;  // the list selects whole lines
  // The empty-text check keeps the list from being scrolled to a row that does not exist.
  if (!text_.Lines().empty()) list_->ShowAtTop(row);
  UpdateStatus();
}

void TImageTextForm::SetTabSpaces(int spaces) {
  text_.SetTabSpaces(spaces);
  // Tab expansion and the right margin change the lines and their count, so the list model is
  // bound again rather than just repainted.
  Bind();
}

void TImageTextForm::SetRightMargin(int width) {
  text_.SetRightMargin(width);
  Bind();
}

void TImageTextForm::AskRightMargin() {
  bool ok = false;
  // Offers the current margin, limited to 1..32767.
  int width = QInputDialog::getInt(this, "Right Margin", "Right Margin:", text_.RightMargin(), 1, 32767, 1, &ok);
  if (ok) SetRightMargin(width);
}

// The canvas keeps a fixed size, and the picture is fitted inside it at paint time.
PictureCanvas::PictureCanvas(QSize size, QWidget* parent) : QWidget(parent), size_(size) { setFixedSize(size); }

void PictureCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  constexpr int kCell = 8;
  // Cells alternate by the parity of (x + y) / 8: the cell at (0,0) is white, the one at (8,0)
  // grey, and the one at (8,8) white again.
  for (int y = 0; y < height(); y += kCell)
    for (int x = 0; x < width(); x += kCell)
      painter.fillRect(x, y, kCell, kCell, ((x + y) / kCell) % 2 ? QColor(204, 204, 204) : QColor(255, 255, 255));
  if (image_.isNull()) return;
  // Fits the picture into the canvas, keeping its aspect ratio: a 32x16 picture in a 100x100
  // canvas is drawn 100x50.
  QSize shown = image_.size().scaled(size(), Qt::KeepAspectRatio);
  // A canvas narrower than 100 pixels that already holds the whole picture draws it at its own
  // size, so an 8x8 picture in its 16x16 canvas stays 8x8 instead of doubling. The 100x100
  // enlarged canvas fails the width test and always scales.
  if (size_.width() >= image_.width() && size_.height() >= image_.height() && size_.width() < 100)
    shown = image_.size();
  // Smoothing is off so that enlarged pixels stay sharp blocks.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // The picture is centred: the offset is half the space left over on each axis, so the 100x50
  // case starts (100-50)/2 = 25 rows down.
  painter.drawImage(QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown), image_);
}

QImage ToQImage(const resources::Picture& picture) {
  // PNG data wins over raw pixels, and it is converted to ARGB32 so that it matches the format of
  // the raw path.
  if (!picture.png.empty())
    return QImage::fromData(picture.png.data(), static_cast<int>(picture.png.size()), "PNG")
        .convertToFormat(QImage::Format_ARGB32);
  QImage image(picture.width, picture.height, QImage::Format_ARGB32);
  // A zero or negative size gives a null image, which is returned as is. ShowFrame reports such a
  // frame as one that cannot be drawn.
  if (image.isNull()) return image;
  // Copies row by row into the QImage's own buffer: each row is width*4 bytes taken from element
  // y*width of argb.
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(image.scanLine(y), picture.argb.data() + static_cast<size_t>(y) * picture.width,
                static_cast<size_t>(picture.width) * 4);
  return image;
}

namespace {

// A control's text without its mnemonic marks.
QString Plain(const std::string& text) {
  // Doubled ampersands are parked as a 0x1 character while single ones are removed, then restored,
  // so "Save && &Exit" becomes "Save & Exit".
  QString t = TextOfBytes(text);
  t.replace("&&", QString(QChar(0x1)));
  t.remove('&');
  t.replace(QChar(0x1), '&');
  return t;
}

}  // namespace

DialogCanvas::DialogCanvas(resources::DialogLayout layout, QWidget* parent) : QWidget(parent), layout_(std::move(layout)) {
  setObjectName("DialogCanvas");
  // With no face name a generic sans serif font is used, and a point size outside 1..71 falls back
  // to 8.
  font_ = QFont(layout_.face.empty() ? QString("Sans Serif") : TextOfBytes(layout_.face),
                layout_.pointSize > 0 && layout_.pointSize < 72 ? layout_.pointSize : 8);
  const QFontMetrics metrics(font_);
  // The dialog base units of the font: its average character width and its height.
  const int average = std::max(1, metrics.horizontalAdvance(
                                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52);
  // A dialog unit is a quarter of the average width across and an eighth of the font height down.
  // An average of 6 and a height of 13 give 1.5 and 1.625 pixels per unit.
  unitX_ = average / 4.0;
  unitY_ = metrics.height() / 8.0;
  // A title bar of font height plus 8 pixels is reserved only when both bits of 0x00C00000 are set
  // in the template's style.
  titleHeight_ = (layout_.style & 0x00C00000) == 0x00C00000 ? metrics.height() + 8 : 0;
  // The size adds a 1-pixel frame on each side plus the title bar, clamped to 40..4000 by
  // 30..4000. A 200 by 100 unit template at 1.5 and 1.625 gives 302 by 164, plus the title height.
  const int width = std::clamp(static_cast<int>(layout_.cx * unitX_) + 2, 40, 4000);
  const int height = std::clamp(static_cast<int>(layout_.cy * unitY_) + 2 + titleHeight_, 30, 4000);
  size_ = QSize(width, height);
  setFixedSize(size_);
}

QRect DialogCanvas::ControlRect(const resources::DialogControl& c) const {
  // Controls are offset by the 1-pixel frame and the title bar and scaled by the dialog units.
  // Width and height are at least 1 pixel, so empty controls still show.
  return QRect(1 + static_cast<int>(c.x * unitX_), 1 + titleHeight_ + static_cast<int>(c.y * unitY_),
               std::max(1, static_cast<int>(c.cx * unitX_)), std::max(1, static_cast<int>(c.cy * unitY_)));
}

void DialogCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font_);
  const QPalette pal = palette();
  p.fillRect(rect(), pal.color(QPalette::Window));
  p.setPen(pal.color(QPalette::Dark));
  // The frame is drawn one pixel in from the right and bottom edges so it lies inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  if (titleHeight_) {
    const QRect title(1, 1, width() - 2, titleHeight_);
    p.fillRect(title, pal.color(QPalette::Highlight));
    p.setPen(pal.color(QPalette::HighlightedText));
    p.drawText(title.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, TextOfBytes(layout_.caption));
  }
  // Each control is drawn according to its class name, compared in upper case, and the low four
  // bits of its style. A class not listed below gets a dashed outline labelled with its text, or
  // with the class name when the text is empty.
  for (const resources::DialogControl& c : layout_.controls) {
    const QRect r = ControlRect(c);
    const QString text = Plain(c.text);
    QString cls = QString::fromStdString(c.cls).toUpper();
    p.setPen(pal.color(QPalette::WindowText));
    const uint32_t kind = c.style & 0xF;
    // Button kind 7 is drawn as a frame lowered 4 pixels, with its text over the top edge on a
    // window-coloured patch that cuts the line.
    if (cls == "BUTTON" && kind == 7) {
      p.setPen(pal.color(QPalette::Mid));
      p.drawRect(r.adjusted(0, 4, -1, -1));
      p.setPen(pal.color(QPalette::WindowText));
      p.fillRect(QRect(r.left() + 6, r.top(), p.fontMetrics().horizontalAdvance(text) + 4, 10), pal.color(QPalette::Window));
      p.drawText(r.adjusted(8, -2, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    } else if (cls == "BUTTON" && (kind == 2 || kind == 3 || kind == 4 || kind == 5 || kind == 6 || kind == 9)) {
      const QRect box(r.left(), r.center().y() - 6, 12, 12);
      p.fillRect(box, pal.color(QPalette::Base));
      if (kind == 4 || kind == 9) p.drawEllipse(box);
      else p.drawRect(box);
      p.drawText(r.adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    } else if (cls == "BUTTON") {
      p.fillRect(r, pal.color(QPalette::Button));
      p.setPen(pal.color(QPalette::Dark));
      p.drawRect(r.adjusted(0, 0, -1, -1));
      p.setPen(pal.color(QPalette::ButtonText));
      p.drawText(r, Qt::AlignCenter, text);
    } else if (cls == "EDIT" || cls == "LISTBOX" || cls == "COMBOBOX") {
      QRect box = r;
      // A combo box shows only its closed field, at most 12 dialog units high whatever height the
      // template gives it. The arrow square on the right is as wide as the field is high.
      if (cls == "COMBOBOX") box.setHeight(std::min(r.height(), static_cast<int>(12 * unitY_)));
      p.fillRect(box, pal.color(QPalette::Base));
      p.setPen(pal.color(QPalette::Dark));
      p.drawRect(box.adjusted(0, 0, -1, -1));
      if (cls == "COMBOBOX") {
        const QRect arrow(box.right() - box.height() + 1, box.top(), box.height(), box.height());
        p.fillRect(arrow.adjusted(1, 1, -1, -1), pal.color(QPalette::Button));
        p.drawText(arrow, Qt::AlignCenter, QString(QChar(0x25BE)));
      }
      p.setPen(pal.color(QPalette::Text));
      p.drawText(box.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    } else if (cls == "STATIC" && (kind == 3 || kind == 14)) {
      p.setPen(pal.color(QPalette::Mid));
      p.drawRect(QRect(r.topLeft(), QSize(std::max(r.width(), 32), std::max(r.height(), 32))).adjusted(0, 0, -1, -1));
    } else if (cls == "STATIC" && kind >= 4 && kind <= 9) {
      p.setPen(pal.color(QPalette::Mid));
      p.drawRect(r.adjusted(0, 0, -1, -1));
    } else if (cls == "STATIC") {
      const int align = kind == 1 ? Qt::AlignHCenter : kind == 2 ? Qt::AlignRight : Qt::AlignLeft;
      p.drawText(r, align | Qt::AlignTop | Qt::TextWordWrap, text);
    } else if (cls == "SCROLLBAR") {
      p.fillRect(r, pal.color(QPalette::Mid));
    } else {
      p.setPen(QPen(pal.color(QPalette::Mid), 1, Qt::DashLine));
      p.drawRect(r.adjusted(0, 0, -1, -1));
      p.setPen(pal.color(QPalette::WindowText));
      p.drawText(r.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text.isEmpty() ? TextOfBytes(c.cls) : text);
    }
  }
}

// The view is built first, and nothing else is created when it fails. Ok() and Failure() then
// answer from the view alone, and StatusText returns an empty string because status_ stays null.
TImagePictureForm::TImagePictureForm(const image::InputSource& source, const dumps::ViewNode& node,
                                     const std::string& parentText, QWidget* parent)
    : QWidget(parent), view_(resources::BuildPictureView(source, &node, parentText)) {
  setObjectName("ImagePictureForm");
  if (!view_.Ok()) return;
  setWindowTitle(Caption());
  // Each frame is converted up front, even one that cannot be drawn, so frames_ and view_.frames
  // match index for index.
  for (const resources::Picture& p : view_.frames) frames_.push_back(ToQImage(p));
  auto* layout = new QVBoxLayout(this);
  // A dialog template replaces the picture layout entirely: no canvases or timer exist in that
  // case, and the status gives either the control count or the truncation note.
  if (view_.dialog) {
    auto* canvas = new DialogCanvas(*view_.dialog, this);
    layout->addWidget(canvas, 0, Qt::AlignLeft | Qt::AlignTop);
    status_ = new QLabel(this);
    status_->setObjectName("ImagePictureStatus");
    status_->setText(view_.dialog->truncated ? QString("The template ends before its last control.")
                                             : QString("%1 control(s)").arg(view_.dialog->controls.size()));
    layout->addWidget(status_);
    layout->addStretch(1);
    return;
  }
  auto* pictures = new QHBoxLayout();
  QSize natural(32, 32);
  // The left canvas takes the first frame's size, limited to at most 512 and at least 16 each way:
  // 8x8 gives 16x16 and 600x40 gives 512x40. With no frames it is 32x32.
  if (!frames_.empty()) natural = frames_.front().size().boundedTo(QSize(512, 512)).expandedTo(QSize(16, 16));
  normal_ = new PictureCanvas(natural, this);
  enlarged_ = new PictureCanvas(QSize(100, 100), this);
  normal_->setObjectName("NormalPicture");
  enlarged_->setObjectName("EnlargedPicture");
  pictures->addWidget(normal_, 0, Qt::AlignTop);
  pictures->addWidget(enlarged_, 0, Qt::AlignTop);
  pictures->addStretch(1);
  layout->addLayout(pictures);
  status_ = new QLabel(this);
  status_->setObjectName("ImagePictureStatus");
  layout->addWidget(status_);
  layout->addStretch(1);
  // With no frames, the view's note is shown and ShowFrame is never called.
  if (frames_.empty()) {
    status_->setText(QString::fromStdString(view_.note));
    return;
  }
  ShowFrame(0);
  // Only pictures with several frames animate. The first delay comes from frameMs, or is 100 ms
  // when the view gave none.
  if (frames_.size() > 1) {
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &TImagePictureForm::Step);
    timer_->start(view_.frameMs.empty() ? 100 : view_.frameMs.front());
  }
}

QString TImagePictureForm::StatusText() const { return status_ ? status_->text() : QString(); }

void TImagePictureForm::ShowFrame(int index) {
  frame_ = index;
  // The index must be valid for both frames_ and view_.frames; callers pass 0 or an index Step has
  // checked.
  const QImage& image = frames_[static_cast<size_t>(index)];
  normal_->SetImage(image);
  enlarged_->SetImage(image);
  const resources::Picture& p = view_.frames[static_cast<size_t>(index)];
  QString text = QString("%1 x %2").arg(p.width).arg(p.height);
  // A hotspot replaces the size text, and a frame that cannot be drawn replaces either.
  if (p.hasHotspot) text = QString("%1, %2").arg(p.hotspotX).arg(p.hotspotY);
  if (image.isNull()) text = "The picture cannot be drawn.";
  status_->setText(text);
}

void TImagePictureForm::Step() {
  if (frames_.empty()) return;
  int next = frame_ + 1;
  // A frame that cannot be drawn starts the animation over.
  if (next >= static_cast<int>(frames_.size()) || frames_[static_cast<size_t>(next)].isNull()) next = 0;
  ShowFrame(next);
  // Each frame keeps its own delay: after frame n is shown the interval becomes frameMs[n]. Frames
  // past the end of that list keep the last interval set.
  if (timer_ && static_cast<size_t>(next) < view_.frameMs.size()) timer_->setInterval(view_.frameMs[next]);
}

}  // namespace tarvex::shell
