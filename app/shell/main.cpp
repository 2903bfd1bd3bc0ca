// tarvexpro: the program's entry point.
#include <QApplication>
#include <QIcon>

#include "ShellPrompt.h"
#include "TMainForm.h"
#include "common/Settings.h"

// Shows a splash screen, builds the main window with the default settings store and the
// command-line arguments, then runs the event loop.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tarvex Professional");
  QApplication::setWindowIcon(QIcon(":/icons/tarvexpro.svg"));
  QGuiApplication::setDesktopFileName("tarvexpro");
  tarvex::shell::TSplashForm splash;
  splash.SetStatus("Starting...");
  splash.show();
  // Lets the splash paint before the main window's constructor, which receives the splash, takes
  // over the thread.
  QApplication::processEvents();
  QStringList params = QApplication::arguments();
  // Drops the program path, so only the user's arguments reach the main window.
  params.removeFirst();
  tarvex::shell::TMainForm window(QString::fromStdString(tarvex::common::Settings::DefaultStorePath()), params,
                                  &splash);
  window.show();
  return QApplication::exec();
}
