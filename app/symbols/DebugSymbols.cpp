// Symbol loading over the symbol handler's binding and the DIA wrapper.
#include "symbols/DebugSymbols.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "common/Corvane.h"
#include "image/ImageHeaders.h"
#include "image/ImageTree.h"
#include "platform/MappedFile.h"
#include "platform/PeImage.h"
#include "platform/Undecorate.h"
#include "symbols/CoffDebug.h"

namespace tarvex::symbols {

namespace {

namespace dh = platform::dbghelp;
using image::SymbolSource;

// Upper limit for symbol names, short names, type names and labels.
constexpr size_t kMaxName = 255;
// Search paths and symbol path variables are cut to kSearchPathBuffer - 1 characters.
constexpr size_t kSearchPathBuffer = 16384;

std::string Cut(std::string text, size_t max = kMaxName) {
  if (text.size() > max) text.resize(max);
  return text;
}

std::string Upper(std::string s) {
  // The cast to unsigned char keeps toupper defined for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsStringLiteral(const std::string& name) { return name.rfind("??_C", 0) == 0; }

// Every record passes through here, so no name is empty or longer than 255 characters. The short
// name is derived from the already cut name.
void AddRecord(std::vector<DebugSymbol>& scratch, DebugSymbol r) {
  if (r.name.empty()) r.name = "???";
  r.name = Cut(std::move(r.name));
  r.shortName = Cut(ShortName(r.name));
  scratch.push_back(std::move(r));
}

// Sort by name (case-insensitive) and RVA, dropping a record whose name and RVA
// equal those of the one before it.
void SortAndCopy(std::vector<DebugSymbol>& scratch, DebugSymbolList& list) {
  std::vector<std::string> keys;
  std::vector<size_t> order(scratch.size());
  keys.reserve(scratch.size());
  for (size_t i = 0; i < scratch.size(); ++i) {
    keys.push_back(Upper(scratch[i].name));
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    int c = keys[a].compare(keys[b]);
    return c != 0 ? c < 0 : scratch[a].rva < scratch[b].rva;
  });
  list.items.reserve(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    size_t i = order[k];
    if (k > 0) {
      size_t p = order[k - 1];
      if (keys[i] == keys[p] && scratch[i].rva == scratch[p].rva) continue;
    }
    // scratch's records are moved out, so scratch is unusable afterwards.
    DebugSymbol r = std::move(scratch[i]);
    r.id = static_cast<uint32_t>(list.items.size());
    list.items.push_back(std::move(r));
  }
  list.byRva.resize(list.items.size());
  for (size_t i = 0; i < list.byRva.size(); ++i) list.byRva[i] = i;
  // byRva is sorted stably over the name-ordered items, so records sharing an RVA stay in name
  // order. SymbolAtRva relies on this order.
  std::stable_sort(list.byRva.begin(), list.byRva.end(),
                   [&](size_t a, size_t b) { return list.items[a].rva < list.items[b].rva; });
}

// The DIA wrapper reports through a callback without a context: the list being
// built is the one process-wide slot.
struct DiaScratch {
  std::vector<DebugSymbol>* out = nullptr;
  bool includeStrings = false;
  bool decorated = false;
};
// Set only while LoadDebugSymbols runs a DIA enumeration and reset afterwards, so only one list
// build can use it at a time.
DiaScratch gDiaScratch;
// Points at the caller's frame vector only during BuildDiaFrameList.
std::vector<DiaFrame>* gDiaFrames = nullptr;

int DiaSymbol(uint32_t value1, uint32_t value2, uint32_t rva, uint32_t memberOffset, uint32_t bitPosition, uint8_t tag,
              char stringMark, uint32_t lengthLow, uint32_t lengthHigh, const char* name, const char* undecorated,
              const char* typeName) {
  if (!gDiaScratch.out) return 0;
  if (stringMark == ' ' && !gDiaScratch.includeStrings) return 1;
  DebugSymbol r;
  r.diaValue1 = value1;
  r.diaValue2 = value2;
  // The symbol's type decides the tag; code or data decides the kind.
  r.tag = static_cast<uint8_t>(value1 ? value1 : tag);
  r.kind = value2 ? 1 : 0;
  r.stringMark = stringMark;
  r.rva = rva;
  r.offset = memberOffset;
  r.bitPosition = bitPosition;
  // The two halves form one size: high 1 and low 0x10 give 0x100000010.
  r.size = uint64_t{lengthHigh} << 32 | lengthLow;
  r.name = gDiaScratch.decorated || !undecorated || !*undecorated ? (name ? name : "") : undecorated;
  if (typeName && *typeName) r.typeName = typeName;
  AddRecord(*gDiaScratch.out, std::move(r));
  return 1;
}

int DiaFrameReport(uint32_t start, uint32_t block, uint32_t locals, uint32_t params, uint32_t regs, uint32_t prolog,
                   uint32_t maxStack, uint32_t type, uint32_t cpp, uint32_t seh) {
  if (!gDiaFrames) return 0;
  // Frames arrive in report order; BuildDiaFrameList sorts them afterwards.
  gDiaFrames->push_back({start, block, locals, params, regs, prolog, maxStack, type, cpp, seh});
  return 1;
}

// A DIA session over fileName for the length of one use.
template <typename F>
bool WithDiaSession(const std::string& fileName, F use) {
  static const auto init = CorvaneFn<CvDiaInitializeFn>(CvOrdDiaInitialize);
  static const auto uninit = CorvaneFn<CvDiaUninitializeFn>(CvOrdDiaUninitialize);
  static const auto open = CorvaneFn<CvDiaOpenSessionFn>(CvOrdDiaOpenSession);
  static const auto close = CorvaneFn<CvDiaCloseSessionFn>(CvOrdDiaCloseSession);
  if (!init || !uninit || !open || !close || !init()) return false;
  uint32_t session = 0;
  bool opened = open(fileName.c_str(), &session) != 0;
  if (opened) {
    use(session);
    close(session);
  }
  uninit();
  return opened;
}

// Carried as the context pointer through one enumeration. Its pointers refer to LoadDebugSymbols'
// locals and are valid only for that call.
struct HandlerScratch {
  const DbgHelpBinding* dbghelp;
  std::vector<DebugSymbol>* out;
  const LoadOptions* options;
};

std::string Undecorated(const DbgHelpBinding& dbghelp, const std::string& name) {
  if (!dbghelp.UnDecorateSymbolName) return name;
  char buffer[260];
  // The 260-byte buffer bounds the undecorated text. A missing entry point or a zero result
  // returns the name unchanged.
  return dbghelp.UnDecorateSymbolName(name.c_str(), buffer, sizeof buffer, 0x1000) ? std::string(buffer) : name;
}

void ReadMembers(const DbgHelpBinding& dbghelp, uint64_t base, uint32_t typeId, DebugSymbol& r) {
  std::vector<uint32_t> children;
  if (!dbghelp.SymGetTypeInfo(kSymbolProcess, base, typeId, dh::kTiFindChildren, &children)) return;
  for (uint32_t child : children) {
    DebugSymbol m;
    std::string name;
    dbghelp.SymGetTypeInfo(kSymbolProcess, base, child, dh::kTiGetSymName, &name);
    uint32_t tag = 0, offset = 0, bit = 0;
    uint64_t length = 0;
    dbghelp.SymGetTypeInfo(kSymbolProcess, base, child, dh::kTiGetSymTag, &tag);
    dbghelp.SymGetTypeInfo(kSymbolProcess, base, child, dh::kTiGetOffset, &offset);
    dbghelp.SymGetTypeInfo(kSymbolProcess, base, child, dh::kTiGetBitPosition, &bit);
    dbghelp.SymGetTypeInfo(kSymbolProcess, base, child, dh::kTiGetLength, &length);
    m.kind = 2;
    m.tag = static_cast<uint8_t>(tag);
    m.offset = offset;
    m.bitPosition = bit;
    m.size = length;
    m.rva = r.rva;
    m.name = Cut(name.empty() ? "???" : name);
    m.shortName = m.name;
    r.members.push_back(std::move(m));
  }
}

// Called once per symbol the handler enumerates. The literal test uses the raw name before any
// undecoration. The RVA is the address minus the module base, cut to 32 bits.
int HandlerSymbol(const dh::SymbolInfo* info, uint32_t, void* context) {
  auto& scratch = *static_cast<HandlerScratch*>(context);
  const DbgHelpBinding& dbghelp = *scratch.dbghelp;
  std::string name = info->Name ? info->Name : "";
  const bool literal = IsStringLiteral(name);
  if (literal && !scratch.options->includeStrings) return 1;
  DebugSymbol r;
  r.kind = 2;
  // Names are undecorated only when decorated names are not wanted, and only those starting with
  // '?' unless stripC asks for all of them.
  if (!scratch.options->decorated && (!name.empty() && (name[0] == '?' || scratch.options->stripC)))
    name = Undecorated(dbghelp, name);
  r.name = name;
  r.rva = static_cast<uint32_t>(info->Address - info->ModBase);
  r.size = info->Size;
  if (info->TypeIndex && dbghelp.SymGetTypeInfo) {
    uint32_t tag = 0;
    uint64_t length = 0;
    dbghelp.SymGetTypeInfo(kSymbolProcess, info->ModBase, info->TypeIndex, dh::kTiGetSymTag, &tag);
    dbghelp.SymGetTypeInfo(kSymbolProcess, info->ModBase, info->TypeIndex, dh::kTiGetLength, &length);
    r.tag = static_cast<uint8_t>(tag);
    // The type's length replaces the symbol's size only when the handler reports one.
    if (length) r.size = length;
    if (literal) {
      r.stringMark = ' ';
    } else {
      std::string typeName;
      dbghelp.SymGetTypeInfo(kSymbolProcess, info->ModBase, info->TypeIndex, dh::kTiGetSymName, &typeName);
      r.typeName = Cut(typeName);
      uint32_t children = 0;
      dbghelp.SymGetTypeInfo(kSymbolProcess, info->ModBase, info->TypeIndex, dh::kTiGetChildrenCount, &children);
      // Members are read for types with children, except tag 13 and "_GUID" types unless
      // expandGuids is set.
      if (children && tag != 13 && (r.typeName != "_GUID" || scratch.options->expandGuids))
        ReadMembers(dbghelp, info->ModBase, info->TypeIndex, r);
    }
  } else if (literal) {
    r.stringMark = ' ';
  }
  AddRecord(*scratch.out, std::move(r));
  return 1;
}

int HandlerSymbolOld(const char* name, uint32_t address, uint32_t, void* context) {
  auto& scratch = *static_cast<HandlerScratch*>(context);
  DebugSymbol r;
  r.kind = 2;
  r.name = name ? name : "";
  // For example, address 0x401000 with load address 0x400000 becomes 0x1000 once the caller
  // subtracts the base.
  r.rva = address;  // the module base is subtracted by the caller
  AddRecord(*scratch.out, std::move(r));
  return 1;
}

bool EndsWithSeparator(const std::string& d) { return !d.empty() && (d.back() == '/' || d.back() == '\\'); }

}  // namespace

// --- Binding and options ---

DbgHelpBinding BindSymbolHandler(const char* libraryName) {
  // Each entry point is looked up by name. Callers test each slot before calling it, since a
  // library may lack some of them.
  DbgHelpBinding b;
  b.library = dh::LoadSymbolLibrary(libraryName);
  auto bind = [&](auto& slot, const char* name) {
    // The lambda casts to the slot's own pointer type, so one helper fills slots of every
    // signature.
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dh::GetEntryPoint(b.library, name));
  };
  bind(b.SymInitialize, "SymInitialize");
  bind(b.SymCleanup, "SymCleanup");
  bind(b.SymSetOptions, "SymSetOptions");
  bind(b.SymGetOptions, "SymGetOptions");
  bind(b.SymSetSearchPath, "SymSetSearchPath");
  bind(b.SymGetSearchPath, "SymGetSearchPath");
  bind(b.SymLoadModule, "SymLoadModule");
  bind(b.SymUnloadModule, "SymUnloadModule");
  bind(b.SymRegisterCallback, "SymRegisterCallback");
  bind(b.SymEnumSymbols, "SymEnumSymbols");
  bind(b.SymEnumerateSymbols, "SymEnumerateSymbols");
  bind(b.SymFromAddr, "SymFromAddr");
  bind(b.SymFromName, "SymFromName");
  bind(b.SymGetTypeInfo, "SymGetTypeInfo");
  bind(b.SymGetLineFromAddr, "SymGetLineFromAddr");
  bind(b.UnDecorateSymbolName, "UnDecorateSymbolName");
  bind(b.FindDebugInfoFile, "FindDebugInfoFile");
  bind(b.SearchTreeForFile, "SearchTreeForFile");
  bind(b.ImagehlpApiVersion, "ImagehlpApiVersion");
  return b;
}

