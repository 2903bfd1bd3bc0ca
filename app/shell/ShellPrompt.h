// The GUI side of the core's questions and status texts: message boxes, the splash
// window used as progress window, and the last status-bar panel.
#pragma once
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QElapsedTimer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/StatusSink.h"

namespace tarvex::shell {

// The splash window: a title, a status line and a bar; shown while long work runs,
// then with a Cancel button.
class TSplashForm : public QWidget {
  Q_OBJECT
 public:
  TSplashForm();
  void SetStatus(const QString& text);
  QString Status() const;
  void SetRange(int max);
  void SetPosition(int position);
  // The Cancel button is shown only while long work runs (not at start).
  void SetCancellable(bool on);
  QPushButton* CancelButton() const { return cancel_; }

 signals:
  void CancelClicked();

 private:
  QLabel* status_;
  QProgressBar* bar_;
  QPushButton* cancel_;
};

// An address as typed: hexadecimal, with or without "0x", "$" or "h".
std::optional<uint64_t> ParseAddress(QString text);
// What an address that is no number gets: the rejection of one out of range.
std::string AddressRejection(const QString& text);

class ShellPrompt : public image::UserPrompt, public image::StatusSink {
 public:
  explicit ShellPrompt(QWidget* owner) : owner_(owner) {}

  void SetStatusBar(QStatusBar* bar, QLabel* lastPanel) {
    bar_ = bar;
    lastPanel_ = lastPanel;
  }
  void SetSplash(TSplashForm* splash);

  // Without interaction (tests), questions take their default answer and messages
  // are only recorded.
  bool interactive = true;
  bool defaultAnswer = true;
  std::vector<std::string> messages;

  bool AskYesNo(const std::string& question) override;
  void ShowError(const std::string& text) override;
  std::optional<uint64_t> AskAddress(const std::string& prompt, uint64_t preset) override;
  // The text of an address prompt as typed (nullopt on cancel); without interaction
  // the next of answers, else the preset.
  std::optional<QString> AskAddressText(const std::string& prompt, uint64_t preset);
  std::vector<std::string> answers;
  void ShowInfo(const std::string& text);

  void ShowProgress(int max) override;
  void SetProgressText(const std::string& text) override;
  void SetProgress(int position) override;
  void HideProgress() override;
  bool CancelRequested() override;
  void SetStatusText(const std::string& text) override;
  std::string StatusText() const;

  // The progress window shows only for work that lasts longer than this.
  int progressDelayMs = 300;
  // Tests stand in for the user's Cancel: asked whenever the work polls.
  std::function<bool()> cancelProbe;
  // Whether the progress window came up during the current or the last work.
  bool ProgressShown() const { return progressShown_; }
  bool InProgress() const { return progressDepth_ > 0; }
  void RequestCancel() { cancelRequested_ = true; }

 private:
  // Shows the window once the work has run for progressDelayMs, and keeps the
  // windows painted (at most every 50 ms, so that polling stays cheap).
  void Pump();

  QWidget* owner_;
  QStatusBar* bar_ = nullptr;
  QLabel* lastPanel_ = nullptr;
  TSplashForm* splash_ = nullptr;
  int progressDepth_ = 0;
  bool cancelRequested_ = false;
  bool progressShown_ = false;
  bool polled_ = false;
  QElapsedTimer started_;
  QElapsedTimer lastPump_;
};

}  // namespace tarvex::shell
