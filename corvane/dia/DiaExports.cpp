// The DIA wrapper: one process-wide data source (the initialised flag) and the
// sessions it opened, handed out as small non-zero numbers. A closed session's
// number is never reused, so a stale value finds nothing.
#include "dia/DiaExports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/Pdb.h"
#include "platform/Undecorate.h"

namespace {

using platform::pdb::PdbFile;
using platform::pdb::PdbSymbol;

// One open program database plus the symbol list that the enumeration and lookup exports walk. The
// list is taken from pdb's DistinctSymbols after pdb has been moved in, and both are erased
// together.
struct Session {
  std::unique_ptr<PdbFile> pdb;
  std::vector<const PdbSymbol*> symbols;  // what DiaEnumSymbols reports
};

// Session ids start at 1, so 0 never names a session and can mean "none" to callers.
struct DataSource {
  bool initialized = false;
  uint32_t nextSession = 1;
  std::map<uint32_t, Session> sessions;
};

// Function-local static: built on first use and shared by every export.
DataSource& Source() {
  static DataSource source;
  return source;
}

// Null for an unknown id, and for every id while the source is not initialised, so all lookups
// fail after CvDiaUninitialize.
Session* Find(uint32_t session) {
  if (!Source().initialized) return nullptr;
  auto it = Source().sessions.find(session);
  return it == Source().sessions.end() ? nullptr : &it->second;
}

int Report(const PdbSymbol& sym, CvDiaSymbolCallback callback) {
  std::string undecorated = sym.name;
  if (!sym.name.empty() && sym.name[0] == '?')
    if (auto text = platform::UndecorateName(sym.name, platform::kUndecorateComplete, 4096)) undecorated = *text;
  const char mark = sym.name.rfind("??_C", 0) == 0 ? ' ' : 0;
  return callback(sym.typeTag, sym.isCode ? 1 : 0, sym.rva, 0, 0, sym.tag, mark,
                  static_cast<uint32_t>(sym.length), static_cast<uint32_t>(sym.length >> 32), sym.name.c_str(),
                  undecorated.c_str(), sym.typeName.c_str());
}

// Unpacks one frame record into the callback's arguments, with the two booleans as 1 or 0.
int ReportFrame(const platform::pdb::PdbFrame& f, CvDiaFrameCallback callback) {
  return callback(f.rva, f.blockLength, f.localsLength, f.paramsLength, f.savedRegsLength, f.prologLength, f.maxStack,
                  f.frameType, f.cppExceptions ? 1 : 0, f.systemExceptions ? 1 : 0);
}

}  // namespace