namespace {
const DbgHelpBinding* gDbgHelpOverride = nullptr;
}

// DBGHELP.DLL is bound once, on first use. An installed override takes precedence while it lives.
const DbgHelpBinding& DbgHelp() {
  static const DbgHelpBinding binding = BindSymbolHandler("DBGHELP.DLL");
  return gDbgHelpOverride ? *gDbgHelpOverride : binding;
}

// The previous override is saved and restored on destruction, so overrides nest last-in-first-out.
// The binding must outlive the override.
DbgHelpOverride::DbgHelpOverride(const DbgHelpBinding& binding) : previous_(gDbgHelpOverride) {
  gDbgHelpOverride = &binding;
}
DbgHelpOverride::~DbgHelpOverride() { gDbgHelpOverride = previous_; }

uint32_t SymbolOptionsWord(const common::Settings& s) {
  // The base word depends on matchSymbolsOption; dbgHelpDebug adds the top bit, so option 2 with
  // debugging gives 0x80000050.
  uint32_t word = s.matchSymbolsOption == 1 ? 0x410u : s.matchSymbolsOption == 2 ? 0x50u : 0x10u;
  if (s.dbgHelpDebug) word += 0x80000000u;
  return word;
}

SymbolPanels ApplySymbolOptions(const common::Settings& s, const DbgHelpBinding& dbghelp) {
  if (dbghelp.SymSetOptions) dbghelp.SymSetOptions(SymbolOptionsWord(s));
  SymbolPanels p;
  p.match = s.matchSymbolsOption == 1 ? "EXACT SYMBOLS" : s.matchSymbolsOption == 2 ? "ANY SYMBOLS" : "DEFAULT";
  p.path = s.debugSymbolsOption == 1 ? "CURRENT PATH" : s.debugSymbolsOption == 2 ? "USER SUPPLIED" : "_NT_SYMBOL_PATH";
  return p;
}

