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
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateStatus(); });
}

void TImageTextForm::Bind() {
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
  if (ok && !text.isEmpty()) EditFind(text.toStdString());
}

void TImageTextForm::EditFind(const std::string& text, bool matchCase, bool wholeWord) {
  auto r = text_.Find(text, matchCase, wholeWord);
  if (r.found) return list_->ShowAtTop(r.line);
  prompt_.SetStatusText(r.status);
  prompt_.ShowError(r.status);
}

void TImageTextForm::EditFindAgain() {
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
  if (parts.isEmpty()) return;
  EditGoTo(parts[0].toLong(), parts.size() > 1 ? parts[1].toLong() : 1);
}

void TImageTextForm::EditGoTo(long line, long column) {
  auto [row, col] = text_.GoTo(line, column);
  (void)col;  // the list selects whole lines
  if (!text_.Lines().empty()) list_->ShowAtTop(row);
  UpdateStatus();
}

void TImageTextForm::SetTabSpaces(int spaces) {
  text_.SetTabSpaces(spaces);
  Bind();
}

void TImageTextForm::SetRightMargin(int width) {
  text_.SetRightMargin(width);
  Bind();
}

void TImageTextForm::AskRightMargin() {
  bool ok = false;
  int width = QInputDialog::getInt(this, "Right Margin", "Right Margin:", text_.RightMargin(), 1, 32767, 1, &ok);
  if (ok) SetRightMargin(width);
}

PictureCanvas::PictureCanvas(QSize size, QWidget* parent) : QWidget(parent), size_(size) { setFixedSize(size); }

void PictureCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  constexpr int kCell = 8;
  for (int y = 0; y < height(); y += kCell)
    for (int x = 0; x < width(); x += kCell)
      painter.fillRect(x, y, kCell, kCell, ((x + y) / kCell) % 2 ? QColor(204, 204, 204) : QColor(255, 255, 255));
  if (image_.isNull()) return;
  QSize shown = image_.size().scaled(size(), Qt::KeepAspectRatio);
  if (size_.width() >= image_.width() && size_.height() >= image_.height() && size_.width() < 100)
    shown = image_.size();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown), image_);
}

QImage ToQImage(const resources::Picture& picture) {
  if (!picture.png.empty())
    return QImage::fromData(picture.png.data(), static_cast<int>(picture.png.size()), "PNG")
        .convertToFormat(QImage::Format_ARGB32);
  QImage image(picture.width, picture.height, QImage::Format_ARGB32);
  if (image.isNull()) return image;
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(image.scanLine(y), picture.argb.data() + static_cast<size_t>(y) * picture.width,
                static_cast<size_t>(picture.width) * 4);
  return image;
}

TImagePictureForm::TImagePictureForm(const image::InputSource& source, const dumps::ViewNode& node,
                                     const std::string& parentText, QWidget* parent)
    : QWidget(parent), view_(resources::BuildPictureView(source, &node, parentText)) {
  setObjectName("ImagePictureForm");
  if (!view_.Ok()) return;
  setWindowTitle(Caption());
  for (const resources::Picture& p : view_.frames) frames_.push_back(ToQImage(p));
  auto* layout = new QVBoxLayout(this);
  auto* pictures = new QHBoxLayout();
  QSize natural(32, 32);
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
  if (frames_.empty()) {
    status_->setText(QString::fromStdString(view_.note));
    return;
  }
  ShowFrame(0);
  if (frames_.size() > 1) {
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &TImagePictureForm::Step);
    timer_->start(view_.frameMs.empty() ? 100 : view_.frameMs.front());
  }
}

QString TImagePictureForm::StatusText() const { return status_ ? status_->text() : QString(); }

void TImagePictureForm::ShowFrame(int index) {
  frame_ = index;
  const QImage& image = frames_[static_cast<size_t>(index)];
  normal_->SetImage(image);
  enlarged_->SetImage(image);
  const resources::Picture& p = view_.frames[static_cast<size_t>(index)];
  QString text = QString("%1 x %2").arg(p.width).arg(p.height);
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
  if (timer_ && static_cast<size_t>(next) < view_.frameMs.size()) timer_->setInterval(view_.frameMs[next]);
}

}  // namespace tarvex::shell
