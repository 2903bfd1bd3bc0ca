// The COM view: a read-only editor with the ODL of a type library, or a registry
// script or other resource as text (typelib::ImageCom builds the text).
#pragma once
#include <QWidget>
#include <string>

#include "dumps/ViewNode.h"
#include "image/InputSource.h"

class QPlainTextEdit;

namespace tarvex::shell {

class ShellPrompt;

class TImageCOMForm : public QWidget {
  Q_OBJECT
 public:
  // Builds the text for node, whose parent has parentText. When the view is not to be
  // shown, Ok() is false; the failure went to the status bar or an error box.
  TImageCOMForm(const image::InputSource& source, const dumps::ViewNode& node, const std::string& parentText,
                ShellPrompt& prompt, QWidget* parent = nullptr);
  bool Ok() const { return ok_; }
  QString Caption() const { return caption_; }
  QPlainTextEdit* Editor() const { return editor_; }

  void EditCopy();
  // Searches forward from the cursor; a miss writes "The text - %s - was not found.".
  void EditFind(const QString& text);

 private:
  void AskFind();

  ShellPrompt& prompt_;
  QPlainTextEdit* editor_;
  QString caption_;
  QString lastFind_;
  bool ok_ = false;
};

}  // namespace tarvex::shell