std::optional<std::string> BuildSymbolSearchPath(const common::Settings& s) {
  // Option 0 gives no path, so the handler is initialized with a null search path. Option 1 uses
  // PATH, and any other option uses the user's path.
  if (s.debugSymbolsOption == 0) return std::nullopt;
  std::string path;
  if (s.debugSymbolsOption == 1) {
    const char* env = std::getenv("PATH");
    path = env ? env : "";
  } else {
    path = s.debugSymbolsPath;
  }
  return Cut(path, kSearchPathBuffer - 1);
}

// --- Separate debug files ---

SearchEnvironment SearchEnvironment::FromProcess() {
  SearchEnvironment e;
  if (const char* v = std::getenv("_NT_SYMBOL_PATH")) e.ntSymbolPath = Cut(v, kSearchPathBuffer - 1);
  if (const char* v = std::getenv("_NT_ALT_SYMBOL_PATH")) e.ntAltSymbolPath = Cut(v, kSearchPathBuffer - 1);
  // There is no Windows directory here; "%SystemRoot%" names one when a user sets it.
  if (const char* v = std::getenv("SystemRoot")) e.windowsDirectory = v;
  return e;
}

namespace {

bool MapDebugFile(image::InputSource& source, const std::string& path) {
  // The name is recorded even when mapping fails. A failed mapping is unmapped and reset, so
  // debugFile.view stays null.
  source.DebugFileName = path;
  source.debugFile = platform::MapFileReadOnly(path);
  if (source.debugFile.view) return true;
  platform::UnmapFile(source.debugFile);
  source.debugFile = {};
  return false;
}

}  // namespace

