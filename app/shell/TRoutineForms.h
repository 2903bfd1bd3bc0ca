// The windows of the routine analyses: the call tree, the global cross-references,
// chains and links, and the analysis outline. Each binds its Qt-free model's rows to a
// tree widget, an Edit menu and a status line; the main window answers the hooks.
#pragma once
#include <QLabel>
#include <QWidget>
#include <functional>
#include <memory>

#include "analysis/AnalyzeOutline.h"
#include "analysis/CallTree.h"
#include "analysis/DisassemblyLinks.h"
#include "analysis/GlobalXref.h"
#include "common/Settings.h"

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QAction;

namespace tarvex::shell {

class ShellPrompt;

// What a routine window asks of the main window.
struct RoutineHooks {
  std::function<void(uint64_t address)> disassembleAt;
  std::function<void(uint64_t address)> dumpAt;
  std::function<void(uint64_t address)> callTreeAt;
  std::function<void(uint64_t address)> linksAt;
  // A new outline at address, opened from the statement at from.
  std::function<void(uint64_t address, uint64_t from)> analyzeAt;
  std::function<void(uint64_t address)> graphAt;
  // Selects the tree node the window was opened from; empty for an address.
  std::function<void()> synchIndex;
};

// A tree widget with a menu bar, an Edit menu and a status line under it.
class TRoutineTreeForm : public QWidget {
  Q_OBJECT
 public:
  QTreeWidget* Tree() const { return tree_; }
  QMenu* EditMenu() const { return edit_; }
  QString Status() const { return status_->text(); }
  QString Caption() const { return caption_; }
  // The item of the Edit menu (or a submenu) with that caption, or null.
  QAction* FindAction(const QString& caption) const;

 protected:
  TRoutineTreeForm(const common::Settings& settings, ShellPrompt& prompt, RoutineHooks hooks, QWidget* parent);
  QAction* Add(const QString& caption, std::function<void()> slot, const QKeySequence& key = {});
  void SetCaption(const QString& caption);
  void SetStatus(const QString& text) { status_->setText(text); }
  // Asks for a text to find (the last one preset); empty when cancelled.
  QString AskFind(const QString& title);
  uint64_t SelectedAddress() const;
  void CopyToClipboard(const std::string& text) const;
  // "Synch Inde&x to" (or the outline's "Synch Inde&x"): shown once the window is open
  // for a tree node, named after it when withName.
  QAction* AddSynchIndex(const QString& caption);
  void ShowSynchIndex(const image::TreeNode* node, bool withName);

  const common::Settings& settings_;
  ShellPrompt& prompt_;
  RoutineHooks hooks_;
  QTreeWidget* tree_ = nullptr;
  QMenu* edit_ = nullptr;
  QLabel* status_ = nullptr;
  QAction* synch_ = nullptr;
  QString caption_, findText_;
};

class TCallTreeForm : public TRoutineTreeForm {
  Q_OBJECT
 public:
  TCallTreeForm(image::InputSource& source, const common::Settings& settings, ShellPrompt& prompt, RoutineHooks hooks,
                QWidget* parent = nullptr);
  // False with Failure() when the window must not open.
  bool OpenNode(const image::TreeNode* node);
  void OpenAddress(uint64_t address);
  const std::string& Failure() const { return failure_; }
  const analysis::CallTree& Model() const { return *tree_model_; }

  void SetDepth(int depth);
  void SetSort(analysis::CallTreeSort sort);
  void TogglePrune();
  bool EditFind(const QString& text);
  // The selected node's target (a direct call's callee), or 0.
  uint64_t SelectedTarget() const;

 private:
  void Rebuild();
  void Fill();
  image::InputSource& source_;
  std::unique_ptr<analysis::CallTree> tree_model_;
  analysis::CallTree::Options options_;
  uint64_t start_ = 0;
  std::string failure_;
  QAction* prune_ = nullptr;
};

class TGlobalXrefForm : public TRoutineTreeForm {
  Q_OBJECT
 public:
  TGlobalXrefForm(image::InputSource& source, const common::Settings& settings, ShellPrompt& prompt,
                  RoutineHooks hooks, QWidget* parent = nullptr);
  // The whole image, or one address (single-address mode); false with Failure().
  bool Open(std::optional<uint64_t> single = {}, const std::string& captionName = {});
  const std::string& Failure() const { return model_->Failure(); }
  const analysis::GlobalXref& Model() const { return *model_; }
  void SetSort(analysis::XrefSort sort);
  void ToggleSingletons();
  bool EditFind(const QString& text);

 private:
  bool Rebuild();
  void FillGroup(QTreeWidgetItem* group);
  std::unique_ptr<analysis::GlobalXref> model_;
  analysis::GlobalXref::Options options_;
  QAction* singletons_ = nullptr;
};

class TDisassemblyLinksForm : public TRoutineTreeForm {
  Q_OBJECT
 public:
  TDisassemblyLinksForm(image::InputSource& source, const common::Settings& settings, ShellPrompt& prompt,
                        RoutineHooks hooks, QWidget* parent = nullptr);
  bool OpenNode(const image::TreeNode* node);
  void OpenAddress(uint64_t address, uint64_t stop = 0);
  const std::string& Failure() const { return failure_; }
  const analysis::DisassemblyLinks& Model() const { return *model_; }
  void ToggleUppercase();
  // "&Find": selects the statement the selected jump goes to.
  bool FindTarget();

 private:
  void Rebuild();
  const image::InputSource& source_;
  analysis::RoutineSymbols symbols_;
  std::unique_ptr<analysis::DisassemblyLinks> model_;
  uint64_t start_ = 0, stop_ = 0;
  std::string subject_, failure_;
  bool upper_ = false;
  std::vector<QTreeWidgetItem*> items_;
};

class TAnalyzeForm : public TRoutineTreeForm {
  Q_OBJECT
 public:
  TAnalyzeForm(image::InputSource& source, const common::Settings& settings, ShellPrompt& prompt,
               RoutineHooks hooks, QWidget* parent = nullptr);
  // False with Failure() (a bad node) or with CannotAnalyze() set (nothing to analyze).
  bool OpenNode(const image::TreeNode* node);
  bool OpenAddress(uint64_t address, uint64_t from = 0);
  const std::string& Failure() const { return failure_; }
  bool CannotAnalyze() const { return cannot_; }
  std::string CannotAnalyzeQuestion() const { return model_->CannotAnalyzeQuestion(); }
  const analysis::AnalyzeOutline& Model() const { return *model_; }
  uint64_t Start() const { return start_; }
  QTreeWidgetItem* ItemOf(int node) const;
  void FindLoopBeginning();
  bool EditFind(const QString& text);
  // Popup "Find": selects the node of the selected statement's target.
  bool FindTarget();

 private:
  bool Build();
  void AddChildren(QTreeWidgetItem* parent, int node);
  void Expanding(QTreeWidgetItem* item);
  // The text colours of returns, calls, jumps and compares.
  void Colour(QTreeWidgetItem* item, int node) const;
  const image::InputSource& source_;
  analysis::RoutineSymbols symbols_;
  std::unique_ptr<analysis::AnalyzeOutline> model_;
  uint64_t start_ = 0;
  std::string subject_, failure_;
  bool upper_ = false, cannot_ = false;
  std::vector<QTreeWidgetItem*> items_;  // by model node
};

}  // namespace tarvex::shell
