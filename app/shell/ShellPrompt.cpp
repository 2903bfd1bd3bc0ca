#include "ShellPrompt.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>

namespace tarvex::shell {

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
  layout->addWidget(title);
  layout->addWidget(status_);
  layout->addWidget(bar_);
  resize(420, 120);
}

void TSplashForm::SetStatus(const QString& text) { status_->setText(text); }
void TSplashForm::SetRange(int max) { bar_->setRange(0, std::max(max, 1)); }
void TSplashForm::SetPosition(int position) { bar_->setValue(position); }

bool ShellPrompt::AskYesNo(const std::string& question) {
  messages.push_back(question);
  if (!interactive) return defaultAnswer;
  return QMessageBox::question(owner_, "Tarvex Professional", QString::fromStdString(question),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void ShellPrompt::ShowError(const std::string& text) {
  messages.push_back(text);
  QApplication::beep();
  if (interactive) QMessageBox::critical(owner_, "Tarvex Professional", QString::fromStdString(text));
}

void ShellPrompt::ShowInfo(const std::string& text) {
  messages.push_back(text);
  if (interactive) QMessageBox::information(owner_, "Tarvex Professional", QString::fromStdString(text));
}

std::optional<uint64_t> ShellPrompt::AskAddress(const std::string& prompt, uint64_t preset) {
  messages.push_back(prompt);
  if (!interactive) return defaultAnswer ? std::optional<uint64_t>(preset) : std::nullopt;
  bool ok = false;
  QString text = QInputDialog::getText(owner_, "Tarvex Professional", QString::fromStdString(prompt),
                                       QLineEdit::Normal, QString::number(preset, 16).toUpper(), &ok);
  if (!ok) return std::nullopt;
  text = text.trimmed();
  if (text.startsWith("0x", Qt::CaseInsensitive)) text = text.mid(2);
  if (text.startsWith('$')) text = text.mid(1);
  if (text.endsWith('h', Qt::CaseInsensitive)) text.chop(1);
  uint64_t value = text.toULongLong(&ok, 16);
  return ok ? std::optional<uint64_t>(value) : std::nullopt;
}

void ShellPrompt::ShowProgress(int max) {
  if (progressDepth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
  if (!splash_) return;
  splash_->SetRange(max);
  splash_->SetPosition(0);
  if (interactive && owner_) {
    QRect r = owner_->isVisible() ? owner_->geometry() : QGuiApplication::primaryScreen()->geometry();
    splash_->move(r.center() - splash_->rect().center());
    splash_->show();
  }
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ShellPrompt::SetProgressText(const std::string& text) {
  if (splash_) splash_->SetStatus(QString::fromStdString(text));
  // Keep the window painted between build steps.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ShellPrompt::SetProgress(int position) {
  if (splash_) splash_->SetPosition(position);
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ShellPrompt::HideProgress() {
  if (progressDepth_ == 0) return;
  if (--progressDepth_ == 0) {
    if (splash_) splash_->hide();
    QApplication::restoreOverrideCursor();
  }
}

void ShellPrompt::SetStatusText(const std::string& text) {
  if (lastPanel_) lastPanel_->setText(QString::fromStdString(text));
}

std::string ShellPrompt::StatusText() const { return lastPanel_ ? lastPanel_->text().toStdString() : std::string(); }

}  // namespace tarvex::shell
