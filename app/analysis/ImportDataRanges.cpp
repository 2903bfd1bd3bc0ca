/*
 * Collects the RVA ranges that import data occupies: the import descriptor array with its
 * terminator, each thunk table up to and including its zero entry, the hint/name entries that
 * lookup tables point at, and the delay-import descriptor array. RangeCollector gathers the raw
 * ranges, Merged sorts and joins them, and FindRange looks up an RVA in the merged list.
 */
#include "analysis/ImportDataRanges.h"

#include <algorithm>

#include "image/ImportTables.h"
#include "image/PeRead.h"

namespace tarvex::analysis {

namespace {

constexpr size_t kMaxImportName = 4096;

class RangeCollector {
 public:
  RangeCollector(const image::InputSource& source)
      : view_(source.ImageView()), mapped_(source.SectionMapped), is64_(source.Is64Bit),
        budget_(image::ThunkBudget(view_, is64_)) {}

  void Add(uint64_t rva, uint64_t size) {
    if (size) ranges_.push_back({rva, rva + size});
  }

  // A zero-terminated thunk table with the hint/name entries its entries name.
  void AddThunkTable(uint64_t tableRva, bool names) {
    if (!tableRva) return;
    const unsigned width = is64_ ? 8 : 4;
    const uint64_t ordinalFlag = is64_ ? 1ull << 63 : 1ull << 31;
    uint64_t rva = tableRva;
    // One entry budget, taken from the image, is shared by every table; once it is spent, later
    // tables add no range.
    while (budget_ > 0) {
      --budget_;
      auto entry = image::ValueAtRva(view_, mapped_, rva, width);
      if (!entry) break;
      rva += width;
      // The zero terminator is counted in the range, but an unreadable entry is not. Example:
      // three 4-byte entries plus the terminator give 16 bytes.
      if (*entry == 0) break;
      // Only entries without the ordinal flag name a hint/name entry, whose RVA is taken from the
      // low 31 bits.
      if (names && !(*entry & ordinalFlag)) AddHintName(*entry & 0x7FFFFFFF);
    }
    Add(tableRva, rva - tableRva);
  }

  void AddHintName(uint64_t rva) {
    auto name = image::StringAtRva(view_, mapped_, rva + 2, kMaxImportName);
    if (!name) return;
    // A 2-byte hint, the name and its terminating zero, padded to an even size: a 4-character name
    // gives 7, which is rounded up to 8.
    uint64_t size = 2 + name->size() + 1;
    Add(rva, size + (size & 1));
  }

  std::vector<RvaRange> Merged() {
    std::sort(ranges_.begin(), ranges_.end(), [](const RvaRange& a, const RvaRange& b) { return a.begin < b.begin; });
    std::vector<RvaRange> out;
    for (const RvaRange& r : ranges_) {
      // Ranges that overlap or touch are joined: [0x100,0x110) and [0x110,0x120) become
      // [0x100,0x120).
      if (!out.empty() && r.begin <= out.back().end) out.back().end = std::max(out.back().end, r.end);
      else out.push_back(r);
    }
    return out;
  }

  image::ByteView view_;
  bool mapped_, is64_;
  uint64_t budget_;
  std::vector<RvaRange> ranges_;
};

}  // namespace

std::vector<RvaRange> BuildImportDataRanges(const image::InputSource& source) {
  RangeCollector c(source);
  image::ByteView view = source.ImageView();
  if (auto dir = image::DirectoryAt(view, platform::pe::kDirImport); dir && dir->VirtualAddress) {
    auto descriptors = image::ReadImportDescriptors(view, source.SectionMapped, image::ImportWalk::ThunkAndName);
    c.Add(dir->VirtualAddress, (descriptors.size() + 1) * sizeof(platform::pe::ImportDescriptor));
    for (const auto& d : descriptors) {
      // Names are read from the lookup table; the address table is added, without names, only when
      // it lies elsewhere.
      uint32_t lookup = d.header.OriginalFirstThunk ? d.header.OriginalFirstThunk : d.header.FirstThunk;
      c.AddThunkTable(lookup, true);
      if (d.header.FirstThunk != lookup) c.AddThunkTable(d.header.FirstThunk, false);
    }
  }
  if (auto dir = image::DirectoryAt(view, platform::pe::kDirDelayImport); dir && dir->VirtualAddress) {
    auto descriptors = image::ReadDelayDescriptors(view);
    // Only the delay descriptor array is covered, its terminator included.
    c.Add(dir->VirtualAddress, (descriptors.size() + 1) * sizeof(platform::pe::DelayImportDescriptor));
  }
  return c.Merged();
}

const RvaRange* FindRange(const std::vector<RvaRange>& ranges, uint64_t rva) {
  // Finds the last range beginning at or before rva, so ranges must be sorted and disjoint, as
  // Merged returns them; the result points into ranges.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), rva, [](uint64_t v, const RvaRange& r) { return v < r.begin; });
  if (it == ranges.begin()) return nullptr;
  --it;
  return rva < it->end ? &*it : nullptr;
}

}  // namespace tarvex::analysis
