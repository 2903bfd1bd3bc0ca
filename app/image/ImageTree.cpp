/*
 * Builds and maintains the structure tree of an opened file. ImageTree reads the settings and the
 * InputSource, adds nodes to its NodeTree, and keeps links_, filled_ and lastHit_ pointing into
 * that tree, so RebuildTree and CloseFile reset all three whenever the tree is cleared. Exports,
 * Debug Symbols and .NET MetaData start with a placeholder child. InitializeLazyNode hands Exports
 * to FillExports; for the other two it removes the placeholder and calls the TreeExtensions hooks.
 * The index search and command-line selection fill these lazy nodes first, so that nodes under
 * them can be found.
 */
#include "image/ImageTree.h"

#include <algorithm>
#include <cctype>

#include "image/PeRead.h"
#include "platform/MappedFile.h"

namespace tarvex::image {

namespace {

// Indexed by data directory number; DirectoryName guards the range, so -1 or 15 give "".
constexpr const char* kDirectoryNames[15] = {"Export",    "Import",       "Resource",  "Exception",    "Security",
                                             "Base Relocations", "Debug", "Copyright", "GlobalPtr",    "TLS",
                                             "Load Config", "Bound Import", "IAT",      "Delay Import", "CLR Header"};

// Relies on the placeholder node types being numbered contiguously from NodeExportsPlaceholder to
// NodeDotNetPlaceholder; a null node is never a placeholder.
bool IsPlaceholder(const TreeNode* n) {
  return n && n->Data.NodeType >= NodeExportsPlaceholder && n->Data.NodeType <= NodeDotNetPlaceholder;
}

}  // namespace

bool IsTextData(ByteView bytes) {
  const uint8_t* p = bytes.Base();
  uint64_t n = bytes.Size();
  if (!p || n == 0) return false;
  // The three marker bytes are skipped before the test; a view holding only those three bytes
  // leaves n at 0, so the loop never runs and the result is false.
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && (p[2] == 0xBF || p[2] == 0xFF)) {
    p += 3;
    n -= 3;
  }
  // any records a non-NUL byte, so that an all-NUL buffer is not called text: 00 00 gives false,
  // 41 00 gives true.
  bool any = false;
  for (uint64_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    if (c != 0) any = true;
    // A single byte such as 8 or 128 anywhere makes the whole view non-text.
    if (c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || (c >= 32 && c <= 127)) continue;
    return false;
  }
  return any;
}

