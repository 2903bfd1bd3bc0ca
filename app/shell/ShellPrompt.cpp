/*
 * Carries the core's questions, messages and progress to the GUI. Every question and message is
 * also kept in messages, and with interactive off the questions take defaultAnswer or the queued
 * answers. ShowProgress and HideProgress nest through a depth counter; only the outermost pair
 * sets the wait cursor and resets the timers and the cancel flag. SetProgress, SetProgressText and
 * CancelRequested all go through Pump. Pump shows the TSplashForm after progressDelayMs, disables
 * the owner, and offers Cancel once the work has polled. A click on Cancel sets a flag that the
 * next poll returns.
 */
#include "ShellPrompt.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>

namespace tarvex::shell {

// A frameless window kept above the others; Cancel stays hidden until SetCancellable turns it on.
TSplashForm::TSplashForm() : QWidget(nullptr, Qt::SplashScreen | Qt::WindowStaysOnTopHint) {
  setObjectName("SplashForm");
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel("Tarvex Professional", this);
  QFont f = title->font();
  f.setPointSize(f.pointSize() + 6);
  f.setBold(true);
  title->setFont(f);
  status_ = new QLabel(this);
  status_->setMinimumWidth(360);
  bar_ = new QProgressBar(this);
  bar_->setTextVisible(false);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("ProgressCancel");
  cancel_->hide();
  connect(cancel_, &QPushButton::clicked, this, &TSplashForm::CancelClicked);
  layout->addWidget(title);
  layout->addWidget(status_);
  layout->addWidget(bar_);
  layout->addWidget(cancel_, 0, Qt::AlignRight);
  resize(420, 120);
}

void TSplashForm::SetStatus(const QString& text) { status_->setText(text); }
QString TSplashForm::Status() const { return status_->text(); }
void TSplashForm::SetCancellable(bool on) {
  cancel_->setVisible(on);
  cancel_->setEnabled(on);
  // Resized so that the window grows or shrinks with the button.
  adjustSize();
}
// A maximum of 0 makes QProgressBar show a busy indicator; a negative maximum is clamped to that.
void TSplashForm::SetRange(int max) { bar_->setRange(0, std::max(max, 0)); }  // 0: a busy bar
void TSplashForm::SetPosition(int position) { bar_->setValue(position); }

void ShellPrompt::SetSplash(TSplashForm* splash) {
  splash_ = splash;
  // The lambda captures this, so the prompt must outlive the splash's connection.
  if (splash_) QObject::connect(splash_, &TSplashForm::CancelClicked, splash_, [this] { cancelRequested_ = true; });
}

bool ShellPrompt::AskYesNo(const std::string& question) {
  messages.push_back(question);
  // The question is recorded either way; without a user the answer is defaultAnswer.
  if (!interactive) return defaultAnswer;
  return QMessageBox::question(owner_, "Tarvex Professional", QString::fromStdString(question),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void ShellPrompt::ShowError(const std::string& text) {
  messages.push_back(text);
  // The beep sounds even without interaction; only the box is skipped.
  QApplication::beep();
  if (interactive) QMessageBox::critical(owner_, "Tarvex Professional", QString::fromStdString(text));
}

void ShellPrompt::ShowInfo(const std::string& text) {
  messages.push_back(text);
  if (interactive) QMessageBox::information(owner_, "Tarvex Professional", QString::fromStdString(text));
}

// Strips at most one of "0x", "$" or a trailing "h", then reads base 16. "401000h" gives 0x401000.
// Empty text, a non-hex digit or more than 64 bits makes toULongLong fail, which gives nullopt.
std::optional<uint64_t> ParseAddress(QString text) {
  text = text.trimmed();
  if (text.startsWith("0x", Qt::CaseInsensitive)) text = text.mid(2);
  else if (text.startsWith('$')) text = text.mid(1);
  else if (text.endsWith('h', Qt::CaseInsensitive)) text.chop(1);
  bool ok = false;
  uint64_t value = text.toULongLong(&ok, 16);
  return ok ? std::optional<uint64_t>(value) : std::nullopt;
}

std::string AddressRejection(const QString& text) { return "Address " + text.trimmed().toStdString() + " is not valid."; }

std::optional<QString> ShellPrompt::AskAddressText(const std::string& prompt, uint64_t preset) {
  messages.push_back(prompt);
  // The preset is shown as uppercase hex without a prefix: 4198400 becomes "401000".
  const QString presetText = QString::number(preset, 16).toUpper();
  if (!interactive) {
    // Queued answers are used first in, first out; once they run out the preset stands for OK and
    // nullopt for Cancel.
    if (!answers.empty()) {
      QString a = QString::fromStdString(answers.front());
      answers.erase(answers.begin());
      return a;
    }
    return defaultAnswer ? std::optional<QString>(presetText) : std::nullopt;
  }
  bool ok = false;
  QString text = QInputDialog::getText(owner_, "Tarvex Professional", QString::fromStdString(prompt),
                                       QLineEdit::Normal, presetText, &ok);
  return ok ? std::optional<QString>(text) : std::nullopt;
}

// Gives nullopt both on Cancel and on text that is no address; only the second reports an error.
std::optional<uint64_t> ShellPrompt::AskAddress(const std::string& prompt, uint64_t preset) {
  auto text = AskAddressText(prompt, preset);
  if (!text) return std::nullopt;
  auto value = ParseAddress(*text);
  if (!value) ShowError(AddressRejection(*text));
  return value;
}

void ShellPrompt::ShowProgress(int max) {
  // Only the outermost call resets state; nested calls still reset the bar's range and position.
  if (progressDepth_++ == 0) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cancelRequested_ = false;
    progressShown_ = false;
    polled_ = false;
    started_.start();
    lastPump_.start();
    if (splash_) splash_->SetStatus({});
  }
  // Without a splash only the cursor and the counters are kept.
  if (!splash_) return;
  splash_->SetRange(max);
  splash_->SetPosition(0);
}

void ShellPrompt::Pump() {
  // Calls within 50 ms of the last return at once; lastPump_ starts in ShowProgress, so the first
  // effective pump comes 50 ms in. With the 300 ms delay, the window appears at the first pump at
  // or after 300 ms.
  if (progressDepth_ == 0 || lastPump_.elapsed() < 50) return;
  lastPump_.restart();
  if (splash_ && !progressShown_ && started_.elapsed() >= progressDelayMs) {
    progressShown_ = true;
    // While the work runs only Cancel takes input; the other windows still repaint.
    if (owner_) owner_->setEnabled(false);
    // Centred on the main window when it is visible, else on the primary screen.
    QRect r = owner_ && owner_->isVisible() ? owner_->geometry() : QGuiApplication::primaryScreen()->geometry();
    splash_->move(r.center() - splash_->rect().center());
    splash_->show();
    splash_->raise();  // mapped again, it keeps its old place below the main window
  }
  // Cancel is offered only to work that asks for it.
  if (splash_ && progressShown_ && polled_ && !splash_->CancelButton()->isVisible()) splash_->SetCancellable(true);
  // Before the window is up, user input is held back so that clicks cannot act on the program
  // mid-work. Afterwards all events pass, so a click on Cancel arrives, and the disabled owner
  // takes none.
  QApplication::processEvents(progressShown_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

void ShellPrompt::SetProgressText(const std::string& text) {
  if (splash_ && progressDepth_ > 0) splash_->SetStatus(QString::fromStdString(text));
  Pump();
}

void ShellPrompt::SetProgress(int position) {
  if (splash_ && progressDepth_ > 0) splash_->SetPosition(position);
  Pump();
}

bool ShellPrompt::CancelRequested() {
  if (progressDepth_ == 0) return false;
  // Polling marks the work as cancellable, which lets Pump show the button. The flag stays set
  // until the next outermost ShowProgress.
  polled_ = true;
  Pump();
  if (cancelProbe && cancelProbe()) cancelRequested_ = true;
  return cancelRequested_;
}

void ShellPrompt::HideProgress() {
  // An unmatched call is ignored.
  if (progressDepth_ == 0) return;
  if (--progressDepth_ == 0) {
    if (splash_) {
      splash_->hide();
      splash_->SetCancellable(false);
    }
    // The owner is enabled again only if Pump disabled it. progressShown_ keeps its value, so
    // ProgressShown still reports the finished work.
    if (owner_ && progressShown_) owner_->setEnabled(true);
    QApplication::restoreOverrideCursor();
  }
}

void ShellPrompt::SetStatusText(const std::string& text) {
  // Before SetStatusBar there is no panel, and the text is dropped.
  if (lastPanel_) lastPanel_->setText(QString::fromStdString(text));
}

std::string ShellPrompt::StatusText() const { return lastPanel_ ? lastPanel_->text().toStdString() : std::string(); }

}  // namespace tarvex::shell