// Looks for name.DBG or name.dbg in the folders of the user's symbol path. A PE image is searched
// only when header flag 0x0200 is set; a view that is not a PE image is always searched.
bool FindSeparateDebugFile(image::InputSource& source, const common::Settings& s, const SearchEnvironment& env) {
  platform::ByteView image = source.ImageView();
  if (image::IsPeImage(image)) {
    auto h = platform::ReadPeHeaders(image);
    if (!h || !(h->file.Characteristics & 0x0200)) return false;
  }
  const std::string& file = source.FileName;
  const size_t slash = file.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  const std::string ext = dot == std::string::npos ? "" : base.substr(dot + 1);
  // For example, "C:/x/app.exe" gives name "app" and ext "exe".
  const std::string name = dot == std::string::npos ? base : base.substr(0, dot);
  const std::string ntPath = Upper(env.ntSymbolPath), altPath = Upper(env.ntAltSymbolPath);
  const std::string windows = Upper(env.windowsDirectory);

  // The "symbols\ext\" part of a symbol tree under a directory named in the environment.
  auto symbolsPart = [&](std::string d) {
    // For example, "C:/WIN" becomes "C:/WIN/symbols/exe/".
    d += EndsWithSeparator(d) ? "symbols/" : "/symbols/";
    return d + ext + "/";
  };
  const std::string& path = s.debugSymbolsPath;
  std::string candidate;
  bool matched = false;
  size_t start = 0;
  // Only entries followed by ';' are tried here. For "a;b", folder a is tried with both name
  // cases, while b is left for the step after the loop.
  for (size_t end; (end = path.find(';', start)) != std::string::npos; start = end + 1) {
    // Compared upper-cased as the Windows program does, but used as written: these file
    // systems tell case apart.
    std::string d = path.substr(start, end - start);
    const std::string upper = Upper(d);
    if (s.debugSymbolsOption != 0) {
      // With a search path option set, only the Windows directory is redirected into its symbols
      // tree. With option 0, folders found inside either symbol path variable are redirected as
      // well; that test is a substring match.
      if (!windows.empty() && upper == windows) d = symbolsPart(d);
    } else if ((!upper.empty() && (ntPath.find(upper) != std::string::npos || altPath.find(upper) != std::string::npos)) ||
               (!windows.empty() && upper == windows)) {
      d = symbolsPart(d);
    }
    if (!EndsWithSeparator(d)) d += "/";
    // The upper-case extension is tried before the lower-case one.
    candidate = d + name + ".DBG";
    if (platform::FileExists(candidate)) {
      matched = true;
      break;
    }
    if (platform::FileExists(d + name + ".dbg")) {
      candidate = d + name + ".dbg";
      matched = true;
      break;
    }
  }
  if (!matched) {
    // The last entry is tried only with ".DBG" and without the symbols redirection. A path that is
    // empty or ends in ';' finds nothing.
    std::string last = start < path.size() ? path.substr(start) : "";
    if (last.empty()) return false;
    candidate = last + "/" + name + ".DBG";
  }
  if (!platform::FileExists(candidate)) return false;
  return MapDebugFile(source, candidate);
}

// Replaces the extension after the last dot with ".TDS". No dot, or a dot only in a folder name,
// gives false. Only '/' is treated as a folder separator here.
bool FindTdsFile(image::InputSource& source) {
  const std::string& file = source.FileName;
  const size_t slash = file.find_last_of('/');
  const size_t dot = file.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string candidate = file.substr(0, dot) + ".TDS";
  if (!platform::FileExists(candidate)) return false;
  return MapDebugFile(source, candidate);
}

// --- The list ---

const char* SymbolTypeText(SymbolSource source) {
  switch (source) {
    case SymbolSource::Dia: return "Dia";
    case SymbolSource::DbgHelp: return "DbgHelp";
    case SymbolSource::Coff: return "COFF";
    default: return "None";
  }
}

bool DiaAvailable() {
  // Decided once per process. It needs the initialize, uninitialize and enumerate entry points and
  // a successful initialize, which is undone at once. A false answer is cached too.
  static const bool available = [] {
    auto init = CorvaneFn<CvDiaInitializeFn>(CvOrdDiaInitialize);
    auto uninit = CorvaneFn<CvDiaUninitializeFn>(CvOrdDiaUninitialize);
    if (!init || !uninit || !CorvaneFn<CvDiaEnumSymbolsFn>(CvOrdDiaEnumSymbols)) return false;
    bool ok = init() != 0;
    uninit();
    return ok;
  }();
  return available;
}

// Tries DIA, then the symbol handler, then COFF tables, each only when the sources before it gave
// nothing. A null or non-existent list returns Undetermined and is left untouched. None means
// every source was empty, and the list is then emptied.
SymbolSource LoadDebugSymbols(const std::string& fileName, platform::ByteView image, bool sectionMapped,
                              DebugSymbolList* list, const LoadOptions& options, uint64_t loadAddress,
                              platform::ByteView debugView, const DbgHelpBinding& dbghelp) {
  if (!list || !list->exists) return SymbolSource::Undetermined;
  list->items.clear();
  list->byRva.clear();
  std::vector<DebugSymbol> scratch;
  SymbolSource result = SymbolSource::None;

  if (options.useDia && DiaAvailable()) {
    static const auto enumSymbols = CorvaneFn<CvDiaEnumSymbolsFn>(CvOrdDiaEnumSymbols);
    // The slot is filled just before the session and cleared right after it, so callbacks outside
    // this build add nothing.
    gDiaScratch = {&scratch, options.includeStrings, options.decorated};
    WithDiaSession(fileName, [&](uint32_t session) { enumSymbols(session, 0, &DiaSymbol); });
    gDiaScratch = {};
    if (!scratch.empty()) result = SymbolSource::Dia;
  }
  if (scratch.empty()) {
    HandlerScratch context{&dbghelp, &scratch, &options};
    if (dbghelp.SymEnumSymbols) {
      dbghelp.SymEnumSymbols(kSymbolProcess, loadAddress, "*", &HandlerSymbol, &context);
    } else if (dbghelp.SymEnumerateSymbols) {
      dbghelp.SymEnumerateSymbols(kSymbolProcess, loadAddress, &HandlerSymbolOld, &context);
      // The old API reports absolute 32-bit addresses. Subtracting the low 32 bits of the load
      // address wraps modulo 2^32 like the addresses themselves.
      for (DebugSymbol& r : scratch) r.rva = static_cast<uint32_t>(r.rva - static_cast<uint32_t>(loadAddress));
    }
    if (!scratch.empty()) result = SymbolSource::DbgHelp;
  }
  if (scratch.empty()) {
    std::vector<CoffSymbolRecord> coff;
    // The image's own COFF data is read first and the separate debug view's is appended. Both are
    // located through the image's debug directory, and each value is taken as an RVA unchanged.
    if (!image.Empty()) ReadCoffSymbols(image, sectionMapped, image, coff);
    if (!debugView.Empty()) ReadCoffSymbols(image, sectionMapped, debugView, coff);
    for (const CoffSymbolRecord& c : coff) {
      DebugSymbol r;
      r.kind = 2;
      r.rva = static_cast<uint32_t>(c.value);
      r.name = c.name;
      AddRecord(scratch, std::move(r));
    }
    if (!scratch.empty() && result == SymbolSource::None) result = SymbolSource::Coff;
  }
  SortAndCopy(scratch, *list);
  return result;
}

