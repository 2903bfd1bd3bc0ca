// The model side of the main window's structure tree: loading a
// file into a tree of NodeData, the lazy subtrees, the initial actions, rebuilding,
// sorting, the index search and rebasing. The GUI mirrors the NodeTree and carries
// out the window actions this class hands back; the CLI prints the tree.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Settings.h"
#include "image/InputSource.h"
#include "image/NodeSelection.h"
#include "image/NodeTree.h"
#include "image/StatusSink.h"

namespace tarvex::image {

class ImageTree;

// Where the subsystems built later plug into the tree. Each hook is called at its
// place in the fixed build order; an empty hook adds nothing (no stand-in nodes).
struct TreeExtensions {
  // Symbol loading, while opening a PE image (and in debugger mode): initialise the symbol
  // handler, load the module, search the separate .DBG/.TDS file.
  std::function<void(ImageTree&)> loadModule;
  // Symbol loading: unload the module (close, rebase, debugger-mode failure).
  std::function<void(ImageTree&)> unloadModule;
  // Symbol loading, image tree step 2: build the debug-symbol list and set SymbolType (with
  // the 64-bit retry question).
  std::function<void(ImageTree&)> loadDebugSymbols;
  // Subroutine discovery, image tree step 3 (non-.NET images): the code-section scan.
  std::function<void(ImageTree&)> scanCodeSections;
  // The .NET tree, right after the resource subtree: the .NET resource pass.
  std::function<void(ImageTree&, TreeNode* parent)> addDotNetResources;
  // The debug directory entries and symbol loading, image tree step 11: "Debug" with its entries and the "Debug
  // Symbols" node with its placeholder. Returns the "Debug" node (or null). Unset: AddDebugEntries alone.
  std::function<TreeNode*(ImageTree&, TreeNode* parent)> addDebugSubtree;
  // The debug directory entries, separate-debug tree: the debug directory entries of the .DBG file
  // (unset: AddDebugEntries).
  std::function<void(ImageTree&, TreeNode* parent)> addSeparateDebugEntries;
  // The COM interfaces, image tree step 12 (only with ShowCOM): the COM interfaces subtree.
  std::function<void(ImageTree&, TreeNode* parent)> addComSubtree;
  // The .NET tree, image tree step 14: ".NET MetaData" with its placeholder. Returns it.
  std::function<TreeNode*(ImageTree&, TreeNode* parent)> addDotNetNode;
  // Symbol loading and the .NET tree: the lazy fills of "Debug Symbols" and ".NET MetaData" (the
  // placeholder is already removed when they are called).
  std::function<void(ImageTree&, TreeNode* node)> fillDebugSymbols;
  std::function<void(ImageTree&, TreeNode* node)> fillDotNet;
  // Symbol loading: the debug symbol at an RVA, for nameless exports and delay-load slots.
  std::function<std::optional<std::string>(uint32_t rva)> debugSymbolAt;
  // The image model debugger mode with 4 or 5 parameters: copies size bytes at address from
  // process pid; returns what was copied (a short copy counts as failure).
  std::function<std::vector<uint8_t>(int pid, uint64_t address, uint32_t size)> readProcessMemory;
};

// The debugger-mode command line (4 to 7 parameters).
struct DebuggerRequest {
  int parameterCount = 0;  // 4 to 7
  std::string nodeText;    // 6 parameters: the node to disassemble
  uint64_t address = 0;    // 7 parameters: the address to disassemble
  int processId = 0;       // 4 or 5 parameters
  uint64_t imageAddress = 0;
  uint32_t imageSize = 0;
  uint64_t loadAddress = 0;
};

// What the GUI does after an interactive open, in this order (RunInitialActions).
struct InitialAction {
  enum Kind { OpenHexTable, RunCalculator, OpenCalculator, OpenScratchPad, Disassemble, Detail, Dump, Text };
  Kind kind;
  TreeNode* node = nullptr;  // selected before the action (Disassemble, Detail, Dump, Text)
  std::string program;       // RunCalculator: the program to run
};

struct LoadResult {
  bool opened = false;  // the file existed (step 1)
  LoadKind kind = LoadKind::NotOpened;
  bool treeBuilt = false;  // a PE, DI, archive, type-library or DOS tree was built
  bool rawFile = false;    // the tree is the "File Image" node alone
  std::string caption;     // window caption and application title
  std::vector<InitialAction> initialActions;
  // Debugger mode: the disassembly window to open (node or address).
  TreeNode* disassembleNode = nullptr;
  std::optional<uint64_t> disassembleAddress;
  // Why the tree shows less than the file should hold (an empty or unreadable file,
  // a truncated image); also written to the last status panel. Empty when nothing is amiss.
  std::string statusText;
};

// The search state of "Search &Index..." / "Repeat Searc&h".
struct IndexSearch {
  std::string text;
  bool wholeWord = false;
  bool matchCase = false;
  std::optional<uint64_t> helperFilter;
  bool initFirst = true;
};

class ImageTree {
 public:
  ImageTree(InputSource& source, const common::Settings& settings, StatusSink& status, UserPrompt& prompt);

  InputSource& Source() { return source_; }
  const InputSource& Source() const { return source_; }
  const common::Settings& Settings() const { return settings_; }
  StatusSink& Status() { return status_; }
  UserPrompt& Prompt() { return prompt_; }
  NodeTree& Tree() { return tree_; }
  const NodeTree& Tree() const { return tree_; }
  TreeExtensions& Extensions() { return ext_; }

