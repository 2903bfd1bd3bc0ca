// The symbol handler's role over PdbFile: sessions per process value, modules
// with their program databases, the search along a symbol path, and the entry
// points handed out by name.
#include "platform/SymbolHandler.h"

#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "platform/Cabinet.h"
#include "platform/MappedFile.h"
#include "platform/Pdb.h"
#include "platform/PeImage.h"
#include "platform/Undecorate.h"

namespace platform::dbghelp {

namespace {

// What the image's CodeView record says about its program database.
struct PdbReference {
  // A stored path of /build/out/app.pdb or C:\build\app.pdb gives app.pdb, the name every search
  // looks for.
  std::string name;  // file name part of the stored path
  std::string storedPath;
  // Selects the identity that Matches and Key use: guid and age when set, signature and age
  // otherwise.
  bool rsds = false;
  std::array<uint8_t, 16> guid{};
  uint32_t signature = 0;
  uint32_t age = 0;
};

// Walks the debug directory entries that ImageDirectoryEntryToData locates, 28 bytes apiece, and
// returns the first record starting with RSDS or NB10. Entries not of type 2, shorter than 24
// bytes or reaching past the file are skipped, as are records of any other kind.
std::optional<PdbReference> ReadPdbReference(ByteView file) {
  auto h = ReadPeHeaders(file);
  if (!h) return std::nullopt;
  uint32_t size = 0;
  const uint8_t* dir = ImageDirectoryEntryToData(file, *h, false, 6, &size);
  // Contains guards OffsetOf against a pointer outside the view; the loop's own Contains test
  // stops at the file's end even when size claims more entries.
  if (!dir || !file.Contains(dir, 0)) return std::nullopt;
  const uint64_t at = file.OffsetOf(dir);
  for (uint64_t i = 0; i + 28 <= size && file.Contains(at + i, 28); i += 28) {
    pe::DebugDirectory d;
    std::memcpy(&d, file.Base() + at + i, sizeof d);
    if (d.Type != 2 || d.SizeOfData < 24 || !file.Contains(d.PointerToRawData, d.SizeOfData)) continue;
    const uint8_t* p = file.Base() + d.PointerToRawData;
    PdbReference ref;
    uint64_t nameAt;
    // RSDS holds a 16-byte GUID at 4, the age at 20 and the name at 24; NB10 holds the signature
    // at 8, the age at 12 and the name at 16. The minimum SizeOfData of 24 keeps every fixed read
    // inside the checked range.
    if (std::memcmp(p, "RSDS", 4) == 0) {
      ref.rsds = true;
      std::memcpy(ref.guid.data(), p + 4, 16);
      std::memcpy(&ref.age, p + 20, 4);
      nameAt = 24;
    } else if (std::memcmp(p, "NB10", 4) == 0) {
      std::memcpy(&ref.signature, p + 8, 4);
      std::memcpy(&ref.age, p + 12, 4);
      nameAt = 16;
    } else {
      continue;
    }
    // The name runs to its NUL or to the record's end, whichever comes first.
    for (uint64_t k = nameAt; k < d.SizeOfData && p[k]; ++k) ref.storedPath += static_cast<char>(p[k]);
    size_t slash = ref.storedPath.find_last_of("\\/");
    ref.name = slash == std::string::npos ? ref.storedPath : ref.storedPath.substr(slash + 1);
    // A record with an empty file name ends the search with no reference rather than trying later
    // entries.
    if (ref.name.empty()) return std::nullopt;
    return ref;
  }
  return std::nullopt;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsUrl(const std::string& s) { return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0; }

// Join("/s", "a.pdb") and Join("/s/", "a.pdb") both give /s/a.pdb; an empty dir gives the name
// alone.
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' || dir.back() == '\\' ? dir + name : dir + "/" + name;
}

// Creates every directory of path (not its last element).
bool MakeParents(const std::string& path) {
  // Starting at 1 skips a leading slash, so /s/a.pdb/K/a.pdb creates /s, /s/a.pdb and /s/a.pdb/K;
  // EEXIST is accepted in case another process made a directory between the test and mkdir.
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (!IsDirectory(part) && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Copies a store's file downstream through a temporary file and a rename.
bool CopyDownstream(const std::string& from, const std::string& to) {
  // The whole file is read into memory and written through WriteFileAtomically; false when the
  // source cannot be mapped or either later step fails.
  MappedFile f = MapFileReadOnly(from);
  bool ok = f.view && MakeParents(to) &&
            WriteFileAtomically(to, std::string(reinterpret_cast<const char*>(f.view), f.size)).empty();
  UnmapFile(f);
  return ok;
}

// A loaded image: its name and range, its database if one was found, and the indexes built from
// it. The session owns it, and names and pointers handed out from it last until it is unloaded.
struct Module {
  std::string imageName;
  std::string moduleName;
  uint64_t base = 0;
  uint32_t size = 0;
  std::unique_ptr<pdb::PdbFile> pdb;
  std::string pdbPath;
  // The symbols the handler reports: private symbols, then publics at addresses
  // no private symbol names.
  std::vector<const pdb::PdbSymbol*> reported;
  // Sorted stably by RVA; when several symbols share an RVA, SymFromAddr picks the last of them in
  // reported order.
  std::vector<size_t> byAddress;  // indices into reported, by RVA
  // Members handed out as type ids (kMemberIdBase + index).
  std::vector<pdb::PdbMember> members;
  // Caches each type's child ids, so asking again gives the same ids instead of appending
  // duplicates to members.
  std::map<uint32_t, std::vector<uint32_t>> childIds;
};

// Type ids at or above this value index members; lower ids are the database's own type indices.
constexpr uint32_t kMemberIdBase = 0x80000000u;

struct Session {
  std::string searchPath;
  SymRegisterCallbackProc callback = nullptr;
  void* context = nullptr;
  // Keyed by base and ordered, so ModuleAt can find the module below an address.
  std::map<uint64_t, std::unique_ptr<Module>> modules;
};

// Options and the downloader are shared by every session; with no downloader, http(s) stores are
// skipped.
struct State {
  uint32_t options = kSymOptUndname;
  std::map<uint32_t, Session> sessions;
  SymbolDownloader downloader = nullptr;
  void* downloaderContext = nullptr;
};

State& Global() {
  static State state;
  return state;
}

Session* FindSession(uint32_t process) {
  auto it = Global().sessions.find(process);
  return it == Global().sessions.end() ? nullptr : &it->second;
}

Module* FindModule(Session& s, uint64_t base) {
  auto it = s.modules.find(base);
  return it == s.modules.end() ? nullptr : it->second.get();
}

// The module whose range holds address (the last one at or below it).
Module* ModuleAt(Session& s, uint64_t address) {
  // With modules at 0x10000 and 0x50000, address 0x48000 makes upper_bound return the one at
  // 0x50000, and the step back gives 0x10000. Only the base is compared; callers bound the offset
  // to 32 bits.
  auto it = s.modules.upper_bound(address);
  if (it == s.modules.begin()) return nullptr;
  --it;
  return it->second.get();
}

void Notify(Session& s, uint32_t process, uint32_t action, const void* data) {
  if (s.callback) s.callback(process, action, data, s.context);
}

// Debug lines reach the callback as kCbaDebugInfo with a newline appended; without a callback they
// are dropped.
void Debug(Session& s, uint32_t process, const std::string& text) {
  if (!s.callback) return;
  std::string line = text + "\n";
  s.callback(process, kCbaDebugInfo, line.c_str(), s.context);
}

bool Matches(const pdb::PdbIdentity& id, const PdbReference& ref) {
  if (ref.rsds) return id.guid == ref.guid && id.age == ref.age;
  return id.signature == ref.signature && id.age == ref.age;
}

// For NB10 the key is the signature then the age in uppercase hex without padding: signature
// 0x1A2B and age 3 give 1A2B3.
std::string Key(const PdbReference& ref) {
  if (ref.rsds) return pdb::SymbolStoreKey(ref.guid, ref.age);
  char text[32];
  std::snprintf(text, sizeof text, "%X%X", ref.signature, ref.age);
  return text;
}

// Opens a candidate and keeps it when it belongs to the image.
std::unique_ptr<pdb::PdbFile> TryCandidate(Session& s, uint32_t process, const std::string& path,
                                           const PdbReference& ref) {
  // A missing candidate is passed over silently, while one that fails to open or does not match
  // logs why.
  if (!FileExists(path)) return nullptr;
  std::string error;
  auto file = pdb::PdbFile::OpenPath(path, error);
  if (!file) {
    Debug(s, process, path + " - " + error);
    return nullptr;
  }
  if (!Matches(file->Identity(), ref)) {
    Debug(s, process, path + " - mismatched pdb (it does not match the image's GUID and age)");
    return nullptr;
  }
  return file;
}

// No program database is larger; a compressed one may not expand past it either.
constexpr uint64_t kMaxPdbBytes = 4ull << 30;
// A pointer file is one short line.
constexpr uint64_t kMaxPointerBytes = 4096;

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Compares case-insensitively, so APP.PDB ends with ".pdb".
bool EndsWithNoCase(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// Matches only the exact text a download returns for a 404; any other failure ends a server
// lookup.
bool IsNotFound(const std::string& why) { return why == "HTTP 404"; }

// The first line of a pointer file: "PATH:where" or "MSG:text".
struct FilePointer {
  std::string path;
  std::string message;
};
// Only the first line counts, with trailing blanks trimmed, and the prefixes are case-insensitive:
// "path:a.pdb/K/a.pd_" gives path a.pdb/K/a.pd_. "PATH:" needs text after it; anything else
// becomes a message, which callers log as a failure.
FilePointer ParseFilePointer(const std::string& text) {
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  FilePointer p;
  if (line.size() > 5 && strncasecmp(line.c_str(), "PATH:", 5) == 0) p.path = line.substr(5);
  else if (line.size() >= 4 && strncasecmp(line.c_str(), "MSG:", 4) == 0) p.message = line.substr(4);
  else p.message = "file.ptr holds neither PATH: nor MSG:";
  return p;
}

std::string ReadPointerFile(const std::string& path) {
  std::string text;
  // Reads at most kMaxPointerBytes; a file that cannot be opened gives "", which parses into the
  // neither-nor message.
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[kMaxPointerBytes];
    text.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
    std::fclose(f);
  }
  return text;
}

// "scheme://host[:port]" of a URL.
std::string Origin(const std::string& url) {
  const size_t host = url.find("://");
  if (host == std::string::npos) return url;
  return url.substr(0, url.find('/', host + 3));
}

// Where a pointer file of an http(s) store may lead: the same server only, by a
// URL or a path inside the store; never a local file or another host.
std::optional<std::string> PointerUrl(const std::string& store, std::string target) {
  // Backslashes become slashes first, so targets written with either separator meet the same
  // checks below.
  std::replace(target.begin(), target.end(), '\\', '/');
  if (IsUrl(target)) {
    // Origins are compared as text, so a different port or letter case counts as another host.
    if (Origin(target) != Origin(store) || target.find("/../") != std::string::npos) return std::nullopt;
    return target;
  }
  // Rejects absolute paths and anything holding a colon, which covers drive letters and other
  // schemes.
  if (target.empty() || target[0] == '/' || target.find(':') != std::string::npos) return std::nullopt;
  // Walks each segment between slashes and rejects the target when one is exactly "..": a/../b
  // fails, while a..b passes.
  for (size_t at = 0; at <= target.size();) {
    const size_t end = std::min(target.find('/', at), target.size());
    if (target.compare(at, end - at, "..") == 0) return std::nullopt;
    at = end + 1;
  }
  return store + (store.back() == '/' ? "" : "/") + target;
}

// A local pointer file's target: a path as the store's writer put it (relative ones
// from the store's root). Only a regular file is read; a share of another machine
// ("\\server\share") cannot be reached from here.
std::string PointerPath(const std::string& store, std::string target) {
  std::replace(target.begin(), target.end(), '\\', '/');
  // A store /sym and target a.pdb/K/a.pdb give /sym/a.pdb/K/a.pdb; a target starting with a slash
  // is kept as it is.
  if (!target.empty() && target[0] != '/') target = Join(store, target);
  return target;
}

// Expands a compressed database into target; "" or why not.
std::string ExpandInto(const std::string& compressed, const std::string& target) {
  // Target's directories are made first, and the cabinet may not expand beyond kMaxPdbBytes.
  MappedFile f = MapFileReadOnly(compressed);
  std::string why;
  if (!f.view) why = "cannot read " + compressed;
  else if (!MakeParents(target)) why = "cannot write " + target;
  else why = ExpandCabinet(ByteView(f.view, f.size), target, kMaxPdbBytes);
  UnmapFile(f);
  return why;
}

// What one store element gives for a reference.
struct StoreLookup {
  // Holds references to the caller's session and reference, so it is valid only during the
  // SearchStore call that builds it.
  Session& s;
  uint32_t process;
  const PdbReference& ref;
  std::string relative;  // name.pdb/KEY/name.pdb
  std::string keyDir;    // name.pdb/KEY
};

// Keeps a file the search wrote only when it is the database the image names.
std::unique_ptr<pdb::PdbFile> Accept(StoreLookup& l, const std::string& path, bool written, std::string& found) {
  // A file this search wrote that is not the image's database is removed, so the downstream store
  // does not keep it for later runs; a file that was already there is left alone.
  if (auto file = TryCandidate(l.s, l.process, path, l.ref)) {
    found = path;
    return file;
  }
  if (written) std::remove(path.c_str());
  return nullptr;
}

// A local store: name.pdb, its compressed name.pd_, or a file.ptr naming where it is.
// target is where an expanded or copied file goes (the downstream store).
std::unique_ptr<pdb::PdbFile> FromLocalStore(StoreLookup& l, const std::string& store, const std::string& target,
                                             std::string& found) {
  // Tried in order: the plain name, then the compressed one (only for names ending ".pdb", whose
  // last letter becomes "_", so app.pdb gives app.pd_), then file.ptr.
  const std::string plain = Join(store, l.relative);
  std::string source, compressed;
  if (FileExists(plain)) {
    source = plain;
  } else if (const std::string c = Join(store, l.keyDir + "/" + l.ref.name.substr(0, l.ref.name.size() - 1) + "_");
             EndsWithNoCase(l.ref.name, ".pdb") && FileExists(c)) {
    compressed = c;
  } else if (const std::string ptr = Join(store, l.keyDir + "/file.ptr"); FileExists(ptr)) {
    // A MSG: pointer, or one naming anything but a regular file, ends this store's lookup; a
    // target ending in "_" is treated as compressed.
    FilePointer p = ParseFilePointer(ReadPointerFile(ptr));
    if (!p.message.empty()) {
      Debug(l.s, l.process, ptr + " - " + p.message);
      return nullptr;
    }
    const std::string where = PointerPath(store, p.path);
    if (!IsRegularFile(where)) {
      Debug(l.s, l.process, ptr + " - points to " + p.path + ", which is not a file that can be read");
      return nullptr;
    }
    (EndsWithNoCase(where, "_") ? compressed : source) = where;
  } else {
    return nullptr;
  }
  // A compressed source is always expanded into target, so the result counts as written and is
  // removed if it proves wrong.
  if (!compressed.empty()) {
    if (std::string why = ExpandInto(compressed, target); !why.empty()) {
      Debug(l.s, l.process, compressed + " - " + why);
      return nullptr;
    }
    return Accept(l, target, true, found);
  }
  // A copy downstream is made only of the database the image names.
  if (target != source) {
    auto file = TryCandidate(l.s, l.process, source, l.ref);
    if (!file) return nullptr;
    found = CopyDownstream(source, target) ? target : source;
    return file;
  }
  // Here source already is the downstream file, so a mismatch leaves it in place.
  return Accept(l, source, false, found);
}

// An http(s) store: name.pdb, then name.pd_, then file.ptr, each tried only when the
// one before it is not there; a store that is not there gives one line.
std::unique_ptr<pdb::PdbFile> FromServer(StoreLookup& l, const std::string& store, const std::string& downstream,
                                         std::string& found) {
  // The downloader takes a URL, a destination, a byte cap and its context, and returns "" or a
  // reason; SearchStore calls this only when one is set.
  auto download = Global().downloader;
  void* context = Global().downloaderContext;
  const std::string base = store + (store.back() == '/' ? "" : "/");
  const std::string target = Join(downstream, l.relative);
  // Target's directories exist before any download, so every temporary file below can be written
  // beside it.
  if (!MakeParents(target)) return nullptr;
  // Fetches url into target (expanding a compressed one); "" or why not.
  auto fetch = [&](const std::string& url) -> std::string {
    // A URL ending in "_" is downloaded beside target as .pd_ and expanded into target; the packed
    // file is removed whether that worked or not.
    if (!EndsWithNoCase(url, "_")) return download(url, target, kMaxPdbBytes, context);
    const std::string packed = target + ".pd_";
    std::string why = download(url, packed, kMaxPdbBytes, context);
    if (why.empty()) why = ExpandInto(packed, target);
    std::remove(packed.c_str());
    return why;
  };
  std::string url = base + l.relative;
  std::string why = fetch(url);
  // Only a 404 moves on to the next form; any other failure, such as a timeout, ends the lookup
  // with that reason. url always names the request whose result gets logged.
  if (IsNotFound(why) && EndsWithNoCase(l.ref.name, ".pdb")) {
    const std::string packedUrl = url.substr(0, url.size() - 1) + "_";
    why = fetch(packedUrl);
    if (!IsNotFound(why)) url = packedUrl;
  }
  if (IsNotFound(why)) {
    const std::string ptrUrl = base + l.keyDir + "/file.ptr";
    // The pointer file is downloaded to target.ptr under a 4096-byte cap, parsed, and removed at
    // once.
    const std::string ptrFile = target + ".ptr";
    const std::string ptrWhy = download(ptrUrl, ptrFile, kMaxPointerBytes, context);
    if (ptrWhy.empty()) {
      FilePointer p = ParseFilePointer(ReadPointerFile(ptrFile));
      std::remove(ptrFile.c_str());
      url = ptrUrl;
      if (!p.message.empty()) {
        why = p.message;
      } else if (auto pointed = PointerUrl(store, p.path)) {
        url = *pointed;
        why = fetch(url);
      } else {
        why = "file.ptr points outside the store (" + p.path + ")";
      }
    } else if (!IsNotFound(ptrWhy)) {
      url = ptrUrl;
      why = ptrWhy;
    }
  }
  if (!why.empty()) {
    Debug(l.s, l.process, url + " - " + why);
    return nullptr;
  }
  return Accept(l, target, true, found);
}

std::unique_ptr<pdb::PdbFile> SearchStore(Session& s, uint32_t process, const std::vector<std::string>& chain,
                                          const PdbReference& ref, std::string& found) {
  // Name app.pdb with key K gives relative app.pdb/K/app.pdb and keyDir app.pdb/K.
  StoreLookup l{s, process, ref, ref.name + "/" + Key(ref) + "/" + ref.name, ref.name + "/" + Key(ref)};
  // Only a local first store can serve as downstream; URL stores need it as the place to write, so
  // they are skipped without it or without a downloader.
  const std::string downstream = !chain.empty() && !IsUrl(chain[0]) ? chain[0] : "";
  for (size_t i = 0; i < chain.size(); ++i) {
    const std::string& store = chain[i];
    std::unique_ptr<pdb::PdbFile> file;
    if (IsUrl(store)) {
      if (!Global().downloader || downstream.empty()) continue;
      file = FromServer(l, store, downstream, found);
    } else {
      // The first store is its own downstream; later ones copy into it.
      file = FromLocalStore(l, store, Join(downstream.empty() ? store : downstream, l.relative), found);
    }
    if (file) return file;
  }
  return nullptr;
}

std::unique_ptr<pdb::PdbFile> FindPdb(Session& s, uint32_t process, const std::string& imageName,
                                      const PdbReference& ref, std::string& found) {
  // An empty session path falls back to the two environment variables, each followed by ';', so
  // values a and b give "a;b;".
  std::string path = s.searchPath;
  if (path.empty()) {
    for (const char* env : {"_NT_SYMBOL_PATH", "_NT_ALT_SYMBOL_PATH"})
      if (const char* v = std::getenv(env); v && *v) path += std::string(v) + ";";
  }
  std::string cache;
  // cache is set by a cache* element and applies only to the elements after it.
  for (const SymbolPathElement& e : ParseSymbolPath(path)) {
    std::unique_ptr<pdb::PdbFile> file;
    if (e.kind == SymbolPathElement::Directory) {
      const std::string& dir = e.chain[0];
      // A plain directory is tried as dir/name, then dir/pdb/name, then as a store rooted at dir.
      for (const std::string& candidate : {Join(dir, ref.name), Join(Join(dir, "pdb"), ref.name)})
        if ((file = TryCandidate(s, process, candidate, ref))) {
          found = candidate;
          break;
        }
      if (!file) file = SearchStore(s, process, {dir}, ref, found);
    } else if (e.kind == SymbolPathElement::Cache) {
      cache = e.chain[0];
      file = SearchStore(s, process, {cache}, ref, found);
    } else {
      std::vector<std::string> chain = e.chain;
      // A store without its own downstream copies into the cache named before it.
      if (!cache.empty() && (chain.size() == 1 || IsUrl(chain[0]))) chain.insert(chain.begin(), cache);
      file = SearchStore(s, process, chain, ref, found);
    }
    if (file) return file;
  }
  // Last, the path the linker stored and the image's own directory.
  std::string stored = ref.storedPath;
  std::replace(stored.begin(), stored.end(), '\\', '/');
  size_t slash = imageName.find_last_of('/');
  std::string imageDir = slash == std::string::npos ? "." : imageName.substr(0, slash);
  for (const std::string& candidate : {stored, Join(imageDir, ref.name)}) {
    if (auto file = TryCandidate(s, process, candidate, ref)) {
      found = candidate;
      return file;
    }
  }
  return nullptr;
}

// Runs once the database is set and before any symbol query: byAddress starts as 0, 1, 2 … and is
// then sorted stably by each symbol's RVA.
void IndexModule(Module& m) {
  m.reported = m.pdb->DistinctSymbols();
  m.byAddress.resize(m.reported.size());
  for (size_t i = 0; i < m.byAddress.size(); ++i) m.byAddress[i] = i;
  std::stable_sort(m.byAddress.begin(), m.byAddress.end(),
                   [&](size_t a, size_t b) { return m.reported[a]->rva < m.reported[b]->rva; });
}

// Index is the 1-based position in reported and Size is clamped to 32 bits; Name points into the
// symbol, valid until its module is unloaded or the sessions are cleared.
void Fill(const Module& m, const pdb::PdbSymbol& sym, size_t index, SymbolInfo& out) {
  out = {};
  out.TypeIndex = sym.typeIndex;
  out.Index = static_cast<uint32_t>(index + 1);
  out.Size = static_cast<uint32_t>(std::min<uint64_t>(sym.length, UINT32_MAX));
  out.ModBase = m.base;
  out.Address = m.base + sym.rva;
  out.Tag = sym.tag;
  out.Name = sym.name.c_str();
}

// --- entry points ---

int SymInitialize(uint32_t process, const char* searchPath, int) {
  // Initializing a process again replaces its session, dropping its modules, callback and path.
  Session& s = Global().sessions[process];
  s = Session{};
  s.searchPath = searchPath ? searchPath : "";
  return 1;
}

// Returns 0 when no session exists for process.
int SymCleanup(uint32_t process) { return Global().sessions.erase(process) ? 1 : 0; }

uint32_t SymSetOptions(uint32_t options) {
  Global().options = options;
  // Each session's callback receives a pointer to the stored options, not to the argument.
  for (auto& [process, s] : Global().sessions) Notify(s, process, kCbaSetOptions, &Global().options);
  return options;
}

uint32_t SymGetOptions() { return Global().options; }

int SymSetSearchPath(uint32_t process, const char* path) {
  Session* s = FindSession(process);
  if (!s) return 0;
  s->searchPath = path ? path : "";
  return 1;
}

int SymGetSearchPath(uint32_t process, char* out, uint32_t size) {
  Session* s = FindSession(process);
  if (!s || !out || size == 0) return 0;
  // The path is cut to size-1 characters when it does not fit, and the call still returns 1.
  std::snprintf(out, size, "%s", s->searchPath.c_str());
  return 1;
}

uint64_t SymLoadModule(uint32_t process, int, const char* imageName, const char* moduleName, uint64_t base,
                       uint32_t size) {
  Session* s = FindSession(process);
  if (!s || !imageName) return 0;
  // The image is mapped only to read its headers and reference, then unmapped before the search,
  // which works from copied fields.
  MappedFile image = MapFileReadOnly(imageName);
  if (!image.view) {
    UnmapFile(image);
    return 0;
  }
  ByteView view(image.view, image.size);
  auto headers = ReadPeHeaders(view);
  if (!headers) {
    UnmapFile(image);
    return 0;
  }
  // A base of 0 takes the image's own base; any other base is used as given.
  if (base == 0) base = ImageBaseOf(view, *headers);
  auto module = std::make_unique<Module>();
  module->imageName = imageName;
  // /x/app.dll gives stem app.dll and module name app; with no slash the whole name is the stem,
  // and with no dot the stem is the name.
  std::string stem = module->imageName.substr(module->imageName.find_last_of('/') + 1);
  module->moduleName = moduleName ? moduleName : stem.substr(0, stem.find_last_of('.'));
  module->base = base;
  // A size of 0 falls back to a 4-byte optional-header field read through OptionalField.
  module->size = size ? size : static_cast<uint32_t>(OptionalField(view, *headers, 56, 56, 4, 4));

  DeferredSymbolLoad load{};
  load.BaseOfImage = base;
  load.TimeDateStamp = headers->file.TimeDateStamp;
  std::snprintf(load.FileName, sizeof load.FileName, "%s", imageName);
  // Start goes out before the search, so a callback sees the search's debug lines between start
  // and complete or failure.
  Notify(*s, process, kCbaDeferredSymbolLoadStart, &load);
  std::optional<PdbReference> ref = ReadPdbReference(view);
  UnmapFile(image);
  if (ref) {
    module->pdb = FindPdb(*s, process, module->imageName, *ref, module->pdbPath);
  }
  if (module->pdb) {
    IndexModule(*module);
    Debug(*s, process, module->moduleName + " - private symbols & lines " + module->pdbPath);
    Notify(*s, process, kCbaDeferredSymbolLoadComplete, &load);
  } else {
    Debug(*s, process, module->moduleName + (ref ? " - no matching symbols found for " + ref->name : " - no debug information"));
    Notify(*s, process, kCbaDeferredSymbolLoadFailure, &load);
  }
  // The module is added even without a database, so address lookups land in it but find nothing; a
  // module already at this base is replaced and freed.
  s->modules[base] = std::move(module);
  return base;
}

int SymUnloadModule(uint32_t process, uint64_t base) {
  Session* s = FindSession(process);
  if (!s || !s->modules.erase(base)) return 0;
  // The callback is told after removal, with null data.
  Notify(*s, process, kCbaSymbolsUnloaded, nullptr);
  return 1;
}

int SymRegisterCallback(uint32_t process, SymRegisterCallbackProc callback, void* context) {
  Session* s = FindSession(process);
  if (!s) return 0;
  s->callback = callback;
  s->context = context;
  return 1;
}

int SymEnumSymbols(uint32_t process, uint64_t base, const char* mask, SymEnumSymbolsProc callback, void* context) {
  Session* s = FindSession(process);
  Module* m = s ? FindModule(*s, base) : nullptr;
  if (!m || !callback) return 0;
  // A module without a database has nothing to list, which still counts as success.
  if (!m->pdb) return 1;
  // A null or empty mask means "*"; names are matched with fnmatch ignoring case, and a callback
  // returning false stops the walk.
  const char* pattern = mask && *mask ? mask : "*";
  for (size_t i = 0; i < m->reported.size(); ++i) {
    const pdb::PdbSymbol& sym = *m->reported[i];
    if (fnmatch(pattern, sym.name.c_str(), FNM_CASEFOLD) != 0) continue;
    SymbolInfo info;
    Fill(*m, sym, i, info);
    if (!callback(&info, info.Size, context)) break;
  }
  return 1;
}

int SymEnumerateSymbols(uint32_t process, uint64_t base, SymEnumerateSymbolsProc callback, void* context) {
  Session* s = FindSession(process);
  Module* m = s ? FindModule(*s, base) : nullptr;
  if (!m || !callback) return 0;
  if (!m->pdb) return 1;
  // Addresses and sizes are narrowed to 32 bits for this older callback form.
  for (const pdb::PdbSymbol* sym : m->reported)
    if (!callback(sym->name.c_str(), static_cast<uint32_t>(m->base + sym->rva),
                  static_cast<uint32_t>(std::min<uint64_t>(sym->length, UINT32_MAX)), context))
      break;
  return 1;
}

int SymFromAddr(uint32_t process, uint64_t address, uint64_t* displacement, SymbolInfo* out, std::string* name) {
  Session* s = FindSession(process);
  Module* m = s ? ModuleAt(*s, address) : nullptr;
  // Offsets beyond 32 bits from the module base are rejected, since RVAs are 32-bit; ModuleAt
  // never returns a module above the address.
  if (!m || !m->pdb || !out || address - m->base > UINT32_MAX) return 0;
  const uint32_t rva = static_cast<uint32_t>(address - m->base);
  // Finds the first symbol past rva and steps back: with symbols at 0x1000 and 0x1400, rva 0x1234
  // gives the one at 0x1000 with displacement 0x234, and an rva below every symbol fails.
  auto it = std::upper_bound(m->byAddress.begin(), m->byAddress.end(), rva,
                             [&](uint32_t r, size_t i) { return r < m->reported[i]->rva; });
  if (it == m->byAddress.begin()) return 0;
  const size_t index = *(it - 1);
  const pdb::PdbSymbol& sym = *m->reported[index];
  // A symbol at RVA 0 is not accepted as the nearest one.
  if (sym.rva == 0) return 0;
  Fill(*m, sym, index, *out);
  // With name given, the symbol's name is copied there and out->Name points at the copy, so it
  // outlives the module.
  if (name) {
    *name = sym.name;
    out->Name = name->c_str();
  }
  if (displacement) *displacement = rva - sym.rva;
  return 1;
}

int SymFromName(uint32_t process, const char* name, SymbolInfo* out, std::string* storedName) {
  Session* s = FindSession(process);
  if (!s || !name || !out) return 0;
  std::string wanted = name;
  std::string moduleName;
  // "app!main" searches module app for main; the split is at the first '!'. Module names compare
  // ignoring case, symbol names exactly, and modules go in base order, the first match winning.
  if (size_t bang = wanted.find('!'); bang != std::string::npos) {
    moduleName = wanted.substr(0, bang);
    wanted = wanted.substr(bang + 1);
  }
  for (auto& [base, m] : s->modules) {
    if (!m->pdb || (!moduleName.empty() && strcasecmp(moduleName.c_str(), m->moduleName.c_str()) != 0)) continue;
    for (size_t i = 0; i < m->reported.size(); ++i) {
      if (m->reported[i]->name != wanted) continue;
      Fill(*m, *m->reported[i], i, *out);
      if (storedName) {
        *storedName = m->reported[i]->name;
        out->Name = storedName->c_str();
      }
      return 1;
    }
  }
  return 0;
}

int SymGetTypeInfo(uint32_t process, uint64_t base, uint32_t typeId, TypeInfoRequest request, void* out) {
  Session* s = FindSession(process);
  Module* m = s ? FindModule(*s, base) : nullptr;
  if (!m || !m->pdb || !out) return 0;
  // A member id is answered from the stored member: out is a uint32_t for tag, offset, bit
  // position and count, a std::string for the name, a uint64_t for the length. A member has no
  // children.
  if (typeId >= kMemberIdBase) {
    const size_t i = typeId - kMemberIdBase;
    if (i >= m->members.size()) return 0;
    const pdb::PdbMember& member = m->members[i];
    switch (request) {
      case kTiGetSymTag: *static_cast<uint32_t*>(out) = member.isBaseClass ? pdb::SymTagBaseClass : pdb::SymTagData; return 1;
      case kTiGetSymName: *static_cast<std::string*>(out) = member.name; return 1;
      case kTiGetLength: *static_cast<uint64_t*>(out) = member.length; return 1;
      case kTiGetOffset: *static_cast<uint32_t*>(out) = member.offset; return 1;
      case kTiGetBitPosition:
        // A bit position exists only for a bitfield, a member whose bitLength is nonzero.
        if (!member.bitLength) return 0;
        *static_cast<uint32_t*>(out) = member.bitPosition;
        return 1;
      case kTiGetChildrenCount: *static_cast<uint32_t*>(out) = 0; return 1;
      default: return 0;
    }
  }
  switch (request) {
    case kTiGetSymTag: *static_cast<uint32_t*>(out) = m->pdb->TypeTag(typeId); return 1;
    case kTiGetSymName: *static_cast<std::string*>(out) = m->pdb->TypeName(typeId); return 1;
    case kTiGetLength: *static_cast<uint64_t*>(out) = m->pdb->TypeSize(typeId); return 1;
    case kTiGetChildrenCount:
    case kTiFindChildren: {
      // Children are built once per type: enumerators are skipped and the rest appended to
      // members, ids continuing from its size, so the first type expanded with three members gets
      // 0x80000000 to 0x80000002. kTiFindChildren writes a std::vector<uint32_t>.
      auto it = m->childIds.find(typeId);
      if (it == m->childIds.end()) {
        std::vector<uint32_t> ids;
        for (pdb::PdbMember& member : m->pdb->Members(typeId)) {
          if (member.isEnumerator) continue;
          ids.push_back(kMemberIdBase + static_cast<uint32_t>(m->members.size()));
          m->members.push_back(std::move(member));
        }
        it = m->childIds.emplace(typeId, std::move(ids)).first;
      }
      if (request == kTiGetChildrenCount)
        *static_cast<uint32_t*>(out) = static_cast<uint32_t>(it->second.size());
      else
        *static_cast<std::vector<uint32_t>*>(out) = it->second;
      return 1;
    }
    default: return 0;
  }
}

int SymGetLineFromAddr(uint32_t process, uint64_t address, uint32_t* displacement, LineInfo* out) {
  Session* s = FindSession(process);
  Module* m = s ? ModuleAt(*s, address) : nullptr;
  if (!m || !m->pdb || !out || address - m->base > UINT32_MAX) return 0;
  const uint32_t rva = static_cast<uint32_t>(address - m->base);
  const auto& lines = m->pdb->Lines();
  // upper_bound needs Lines() ordered by RVA; the entry nearest at or below rva is taken.
  auto it = std::upper_bound(lines.begin(), lines.end(), rva, [](uint32_t r, const pdb::PdbLine& l) { return r < l.rva; });
  if (it == lines.begin()) return 0;
  --it;
  // A length of 0 counts as 1, so such an entry matches only its own address; an rva past the
  // entry's range, or a file index outside Files(), fails.
  if (rva - it->rva >= std::max<uint32_t>(it->length, 1) || it->file >= m->pdb->Files().size()) return 0;
  out->LineNumber = it->line;
  out->Address = m->base + it->rva;
  // FileName points into the database's file list, valid while the module is loaded.
  out->FileName = m->pdb->Files()[it->file].c_str();
  if (displacement) *displacement = rva - it->rva;
  return 1;
}

uint32_t UnDecorateSymbolName(const char* name, char* out, uint32_t size, uint32_t flags) {
  if (!name || !out || size == 0) return 0;
  // Returns the length written, shorter than the text when it did not fit in size-1 characters.
  auto text = UndecorateName(name, flags, size);
  if (!text) return 0;
  std::snprintf(out, size, "%s", text->c_str());
  return static_cast<uint32_t>(std::strlen(out));
}

int FindDebugInfoFile(const char* fileName, const char* searchPath, char* out, uint32_t size) {
  if (!fileName || !out || size == 0) return 0;
  std::string name = fileName;
  // Only the file-name part is searched; when there is no separator, npos+1 wraps to 0 and keeps
  // the name whole.
  name = name.substr(name.find_last_of("\\/") + 1);
  std::string path = searchPath ? searchPath : "";
  size_t start = 0;
  // The path is split on ';' with empty elements skipped; the first existing dir/name that fits
  // out with its terminator wins, and nothing else about the file is checked.
  while (start <= path.size()) {
    size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = Join(dir, name);
      if (FileExists(candidate) && candidate.size() < size) {
        std::snprintf(out, size, "%s", candidate.c_str());
        return 1;
      }
    }
    start = end + 1;
  }
  return 0;
}

int SearchTreeForFile(const char* root, const char* fileName, char* out, uint32_t size) {
  if (!root || !fileName || !out || size == 0) return 0;
  // One level of subdirectories is what a symbol tree holds (root/ext/name).
  std::string direct = Join(root, fileName);
  // Only root/fileName is tested, and it must fit out with its terminator.
  if (FileExists(direct) && direct.size() < size) {
    std::snprintf(out, size, "%s", direct.c_str());
    return 1;
  }
  return 0;
}

const void* ImagehlpApiVersion() {
  static const uint16_t version[4] = {6, 1, 11, 0};
  return version;
}

struct Entry {
  const char* name;
  void* fn;
};

template <typename F>
void* Fn(F f) {
  return reinterpret_cast<void*>(f);
}

// Each name maps to its function, the "64" forms sharing one implementation; a caller must cast a
// pointer back to the function's exact type before calling it.
const Entry kEntries[] = {
    {"SymInitialize", Fn(&SymInitialize)},
    {"SymCleanup", Fn(&SymCleanup)},
    {"SymSetOptions", Fn(&SymSetOptions)},
    {"SymGetOptions", Fn(&SymGetOptions)},
    {"SymSetSearchPath", Fn(&SymSetSearchPath)},
    {"SymGetSearchPath", Fn(&SymGetSearchPath)},
    {"SymLoadModule", Fn(&SymLoadModule)},
    {"SymLoadModule64", Fn(&SymLoadModule)},
    {"SymUnloadModule", Fn(&SymUnloadModule)},
    {"SymUnloadModule64", Fn(&SymUnloadModule)},
    {"SymRegisterCallback", Fn(&SymRegisterCallback)},
    {"SymRegisterCallback64", Fn(&SymRegisterCallback)},
    {"SymEnumSymbols", Fn(&SymEnumSymbols)},
    {"SymEnumerateSymbols", Fn(&SymEnumerateSymbols)},
    {"SymFromAddr", Fn(&SymFromAddr)},
    {"SymFromName", Fn(&SymFromName)},
    {"SymGetTypeInfo", Fn(&SymGetTypeInfo)},
    {"SymGetLineFromAddr", Fn(&SymGetLineFromAddr)},
    {"SymGetLineFromAddr64", Fn(&SymGetLineFromAddr)},
    {"UnDecorateSymbolName", Fn(&UnDecorateSymbolName)},
    {"FindDebugInfoFile", Fn(&FindDebugInfoFile)},
    {"SearchTreeForFile", Fn(&SearchTreeForFile)},
    {"ImagehlpApiVersion", Fn(&ImagehlpApiVersion)},
};

// Its address is the library handle: LoadSymbolLibrary hands it out, and GetEntryPoint and
// FreeSymbolLibrary accept only that pointer.
const char kLibraryTag[] = "DBGHELP.DLL";

}  // namespace

const void* LoadSymbolLibrary(const char* name) {
  // Compared ignoring case, so dbghelp.dll loads too.
  return name && strcasecmp(name, kLibraryTag) == 0 ? kLibraryTag : nullptr;
}

void* GetEntryPoint(const void* library, const char* name) {
  if (library != kLibraryTag || !name) return nullptr;
  for (const Entry& e : kEntries)
    if (std::strcmp(e.name, name) == 0) return e.fn;
  return nullptr;
}

void FreeSymbolLibrary(const void* library) {
  // Freeing drops every session with its modules, so names and pointers from earlier calls become
  // invalid.
  if (library == kLibraryTag) Global().sessions.clear();
}

std::vector<SymbolPathElement> ParseSymbolPath(const std::string& path) {
  std::vector<SymbolPathElement> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    std::string text = path.substr(start, end - start);
    start = end + 1;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
    if (text.empty()) continue;
    std::vector<std::string> parts;
    size_t p = 0;
    while (p <= text.size()) {
      size_t star = text.find('*', p);
      if (star == std::string::npos) star = text.size();
      parts.push_back(text.substr(p, star - p));
      p = star + 1;
    }
    SymbolPathElement e;
    std::string head = parts[0];
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    if (parts.size() == 1) {
      e.chain = parts;
    } else if (head == "cache") {
      e.kind = SymbolPathElement::Cache;
      if (parts[1].empty()) continue;
      e.chain = {parts[1]};
    } else if (head == "srv" || head == "symsrv") {
      e.kind = SymbolPathElement::Store;
      // symsrv*DLL*...: the second part names the server library.
      for (size_t i = head == "symsrv" ? 2 : 1; i < parts.size(); ++i)
        if (!parts[i].empty()) e.chain.push_back(parts[i]);
      if (e.chain.empty()) continue;
    } else {
      continue;  // an element this handler does not know is skipped, as the Windows one does
    }
    out.push_back(std::move(e));
  }
  return out;
}

void SetSymbolDownloader(SymbolDownloader downloader, void* context) {
  // Without a downloader, URL stores in a chain are skipped.
  Global().downloader = downloader;
  Global().downloaderContext = context;
}

}  // namespace platform::dbghelp