const char* DirectoryName(int directory) {
  return directory >= 0 && directory < 15 ? kDirectoryNames[directory] : "";
}

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Gives -1, 0 or 1. When one string is a prefix of the other, the shorter one sorts first: "abc"
// against "ABCD" gives -1.
int CompareUpper(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = std::toupper(static_cast<unsigned char>(a[i])), y = std::toupper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

ImageTree::ImageTree(InputSource& source, const common::Settings& settings, StatusSink& status, UserPrompt& prompt)
    : source_(source),
      settings_(settings),
      status_(status),
      prompt_(prompt),
      sortMode_(settings.sorted),
      classView_(settings.classView) {}

std::string ImageTree::SortPanelText(int mode, bool classView) {
  // Class view overrides the mode label; any mode other than 0 or 2 reads as name order.
  if (classView) return "CLASSVIEW";
  return mode == 0 ? "NOT SORTED" : mode == 2 ? "SORTED ADDRESS" : "SORTED NAME";
}

void ImageTree::SetSortModeOnly(int mode, bool classView) {
  classView_ = classView;
  // Class view forces mode 1 (name order); otherwise the mode is clamped, so 5 becomes 2 and -1
  // becomes 0.
  sortMode_ = classView ? 1 : std::clamp(mode, 0, 2);
}

std::string ImageTree::SetSortMode(int mode, bool classView) {
  SetSortModeOnly(mode, classView);
  RebuildTree();
  // Reports the stored mode after clamping, not the mode that was requested.
  return SortPanelText(sortMode_, classView_);
}

void ImageTree::Progress(const char* text) { status_.SetProgressText(text); }

bool ImageTree::IsExecutableRva(uint32_t rva) const {
  const pe::SectionHeader* s = FindSectionOfRva(source_.ImageView(), rva);
  // An rva outside every section (by FindSectionOfRva's extent rule) is not executable.
  return s && (s->Characteristics & (pe::kScnMemExecute | kScnCntCode)) != 0;
}

bool ImageTree::HasClrHeader() const {
  auto dir = DirectoryAt(source_.ImageView(), pe::kDirComDescriptor);
  return dir && dir->VirtualAddress != 0;
}

std::string ImageTree::AddressText(uint32_t rva) const {
  if (rva == 0) return {};
  // With LoadAddress 0x400000 and rva 0x1000 this gives 0x401000, unless displayRVAs is set;
  // 64-bit images use Hex16, others Hex8.
  uint64_t address = settings_.displayRVAs ? rva : source_.LoadAddress + rva;
  const auto& f = settings_.formats;
  return "(" + (source_.Is64Bit ? f.Hex16(address) : f.Hex8(address)) + ")";
}

// --- Lazy nodes ---

bool ImageTree::IsLazyUnfilled(const TreeNode* node) const {
  if (!node) return false;
  uint8_t t = node->Data.NodeType;
  // Only these three types are lazy; they count as unfilled while their first child is still a
  // placeholder.
  if (t != NodeExports && t != NodeDebugSymbols && t != NodeDotNetMetaData) return false;
  return IsPlaceholder(node->FirstChild());
}

void ImageTree::InitializeLazyNode(TreeNode* node) {
  // Filled and non-lazy nodes return here, so a second call does nothing.
  if (!IsLazyUnfilled(node)) return;
  tree_.Select(node);
  uint8_t t = node->Data.NodeType;
  const char* text = t == NodeExports        ? "Initializing Export Information."
                     : t == NodeDebugSymbols ? "Initializing Debug Symbols."
                                             : "Initializing .NET Information.";
  status_.ShowProgress(0);
  status_.SetProgressText(text);
  // filled_ is emptied again by every rebuild and close.
  filled_.push_back(node);
  if (lastHit_ == node->FirstChild()) lastHit_ = node;  // a search may have stopped on the placeholder
  if (t == NodeExports) {
    FillExports(node);
  } else {
    // The placeholder goes before the hooks run; with no hook set, the node is left empty but
    // counts as filled.
    tree_.Remove(node->FirstChild());
    if (t == NodeDebugSymbols && ext_.fillDebugSymbols) ext_.fillDebugSymbols(*this, node);
    // The .NET fill also needs a CLR directory with a non-zero RVA.
    if (t == NodeDotNetMetaData && HasClrHeader() && ext_.fillDotNet) ext_.fillDotNet(*this, node);
  }
  status_.HideProgress();
}

void ImageTree::FillAllLazyNodes() {
  // The outer loop fixes the order: every Exports node first, then Debug Symbols, then .NET
  // MetaData.
  for (uint8_t type : {NodeExports, NodeDebugSymbols, NodeDotNetMetaData}) {
    // A tree may hold several (a separate symbol file's tree beside the image's).
    for (TreeNode* n = tree_.First(); n; n = n->Next())
      if (n->Data.NodeType == type && IsLazyUnfilled(n)) InitializeLazyNode(n);
  }
}

// --- Initial actions ---

std::vector<InitialAction> ImageTree::RunInitialActions() {
  // The GUI carries the actions out in push order. Each Select replaces the previous one, so the
  // last selected node stays selected.
  std::vector<InitialAction> actions;
  const auto& s = settings_;
  if (s.openHexTable) actions.push_back({InitialAction::OpenHexTable, nullptr, {}});
  if (s.openCalculator) {
    // A configured calculator program that exists is run; otherwise the built-in calculator is
    // opened.
    if (!s.calculator.empty() && platform::FileExists(s.calculator))
      actions.push_back({InitialAction::RunCalculator, nullptr, s.calculator});
    else
      actions.push_back({InitialAction::OpenCalculator, nullptr, {}});
  }
  if (s.openScratchPad) actions.push_back({InitialAction::OpenScratchPad, nullptr, {}});
  TreeNode* optional = tree_.FindFirstNodeOfType(NodeOptionalHeader);
  // Disassembly is offered only when the entry point RVA is non-zero.
  if (s.openOptHdrDisassembly && optional && GetEntryPointRva(source_.ImageView()) != 0) {
    tree_.Select(optional);
    actions.push_back({InitialAction::Disassemble, optional, {}});
  }
  if (s.openOptHdrDetail && optional) {
    tree_.Select(optional);
    actions.push_back({InitialAction::Detail, optional, {}});
  }
  if (TreeNode* file = tree_.FindFirstNodeOfType(NodeFileImage)) {
    if (s.openFileDump) {
      tree_.Select(file);
      actions.push_back({InitialAction::Dump, file, {}});
    }
    if (s.openText && file->Data.Offers(ViewText)) {
      tree_.Select(file);
      actions.push_back({InitialAction::Text, file, {}});
    }
  }
  tree_.BeginUpdate();
  auto expand = [&](bool on, uint8_t type) {
    if (!on) return;
    if (TreeNode* n = tree_.FindFirstNodeOfType(type)) {
      // Exports is lazy, so it is filled before it is expanded and does not show a bare
      // placeholder.
      if (type == NodeExports) InitializeLazyNode(n);
      n->Expanded = true;
    }
  };
  expand(s.expandOptHdr, NodeOptionalHeader);
  expand(s.expandSecHdr, NodeSections);
  expand(s.expandExport, NodeExports);
  expand(s.expandResource, NodeResources);
  expand(s.expandDebug, NodeDebug);
  expand(s.expandCOM, NodeComInterfaces);
  tree_.EndUpdate();
  return actions;
}

// --- Rebuild, search, selection ---

void ImageTree::RebuildTree() {
  // The selection is remembered by type, text and parent helper, because the node pointers die
  // with Clear.
  TreeNode* selected = tree_.Selected();
  bool hadSelection = selected != nullptr;
  uint8_t type = 0;
  std::string text;
  uint64_t parentHelper = 0;
  if (selected) {
    type = selected->Data.NodeType;
    text = selected->Text();
    parentHelper = selected->Parent() ? selected->Parent()->Data.NodeHelper : 0;
  }
  tree_.BeginUpdate();
  tree_.Clear();
  // These point into the old tree and would dangle after Clear.
  links_ = {};
  filled_.clear();
  lastHit_ = nullptr;
  BuildTreeForKind(kind_);
  if (source_.View()) BuildFileImageNode(source_.FileView());
  if (hadSelection) {
    // When no node matches, the builders' own selection stays; otherwise every ancestor is
    // expanded so that the reselected node is visible.
    if (TreeNode* again = tree_.FindNodeByTypeTextParent(type, parentHelper, text)) {
      tree_.Select(again);
      for (TreeNode* p = again->Parent(); p; p = p->Parent()) p->Expanded = true;
    }
  }
  tree_.EndUpdate();
}

TreeNode* ImageTree::SearchIndex(const IndexSearch& search, bool repeat) {
  if (search.initFirst) {
    bool unfilled = false;
    for (uint8_t type : {NodeExports, NodeDebugSymbols, NodeDotNetMetaData}) {
      // An unfilled .NET node is ignored without a CLR header, because its fill would add nothing.
      if (type == NodeDotNetMetaData && !HasClrHeader()) continue;
      if (IsLazyUnfilled(tree_.FindFirstNodeOfType(type))) unfilled = true;
    }
    // If the user answers no, the search covers only what is already built.
    if (unfilled && prompt_.AskYesNo("Some nodes need to be initialized.  Do you wish to initialize them now?")) {
      status_.ShowProgress(0);
      FillAllLazyNodes();
      status_.HideProgress();
    }
  }
  auto prepare = [&](const std::string& s) {
    // Whole-word search pads both pattern and node text, and the check below requires a match at
    // 0. For the pattern "FOO", the text "FOO BAR" becomes " FOO BAR " and matches, while "XFOO"
    // does not.
    std::string t = search.wholeWord ? " " + s + " " : s;
    return search.matchCase ? t : UpperCase(t);
  };
  std::string pattern = prepare(search.text);
  // A repeat resumes after the last hit, and otherwise starts at the top; reaching the end does
  // not wrap.
  TreeNode* start = repeat && lastHit_ ? lastHit_->Next() : tree_.First();
  for (TreeNode* n = start; n; n = n->Next()) {
    // helperFilter limits the search to nodes with that NodeHelper.
    if (search.helperFilter && n->Data.NodeHelper != *search.helperFilter) continue;
    std::string text = prepare(n->Text());
    size_t at = text.find(pattern);
    if (at == std::string::npos || (search.wholeWord && at != 0)) continue;
    lastHit_ = n;
    tree_.Select(n);
    return n;
  }
  prompt_.ShowError("The text \"" + search.text + "\" was not found.");
  return nullptr;
}

TreeNode* ImageTree::SelectNode(const NodeSelector& selector) {
  // Filling is tried only after a miss, so a selector that matches an already-built node leaves
  // lazy nodes untouched.
  TreeNode* node = FindNode(tree_, selector);
  if (!node) {
    FillAllLazyNodes();
    node = FindNode(tree_, selector);
  }
  if (node) tree_.Select(node);
  return node;
}

// --- Rebase and close ---

std::optional<uint64_t> ImageTree::AskRebaseAddress() {
  return prompt_.AskAddress("Rebase Image At:", source_.LoadAddress);
}

void ImageTree::RebaseImage(uint64_t newLoadAddress) {
  // The module is unloaded before LoadAddress changes and loaded after it, so symbols follow the
  // new base.
  if (ext_.unloadModule) ext_.unloadModule(*this);
  source_.LoadAddress = newLoadAddress;
  if (ext_.loadModule) ext_.loadModule(*this);
  // The export address list holds VAs of the old load address.
  source_.exportAddressList.Clear();
  RebuildTree();
}

std::vector<std::string> ImageTree::CloseFile() {
  // Tree state is cleared before the file is released; the module is unloaded only when an image
  // is present.
  tree_.Clear();
  links_ = {};
  filled_.clear();
  lastHit_ = nullptr;
  kind_ = LoadKind::NotOpened;
  if (source_.Image && ext_.unloadModule) ext_.unloadModule(*this);
  return CloseInputFile(source_);
}

}  // namespace tarvex::image