  // View options that are not stored settings.
  int SortMode() const { return sortMode_; }  // 0 not sorted, 1 by name, 2 by address
  bool ClassView() const { return classView_; }
  bool Decorated() const { return decorated_; }  // "De&corated": names are shown as stored
  void SetDecorated(bool on) { decorated_ = on; }
  // The "S&orted" menu: sets the mode, rebuilds, and returns the text of status panel 0.
  std::string SetSortMode(int mode, bool classView);
  // The same without the rebuild, for a caller that has not loaded a file yet.
  void SetSortModeOnly(int mode, bool classView);
  static std::string SortPanelText(int mode, bool classView);

  // Node links: the root under which the image tree was built (null: the
  // top level), and the Exports, Debug and .NET nodes.
  struct Links {
    TreeNode* root = nullptr;
    TreeNode* exports = nullptr;
    TreeNode* debug = nullptr;
    TreeNode* dotNet = nullptr;
  };
  const Links& NodeLinks() const { return links_; }

  // --- Loading ---
  // LoadInputFile: opens Source().FileName and builds its tree. A session's load
  // address is taken from Source().LoadAddress when fromSession is set.
  LoadResult LoadInputFile(bool fromDebugger = false, bool fromSession = false,
                           const DebuggerRequest& debugger = {});
  // CloseInputFile with the tree: clears the tree and releases the file. Returns
  // the status-bar texts of failed releases.
  std::vector<std::string> CloseFile();

  // --- Tree builders ---
  bool BuildImageTree(TreeNode* parent);
  bool BuildSeparateDebugTree(TreeNode* parent);
  bool BuildArchiveTree(ByteView view);
  // A COFF object's nodes (beyond the ".OBJ" rule, which shows the file image only).
  bool BuildObjectTree(ByteView view);
  TreeNode* BuildTypeLibraryNode(ByteView view);
  TreeNode* BuildDosHeaderNode(ByteView image);
  TreeNode* BuildFileImageNode(ByteView view);

  // --- Exports and imports ---
  TreeNode* BuildExportsNode(TreeNode* parent);
  void FillExports(TreeNode* exportsNode);
  TreeNode* BuildSeparateDebugExports(TreeNode* parent);
  // "Debug" with one node per entry of a named type of the open file's debug directory;
  // null (and no node) when there is none.
  TreeNode* AddDebugEntries(TreeNode* parent);
  TreeNode* BuildImportsNode(TreeNode* parent);

  // --- Lazy nodes, initial actions, rebuild, search ---
  // InitializeLazyNode: fills a placeholder subtree (Exports, Debug Symbols, .NET).
  void InitializeLazyNode(TreeNode* node);
  bool IsLazyUnfilled(const TreeNode* node) const;
  // The node a six-parameter command line names: its text, or for an exported or
  // imported function its name (the text up to its first " ("). Fills Exports first.
  TreeNode* FindListingNode(const std::string& text);
  // Fills every lazy node of the tree (`tarvex tree --fill`, the index search).
  void FillAllLazyNodes();
  std::vector<InitialAction> RunInitialActions();
  void RebuildTree();
  // SearchIndex: the next matching node after the previous hit (the first search
  // starts at the first node); selects it. Null (and the not-found error) otherwise.
  TreeNode* SearchIndex(const IndexSearch& search, bool repeat);
  // Node selection for the command line: searches as it stands, then with every
  // lazy node filled; selects the node found.
  TreeNode* SelectNode(const NodeSelector& selector);

  // --- Rebasing (model side) ---
  // Asks "Rebase Image At:" preset to LoadAddress.
  std::optional<uint64_t> AskRebaseAddress();
  // Moves the image to a new load address and rebuilds the tree with reselection.
  // The GUI closes and reopens the windows around this call.
  void RebaseImage(uint64_t newLoadAddress);

  // Helpers shared with the list builders.
  bool IsExecutableRva(uint32_t rva) const;  // inside a section with code or execute rights
  bool HasClrHeader() const;

 private:
  bool BuildTreeForKind(LoadKind kind);
  bool BuildPeOrDebugTree(LoadKind kind, bool& retried);
  bool RunDebuggerAction(const DebuggerRequest& debugger, LoadResult& result);
  std::string ShortfallText() const;
  void AddOptionalHeaderNodes(TreeNode* parent);
  void AddSectionNodes(TreeNode* parent);
  void AddDirectoryNodes(TreeNode* parent, uint32_t low, uint64_t high);
  void AddDirectoryParts(TreeNode* directoryNode, int directory);  // ImageTreeParts.cpp
  void BuildResourceTree(TreeNode* parent);
  void BuildVbCallbacks(TreeNode* parent);
  void AddDelayImports(TreeNode* importsNode);
  void Progress(const char* text);
  std::string AddressText(uint32_t rva) const;

  InputSource& source_;
  const common::Settings& settings_;
  StatusSink& status_;
  UserPrompt& prompt_;
  NodeTree tree_;
  TreeExtensions ext_;
  Links links_;
  std::vector<TreeNode*> filled_;  // lazy nodes filled since the last build
  LoadKind kind_ = LoadKind::NotOpened;
  int sortMode_;
  bool classView_;
  bool decorated_ = false;
  TreeNode* lastHit_ = nullptr;
  uint64_t importBudget_ = 0;  // entries the import walks may still read
};

// The text test of "File Image" and resource items: after an optional leading
// EF BB BF or EF BB FF, every byte is NUL, TAB, LF, FF, CR or 32 to 127, and at
// least one is not NUL.
bool IsTextData(ByteView bytes);

// The name of data directory 0 to 14 as the tree shows it ("Export", ...).
const char* DirectoryName(int directory);

// Compares the upper-cased texts (ASCII): the tree's name order.
int CompareUpper(const std::string& a, const std::string& b);
std::string UpperCase(std::string text);

}  // namespace tarvex::image
