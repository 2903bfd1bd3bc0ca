// How the core talks to the user without a GUI: the progress window and status
// texts go to a StatusSink, questions to a UserPrompt. The GUI implements both with
// its splash window, status bar and message boxes; the CLI with defaults.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tarvex::image {

class StatusSink {
 public:
  virtual ~StatusSink() = default;
  // The progress window: shown with a bar from 0 to max, its status line, the bar's
  // position, hidden again.
  virtual void ShowProgress(int max) { (void)max; }
  virtual void SetProgressText(const std::string& text) { (void)text; }
  virtual void SetProgress(int position) { (void)position; }
  virtual void HideProgress() {}
  // Polled by long work between steps: true once the user pressed the progress
  // window's Cancel. The work stops and keeps what it built so far.
  virtual bool CancelRequested() { return false; }
  // The last panel of the main window's status bar.
  virtual void SetStatusText(const std::string& text) { (void)text; }
};

class UserPrompt {
 public:
  virtual ~UserPrompt() = default;
  // A Yes/No question; the CLI answers with its default.
  virtual bool AskYesNo(const std::string& question) {
    (void)question;
    return true;
  }
  // An error box with one OK button (after a beep where the Part says so).
  virtual void ShowError(const std::string& text) { (void)text; }
  // A 64-bit address with a prompt and a preset; nullopt on cancel.
  virtual std::optional<uint64_t> AskAddress(const std::string& prompt, uint64_t preset) {
    (void)prompt;
    return preset;
  }
};

}  // namespace tarvex::image
