// The symbol handler's role (what DBGHELP.DLL is on Windows): a library "loaded by
// name" whose entry points are looked up by name, so that the program binds them
// the way it binds the Windows library and tests each for null before use.
//
// The entry points keep the Windows calling shapes where they matter to the
// program (a process value, module bases, callbacks with a context) in plain C
// types. Modules are PE images; their symbols come from the program database that
// the image's CodeView record names, found along the search path (plain
// directories, cache*DIR, srv*DOWNSTREAM*UPSTREAM symbol stores) with its GUID and
// age checked. A database that does not match is never used.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::dbghelp {

// Option bits (SymSetOptions).
enum : uint32_t {
  kSymOptUndname = 0x00000002,
  kSymOptLoadLines = 0x00000010,
  kSymOptLoadAnything = 0x00000040,
  kSymOptExactSymbols = 0x00000400,
  kSymOptDebug = 0x80000000,
};

// Callback actions (SymRegisterCallback).
enum : uint32_t {
  kCbaDeferredSymbolLoadStart = 1,
  kCbaDeferredSymbolLoadComplete = 2,
  kCbaDeferredSymbolLoadFailure = 3,
  kCbaSymbolsUnloaded = 4,
  kCbaDuplicateSymbol = 5,
  kCbaReadMemory = 6,
  kCbaDeferredSymbolLoadCancel = 7,
  kCbaSetOptions = 8,
  kCbaEvent = 16,
  kCbaDeferredSymbolLoadPartial = 32,
  kCbaDebugInfo = 0x10000000,
};

// Data of the deferred-load actions.
struct DeferredSymbolLoad {
  uint64_t BaseOfImage;
  uint32_t CheckSum;
  uint32_t TimeDateStamp;
  char FileName[260];
};
// Data of kCbaEvent.
struct CallbackEvent {
  uint32_t Severity;
  uint32_t Code;
  const char* Desc;
};

// One symbol as SymEnumSymbols and SymFromAddr report it (SYMBOL_INFO's fields).
struct SymbolInfo {
  uint32_t TypeIndex;  // 0 when untyped
  uint32_t Index;
  uint32_t Size;
  uint64_t ModBase;
  uint32_t Flags;
  uint64_t Value;
  uint64_t Address;
  uint32_t Tag;
  const char* Name;  // valid during the call
};

// SymGetLineFromAddr's answer.
struct LineInfo {
  uint32_t LineNumber;
  uint64_t Address;
  const char* FileName;  // valid until the module is unloaded
};

// SymGetTypeInfo requests; the output types are noted.
enum TypeInfoRequest : uint32_t {
  kTiGetSymTag = 0,         // uint32_t
  kTiGetSymName = 1,        // std::string
  kTiGetLength = 2,         // uint64_t
  kTiGetType = 3,           // uint32_t
  kTiGetTypeId = 4,         // uint32_t
  kTiGetBaseType = 5,       // uint32_t
  kTiFindChildren = 7,      // std::vector<uint32_t>
  kTiGetOffset = 10,        // uint32_t
  kTiGetChildrenCount = 13, // uint32_t
  kTiGetBitPosition = 21,   // uint32_t
};

using SymRegisterCallbackProc = int (*)(uint32_t process, uint32_t action, const void* data, void* context);
using SymEnumSymbolsProc = int (*)(const SymbolInfo* symbol, uint32_t size, void* context);
using SymEnumerateSymbolsProc = int (*)(const char* name, uint32_t address, uint32_t size, void* context);

// The entry points, by the names the program looks up.
using SymInitializeFn = int (*)(uint32_t process, const char* searchPath, int invadeProcess);
using SymCleanupFn = int (*)(uint32_t process);
using SymSetOptionsFn = uint32_t (*)(uint32_t options);
using SymGetOptionsFn = uint32_t (*)();
using SymSetSearchPathFn = int (*)(uint32_t process, const char* searchPath);
using SymGetSearchPathFn = int (*)(uint32_t process, char* out, uint32_t size);
using SymLoadModuleFn = uint64_t (*)(uint32_t process, int file, const char* imageName, const char* moduleName,
                                     uint64_t base, uint32_t size);
using SymUnloadModuleFn = int (*)(uint32_t process, uint64_t base);
using SymRegisterCallbackFn = int (*)(uint32_t process, SymRegisterCallbackProc callback, void* context);
using SymEnumSymbolsFn = int (*)(uint32_t process, uint64_t base, const char* mask, SymEnumSymbolsProc callback,
                                 void* context);
using SymEnumerateSymbolsFn = int (*)(uint32_t process, uint64_t base, SymEnumerateSymbolsProc callback, void* context);
using SymFromAddrFn = int (*)(uint32_t process, uint64_t address, uint64_t* displacement, SymbolInfo* out,
                              std::string* name);
using SymFromNameFn = int (*)(uint32_t process, const char* name, SymbolInfo* out, std::string* storedName);
using SymGetTypeInfoFn = int (*)(uint32_t process, uint64_t base, uint32_t typeId, TypeInfoRequest request, void* out);
using SymGetLineFromAddrFn = int (*)(uint32_t process, uint64_t address, uint32_t* displacement, LineInfo* out);
using UnDecorateSymbolNameFn = uint32_t (*)(const char* name, char* out, uint32_t size, uint32_t flags);
// Looks for fileName along searchPath (";"-separated directories); writes the
// path found into out (size bytes). Returns 1 when found.
using FindDebugInfoFileFn = int (*)(const char* fileName, const char* searchPath, char* out, uint32_t size);
using SearchTreeForFileFn = int (*)(const char* root, const char* fileName, char* out, uint32_t size);
using ImagehlpApiVersionFn = const void* (*)();

// The library "loaded by name": null for any name other than "DBGHELP.DLL"
// (case-insensitive). Loading it twice gives the same handle.
const void* LoadSymbolLibrary(const char* name);
// An entry point by name, or null when the library does not offer it.
void* GetEntryPoint(const void* library, const char* name);
// Releasing it ends every session (as unloading the DLL would).
void FreeSymbolLibrary(const void* library);

// What symbol-path search needs outside the handler, for tests and the program:
// the parsed form of one path element.
struct SymbolPathElement {
  enum Kind { Directory, Cache, Store } kind = Directory;
  std::vector<std::string> chain;  // Directory: {dir}; Cache: {dir}; Store: downstream first, then upstream (dirs or URLs)
};
std::vector<SymbolPathElement> ParseSymbolPath(const std::string& path);

// Where a program database may be fetched from an http(s) store; set by the
// program (null: no network lookups). Fetches at most maxBytes; returns "" and the
// file written at destination, or why not ("HTTP 404" when the store lacks it).
// A store is asked for name.pdb, then the compressed name.pd_ (expanded downstream),
// then a file.ptr naming where the file is kept on the same server.
using SymbolDownloader = std::string (*)(const std::string& url, const std::string& destination, uint64_t maxBytes,
                                         void* context);
void SetSymbolDownloader(SymbolDownloader downloader, void* context);

// One file fetched over http(s) into destination, through a temporary file that is
// renamed into place only after the whole response arrived with status 200. The
// progress callback returns false to cancel. Returns "" or the reason (one line).
struct DownloadLimits {
  uint64_t maxBytes = 4ull << 30;  // no program database is larger; an endless body stops here
  long timeoutSeconds = 600;
  long connectTimeoutSeconds = 15;
};
using DownloadProgress = std::function<bool(uint64_t done, uint64_t total)>;
std::string DownloadFile(const std::string& url, const std::string& destination, const DownloadLimits& limits = {},
                         const DownloadProgress& progress = {});

}  // namespace platform::dbghelp
