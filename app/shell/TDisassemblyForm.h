// The disassembly listing window: binds the listing's lines, colours, history and
// commands to a virtual list, a history list box, menus, keys and six status panels.
#pragma once
#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>

#include "LineListView.h"
#include "analysis/Disassembly.h"

class QListWidget;
class QMenu;

namespace tarvex::shell {

class ShellPrompt;

class TDisassemblyForm : public QWidget {
  Q_OBJECT
 public:
  // What the window asks of the main window: a new listing (pinned navigation), a
  // memory dump, and the start of another instance for an import.
  struct Hooks {
    std::function<void(uint64_t address)> openListing;
    std::function<void(uint64_t address)> openDump;
    std::function<void(const std::vector<std::string>& arguments)> launch;
  };

  TDisassemblyForm(image::InputSource& source, const common::Settings& settings, const tools::ErrorTable* errors,
                   analysis::RemarkList* remarks, ShellPrompt& prompt, Hooks hooks, QWidget* parent = nullptr);
  // Opening: false with Failure() set when the window must not be shown.
  bool OpenNode(const image::TreeNode* node);
  bool OpenAddress(uint64_t address);
  std::string Failure() const { return listing_->Failure(); }
  QString Caption() const { return QString::fromStdString(listing_->Caption()); }

  analysis::Disassembly& Listing() { return *listing_; }
  LineListView* List() const { return list_; }
  QListWidget* HistoryList() const { return history_; }
  QString Panel(int i) const { return panels_[i]->text(); }
  // Builds the popup menu of the selected line (the tests inspect it).
  std::unique_ptr<QMenu> BuildPopupMenu();

  // --- commands ---
  void EditCopyAll();
  void EditCopySelected();
  void EditFind(const std::string& text, bool matchCase = false, bool wholeWord = false);
  void EditFindAgain();
  void EditBack();
  void EditGoTo(uint64_t address);
  void EditAdjust(int64_t delta);
  void EditPin();
  void EditRefresh(int32_t count);
  bool EditPrint(const QString& pdfPath);
  bool AddRemark(const std::string& text);
  bool RemoveRemark();
  void DisassemblyListBoxDblClick(int row);

 private:
  void Rebind();
  void SelectRow(int row);
  void ShowResult(const analysis::CommandResult& r);
  void UpdatePanels();
  void UpdateHistory();
  void ToggleOption(const std::function<void(analysis::ListingOptions&)>& change);
  void CreateMenus();
  int CurrentRow() const;

  std::unique_ptr<analysis::Disassembly> listing_;
  ShellPrompt& prompt_;
  Hooks hooks_;
  LineListView* list_;
  QListWidget* history_;
  QLabel* panels_[6] = {};
};

}  // namespace tarvex::shell