// Frames are sorted by start, so FindDiaFrame can search them. The stable sort keeps report order
// among frames with the same start.
size_t BuildDiaFrameList(const std::string& fileName, std::vector<DiaFrame>& frames) {
  frames.clear();
  if (!DiaAvailable()) return 0;
  static const auto enumFrames = CorvaneFn<CvDiaEnumFrameDataFn>(CvOrdDiaEnumFrameData);
  gDiaFrames = &frames;
  WithDiaSession(fileName, [&](uint32_t session) { enumFrames(session, &DiaFrameReport); });
  gDiaFrames = nullptr;
  std::stable_sort(frames.begin(), frames.end(), [](const DiaFrame& a, const DiaFrame& b) { return a.start < b.start; });
  return frames.size();
}

// Only a frame starting exactly at rva matches, and among frames sharing that start the first one
// is returned.
const DiaFrame* FindDiaFrame(const std::vector<DiaFrame>& frames, uint32_t rva) {
  auto it = std::lower_bound(frames.begin(), frames.end(), rva, [](const DiaFrame& f, uint32_t r) { return f.start < r; });
  return it != frames.end() && it->start == rva ? &*it : nullptr;
}

// --- Texts ---

int LogCallback(uint32_t, uint32_t action, const void* data, void* context) {
  auto* log = static_cast<std::vector<std::string>*>(context);
  if (!log) return 0;
  char line[512];
  auto deferred = [&](const char* what) {
    const auto* d = static_cast<const dh::DeferredSymbolLoad*>(data);
    std::snprintf(line, sizeof line, "DBGHELP: %s for %s at %8.8x", what, d ? d->FileName : "",
                  d ? static_cast<unsigned>(d->BaseOfImage) : 0u);
    log->push_back(line);
  };
  switch (action) {
    case dh::kCbaDeferredSymbolLoadStart: deferred("DEFERRED_SYMBOL_LOAD_START"); break;
    case dh::kCbaDeferredSymbolLoadComplete: deferred("DEFERRED_SYMBOL_LOAD_COMPLETE"); break;
    case dh::kCbaDeferredSymbolLoadFailure: deferred("DEFERRED_SYMBOL_LOAD_FAILURE"); break;
    case dh::kCbaDeferredSymbolLoadPartial: deferred("DEFERRED_SYMBOL_LOAD_PARTIAL"); break;
    case dh::kCbaSymbolsUnloaded: log->push_back("DBGHELP: SYMBOLS_UNLOADED"); break;
    case dh::kCbaDuplicateSymbol: log->push_back("DBGHELP: DUPLICATE_SYMBOL"); break;
    case dh::kCbaReadMemory: log->push_back("DBGHELP: READ_MEMORY"); break;
    case dh::kCbaDeferredSymbolLoadCancel: log->push_back("DBGHELP: DEFERRED_SYMBOL_LOAD_CANCEL"); return 0;
    case dh::kCbaSetOptions: log->push_back("DBGHELP: SET_OPTIONS"); break;
    case dh::kCbaEvent: {
      const auto* e = static_cast<const dh::CallbackEvent*>(data);
      std::string text = e && e->Desc ? e->Desc : "";
      // Event text is kept on one log line. Debug-info text loses its trailing CR and LF, and
      // empty text is not logged.
      std::replace(text.begin(), text.end(), '\n', ' ');
      if (!text.empty()) log->push_back(text);
      break;
    }
    case dh::kCbaDebugInfo: {
      std::string text = data ? static_cast<const char*>(data) : "";
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (!text.empty()) log->push_back("DBGHELP: " + text);
      break;
    }
    default:
      std::snprintf(line, sizeof line, "DBGHELP: ActionCode = %8.8x", action);
      log->push_back(line);
      break;
  }
  return 1;
}

std::string BasicTypeText(uint32_t t) {
  static const char* const kTexts[] = {"Void", "Char", "WChar", "SChar", "UChar", "UInt", "Float", "Bool", "Short",
                                       "UShort", "Long", "ULong", "__int8", "__int16", "__int32", "__int64",
                                       "__int128", "Unsigned __int8", "Unsigned __int16", "Unsigned __int32",
                                       "Unsigned __int64", "Unsigned __int128"};
  // Indices 0 to 21 have a text.
  return t < std::size(kTexts) ? kTexts[t] : "Unknown Type";
}

std::string ShortName(const std::string& name) {
  // Only the first matching prefix is removed, once: "char * __cdecl f" becomes "__cdecl f".
  for (const char* prefix : {"__cdecl ", "__clrcall ", "__stdcall ", "__fastcall ", "__thiscall ", "char * "})
    if (name.rfind(prefix, 0) == 0) return name.substr(std::strlen(prefix));
  return name;
}

const DebugSymbol* SymbolAtRva(const DebugSymbolList& list, uint32_t rva) {
  // Because byRva keeps name order within an RVA, lower_bound yields the alphabetically first
  // symbol at that address.
  auto it = std::lower_bound(list.byRva.begin(), list.byRva.end(), rva,
                             [&](size_t i, uint32_t r) { return list.items[i].rva < r; });
  return it != list.byRva.end() && list.items[*it].rva == rva ? &list.items[*it] : nullptr;
}

// upper_bound finds the first symbol above rva, so the one before it is the nearest at or below.
// With symbols at 0x1000 and 0x1040, rva 0x1010 gives the 0x1000 symbol and displacement 0x10.
// Symbols at RVA 0 never match, and displacement is written only on a match.
const DebugSymbol* SymbolAtOrBelow(const DebugSymbolList& list, uint32_t rva, uint32_t& displacement) {
  auto it = std::upper_bound(list.byRva.begin(), list.byRva.end(), rva,
                             [&](uint32_t r, size_t i) { return r < list.items[i].rva; });
  if (it == list.byRva.begin()) return nullptr;
  const DebugSymbol& s = list.items[*(it - 1)];
  if (s.rva == 0) return nullptr;
  // The first of several symbols at that address in name order.
  const DebugSymbol* first = SymbolAtRva(list, s.rva);
  displacement = rva - s.rva;
  return first ? first : &s;
}

