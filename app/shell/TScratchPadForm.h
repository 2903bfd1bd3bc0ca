// The scratch pad: a plain text editor whose text lives in the settings store.
#pragma once
#include <QWidget>

#include "common/Settings.h"

class QPlainTextEdit;

namespace tarvex::shell {

class TScratchPadForm : public QWidget {
  Q_OBJECT
 public:
  explicit TScratchPadForm(common::Settings& settings, QWidget* parent = nullptr);
  QPlainTextEdit* Editor() const { return editor_; }

 private:
  QPlainTextEdit* editor_;
};

}  // namespace tarvex::shell
