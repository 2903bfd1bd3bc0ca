/*
 * Builds the hooks a disassembly listing calls to name addresses, show source lines, report DIA
 * frame data and list a routine's stack variables, each closure reading the debug-symbol list of
 * one input source. MakeListingServices sets only the hooks whose data is present: none without
 * debug symbols, source lines only when the symbol handler has loaded symbols and offers line
 * lookup, and frame data and variables only when DIA is enabled and available. The closures keep a
 * raw pointer to the source, so the source must outlive the returned services. Variable lists come
 * from RoutineLocals, whose enumeration callback writes through gLocals; on x64 their offsets are
 * rebased with the frame that UnwindFrame reads from the exception directory.
 */
#include "symbols/ListingSymbols.h"

#include <fstream>
#include <map>
#include <memory>

#include "analysis/Variables.h"
#include "common/Corvane.h"
#include "image/ImageHeaders.h"
#include "image/PeRead.h"
#include "symbols/DebugSymbols.h"

namespace tarvex::symbols {

namespace {

// Source files read once per listing, by the name the database gives.
struct SourceCache {
  std::map<std::string, std::vector<std::string>> files;
  // Reads a file on its first request and returns the stored lines afterwards; map nodes do not
  // move, so the returned reference stays valid. A file that cannot be opened is cached as empty
  // and not retried. Reading stops after 1,000,000 lines.
  const std::vector<std::string>& Lines(const std::string& path) {
    auto it = files.find(path);
    if (it != files.end()) return it->second;
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; lines.size() < 1000000 && std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
    }
    return files.emplace(path, std::move(lines)).first->second;
  }
};

// CollectLocal's destination: it points at RoutineLocals' result only while one routine is
// enumerated, and is null otherwise.
std::vector<RoutineLocal>* gLocals = nullptr;

// CodeView's numbers of the x64 general registers in the unwind codes' order (rax,
// rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8 to r15).
constexpr uint32_t kCvAmd64[16] = {328, 330, 331, 329, 335, 334, 332, 333, 336, 337, 338, 339, 340, 341, 342, 343};
constexpr uint64_t kRuntimeFunctionSize = 12;

// The frame that the unwind information of the routine holding rva builds.
std::optional<analysis::X64Frame> UnwindFrame(const image::InputSource& source, uint32_t rva) {
  const platform::ByteView view = source.ImageView();
  auto dir = image::DirectoryAt(view, platform::pe::kDirException);
  if (!dir || !dir->VirtualAddress) return std::nullopt;
  // Scans the entries in order and takes the first whose [begin, end) range holds rva; a remainder
  // of the size that is not a multiple of 12 is ignored. Example: Size 36 gives entries at
  // VirtualAddress + 0, 12 and 24.
  for (uint64_t i = 0; i < dir->Size / kRuntimeFunctionSize; ++i) {
    auto at = image::RvaToOffset(view, source.SectionMapped, dir->VirtualAddress + i * kRuntimeFunctionSize);
    uint32_t entry[3];
    if (!at || !view.Read(*at, entry)) return std::nullopt;
    if (rva < entry[0] || rva >= entry[1]) continue;
    auto unwind = image::RvaToOffset(view, source.SectionMapped, entry[2]);
    uint8_t header[4];
    // Byte 2 of the unwind header counts the two-byte unwind codes that follow it, and byte 3
    // holds the frame register in its low four bits and the frame offset in its high four. All the
    // codes must lie inside the view.
    if (!unwind || !view.Read(*unwind, header) || !view.Contains(*unwind + 4, uint64_t{header[2]} * 2))
      return std::nullopt;
    return analysis::ParseX64Frame(view.Base() + *unwind + 4, header[2], header[3] & 15, header[3] >> 4);
  }
  return std::nullopt;
}

// Returns 0 when no collection is active and 1 once the local is stored; null name or type strings
// become empty ones.
int CollectLocal(uint32_t, int32_t offset, uint32_t reg, uint32_t isParameter, const char* name, const char* typeName) {
  if (!gLocals) return 0;
  gLocals->push_back({offset, reg, isParameter != 0, name ? name : "", typeName ? typeName : ""});
  return 1;
}

}  // namespace