namespace {

bool Printable(uint8_t c) { return c >= 32 && c < 127; }

// The text of a string literal's bytes: ANSI, or UTF-16 when it looks like it.
std::optional<std::string> LiteralText(const image::InputSource& source, uint32_t rva) {
  platform::ByteView image = source.ImageView();
  const uint8_t* p = nullptr;
  uint64_t room = 0;
  // SectionMapped: the image is laid out as the file is, and an RVA goes through the sections.
  if (!source.SectionMapped) {
    // Not section-mapped, the view is laid out as loaded, so the RVA is the offset itself.
    if (image.Contains(rva, 1)) p = image.Base() + rva, room = image.Size() - rva;
  } else if (auto h = platform::ReadPeHeaders(image)) {
    platform::ByteView run = platform::ImageRvaToRawRun(image, *h, rva);
    p = run.Base(), room = run.Size();
  }
  if (!p || room == 0) return std::nullopt;
  // A printable byte, then a zero byte, then a printable byte is read as UTF-16: "H\0i\0" gives
  // "Hi". Only the low byte of each character is kept.
  const bool wide = room >= 3 && p[1] == 0 && Printable(p[0]) && Printable(p[2]);
  std::string text;
  // Reading stops at a zero byte, at the end of the run or after 255 characters. Any non-printable
  // byte before that yields no text at all.
  for (uint64_t i = 0; i < room && text.size() < kMaxName; i += wide ? 2 : 1) {
    uint8_t c = p[i];
    if (c == 0) break;
    if (!Printable(c)) return std::nullopt;
    text += static_cast<char>(c);
  }
  return text;
}

}  // namespace

// The address is the load address plus the RVA, in 16-digit or 8-digit hex. A symbol at RVA 0
// shows only its name. A literal shows its text when readable, and a typed symbol shows its type
// in angle brackets.
std::string SymbolLabel(const DebugSymbol& symbol, const image::InputSource& source, const common::Settings& s) {
  const std::string& fmt = source.Is64Bit ? s.formats.HexFmt16 : s.formats.HexFmt8;
  const std::string address = " (" + common::NumberFormats::Format(fmt, source.LoadAddress + symbol.rva) + ")";
  std::string label;
  if (symbol.stringMark == ' ') {
    auto text = symbol.rva ? LiteralText(source, symbol.rva) : std::nullopt;
    label = text ? symbol.name + " <Char[]> - " + *text + address : symbol.name + " <Char[]>" + address;
  } else if (symbol.rva == 0) {
    label = symbol.name;
  } else if (!symbol.typeName.empty()) {
    label = symbol.name + " <" + symbol.typeName + ">" + address;
  } else {
    label = symbol.name + address;
  }
  return Cut(std::move(label));
}

// When useDia is off, the node text is returned unchanged. Otherwise a frame record for the node's
// RVA takes precedence. Failing that, the text is extended with facts about the symbol whose name
// starts the text.
std::string DescribeSymbol(image::InputSource& source, const common::Settings& s, const image::TreeNode& node,
                           bool singleLine, bool useDia) {
  std::string text = node.Text();
  if (!useDia) return text;
  const std::string sep = singleLine ? " " : "\n";
  const image::NodeData& d = node.Data;
  std::vector<std::string> parts;
  const bool hasRva = d.NodeHelper != 0 && (d.NodeType == image::NodeDebugSymbol || d.NodeType == image::NodeExportFunction);
  if (hasRva) {
    // The frame list is built once per loaded list; ReloadSymbols clears the flag so it is built
    // again.
    if (!source.debugSymbols.diaFramesBuilt) {
      BuildDiaFrameList(source.FileName, source.debugSymbols.diaFrames);
      source.debugSymbols.diaFramesBuilt = true;
    }
    if (const DiaFrame* f = FindDiaFrame(source.debugSymbols.diaFrames, static_cast<uint32_t>(d.NodeHelper))) {
      static const char* const kTypes[] = {" FPO", " TRAP", " TSS", " NONFPO"};
      // For example, paramsLength 12 and blockLength 64 of an FPO frame give "Params: 3 Size: 64
      // FPO".
      std::string p = "Params: " + std::to_string(f->paramsLength / 4) + " Size: " + std::to_string(f->blockLength) +
                      kTypes[f->frameType & 3];
      if (f->cppExceptions) p += " C++ Excpt";
      if (f->systemExceptions) p += " Sys Excpt";
      return text + sep + p;
    }
  }
  const DebugSymbol* found = nullptr;
  for (const DebugSymbol& sym : source.debugSymbols.items)
    if (text.rfind(sym.name, 0) == 0 && (text.size() == sym.name.size() || text[sym.name.size()] == ' ')) {
      found = &sym;
      break;
    }
  // One byte takes the singular form.
  auto bytes = [](uint64_t n) { return n == 1 ? std::string("1 Byte") : std::to_string(n) + " Bytes"; };
  if (found) {
    if (found->tag == 11) parts.push_back("struct");
    if (found->tag == 12) parts.push_back("enum");
    if (!found->typeName.empty()) parts.push_back("Type: " + found->typeName);
    parts.push_back(bytes(found->size));
    if (found->offset) parts.push_back("Offset: " + common::NumberFormats::Format(s.formats.HexFmt, found->offset));
    if (found->bitPosition) parts.push_back("BitPos: " + std::to_string(found->bitPosition));
  } else if (d.ItemSize >= 0) {
    parts.push_back(bytes(static_cast<uint64_t>(d.ItemSize)));
  }
  for (const std::string& p : parts) text += sep + p;
  return text;
}

