// The main window's routes to the routine analyses: the View menu items, the tree's
// context menu items and the hooks the analysis windows and listings call back.
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>

#include "ShellPrompt.h"
#include "TFlowGraphForm.h"
#include "TMainForm.h"
#include "TModuleForms.h"
#include "TRoutineForms.h"
#include "memdump/MemoryDump.h"

namespace tarvex::shell {

namespace {

// The optional header always counts, since it stands for the entry point. Export functions, COM
// members, VB methods and debug symbols count only with a nonzero helper.
bool RoutineNode(const image::TreeNode* node) {
  if (!node) return false;
  switch (node->Data.NodeType) {
    case image::NodeOptionalHeader: return true;
    case image::NodeExportFunction:
    case image::NodeComMember:
    case image::NodeVbMethod:
    case image::NodeDebugSymbol: return node->Data.NodeHelper != 0;
    default: return false;
  }
}

}  // namespace

// Every address hook opens a new window by address with no node attached. Only synchIndex ties the
// window to the given node, and callers pass null when they open by address.
RoutineHooks TMainForm::RoutineWindowHooks(const image::TreeNode* node) {
  RoutineHooks hooks;
  hooks.disassembleAt = [this](uint64_t a) { ViewDisassembleAt(a); };
  // A dump from a routine window never switches the grouping.
  hooks.dumpAt = [this](uint64_t a) { DumpAt(a, false); };
  hooks.callTreeAt = [this](uint64_t a) { ViewCallTree(nullptr, a); };
  hooks.linksAt = [this](uint64_t a) { ViewChainsLinks(nullptr, a); };
  hooks.analyzeAt = [this](uint64_t a, uint64_t from) { ViewAnalyze(nullptr, a, from); };
  hooks.graphAt = [this](uint64_t a) { ViewFlowGraph(nullptr, a); };
  hooks.synchIndex = SynchIndexTo(this, node);
  return hooks;
}

bool TMainForm::CanAnalyzeRoutine(const image::TreeNode* node) const {
  // Routine analyses need a loaded image without a CLR header.
  return source_.Image && !tree_.HasClrHeader() && RoutineNode(node);
}

void TMainForm::AddRoutineViewItems(QMenu* view) {
  // The slots of routineItems_ are indexed by UpdateRoutineItems. The first four depend on the
  // selected node, so the order here must match that method.
  routineItems_[0] = view->addAction("&Analyze", this, [this] { ViewAnalyze(SelectedNode()); });
  routineItems_[1] = view->addAction("Call &Tree", this, [this] { ViewCallTree(SelectedNode()); });
  routineItems_[2] = view->addAction("C&hains/Links", this, [this] { ViewChainsLinks(SelectedNode()); });
  routineItems_[3] = view->addAction("View &Graph", this, [this] { ViewFlowGraph(SelectedNode()); });
  routineItems_[4] = view->addAction("Global &References", this, [this] { ViewReferences(); });
  routineItems_[5] = view->addAction("Module &Order", this, [this] { ViewModuleOrder(); });
  routineItems_[6] = view->addAction("Operand &Scan...", this, [this] { ViewOperandScan(); });
  routineItems_[7] = view->addAction("Ra&w Disassembly", this, [this] { ViewRawDisassembly(SelectedNode()); });
}

// Refreshes the View menu for the selected node. The null checks let this run before the items are
// added.
void TMainForm::UpdateRoutineItems(const image::TreeNode* node) {
  const bool routine = CanAnalyzeRoutine(node);
  // Slots 0 to 3 (Analyze, Call Tree, Chains/Links, View Graph) follow whether the node can be
  // analyzed.
  for (int i = 0; i < 4; ++i)
    if (routineItems_[i]) routineItems_[i]->setEnabled(routine);
  if (routineItems_[4])
    routineItems_[4]->setEnabled(source_.Image && (!source_.relocationTargets.empty() || !source_.codeReferences.empty()));
  if (routineItems_[5]) routineItems_[5]->setEnabled(source_.Image != nullptr);
  if (routineItems_[6]) routineItems_[6]->setEnabled(source_.Image != nullptr);
  if (routineItems_[7]) routineItems_[7]->setEnabled(CanRawDisassemble(node));
}

// The nodes that are no image item: their bytes are decoded raw.
bool TMainForm::CanRawDisassemble(const image::TreeNode* node) const {
  // A raw listing needs only a file view, not a loaded image.
  return node && source_.View() &&
         (node->Data.NodeType == image::NodeFileImage || node->Data.NodeType == image::NodeOverlay);
}

void TMainForm::RememberClickedAddress(uint64_t address) {
  // The file name is kept with the address, so a later preset is not taken from a different file.
  clickedAddress_ = address;
  clickedFile_ = source_.FileName;
}

std::string TMainForm::OperandScanPreset() const {
  // Gives no preset when no address has been clicked (0) or another file has been opened since.
  if (!clickedAddress_ || clickedFile_ != source_.FileName) return {};
  return analysis::DisassemblyScan::OperandText(source_, settings_, clickedAddress_);
}

// Adds the routine commands to a node's context menu. An entry-point node always gets all four
// items. Other nodes get only those whose CodeFlags bit is set. Each item added is enabled only
// when the node can be analyzed.
void TMainForm::AddRoutineContextItems(QMenu* menu, image::TreeNode* node) {
  const image::NodeData& d = node->Data;
  const bool entry = d.NodeType == image::NodeOptionalHeader;
  const QString text = QString::fromStdString(node->Text());
  const bool can = CanAnalyzeRoutine(node);
  auto add = [&](const QString& caption, bool flag, std::function<void()> fn) {
    if (!entry && !flag) return;
    menu->addAction(caption, this, fn)->setEnabled(can);
  };
  // For the entry point the captions are fixed; otherwise the node's text is appended, e.g.
  // "Analyze WinMain".
  add(entry ? "Analyze Entry-Point" : "Analyze " + text, d.CodeFlags & image::CodeAnalyze, [this, node] { ViewAnalyze(node); });
  add(entry ? "Call Tree Entry-Point" : "Call Tree " + text, d.CodeFlags & image::CodeCallTree, [this, node] { ViewCallTree(node); });
  add(entry ? "View Chains/Links for Entry-Point" : "View Chains/Links for " + text, d.CodeFlags & image::CodeChainsLinks,
      [this, node] { ViewChainsLinks(node); });
  // The graph item follows the Chains/Links flag, since there is no flag of its own.
  add("View &Graph", d.CodeFlags & image::CodeChainsLinks, [this, node] { ViewFlowGraph(node); });
}

QMdiSubWindow* TMainForm::ViewCallTree(image::TreeNode* node, std::optional<uint64_t> at) {
  if (!source_.Image) return nullptr;
  // When an address is given, the node is ignored and not attached to the hooks.
  auto* form = new TCallTreeForm(source_, settings_, prompt_, RoutineWindowHooks(at ? nullptr : node));
  if (at) {
    // The result of opening by address is not checked here; only a node open that fails is
    // reported and deleted.
    form->OpenAddress(*at);
  } else if (!form->OpenNode(node)) {
    prompt_.SetStatusText(form->Failure());
    delete form;
    return nullptr;
  }
  return AddChild(form, form->Caption(), QSize(720, 480));
}

QMdiSubWindow* TMainForm::ViewChainsLinks(image::TreeNode* node, std::optional<uint64_t> at, uint64_t stop) {
  if (!source_.Image) return nullptr;
  auto* form = new TDisassemblyLinksForm(source_, settings_, prompt_, RoutineWindowHooks(at ? nullptr : node));
  if (at) {
    form->OpenAddress(*at, stop);
  } else if (!form->OpenNode(node)) {
    prompt_.SetStatusText(form->Failure());
    delete form;
    return nullptr;
  }
  return AddChild(form, form->Caption(), QSize(720, 520));
}

QMdiSubWindow* TMainForm::ViewAnalyze(image::TreeNode* node, std::optional<uint64_t> at, uint64_t from) {
  if (!source_.Image) return nullptr;
  auto* form = new TAnalyzeForm(source_, settings_, prompt_, RoutineWindowHooks(at ? nullptr : node));
  // The `from` value reaches the form only when opening by address.
  const bool opened = at ? form->OpenAddress(*at, from) : form->OpenNode(node);
  if (!opened) {
    if (form->CannotAnalyze()) {
      // A dump is offered only for an address open that produced no items; a node open leaves the
      // address 0. For example, opening at 0x401000 with no items and answering yes dumps
      // 0x401000, while opening by node asks the question but opens nothing.
      const uint64_t address = form->Model().Items().empty() && at ? *at : 0;
      if (prompt_.AskYesNo(form->CannotAnalyzeQuestion()) && address) DumpAt(address, false);
    } else {
      prompt_.SetStatusText(form->Failure());
    }
    delete form;
    return nullptr;
  }
  return AddChild(form, form->Caption(), QSize(720, 520));
}

QMdiSubWindow* TMainForm::ViewFlowGraph(image::TreeNode* node, std::optional<uint64_t> at) {
  if (!source_.Image) return nullptr;
  // The flow graph takes no RoutineHooks, only the disassemble and links callbacks set below.
  auto* form = new TFlowGraphForm(source_, settings_, prompt_);
  form->disassembleAt = [this](uint64_t a) { ViewDisassembleAt(a); };
  form->linksAt = [this](uint64_t a) { ViewChainsLinks(nullptr, a); };
  if (at) {
    form->OpenAddress(*at);
  } else if (!form->OpenNode(node)) {
    prompt_.SetStatusText(form->Failure());
    delete form;
    return nullptr;
  }
  return AddChild(form, form->Caption(), QSize(800, 600));
}

QMdiSubWindow* TMainForm::ViewReferences(std::optional<uint64_t> at, const std::string& name) {
  if (!source_.Image) return nullptr;
  auto* form = new TGlobalXrefForm(source_, settings_, prompt_, RoutineWindowHooks());
  // Either the address or the name may be absent; Open decides what to list, and on failure the
  // form is deleted unshown.
  if (!form->Open(at, name)) {
    prompt_.SetStatusText(form->Failure());
    delete form;
    return nullptr;
  }
  return AddChild(form, form->Caption(), QSize(640, 480));
}

QMdiSubWindow* TMainForm::ViewModuleOrder() {
  if (!source_.Image) return nullptr;
  auto* form = new TModuleOrderForm(source_);
  return AddChild(form, form->Caption(), QSize(640, 480));
}

QMdiSubWindow* TMainForm::ViewOperandScan() {
  if (!source_.Image) return nullptr;
  // The dialog is preset with the operand at the last clicked address in this file. The near limit
  // comes from the settings.
  TDisassemblyScanDlg dialog(QString::fromStdString(OperandScanPreset()), settings_.scanNearMax, this);
  // Cancelling the dialog creates no form.
  if (dialog.exec() != QDialog::Accepted) return nullptr;
  auto* form = new TDisassemblyScanForm(source_, settings_);
  form->disassembleAt = [this](uint64_t a) { ViewDisassembleAt(a); };
  if (!form->Run(dialog.Options())) {
    prompt_.SetStatusText(form->Failure());
    delete form;
    return nullptr;
  }
  return AddChild(form, form->Caption(), QSize(640, 480));
}

QMdiSubWindow* TMainForm::ViewRawDisassembly(image::TreeNode* node) {
  // There is no image check here. Open's result alone decides whether the window appears.
  auto* form = new TDisassemblyMemoryForm(source_, settings_);
  if (!form->Open(node)) {
    prompt_.SetStatusText(form->Failure());
    delete form;
    return nullptr;
  }
  return AddChild(form, form->Caption(), QSize(640, 480));
}

}  // namespace tarvex::shell