extern "C" {

// Always succeeds. Calling it again keeps the sessions that are already open.
int CvDiaInitialize(void) {
  Source().initialized = true;
  return 1;
}

// Drops every session. nextSession is not reset, so ids issued before never come back.
void CvDiaUninitialize(void) {
  Source().sessions.clear();
  Source().initialized = false;
}

int CvDiaIsInitialized(void) { return Source().initialized ? 1 : 0; }

// Reads at most 260 chars of path. Returns 0 when not initialised, when either pointer is null, or
// when both open attempts fail; *outSession is written only on success.
int CvDiaOpenSession(const char* path, uint32_t* outSession) {
  if (!Source().initialized || !outSession || !path) return 0;
  std::string name(path, strnlen(path, 260));
  std::string error, found;
  // The path as a program database first, then as an executable whose database is searched.
  std::unique_ptr<PdbFile> pdb = PdbFile::OpenPath(name, error);
  if (!pdb) pdb = platform::pdb::OpenPdbForImage(name, found, error);
  if (!pdb) return 0;
  // The id is taken only after a database has opened, so failed opens consume no ids.
  const uint32_t id = Source().nextSession++;
  Session& s = Source().sessions[id];
  s.pdb = std::move(pdb);
  s.symbols = s.pdb->DistinctSymbols();
  *outSession = id;
  return 1;
}

void CvDiaCloseSession(uint32_t session) { Source().sessions.erase(session); }

// Returns 0 for an unknown session, otherwise the session id, even with a null callback. Only a
// frame whose rva equals the previous one is skipped, so duplicates that are not adjacent are each
// reported. A zero from the callback stops the walk.
uint32_t CvDiaEnumFrameData(uint32_t session, CvDiaFrameCallback callback) {
  Session* s = Find(session);
  if (!s) return 0;
  if (!callback) return session;
  bool first = true;
  uint32_t previous = 0;
  for (const auto& f : s->pdb->Frames()) {
    if (!first && f.rva == previous) continue;
    first = false;
    previous = f.rva;
    if (!ReportFrame(f, callback)) break;
  }
  return session;
}

// Either out pointer may be null; only the non-null ones are written.
int CvDiaGetIdentity(uint32_t session, uint8_t* outGuid16, uint32_t* outAge) {
  Session* s = Find(session);
  if (!s) return 0;
  const auto& id = s->pdb->Identity();
  if (outGuid16) std::copy(id.guid.begin(), id.guid.end(), outGuid16);
  if (outAge) *outAge = id.age;
  return 1;
}

// Picks, among symbols that contain rva, the one with the highest start. Symbols at rva 0 are
// ignored, and a zero length counts as one byte. Example: symbols at 0x1000 (length 0x100) and
// 0x1040 (length 0x10). Query 0x1045 gives 0x1040; query 0x1080 gives 0x1000.
int CvDiaFindSymbolByRva(uint32_t session, uint32_t rva, CvDiaSymbolCallback callback) {
  Session* s = Find(session);
  if (!s || !callback) return 0;
  const PdbSymbol* best = nullptr;
  for (const PdbSymbol* sym : s->symbols) {
    if (sym->rva == 0 || sym->rva > rva) continue;
    const bool inside = rva - sym->rva < std::max<uint64_t>(sym->length, 1);
    if (inside && (!best || sym->rva > best->rva)) best = sym;
  }
  return best ? Report(*best, callback) : 0;
}

// upper_bound relies on Lines() being sorted by rva and lands on the first line starting after
// rva; stepping back gives the last line starting at or before it. Example: lines at 0x100 (length
// 8) and 0x110. Query 0x104 gives the 0x100 line; query 0x10C gives 0, since 0xC >= 8. Returns the
// line number, or 0 on a miss.
uint32_t CvDiaFindLineByRva(uint32_t session, uint32_t rva, char* fileName, uint32_t size, uint32_t* outLineRva,
                            uint32_t* outLineLength) {
  Session* s = Find(session);
  if (!s) return 0;
  const auto& lines = s->pdb->Lines();
  auto it = std::upper_bound(lines.begin(), lines.end(), rva,
                             [](uint32_t r, const platform::pdb::PdbLine& l) { return r < l.rva; });
  if (it == lines.begin()) return 0;
  --it;
  if (rva - it->rva >= std::max<uint32_t>(it->length, 1)) return 0;
  // snprintf cuts the name to size-1 chars plus the terminator. An out-of-range file index writes
  // an empty string.
  if (fileName && size) {
    const auto& files = s->pdb->Files();
    std::snprintf(fileName, size, "%s", it->file < files.size() ? files[it->file].c_str() : "");
  }
  if (outLineRva) *outLineRva = it->rva;
  if (outLineLength) *outLineLength = it->length;
  return it->line;
}

// Only frame-relative variables of exactly procRva are passed. The returned count includes the
// variable whose callback returned 0.
int CvDiaEnumLocals(uint32_t session, uint32_t procRva, CvDiaLocalCallback callback) {
  Session* s = Find(session);
  if (!s || !callback) return 0;
  int count = 0;
  for (const auto& v : s->pdb->Locals()) {
    if (v.procRva != procRva || !v.frameRelative) continue;
    ++count;
    if (!callback(v.procRva, v.offset, v.reg, v.isParameter ? 1 : 0, v.name.c_str(), v.typeName.c_str())) break;
  }
  return count;
}

// The selector argument is not used: every symbol of the session is reported, in list order, until
// the callback returns 0.
void CvDiaEnumSymbols(uint32_t session, uint32_t, CvDiaSymbolCallback callback) {
  Session* s = Find(session);
  if (!s || !callback) return;
  for (const PdbSymbol* sym : s->symbols)
    if (!Report(*sym, callback)) break;
}

// Returns 0 for every input.
int CvDiaFindSymbolByToken(uint32_t session, uint32_t, CvDiaSymbolCallback) {
  // Native program databases carry no metadata tokens; managed procedure records are not read.
  (void)Find(session);
  return 0;
}

// Reports only the first frame whose rva equals rva exactly, and ignores the callback's result.
void CvDiaFindFrameData(uint32_t session, uint32_t rva, CvDiaFrameCallback callback) {
  Session* s = Find(session);
  if (!s || !callback) return;
  for (const auto& f : s->pdb->Frames())
    if (f.rva == rva) {
      ReportFrame(f, callback);
      return;
    }
}

}  // extern "C"