// --- The tree ---

namespace {

// A symbol-server download with the progress window; the user may cancel it.
std::string Download(const std::string& url, const std::string& destination, uint64_t maxBytes, void* context) {
  auto* status = static_cast<image::StatusSink*>(context);
  status->ShowProgress(100);
  status->SetProgressText("Downloading " + destination.substr(destination.find_last_of('/') + 1) + ".");
  platform::dbghelp::DownloadLimits limits;
  limits.maxBytes = maxBytes;
  std::string result = platform::dbghelp::DownloadFile(url, destination, limits, [status](uint64_t done, uint64_t total) {
    if (total) status->SetProgress(static_cast<int>(std::min<uint64_t>(done * 100 / total, 100)));
    return !status->CancelRequested();
  });
  status->HideProgress();
  return result;
}

}  // namespace

// Runs in this order: initialize with the search path, set options, register the log callback when
// debugging, install the downloader for the load only, load the module, then look for a separate
// debug file or a .TDS file if no debug file is mapped yet. Callers pass size 0 or the file size.
void LoadModule(image::ImageTree& tree, uint32_t size) {
  image::InputSource& source = tree.Source();
  const DbgHelpBinding& dbghelp = DbgHelp();
  const common::Settings& s = tree.Settings();
  auto path = BuildSymbolSearchPath(s);
  if (dbghelp.SymInitialize) dbghelp.SymInitialize(kSymbolProcess, path ? path->c_str() : nullptr, 0);
  if (dbghelp.SymSetOptions) dbghelp.SymSetOptions(SymbolOptionsWord(s));
  if (s.dbgHelpDebug && dbghelp.SymRegisterCallback)
    dbghelp.SymRegisterCallback(kSymbolProcess, &LogCallback, &source.debugSymbols.log);
  platform::dbghelp::SetSymbolDownloader(s.symbolServerDownloads ? &Download : nullptr, &tree.Status());
  // The full base first: a handler that takes only 32-bit bases gets the low 32 bits,
  // and then the list's 64-bit retry offers that base to the listing too.
  uint64_t base = 0;
  if (dbghelp.SymLoadModule) {
    base = dbghelp.SymLoadModule(kSymbolProcess, 0, source.FileName.c_str(), nullptr, source.LoadAddress, size);
    // A base above 4 GiB is retried with its low half: 0x140000000 becomes 0x40000000.
    if (!base && source.LoadAddress > 0xFFFFFFFFu)
      base = dbghelp.SymLoadModule(kSymbolProcess, 0, source.FileName.c_str(), nullptr,
                                   source.LoadAddress & 0xFFFFFFFFu, size);
  }
  source.SymbolsLoaded = base != 0;
  source.debugSymbols.moduleBase = base;
  platform::dbghelp::SetSymbolDownloader(nullptr, nullptr);
  if (!source.debugFile.view && !FindSeparateDebugFile(source, s)) FindTdsFile(source);
}

