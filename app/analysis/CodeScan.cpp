#include "analysis/CodeScan.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <thread>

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

namespace {

// One linear pass over a code section's bytes, one statement a step: the references it
// records and the state that ties a near jump to the one after it.
class SectionScan {
 public:
  struct State {
    std::optional<CodeReference> pendingJump;  // a near jump waiting for a second one (thunk tables)
    bool afterNearJump = false;
    bool operator==(const State& o) const {
      return afterNearJump == o.afterNearJump && pendingJump.has_value() == o.pendingJump.has_value() &&
             (!pendingJump || (pendingJump->target == o.pendingJump->target && pendingJump->source == o.pendingJump->source));
    }
  };

  SectionScan(const CodeMap& map, const pe::SectionHeader& s, const uint8_t* base, uint64_t count, bool is64,
              const SymbolNameAt& symbolAt)
      : map_(map), section_(s), base_(base), count_(count), start_(map.ImageBase() + s.VirtualAddress), is64_(is64),
        symbolAt_(symbolAt), options_(is64 ? OptLongMode : 0) {}

  // Scans one statement at `at`; the offset of the next, or count when the pass ends.
  uint64_t Step(uint64_t at) {
    const uint64_t rva = uint64_t{section_.VirtualAddress} + at;
    lastCategory = 0;
    if (rva >= nextData_) {
      if (auto end = map_.DataRangeEnd(rva)) {
        nextData_ = map_.NextDataRange(*end);
        return std::max(at + 1, *end - section_.VirtualAddress);
      }
      nextData_ = map_.NextDataRange(rva + 1);
    }
    const uint64_t va = start_ + at;
    decoder_.DecodeBytes(base_ + at, count_ - at, va, kQuickMode, 0, options_);
    const DecodedInstruction& r = decoder_.Record();
    if (r.Status != DecodeStatusOk && r.Status != DecodeStatusInvalid) return count_;
    const uint32_t length = r.Length ? r.Length : 1;
    lastCategory = InstructionCategoryBit(r.InstructionSet);
    categories |= lastCategory;
    bool nearJump = false;
    std::optional<CodeReference>& pendingJump = state.pendingJump;
    if (r.Status == DecodeStatusOk) switch (r.Category) {
        case CategoryCall:
        case CategoryIndirectCall:
          if (CodeTarget(r.Target)) refs.push_back({r.Target, va, static_cast<uint8_t>(r.Category)});
          pendingJump.reset();
          break;
        case CategoryJump:
          if (r.Length > 2 && CodeTarget(r.Target)) {
            nearJump = true;
            const CodeReference jump{r.Target, va, CategoryJump};
            if (state.afterNearJump) {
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
          const size_t op = OpcodeOffset(base_ + at, r.Length, is64_);
          const bool immediatePush = op < r.Length && (base_[at + op] == 0x68 || base_[at + op] == 0x6A);
          const uint64_t x = r.Immediate;
          uint32_t first = 0;
          if (!immediatePush || !x || !map_.ReadU32(x, first) || first == 0xFFFFFFFF || !CodeTarget(x)) break;
          uint8_t bytes[4];
          std::memcpy(bytes, &first, 4);
          if (std::all_of(bytes, bytes + 4, Printable)) break;
          if (symbolAt_)
            if (auto name = symbolAt_(x); name && IsDataLikeName(*name)) break;
          refs.push_back({x, va, CategoryPush});
          break;
        }
        default:
          pendingJump.reset();
          if (is64_)
            if (auto loaded = RipRelativeLea(base_ + at, r.Length, va); loaded && CodeTarget(*loaded))
              refs.push_back({*loaded, va, kCategoryAddressLoad});
          break;
      }
    else
      pendingJump.reset();
    state.afterNearJump = nearJump;
    return at + length;
  }

  std::vector<CodeReference> refs;
  uint32_t categories = 0;
  uint32_t lastCategory = 0;  // of the statement the last step read
  State state;

 private:
  bool CodeTarget(uint64_t va) const { return va && map_.Maps(va) && map_.IsCode(va); }

  const CodeMap& map_;
  const pe::SectionHeader& section_;
  const uint8_t* base_;
  const uint64_t count_, start_;
  const bool is64_;
  const SymbolNameAt& symbolAt_;
  const uint32_t options_;
  Disassembler decoder_;
  uint64_t nextData_ = 0;
};

// The rva ranges scanned so far, disjoint, by their begin.
using ScannedRanges = std::map<uint64_t, uint64_t>;

// The parts of [begin, end) outside the ranges already scanned, in rising order; the
// range then counts as scanned.
std::vector<std::pair<uint64_t, uint64_t>> TakeUnscanned(ScannedRanges& scanned, uint64_t begin, uint64_t end) {
  std::vector<std::pair<uint64_t, uint64_t>> pieces;
  if (begin >= end) return pieces;
  auto it = scanned.upper_bound(begin);
  if (it != scanned.begin() && std::prev(it)->second > begin) --it;
  uint64_t low = begin, high = end, at = begin;
  while (it != scanned.end() && it->first < end) {
    if (it->first > at) pieces.emplace_back(at, it->first);
    at = std::max(at, it->second);
    low = std::min(low, it->first);
    high = std::max(high, it->second);
    it = scanned.erase(it);
  }
  if (at < end) pieces.emplace_back(at, end);
  scanned.emplace(low, high);
  return pieces;
}

// How many times the file's size all the scans of one image may read together.
constexpr uint64_t kScanBudgetFactor = 4;

// Sections from this size on are scanned by two threads.
constexpr uint64_t kSplitSize = 4 << 20;
// The second half keeps its first statements' states for the first to meet it.
constexpr size_t kSyncWindow = 4096;

// The two halves of a large section at once, with the result of one pass: the second
// half starts in the middle of some statement, but linear decoding falls into step
// within a few statements. Where the first half reaches a statement start of the second
// with the same state, everything after it is what the first would have found itself;
// where it reaches none within the window, it goes on alone.
void ScanInTwo(const image::InputSource& source, const pe::SectionHeader& s, uint64_t count,
               std::vector<CodeReference>& refs, uint32_t& categories) {
  const CodeMap firstMap(source), secondMap(source);  // their lookups remember runs: one each
  uint64_t readable = 0;
  const uint8_t* base = firstMap.Bytes(firstMap.ImageBase() + s.VirtualAddress, &readable);
  const SymbolNameAt none;
  SectionScan first(firstMap, s, base, count, source.Is64Bit, none);
  SectionScan second(secondMap, s, base, count, source.Is64Bit, none);
  const uint64_t split = count / 2;
  struct Mark {
    uint64_t at;
    SectionScan::State state;
    size_t refs;
    uint32_t category;  // of the statement read here
  };
  std::vector<Mark> marks;
  marks.reserve(kSyncWindow);
  first.refs.reserve(count / 32);
  second.refs.reserve(count / 32);
  uint32_t tailCategories = 0;  // of the statements after the window
  std::thread worker([&] {
    for (uint64_t at = split; at < count;) {
      const bool marked = marks.size() < kSyncWindow;
      if (marked) marks.push_back({at, second.state, second.refs.size(), 0});
      at = second.Step(at);
      if (marked) marks.back().category = second.lastCategory;
      else tailCategories |= second.lastCategory;
    }
  });
  uint64_t at = 0;
  while (at < split && at < count) at = first.Step(at);
  worker.join();
  const Mark* met = nullptr;
  while (at < count && !met) {
    auto it = std::lower_bound(marks.begin(), marks.end(), at, [](const Mark& m, uint64_t a) { return m.at < a; });
    if (it != marks.end() && it->at == at && it->state == first.state) met = &*it;
    else if (!marks.empty() && at > marks.back().at) break;
    else at = first.Step(at);
  }
  if (!met) {
    while (at < count) at = first.Step(at);
  }
  categories |= first.categories;
  refs.insert(refs.end(), first.refs.begin(), first.refs.end());
  if (met) {
    // What the second half found before the meeting point was read out of step.
    for (const Mark* m = met; m != marks.data() + marks.size(); ++m) categories |= m->category;
    categories |= tailCategories;
    refs.insert(refs.end(), second.refs.begin() + static_cast<std::ptrdiff_t>(met->refs), second.refs.end());
  }
}

}  // namespace

size_t ScanCodeReferences(image::InputSource& source, const SymbolNameAt& symbolAt) {
  source.codeReferences.clear();
  source.InstructionCategories = 0;
  if (!source.Image) return 0;
  // Only x86 and x64 code is decoded; another machine's code would read as noise.
  if (auto h = platform::ReadPeHeaders(source.ImageView()); !h || (h->file.Machine != 0x14C && h->file.Machine != 0x8664))
    return 0;
  const CodeMap map(source);
  if (!Disassembler().Ready()) return 0;
  auto& refs = source.codeReferences;
  // Lying headers may map one range again and again: each address is scanned once, and
  // all the scans together read no more than a few times the file's size.
  ScannedRanges scanned;
  uint64_t budget = kScanBudgetFactor * source.ImageView().Size();
  for (const pe::SectionHeader& s : map.Sections()) {
    if (map.Exhausted() || budget == 0) break;
    if (!(s.Characteristics & image::kScnCntCode)) continue;
    uint64_t count = s.VirtualSize ? std::min(s.VirtualSize, s.SizeOfRawData) : s.SizeOfRawData;
    const uint64_t start = map.ImageBase() + s.VirtualAddress;
    uint64_t readable = 0;
    const uint8_t* base = map.Bytes(start, &readable);
    if (!base) continue;  // the section cannot be translated
    count = std::min(count, readable);
    const auto pieces = TakeUnscanned(scanned, s.VirtualAddress, s.VirtualAddress + count);
    if (pieces.empty()) continue;
    // The symbol lookups serve one thread.
    if (pieces.size() == 1 && pieces[0].first == s.VirtualAddress && pieces[0].second - pieces[0].first == count &&
        count <= budget && count >= kSplitSize && !symbolAt && std::thread::hardware_concurrency() > 1) {
      budget -= count;
      ScanInTwo(source, s, count, refs, source.InstructionCategories);
      continue;
    }
    SectionScan scan(map, s, base, count, source.Is64Bit, symbolAt);
    scan.refs.reserve(count / 32);
    for (const auto& [from, to] : pieces) {
      const uint64_t end = std::min(to - s.VirtualAddress, from - s.VirtualAddress + budget);
      for (uint64_t at = from - s.VirtualAddress; at < end;) at = scan.Step(at);
      budget -= std::min(budget, end - (from - s.VirtualAddress));
    }
    source.InstructionCategories |= scan.categories;
    refs.insert(refs.end(), scan.refs.begin(), scan.refs.end());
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