analysis::ListingServices MakeListingServices(image::InputSource& source, const common::Settings& settings) {
  analysis::ListingServices services;
  if (source.debugSymbols.items.empty()) return services;
  image::InputSource* src = &source;
  // Example: load address 0x140000000 and va 0x140001234 give rva 0x1234. An address below the
  // load address, or more than 0xFFFFFFFF above it, has no RVA.
  auto rvaOf = [src](uint64_t va) -> std::optional<uint32_t> {
    if (va < src->LoadAddress || va - src->LoadAddress > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(va - src->LoadAddress);
  };
  {
    services.symbolAt = [src, rvaOf](uint64_t va) -> std::optional<analysis::SymbolMatch> {
      auto rva = rvaOf(va);
      uint32_t displacement = 0;
      const DebugSymbol* s = rva ? SymbolAtOrBelow(src->debugSymbols, *rva, displacement) : nullptr;
      if (!s) return std::nullopt;
      return analysis::SymbolMatch{s->name, displacement};
    };
    // Answers only inside the symbol's extent, and a size of 0 counts as 1 byte. Example: with
    // size 0x20, displacements 0 to 0x1F match, but 0x20 gives nothing.
    services.symbolRecordAt = [src, rvaOf](uint64_t va) -> std::optional<std::string> {
      auto rva = rvaOf(va);
      uint32_t displacement = 0;
      const DebugSymbol* s = rva ? SymbolAtOrBelow(src->debugSymbols, *rva, displacement) : nullptr;
      if (!s || displacement >= std::max<uint64_t>(s->size, 1)) return std::nullopt;
      return s->name;
    };
  }
  const DbgHelpBinding& dbghelp = DbgHelp();
  if (source.SymbolsLoaded && dbghelp.SymGetLineFromAddr) {
    auto cache = std::make_shared<SourceCache>();
    const bool wantText = settings.displaySource && settings.debugSource >= 2;
    services.sourceLinesAt = [src, rvaOf, cache, wantText](uint64_t va) -> std::optional<analysis::SourceLines> {
      auto rva = rvaOf(va);
      if (!rva) return std::nullopt;
      // The symbol handler looks lines up by address within its own module base, so the RVA is
      // rebased onto that base and not onto the load address.
      const uint64_t moduleVa = src->debugSymbols.moduleBase + *rva;
      platform::dbghelp::LineInfo line{};
      uint32_t displacement = 0;
      // Only the first byte of a line's code yields a result, so each source line is attached
      // once.
      if (!DbgHelp().SymGetLineFromAddr(kSymbolProcess, moduleVa, &displacement, &line) || displacement != 0)
        return std::nullopt;
      analysis::SourceLines out;
      std::string path = line.FileName ? line.FileName : "";
      // With no slash or backslash, npos + 1 wraps to 0 and the whole name stays.
      out.file = path.substr(path.find_last_of("/\\") + 1);
      out.firstLine = out.lastLine = static_cast<int>(line.LineNumber);
      if (wantText) {
        const auto& lines = cache->Lines(path);
        if (line.LineNumber >= 1 && line.LineNumber <= lines.size()) out.text.push_back(lines[line.LineNumber - 1]);
      }
      return out;
    };
  }
  if (settings.useDia && DiaAvailable()) {
    // The list is flagged as built even when it comes out empty, so it is not rebuilt on later
    // calls.
    services.frameDataAt = [src](uint32_t rva) -> std::optional<analysis::FrameData> {
      DebugSymbolList& list = src->debugSymbols;
      if (!list.diaFramesBuilt) {
        BuildDiaFrameList(src->FileName, list.diaFrames);
        list.diaFramesBuilt = true;
      }
      const DiaFrame* f = FindDiaFrame(list.diaFrames, rva);
      if (!f) return std::nullopt;
      analysis::FrameData d;
      d.parameterBytes = f->paramsLength;
      d.localBytes = f->localsLength;
      d.prologueLength = f->prologLength;
      d.functionSize = f->blockLength;
      d.maxStack = f->maxStack;
      d.frameType = f->frameType;
      d.cppExceptions = f->cppExceptions != 0;
      d.systemExceptions = f->systemExceptions != 0;
      return d;
    };
    // x64 routines address their slots from RSP after the prologue (or from the
    // frame register): the unwind codes' depths turn those offsets into the listing's,
    // which count from the stack pointer at entry.
    if (source.Is64Bit)
      services.frameVariablesAt = [src, rvaOf](uint64_t va) {
        std::vector<analysis::ReferencedSymbol> out;
        auto rva = rvaOf(va);
        auto frame = rva ? UnwindFrame(*src, *rva) : std::nullopt;
        if (!frame) return out;
        for (const RoutineLocal& l : RoutineLocals(src->FileName, *rva)) {
          int64_t entry;
          // Example: with an unwind depth of 0x48, an RSP-relative local at 0x28 lands at -0x20
          // and a parameter at 0x50 lands at +8. A frame register of 0 means none, so then only
          // RSP-relative slots are kept.
          if (l.reg == kCvAmd64[4]) entry = int64_t{l.offset} - frame->depth;
          else if (frame->frameRegister && l.reg == kCvAmd64[frame->frameRegister & 15])
            entry = int64_t{l.offset} - frame->frameDepth;
          else continue;
          // The return address lies in [0, 8).
          if (l.name.empty() || (entry >= 0 && entry < 8)) continue;
          analysis::ReferencedSymbol v;
          v.name = l.name;
          v.kind = l.isParameter ? analysis::VariableArgument : analysis::VariableLocal;
          v.offset = entry;
          v.type = l.typeName;
          out.push_back(std::move(v));
        }
        return out;
      };
    // The parameters and locals of 32-bit routines that address them from EBP (the
    // frame pointer): their offsets are the listing's. Stack-pointer-relative ones
    // (CodeView register 21, ESP) move with every push and are left out.
    else
      services.frameVariablesAt = [src, rvaOf](uint64_t va) {
        std::vector<analysis::ReferencedSymbol> out;
        auto rva = rvaOf(va);
        if (!rva) return out;
        for (const RoutineLocal& l : RoutineLocals(src->FileName, *rva)) {
          // Offset 0 from EBP holds the saved EBP in a standard frame.
          if (l.reg == 21 || l.name.empty() || l.offset == 0) continue;
          analysis::ReferencedSymbol v;
          v.name = l.name;
          // [ebp+8] is the first argument and [ebp-4] is a local.
          v.kind = l.offset > 0 ? analysis::VariableArgument : analysis::VariableLocal;
          v.offset = l.offset;
          v.type = l.typeName;
          out.push_back(std::move(v));
        }
        return out;
      };
  }
  return services;
}

std::vector<RoutineLocal> RoutineLocals(const std::string& fileName, uint32_t procRva) {
  static const auto init = CorvaneFn<CvDiaInitializeFn>(CvOrdDiaInitialize);
  static const auto uninit = CorvaneFn<CvDiaUninitializeFn>(CvOrdDiaUninitialize);
  static const auto open = CorvaneFn<CvDiaOpenSessionFn>(CvOrdDiaOpenSession);
  static const auto close = CorvaneFn<CvDiaCloseSessionFn>(CvOrdDiaCloseSession);
  static const auto locals = CorvaneFn<CvDiaEnumLocalsFn>(CvOrdDiaEnumLocals);
  std::vector<RoutineLocal> out;
  // Once init succeeds, uninit always follows, even when the session fails to open.
  if (!init || !uninit || !open || !close || !locals || !init()) return out;
  uint32_t session = 0;
  if (open(fileName.c_str(), &session)) {
    // The callback reaches the vector only through gLocals, which is cleared before the session
    // closes.
    gLocals = &out;
    locals(session, procRva, &CollectLocal);
    gLocals = nullptr;
    close(session);
  }
  uninit();
  return out;
}

}  // namespace tarvex::symbols
