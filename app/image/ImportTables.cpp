/*
 * Walks the import and delay-load tables of a PE image view, translating each RVA with RvaToOffset
 * and reading through ByteView, so every walk also ends where a read leaves the view. The
 * descriptor readers give the modules, and ReadThunks and ReadDelaySlots give each module's
 * entries. An optional visited set and a shared budget let callers bound the total work over
 * overlapping tables.
 */
#include "image/ImportTables.h"

#include "image/PeRead.h"

namespace tarvex::image {

namespace {

constexpr size_t kMaxImportName = 4096;
constexpr size_t kMaxModuleName = 4096;

// The ordinal flag of a thunk entry: bit 63 for PE32+, bit 31 for PE32.
uint64_t TopBit(bool is64) { return is64 ? 0x8000000000000000ull : 0x80000000ull; }

// Reads one table entry and widens a 32-bit entry to 64 bits, so both forms share the callers'
// code.
bool ReadEntry(ByteView image, uint64_t offset, bool is64, uint64_t& out) {
  if (is64) return image.Read(offset, out);
  uint32_t v = 0;
  if (!image.Read(offset, v)) return false;
  out = v;
  return true;
}

}  // namespace

std::vector<ImportDescriptorInfo> ReadImportDescriptors(ByteView image, bool sectionMapped, ImportWalk walk) {
  std::vector<ImportDescriptorInfo> list;
  auto dir = DirectoryAt(image, pe::kDirImport);
  if (!dir || dir->VirtualAddress == 0) return list;
  auto start = RvaToOffset(image, sectionMapped, dir->VirtualAddress);
  if (!start) return list;
  for (uint64_t at = *start;; at += sizeof(pe::ImportDescriptor)) {
    const auto* d = image.At<pe::ImportDescriptor>(at);
    if (!d) break;
    // ThunkAndName stops before keeping the terminating descriptor; OftOrName keeps every
    // descriptor it reaches and looks ahead instead.
    if (walk == ImportWalk::ThunkAndName && ((d->OriginalFirstThunk == 0 && d->FirstThunk == 0) || d->Name == 0))
      break;
    ImportDescriptorInfo info{*d, at, StringAtRva(image, sectionMapped, d->Name, kMaxModuleName)};
    // A zero Name RVA gets no name, even if offset 0 translates to readable text.
    if (d->Name == 0) info.name.reset();
    list.push_back(std::move(info));
    if (walk == ImportWalk::OftOrName) {
      const auto* next = image.At<pe::ImportDescriptor>(at + sizeof(pe::ImportDescriptor));
      // The look-ahead stops the walk when the next descriptor is unreadable or has both
      // OriginalFirstThunk and Name zero, so a readable first descriptor is kept whatever it
      // holds.
      if (!next || (next->OriginalFirstThunk == 0 && next->Name == 0)) break;
    }
  }
  return list;
}

std::vector<ThunkEntry> ReadThunks(ByteView image, bool sectionMapped, uint32_t tableRva, bool is64,
                                   std::unordered_set<uint64_t>* visited, uint64_t* budget) {
  std::vector<ThunkEntry> entries;
  if (tableRva == 0) return entries;
  auto start = RvaToOffset(image, sectionMapped, tableRva);
  if (!start) return entries;
  unsigned size = is64 ? 8 : 4;
  uint64_t top = TopBit(is64);
  for (uint64_t at = *start;; at += size) {
    // This is a post-decrement: at 0 the test succeeds and the counter wraps, so it is set back to
    // 0, which callers read as exhausted.
    if (budget && (*budget)-- == 0) {
      *budget = 0;
      break;
    }
    // insert fails for an offset already read, through this walk or an earlier one that shares the
    // set.
    if (visited && !visited->insert(at).second) break;
    uint64_t entry = 0;
    if (!ReadEntry(image, at, is64, entry) || entry == 0) break;
    ThunkEntry e;
    if (entry & top) {
      e.byOrdinal = true;
      // For example, PE32 entry 0x80000005 gives ordinal 5 and hint 5.
      e.ordinal = static_cast<int32_t>(static_cast<uint32_t>(entry & ~top));
      e.hint = static_cast<uint16_t>(entry);
    } else if (auto off = RvaToOffset(image, sectionMapped, entry); off && image.Read(*off, e.hint)) {
      if (image.Contains(*off + 2, 1)) e.name = image.ReadCString(*off + 2, kMaxImportName);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<DelayDescriptorInfo> ReadDelayDescriptors(ByteView image) {
  std::vector<DelayDescriptorInfo> list;
  auto dir = DirectoryAt(image, pe::kDirDelayImport);
  if (!dir || dir->VirtualAddress == 0) return list;
  auto start = RvaToOffset(image, true, dir->VirtualAddress);
  if (!start) return list;
  // Only the low 32 bits of the image base are used, as the descriptor fields are 32-bit.
  uint32_t base = static_cast<uint32_t>(GetImageBase(image));
  for (uint64_t at = *start;; at += sizeof(pe::DelayImportDescriptor)) {
    const auto* d = image.At<pe::DelayImportDescriptor>(at);
    if (!d || d->DllNameRva == 0) break;
    DelayDescriptorInfo info;
    info.header = *d;
    info.rvaBased = d->Attributes == 1;
    // Attributes 1 marks RVAs; otherwise a VA is turned into an RVA, e.g. 0x412340 with base
    // 0x400000 gives 0x12340.
    uint32_t nameRva = info.rvaBased ? d->DllNameRva : d->DllNameRva - base;
    auto name = StringAtRva(image, true, nameRva, kMaxModuleName);
    // A descriptor whose name does not read is skipped, but the walk goes on to the next one.
    if (!name) continue;
    info.name = std::move(*name);
    list.push_back(std::move(info));
  }
  return list;
}

std::vector<DelaySlot> ReadDelaySlots(ByteView image, const DelayDescriptorInfo& d, bool is64, size_t maxName,
                                      uint64_t* budget) {
  std::vector<DelaySlot> slots;
  uint64_t base = GetImageBase(image);
  auto rvaOf = [&](uint64_t field) { return d.rvaBased ? field : field - base; };
  // Both tables must translate or no slots are returned. The mask keeps a VA minus a larger base
  // within 32 bits.
  auto iat = RvaToOffset(image, true, rvaOf(d.header.ImportAddressTableRva) & 0xFFFFFFFFu);
  auto names = RvaToOffset(image, true, rvaOf(d.header.ImportNameTableRva) & 0xFFFFFFFFu);
  if (!iat || !names) return slots;
  unsigned size = is64 ? 8 : 4;
  uint64_t top = TopBit(is64);
  for (uint64_t i = 0;; ++i) {
    if (budget && (*budget)-- == 0) {
      *budget = 0;
      break;
    }
    uint64_t address = 0, name = 0;
    if (!ReadEntry(image, *iat + i * size, is64, address) || !ReadEntry(image, *names + i * size, is64, name)) break;
    if (address == 0 || name == 0) break;
    DelaySlot slot;
    slot.addressEntry = address;
    if (name & top) {
      slot.byOrdinal = true;
      slot.ordinal = static_cast<int32_t>(static_cast<uint32_t>(name & ~top));
    } else {
      // Name-table entries point at a hint word, so the name starts 2 bytes later.
      slot.name = StringAtRva(image, true, rvaOf(name) + 2, maxName);
    }
    slots.push_back(std::move(slot));
  }
  return slots;
}

}  // namespace tarvex::image
