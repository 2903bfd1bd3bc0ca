// The main window's reference tools (hex table, calculator, scratch pad, error codes,
// window messages) and the listing's help windows.
#include <QDesktopServices>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QUrl>

#include "TCodeTableForm.h"
#include "THexCalculatorDlg.h"
#include "THexTableForm.h"
#include "TMainForm.h"
#include "TOpCodeHelpForm.h"
#include "TScratchPadForm.h"
#include "platform/MappedFile.h"
#include "tools/ListingHelp.h"
#include "tools/MessagesTable.h"

namespace tarvex::shell {

// Searches the MDI subwindows for the one whose hosted widget has this object name, activates the
// first match and returns it, or nullptr. The Tools methods use this to reuse an open form instead
// of opening a second one.
QMdiSubWindow* TMainForm::ToolWindow(const char* objectName) const {
  for (QMdiSubWindow* child : mdi_->subWindowList())
    if (child->widget() && child->widget()->objectName() == objectName) {
      mdi_->setActiveSubWindow(child);
      return child;
    }
  return nullptr;
}

void TMainForm::AddToolItems(QMenu* tools) {
  tools->addSeparator();
  tools->addAction("&Hex Table", this, [this] { ToolsHexTable(); });
  tools->addAction("&Calculator", this, [this] {
    // As when it opens with a file: the alternate calculator when it exists.
    if (!settings_.calculator.empty() && platform::FileExists(settings_.calculator))
      RunToolAction({image::InitialAction::RunCalculator, nullptr, settings_.calculator});
    else
      ToolsCalculator();
  });
  tools->addAction("&ScratchPad", this, [this] { ToolsScratchPad(); });
  tools->addAction("&Error Codes", this, [this] { ToolsErrorCodes(); });
  tools->addAction("&Window Messages", this, [this] { ToolsMessages(); });
  tools->addSeparator();
  apiHelpItem_ = tools->addAction("&API Help...", this, [this] { ShowApiHelp({}); });
  // The item's enabled state is worked out again each time the menu opens, so a change to the help
  // file setting shows without rebuilding the menu.
  connect(tools, &QMenu::aboutToShow, this,
          [this] { apiHelpItem_->setEnabled(!tools::CurrentHelpFile(settings_).empty()); });
}

// Handles only the four listed kinds and returns true for them; any other kind returns false, so
// the caller knows it was not a tool action.
bool TMainForm::RunToolAction(const image::InitialAction& action) {
  switch (action.kind) {
    case image::InitialAction::OpenHexTable: ToolsHexTable(); return true;
    case image::InitialAction::OpenCalculator: ToolsCalculator(); return true;
    case image::InitialAction::OpenScratchPad: ToolsScratchPad(); return true;
    case image::InitialAction::RunCalculator: {
      const QString program = QString::fromStdString(action.program);
      // When the runProgram hook is set, it replaces the detached launch with no arguments.
      if (runProgram) runProgram(program);
      else QProcess::startDetached(program, {});
      return true;
    }
    default: return false;
  }
}

QMdiSubWindow* TMainForm::ToolsHexTable() {
  // Same pattern for each tool: an open form is activated and returned, otherwise a new one is
  // added with its title and starting size.
  if (QMdiSubWindow* open = ToolWindow("HexTableForm")) return open;
  return AddChild(new THexTableForm(settings_.formats), "Hex Table", QSize(430, 520));
}

QMdiSubWindow* TMainForm::ToolsCalculator() {
  if (QMdiSubWindow* open = ToolWindow("HexCalculatorDlg")) return open;
  return AddChild(new THexCalculatorDlg(settings_.hexStyle), "Hex Calculator", QSize(560, 340));
}

QMdiSubWindow* TMainForm::ToolsScratchPad() {
  if (QMdiSubWindow* open = ToolWindow("ScratchPadForm")) return open;
  return AddChild(new TScratchPadForm(settings_), "ScratchPad", QSize(520, 360));
}

QMdiSubWindow* TMainForm::ToolsErrorCodes() {
  if (QMdiSubWindow* open = ToolWindow("ErrorTableForm")) return open;
  // The form is given this loader instead of a finished table; each call builds a fresh ErrorTable
  // from the resource, with the requested sort flag, and returns it by value.
  auto load = [](bool autoSort) {
    tools::ErrorTable table;
    table.LoadResource(autoSort);
    return table;
  };
  return AddChild(new TCodeTableForm("ErrorTableForm", load, 8, settings_), "Error Codes", QSize(620, 520));
}

QMdiSubWindow* TMainForm::ToolsMessages() {
  if (QMdiSubWindow* open = ToolWindow("MessagesTableForm")) return open;
  return AddChild(new TCodeTableForm("MessagesTableForm", tools::LoadWindowMessages, 4, settings_),
                  "Window Messages", QSize(520, 520));
}

QMdiSubWindow* TMainForm::ShowOpCodeHelp(const std::string& mnemonic, const std::string& description,
                                         const std::string& line) {
  // A single help window is reused: it is created only when none is open, then refilled, and its
  // title names the mnemonic, so "mov" gives "OpCode Help - mov".
  QMdiSubWindow* child = ToolWindow("OpCodeHelpForm");
  if (!child) child = AddChild(new TOpCodeHelpForm, "OpCode Help", QSize(480, 220));
  auto* form = qobject_cast<TOpCodeHelpForm*>(child->widget());
  form->ShowTopic(QString::fromStdString(mnemonic), QString::fromStdString(description),
                  QString::fromStdString(line));
  child->setWindowTitle("OpCode Help - " + QString::fromStdString(mnemonic));
  return child;
}

bool TMainForm::ShowApiHelp(const std::string& keyword) {
  const std::string helpFile = tools::CurrentHelpFile(settings_);
  // With no help file configured there is nothing to open, and the result is false; this is the
  // same test that enables the menu item.
  if (helpFile.empty()) return false;
  if (tools::IsOpCodeHelpFile(helpFile)) {
    // An opcode help file goes to the opcode window, with an empty description and a line telling
    // the user how to pick an instruction.
    ShowOpCodeHelp(keyword, {}, "Select an instruction in a listing and press F1.");
    return true;
  }
  const QString target = QString::fromStdString(tools::ApiHelpTarget(helpFile, keyword));
  // A target containing a scheme separator is opened as a URL; anything else is treated as a local
  // path and turned into a file URL.
  const QUrl url = target.contains("://") ? QUrl(target) : QUrl::fromLocalFile(target);
  // The openHelpUrl hook, when set, replaces the desktop service; a failure is shown on the status
  // line with the target and also returned.
  const bool opened = openHelpUrl ? openHelpUrl(url.toString()) : QDesktopServices::openUrl(url);
  if (!opened) prompt_.SetStatusText("Unable to open the API help: " + target.toStdString());
  return opened;
}

}  // namespace tarvex::shell