namespace platform::pdb {

// A search without a session: only the stored path and the image's directory are tried. error
// keeps the last candidate's failure, or "name not found" when none existed; an image that cannot
// be mapped also reports no CodeView record.
std::unique_ptr<PdbFile> OpenPdbForImage(const std::string& imagePath, std::string& found, std::string& error) {
  MappedFile image = MapFileReadOnly(imagePath);
  std::optional<dbghelp::PdbReference> ref;
  if (image.view) ref = dbghelp::ReadPdbReference(ByteView(image.view, image.size));
  UnmapFile(image);
  if (!ref) {
    error = "no CodeView record";
    return nullptr;
  }
  std::string stored = ref->storedPath;
  std::replace(stored.begin(), stored.end(), '\\', '/');
  size_t slash = imagePath.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : imagePath.substr(0, slash);
  // An image /x/app.dll naming C:\b\app.pdb tries C:/b/app.pdb, then /x/app.pdb.
  for (const std::string& candidate : {stored, dbghelp::Join(dir, ref->name)}) {
    if (!FileExists(candidate)) continue;
    auto file = PdbFile::OpenPath(candidate, error);
    if (!file) continue;
    if (!dbghelp::Matches(file->Identity(), *ref)) {
      error = candidate + " does not match the image";
      continue;
    }
    found = candidate;
    return file;
  }
  if (error.empty()) error = ref->name + " not found";
  return nullptr;
}

}  // namespace platform::pdb
