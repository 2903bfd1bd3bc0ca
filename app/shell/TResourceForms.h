// The resource views: the text view, the picture view and the two resource detail
// views. Each binds a core view from app/resources; none computes text itself.
#pragma once
#include <QImage>
#include <QWidget>
#include <memory>
#include <vector>

#include "LineListView.h"
#include "ViewForms.h"
#include "resources/ImagePicture.h"
#include "resources/ImageText.h"

class QLabel;
class QTimer;

namespace tarvex::shell {

class ShellPrompt;

class TImageTextForm : public QWidget {
  Q_OBJECT
 public:
  TImageTextForm(const image::InputSource& source, const common::Settings& settings, const dumps::ViewNode& node,
                 ShellPrompt& prompt, QWidget* parent = nullptr);
  bool Ok() const { return ok_; }
  std::string Failure() const { return text_.Failure(); }
  QString Caption() const { return TextOfBytes(text_.Caption()); }
  const resources::ImageText& View() const { return text_; }
  LineListView* List() const { return list_; }
  QString StatusText() const;

  void EditFind(const std::string& text, bool matchCase = false, bool wholeWord = false);
  void EditFindAgain();
  void EditCopy() { CopyToClipboard(text_.CopyText()); }
  void EditGoTo(long line, long column);
  void SetTabSpaces(int spaces);
  void SetRightMargin(int width);

 private:
  void Bind();
  void AskFind();
  void AskGoTo();
  void AskRightMargin();
  void UpdateStatus();

  resources::ImageText text_;
  ShellPrompt& prompt_;
  LineListView* list_;
  QLabel* status_;
  bool ok_ = false;
};

// Draws a picture over a checkerboard, so that its transparent parts show.
class PictureCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit PictureCanvas(QSize size, QWidget* parent = nullptr);
  void SetImage(const QImage& image) {
    image_ = image;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  QSize size_;
};

// Draws a sketch of a dialog from its template: frame, caption and each control in the
// look of its class, placed by the dialog units of the template's font.
class DialogCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit DialogCanvas(resources::DialogLayout layout, QWidget* parent = nullptr);
  QSize sizeHint() const override { return size_; }
  // The place of a control in the canvas's pixels.
  QRect ControlRect(const resources::DialogControl& c) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  resources::DialogLayout layout_;
  QFont font_;
  double unitX_ = 1.5, unitY_ = 1.625;  // pixels per dialog unit
  int titleHeight_ = 0;
  QSize size_;
};

class TImagePictureForm : public QWidget {
  Q_OBJECT
 public:
  TImagePictureForm(const image::InputSource& source, const dumps::ViewNode& node, const std::string& parentText,
                    QWidget* parent = nullptr);
  bool Ok() const { return view_.Ok(); }
  std::string Failure() const { return view_.failure; }
  QString Caption() const { return TextOfBytes(view_.caption); }
  // The frames as drawn (the tests look at their pixels).
  const std::vector<QImage>& Frames() const { return frames_; }
  QString StatusText() const;
  int CurrentFrame() const { return frame_; }
  // One tick of an animation.
  void Step();

 private:
  void ShowFrame(int index);

  resources::PictureView view_;
  std::vector<QImage> frames_;
  PictureCanvas* normal_ = nullptr;
  PictureCanvas* enlarged_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer* timer_ = nullptr;
  int frame_ = 0;
};

// A picture of the core's decoding as a QImage (PNG streams through Qt's decoder).
QImage ToQImage(const resources::Picture& picture);

class TResourceItemDetailForm : public TDetailForm {
 public:
  explicit TResourceItemDetailForm(dumps::DetailView view, QWidget* parent = nullptr)
      : TDetailForm("ResourceItemDetailForm", std::move(view), parent) {}
};

class TResourceGroupDetailForm : public TDetailForm {
 public:
  explicit TResourceGroupDetailForm(dumps::DetailView view, QWidget* parent = nullptr)
      : TDetailForm("ResourceGroupDetailForm", std::move(view), parent) {}
};

}  // namespace tarvex::shell
