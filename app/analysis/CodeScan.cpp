#include "analysis/CodeScan.h"

#include <algorithm>
#include <cstring>

#include "analysis/CodeMap.h"
#include "analysis/Disassembler.h"
#include "image/PeRead.h"

namespace tarvex::analysis {

namespace pe = platform::pe;
using image::CodeReference;

namespace {

constexpr uint32_t kQuickMode = 3;

bool Printable(uint8_t c) { return c >= 32 && c <= 126; }

// The opcode byte after the legacy prefixes and a REX byte, and its offset.
size_t OpcodeOffset(const uint8_t* p, size_t length, bool is64) {
  size_t i = 0;
  while (i < length && (p[i] == 0x26 || p[i] == 0x2E || p[i] == 0x36 || p[i] == 0x3E || p[i] == 0x64 ||
                        p[i] == 0x65 || p[i] == 0x66 || p[i] == 0x67 || p[i] == 0xF0 || p[i] == 0xF2 || p[i] == 0xF3))
    ++i;
  if (is64 && i < length && (p[i] & 0xF0) == 0x40) ++i;
  return i;
}

// The address a RIP-relative `lea reg, [rip+disp32]` loads, when the statement is one.
std::optional<uint64_t> RipRelativeLea(const uint8_t* p, uint32_t length, uint64_t address) {
  const size_t op = OpcodeOffset(p, length, true);
  if (op + 6 > length || p[op] != 0x8D || (p[op + 1] & 0xC7) != 0x05) return std::nullopt;
  int32_t disp;
  std::memcpy(&disp, p + op + 2, 4);
  return address + length + static_cast<int64_t>(disp);
}

}  // namespace

bool IsDataLikeName(std::string_view name) {
  if (name.find('<') != std::string_view::npos && name.find('>') != std::string_view::npos) return false;
  static constexpr std::string_view kMarks[] = {"CATID_", "CGID_", "CLSID_",   "DIID_",    "GUID_",
                                                "IID_",   "LIBID_", "`RTTI", "`string", "`vftable"};
  return std::any_of(std::begin(kMarks), std::end(kMarks),
                     [name](std::string_view m) { return name.find(m) != std::string_view::npos; });
}

uint32_t InstructionCategoryBit(uint32_t set) {
  switch (set) {
    case 2: return 0x01;
    case 3: return 0x02;
    case 4: return 0x04;
    case 5: return 0x10;
    case 6: return 0x20;
    case 7: return 0x40;
    case 8: return 0x100;
    default: return 0;
  }
}

size_t ScanCodeReferences(image::InputSource& source, const SymbolNameAt& symbolAt) {
  source.codeReferences.clear();
  source.InstructionCategories = 0;
  if (!source.Image) return 0;
  // Only x86 and x64 code is decoded; another machine's code would read as noise.
  if (auto h = platform::ReadPeHeaders(source.ImageView()); !h || (h->file.Machine != 0x14C && h->file.Machine != 0x8664))
    return 0;
  const CodeMap map(source);
  Disassembler decoder;
  if (!decoder.Ready()) return 0;
  const uint32_t options = source.Is64Bit ? OptLongMode : 0;
  auto& refs = source.codeReferences;
  auto codeTarget = [&](uint64_t va) { return va && map.Maps(va) && map.IsCode(va); };

  for (const pe::SectionHeader& s : map.Sections()) {
    if (map.Exhausted()) break;
    if (!(s.Characteristics & image::kScnCntCode)) continue;
    uint64_t count = s.VirtualSize ? std::min(s.VirtualSize, s.SizeOfRawData) : s.SizeOfRawData;
    const uint64_t start = map.ImageBase() + s.VirtualAddress;
    uint64_t readable = 0;
    const uint8_t* base = map.Bytes(start, &readable);
    if (!base) continue;  // the section cannot be translated
    count = std::min(count, readable);
    // A near jump waiting for a second one right after it (jump-thunk tables).
    std::optional<CodeReference> pendingJump;
    bool afterNearJump = false;
    for (uint64_t at = 0; at < count;) {
      const uint64_t rva = uint64_t{s.VirtualAddress} + at;
      if (auto end = map.DataRangeEnd(rva)) {
        at = *end - s.VirtualAddress;
        continue;
      }
      const uint64_t va = start + at;
      decoder.DecodeBytes(base + at, count - at, va, kQuickMode, 0, options);
      const DecodedInstruction& r = decoder.Record();
      if (r.Status != DecodeStatusOk && r.Status != DecodeStatusInvalid) break;
      const uint32_t length = r.Length ? r.Length : 1;
      source.InstructionCategories |= InstructionCategoryBit(r.InstructionSet);
      bool nearJump = false;
      if (r.Status == DecodeStatusOk) switch (r.Category) {
          case CategoryCall:
          case CategoryIndirectCall:
            if (codeTarget(r.Target)) refs.push_back({r.Target, va, static_cast<uint8_t>(r.Category)});
            pendingJump.reset();
            break;
          case CategoryJump:
            if (r.Length > 2 && codeTarget(r.Target)) {
              nearJump = true;
              const CodeReference jump{r.Target, va, CategoryJump};
              if (afterNearJump) {
                if (pendingJump) refs.push_back(*pendingJump);
                refs.push_back(jump);
                pendingJump.reset();
              } else {
                pendingJump = jump;
              }
            } else {
              pendingJump.reset();
            }
            break;
          case CategoryPush: {
            pendingJump.reset();
            const size_t op = OpcodeOffset(base + at, r.Length, source.Is64Bit);
            const bool immediatePush = op < r.Length && (base[at + op] == 0x68 || base[at + op] == 0x6A);
            const uint64_t x = r.Immediate;
            uint32_t first = 0;
            if (!immediatePush || !x || !map.ReadU32(x, first) || first == 0xFFFFFFFF || !codeTarget(x)) break;
            uint8_t bytes[4];
            std::memcpy(bytes, &first, 4);
            if (std::all_of(bytes, bytes + 4, Printable)) break;
            if (symbolAt)
              if (auto name = symbolAt(x); name && IsDataLikeName(*name)) break;
            refs.push_back({x, va, CategoryPush});
            break;
          }
          default:
            pendingJump.reset();
            if (source.Is64Bit)
              if (auto loaded = RipRelativeLea(base + at, r.Length, va); loaded && codeTarget(*loaded))
                refs.push_back({*loaded, va, kCategoryAddressLoad});
            break;
        }
      else
        pendingJump.reset();
      afterNearJump = nearJump;
      at += length;
    }
  }
  std::sort(refs.begin(), refs.end(), [](const CodeReference& a, const CodeReference& b) {
    return a.target != b.target ? a.target < b.target : a.source < b.source;
  });
  return refs.size();
}

void InstallCodeScan(image::ImageTree& tree) {
  tree.Extensions().scanCodeSections = [](image::ImageTree& t) {
    SymbolNameAt symbolAt;
    if (const auto& lookup = t.Extensions().debugSymbolAt) {
      const uint64_t base = t.Source().LoadAddress;
      symbolAt = [&lookup, base](uint64_t va) -> std::optional<std::string> {
        if (va < base || va - base > UINT32_MAX) return std::nullopt;
        return lookup(static_cast<uint32_t>(va - base));
      };
    }
    ScanCodeReferences(t.Source(), symbolAt);
  };
}

}  // namespace tarvex::analysis
