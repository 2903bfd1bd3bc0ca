// Symbol loading: the symbol handler's binding and options, the symbol path, the
// separate .DBG/.TDS search, the debug-symbol list (DIA, then the symbol handler,
// then COFF tables), the 64-bit retry, "&Reload Symbols", the DIA frame list, the
// texts that describe a symbol, the log, and the "Debug Symbols" subtree.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Settings.h"
#include "image/InputSource.h"
#include "platform/SymbolHandler.h"
#include "symbols/DebugSymbol.h"

namespace tarvex::image {
class ImageTree;
class TreeNode;
}  // namespace tarvex::image

namespace tarvex::symbols {

// The symbol handler library, loaded by name once for the run; every entry point
// is looked up by name and stays null when the library lacks it.
struct DbgHelpBinding {
  const void* library = nullptr;
  platform::dbghelp::SymInitializeFn SymInitialize = nullptr;
  platform::dbghelp::SymCleanupFn SymCleanup = nullptr;
  platform::dbghelp::SymSetOptionsFn SymSetOptions = nullptr;
  platform::dbghelp::SymGetOptionsFn SymGetOptions = nullptr;
  platform::dbghelp::SymSetSearchPathFn SymSetSearchPath = nullptr;
  platform::dbghelp::SymGetSearchPathFn SymGetSearchPath = nullptr;
  platform::dbghelp::SymLoadModuleFn SymLoadModule = nullptr;
  platform::dbghelp::SymUnloadModuleFn SymUnloadModule = nullptr;
  platform::dbghelp::SymRegisterCallbackFn SymRegisterCallback = nullptr;
  platform::dbghelp::SymEnumSymbolsFn SymEnumSymbols = nullptr;
  platform::dbghelp::SymEnumerateSymbolsFn SymEnumerateSymbols = nullptr;
  platform::dbghelp::SymFromAddrFn SymFromAddr = nullptr;
  platform::dbghelp::SymFromNameFn SymFromName = nullptr;
  platform::dbghelp::SymGetTypeInfoFn SymGetTypeInfo = nullptr;
  platform::dbghelp::SymGetLineFromAddrFn SymGetLineFromAddr = nullptr;
  platform::dbghelp::UnDecorateSymbolNameFn UnDecorateSymbolName = nullptr;
  platform::dbghelp::FindDebugInfoFileFn FindDebugInfoFile = nullptr;
  platform::dbghelp::SearchTreeForFileFn SearchTreeForFile = nullptr;
  platform::dbghelp::ImagehlpApiVersionFn ImagehlpApiVersion = nullptr;
};
// The binding of "DBGHELP.DLL" (made on first use).
const DbgHelpBinding& DbgHelp();
// The same lookup for any library name (a test binds a missing one).
DbgHelpBinding BindSymbolHandler(const char* libraryName);
// Puts another binding in the place of "DBGHELP.DLL"'s while it lives (a test binds
// a handler that behaves as an older one); the binding must outlive it.
class DbgHelpOverride {
 public:
  explicit DbgHelpOverride(const DbgHelpBinding& binding);
  ~DbgHelpOverride();
  DbgHelpOverride(const DbgHelpOverride&) = delete;
  DbgHelpOverride& operator=(const DbgHelpOverride&) = delete;

 private:
  const DbgHelpBinding* previous_;
};

constexpr uint32_t kSymbolProcess = 1;

// The option word of MatchSymbolsOption and DbgHelpDebug.
uint32_t SymbolOptionsWord(const common::Settings& s);
struct SymbolPanels {
  std::string match;  // status panel 1
  std::string path;   // status panel 2
};
// ApplySymbolOptions: passes the option word to the symbol handler; returns the panel texts.
SymbolPanels ApplySymbolOptions(const common::Settings& s, const DbgHelpBinding& dbghelp = DbgHelp());

// BuildSymbolSearchPath: none for option 0, PATH for 1, DebugSymbolsPath for 2 (at most 16383 bytes).
std::optional<std::string> BuildSymbolSearchPath(const common::Settings& s);

// The environment that the .DBG search reads; a test supplies its own.
struct SearchEnvironment {
  std::string ntSymbolPath, ntAltSymbolPath, windowsDirectory;
  static SearchEnvironment FromProcess();
};
// FindSeparateDebugFile and FindTdsFile: map the file found into the debug-file fields.
bool FindSeparateDebugFile(image::InputSource& source, const common::Settings& s,
                           const SearchEnvironment& env = SearchEnvironment::FromProcess());
bool FindTdsFile(image::InputSource& source);

struct LoadOptions {
  bool stripC = false;
  bool expandGuids = false;
  bool includeStrings = false;
  bool useDia = false;
  bool decorated = false;
};
// LoadDebugSymbols: builds list (null: returns Undetermined) from DIA, then the
// symbol handler at loadAddress, then the COFF tables of image and debugView.
image::SymbolSource LoadDebugSymbols(const std::string& fileName, platform::ByteView image, bool sectionMapped,
                                     DebugSymbolList* list, const LoadOptions& options, uint64_t loadAddress,
                                     platform::ByteView debugView, const DbgHelpBinding& dbghelp = DbgHelp());

// The "Debug Symbols Type:" text of a source: "None", "Dia", "DbgHelp" or "COFF".
const char* SymbolTypeText(image::SymbolSource source);

// Whether the DIA wrapper can be used (its exports exist and it initialises).
bool DiaAvailable();
// BuildDiaFrameList: the frame data of fileName's PDB, sorted by start; the count.
size_t BuildDiaFrameList(const std::string& fileName, std::vector<DiaFrame>& frames);
const DiaFrame* FindDiaFrame(const std::vector<DiaFrame>& frames, uint32_t rva);

// The symbol handler's event callback; context is the log (std::vector<std::string>*).
int LogCallback(uint32_t process, uint32_t action, const void* data, void* context);

// The basic type text of a basic type number ("Unknown Type" when unknown).
std::string BasicTypeText(uint32_t baseType);
// The name without a leading calling convention or "char * ".
std::string ShortName(const std::string& name);

// The debug symbol with exactly that RVA (the first by name order), or null.
const DebugSymbol* SymbolAtRva(const DebugSymbolList& list, uint32_t rva);
// The symbol at or below rva, with rva's distance from it (code and data alike).
const DebugSymbol* SymbolAtOrBelow(const DebugSymbolList& list, uint32_t rva, uint32_t& displacement);

// The label of a symbol node ("%s <%s> (address)", ...).
std::string SymbolLabel(const DebugSymbol& symbol, const image::InputSource& source, const common::Settings& s);

// DescribeSymbol: the status text (or, single-line, the label) of an exported function
// or debug symbol node, with the DIA frame or symbol details when useDia is set.
std::string DescribeSymbol(image::InputSource& source, const common::Settings& s, const image::TreeNode& node,
                           bool singleLine, bool useDia);

// Plugs symbol loading into a tree: module load and unload, the list with the
// 64-bit retry, the "Debug Symbols" subtree and its lazy fill, and the name lookup
// of nameless exports.
void InstallDebugSymbols(image::ImageTree& tree);

// ReloadSymbols: "&Reload Symbols"; returns the text for the last status panel.
std::string ReloadSymbols(image::ImageTree& tree);

// The load-module step of opening a PE image (also used by a reload).
void LoadModule(image::ImageTree& tree, uint32_t size);

}  // namespace tarvex::symbols