namespace {

void UnloadModule(image::ImageTree& tree) {
  const DbgHelpBinding& dbghelp = DbgHelp();
  image::InputSource& source = tree.Source();
  // Unload runs only when a base was recorded. Cleanup always runs, and resetting the base makes a
  // second unload skip the module.
  if (dbghelp.SymUnloadModule && source.debugSymbols.moduleBase)
    dbghelp.SymUnloadModule(kSymbolProcess, source.debugSymbols.moduleBase);
  source.debugSymbols.moduleBase = 0;
  if (dbghelp.SymCleanup) dbghelp.SymCleanup(kSymbolProcess);
}

LoadOptions OptionsOf(const image::ImageTree& tree) {
  LoadOptions o;
  o.includeStrings = tree.Settings().inclStrings;
  o.useDia = tree.Settings().useDia;
  o.decorated = tree.Decorated();
  return o;
}

void LoadList(image::ImageTree& tree) {
  image::InputSource& source = tree.Source();
  // SymbolType records which source filled the list.
  source.SymbolType = LoadDebugSymbols(source.FileName, source.ImageView(), source.SectionMapped, &source.debugSymbols,
                                       OptionsOf(tree), source.LoadAddress, source.DebugView());
}

// Whether the symbol handler holds symbols for the module at base.
bool ModuleHasSymbols(uint64_t base) {
  const DbgHelpBinding& dbghelp = DbgHelp();
  if (!dbghelp.SymEnumSymbols) return false;
  bool any = false;
  // Returning 0 from the callback ends the enumeration at the first symbol. The lambda captures
  // nothing, so it converts to a plain function pointer.
  dbghelp.SymEnumSymbols(kSymbolProcess, base, "*", [](const dh::SymbolInfo*, uint32_t, void* c) {
    *static_cast<bool*>(c) = true;
    return 0;
  }, &any);
  return any;
}

void LoadWithRetry(image::ImageTree& tree) {
  image::InputSource& source = tree.Source();
  LoadList(tree);
  // A retry applies only to a 64-bit image whose load address lies above 4 GiB and whose list came
  // back empty.
  if (!source.debugSymbols.items.empty() || !source.Is64Bit || source.LoadAddress <= 0xFFFFFFFFu) return;
  const auto& f = tree.Settings().formats;
  const uint64_t low = source.LoadAddress & 0xFFFFFFFFu;
  // Asked only when the handler took the module at the low 32 bits alone and holds
  // symbols there: an image without symbols keeps its load address (and its listing
  // addresses) without a question.
  if (!source.SymbolsLoaded || source.debugSymbols.moduleBase != low || !ModuleHasSymbols(low)) return;
  std::string question = "No debug symbols were loaded for this 64-bit executable using the imagebase of " +
                         common::NumberFormats::Format(f.HexFmt16, source.LoadAddress) + ".\n" +
                         "Do you wish to try again with the imagebase set to " +
                         common::NumberFormats::Format(f.HexFmt16, low) + "?";
  if (!tree.Prompt().AskYesNo(question)) return;
  // The lowered load address stays in effect, so every later label address uses it.
  source.LoadAddress = low;
  LoadList(tree);
}

bool IsCode(const image::ImageTree& tree, const DebugSymbol& s) {
  // DIA functions are always code and DIA data never is. Other symbols count as code when they
  // have an RVA, are not literals and fall in executable memory.
  return s.kind == 1 || (s.kind != 0 && s.rva != 0 && s.stringMark != ' ' && tree.IsExecutableRva(s.rva));
}

image::NodeData SymbolNodeData(const image::ImageTree& tree, const DebugSymbol& s) {
  uint16_t flags = 0;
  // A symbol at RVA 0 gets no flags.
  if (s.rva != 0) flags = IsCode(tree, s) ? image::kFlagsCode : image::PackFlags(0x03, 0);
  return image::MakeNodeData(image::NodeDebugSymbol, flags, 0, s.rva, static_cast<int64_t>(s.size));
}

// Fills a symbols node from the loaded list, in name order unless sort mode 2 asks for RVA order.
// The stable sort keeps name order within an RVA.
void FillSymbols(image::ImageTree& tree, image::TreeNode* node) {
  image::InputSource& source = tree.Source();
  const auto& items = source.debugSymbols.items;
  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The list is kept by name; "Not Sorted" shows it as loaded, by address on request.
  if (tree.SortMode() == 2)
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return items[a].rva < items[b].rva; });
  image::NodeTree& nodes = tree.Tree();
  nodes.BeginUpdate();
  std::map<std::string, image::TreeNode*> classes;
  for (size_t i : order) {
    const DebugSymbol& s = items[i];
    image::TreeNode* parent = node;
    if (tree.ClassView()) {
      // A qualified name goes under a node of its class, outside any template argument list.
      int depth = 0;
      size_t cut = std::string::npos;
      // The cut is at the last "::" outside angle brackets and parentheses: "ns::A<b::c>::f" goes
      // under "ns::A<b::c>". A stray '>', as in an operator name, cannot drive the depth below 0.
      for (size_t k = 0; k + 1 < s.name.size(); ++k) {
        char c = s.name[k];
        if (c == '<' || c == '(') ++depth;
        if ((c == '>' || c == ')') && depth > 0) --depth;
        if (depth == 0 && c == ':' && s.name[k + 1] == ':') cut = k;
      }
      // A name starting with "::" stays at the top level.
      if (cut != std::string::npos && cut > 0) {
        std::string cls = s.name.substr(0, cut);
        auto it = classes.find(cls);
        // One class node per distinct prefix, remembered only for this fill.
        if (it == classes.end())
          it = classes.emplace(cls, nodes.Add(node, Cut(cls), image::MakeNodeData(image::NodeDebugSymbolClass))).first;
        parent = it->second;
      }
    }
    image::TreeNode* child = nodes.Add(parent, SymbolLabel(s, source, tree.Settings()), SymbolNodeData(tree, s));
    for (const DebugSymbol& m : s.members) {
      std::string label = m.name + " (+" + common::NumberFormats::Format(tree.Settings().formats.HexFmt, m.offset) + ")";
      nodes.Add(child, Cut(label), image::MakeNodeData(image::NodeDebugSymbol, 0, 0, 0, static_cast<int64_t>(m.size)));
    }
  }
  // The title counts symbols, not the class or member nodes.
  nodes.SetText(node, "Debug Symbols - " + std::to_string(items.size()) + " Items");
  nodes.EndUpdate();
}

// Loads the list on first need unless symbols are suppressed. The symbols node goes under the
// debug entries node, or under parent when there is none, with a placeholder child until the list
// is filled. Returns the debug entries node, which may be null.
image::TreeNode* AddDebugSubtree(image::ImageTree& tree, image::TreeNode* parent) {
  image::TreeNode* debug = tree.AddDebugEntries(parent);
  image::InputSource& source = tree.Source();
  if (!tree.Settings().suppressSymbols && source.debugSymbols.items.empty()) LoadList(tree);
  if (source.debugSymbols.items.empty()) return debug;
  image::TreeNode* at = debug ? debug : parent;
  image::TreeNode* symbols = tree.Tree().Add(at, "Debug Symbols", image::MakeNodeData(image::NodeDebugSymbols));
  tree.Tree().Add(symbols, "DUMMY", image::MakeNodeData(image::NodeDebugSymbolsPlaceholder));
  return debug;
}

}  // namespace

void InstallDebugSymbols(image::ImageTree& tree) {
  image::TreeExtensions& ext = tree.Extensions();
  ext.loadModule = [](image::ImageTree& t) { LoadModule(t, 0); };
  ext.unloadModule = &UnloadModule;
  ext.loadDebugSymbols = &LoadWithRetry;
  ext.addDebugSubtree = &AddDebugSubtree;
  ext.fillDebugSymbols = &FillSymbols;
  // The lambda keeps a pointer to the tree's source, which must outlive the installed extension.
  image::InputSource* source = &tree.Source();
  ext.debugSymbolAt = [source](uint32_t rva) -> std::optional<std::string> {
    const DebugSymbol* s = SymbolAtRva(source->debugSymbols, rva);
    if (!s) return std::nullopt;
    return s->name;
  };
}

// Unloads the module and empties the list and the frame cache, so later lookups and DescribeSymbol
// start fresh. The module is then loaded with the file size and the tree rebuilt. The message
// depends only on whether the handler took the module.
std::string ReloadSymbols(image::ImageTree& tree) {
  image::InputSource& source = tree.Source();
  UnloadModule(tree);
  source.debugSymbols.items.clear();
  source.debugSymbols.byRva.clear();
  source.debugSymbols.diaFrames.clear();
  source.debugSymbols.diaFramesBuilt = false;
  LoadModule(tree, source.FileSize());
  tree.RebuildTree();
  return source.SymbolsLoaded ? "Symbols were reloaded." : "Unable to reload symbols.";
}

}  // namespace tarvex::symbols
