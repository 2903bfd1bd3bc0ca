// The GUI side of the core's questions and status texts: message boxes, the splash
// window used as progress window, and the last status-bar panel.
#pragma once
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QWidget>
#include <string>
#include <vector>

#include "image/StatusSink.h"

namespace tarvex::shell {

// The splash window: a title, a status line and a bar; shown while long work runs.
class TSplashForm : public QWidget {
  Q_OBJECT
 public:
  TSplashForm();
  void SetStatus(const QString& text);
  void SetRange(int max);
  void SetPosition(int position);

 private:
  QLabel* status_;
  QProgressBar* bar_;
};

class ShellPrompt : public image::UserPrompt, public image::StatusSink {
 public:
  explicit ShellPrompt(QWidget* owner) : owner_(owner) {}

  void SetStatusBar(QStatusBar* bar, QLabel* lastPanel) {
    bar_ = bar;
    lastPanel_ = lastPanel;
  }
  void SetSplash(TSplashForm* splash) { splash_ = splash; }

  // Without interaction (tests), questions take their default answer and messages
  // are only recorded.
  bool interactive = true;
  bool defaultAnswer = true;
  std::vector<std::string> messages;

  bool AskYesNo(const std::string& question) override;
  void ShowError(const std::string& text) override;
  std::optional<uint64_t> AskAddress(const std::string& prompt, uint64_t preset) override;
  void ShowInfo(const std::string& text);

  void ShowProgress(int max) override;
  void SetProgressText(const std::string& text) override;
  void SetProgress(int position) override;
  void HideProgress() override;
  void SetStatusText(const std::string& text) override;
  std::string StatusText() const;

 private:
  QWidget* owner_;
  QStatusBar* bar_ = nullptr;
  QLabel* lastPanel_ = nullptr;
  TSplashForm* splash_ = nullptr;
  int progressDepth_ = 0;
};

}  // namespace tarvex::shell
