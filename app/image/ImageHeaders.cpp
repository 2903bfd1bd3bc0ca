/*
 * Reads PE headers and translates RVAs for the rest of the image code. Each accessor parses the
 * headers again with platform::ReadPeHeaders and returns null or 0 when they do not parse, so
 * callers need no prior check. LocateRva splits an RVA into a run of file bytes or a run of loader
 * zeros, and RvaToOffset and ReadAtRva are built on it. BuildRelocationTargets walks the base
 * relocation blocks and pairs each target RVA with the value stored there.
 */
#include "image/ImageHeaders.h"

#include <algorithm>
#include <cstring>

namespace tarvex::image {

const pe::FileHeader* GetFileHeader(ByteView image) {
  auto h = platform::ReadPeHeaders(image);
  return h ? image.At<pe::FileHeader>(h->fileHeaderOffset) : nullptr;
}

const uint8_t* GetOptionalHeader(ByteView image) {
  auto h = platform::ReadPeHeaders(image);
  // Only two bytes are required, enough to read the optional header's magic.
  return h ? image.Ptr(h->optionalOffset, 2) : nullptr;
}

const pe::OptionalHeader64* GetOptionalHeader64(ByteView image) {
  auto h = platform::ReadPeHeaders(image);
  return h && h->is64 ? image.At<pe::OptionalHeader64>(h->optionalOffset) : nullptr;
}

bool IsPeImage(ByteView image) { return platform::ReadPeHeaders(image).has_value(); }

bool IsPe32Plus(ByteView image) {
  auto h = platform::ReadPeHeaders(image);
  return h && h->is64;
}

uint64_t GetImageBase(ByteView image) {
  auto h = platform::ReadPeHeaders(image);
  return h ? platform::ImageBaseOf(image, *h) : 0;
}

uint32_t GetEntryPointRva(ByteView image) {
  auto h = platform::ReadPeHeaders(image);
  return h ? static_cast<uint32_t>(platform::OptionalField(image, *h, offsetof(pe::OptionalHeader32, AddressOfEntryPoint),
                                                           offsetof(pe::OptionalHeader64, AddressOfEntryPoint), 4, 4))
           : 0;
}

uint32_t GetTimeDateStamp(ByteView image) {
  auto h = platform::ReadPeHeaders(image);
  return h ? h->file.TimeDateStamp : 0;
}

uint32_t GetNumberOfSections(ByteView image) {
  auto h = platform::ReadPeHeaders(image);
  return h ? h->file.NumberOfSections : 0;
}

const pe::SectionHeader* FindSectionOfRva(ByteView image, uint32_t rva) {
  auto h = platform::ReadPeHeaders(image);
  return h ? FindSectionOfRva(image, *h, rva) : nullptr;
}

const pe::SectionHeader* FindSectionOfRva(ByteView image, const platform::PeHeaders& headers, uint32_t rva) {
  const platform::PeHeaders* h = &headers;
  // An image with no sections or no optional header has no section holding any RVA.
  if (h->file.NumberOfSections < 1 || h->file.SizeOfOptionalHeader < 1) return nullptr;
  // The extent counts as usable only when that many bytes from the image start are mapped.
  auto usable = [&](uint64_t extent) { return extent >= 1 && extent <= image.Size(); };
  for (uint32_t i = 0; i < h->numberOfSections; ++i) {
    const pe::SectionHeader* s = platform::SectionOf(image, *h, i);
    // A section header that cannot be read ends the search, even if a later one would match.
    if (!s) return nullptr;
    // Example: VirtualSize 0x5000, SizeOfRawData 0x200 and a 0x3000-byte view; the larger size and
    // the virtual size are unusable, so the section spans 0x200 bytes. If neither size is usable,
    // the search stops with null.
    uint64_t extent = std::max(platform::Unaligned(s->VirtualSize), platform::Unaligned(s->SizeOfRawData));
    if (!usable(extent)) {
      if (usable(s->VirtualSize)) extent = s->VirtualSize;
      else if (usable(s->SizeOfRawData)) extent = s->SizeOfRawData;
      else return nullptr;
    }
    // The first section in header order that contains the RVA wins; the comparison is done in 64
    // bits so VirtualAddress + extent cannot wrap.
    if (rva >= s->VirtualAddress && uint64_t{rva} < uint64_t{s->VirtualAddress} + extent) return s;
  }
  return nullptr;
}

namespace {

// The extent by which FindSectionOfRva takes a section: the larger size when that many
// bytes are mapped, else the virtual size, else the raw size.
uint64_t OwnExtent(ByteView image, uint64_t virtualSize, uint64_t rawSize) {
  auto usable = [&](uint64_t extent) { return extent >= 1 && extent <= image.Size(); };
  const uint64_t larger = std::max(virtualSize, rawSize);
  return usable(larger) ? larger : usable(virtualSize) ? virtualSize : rawSize;
}

}  // namespace

std::optional<RvaRun> LocateRva(ByteView image, bool sectionMapped, uint64_t rva) {
  if (image.Empty()) return std::nullopt;
  if (!sectionMapped) {
    if (!image.Contains(rva, 1)) return std::nullopt;
    // Without section mapping the RVA is a file offset, and the run extends to the end of the
    // view.
    return RvaRun{false, rva, image.Size() - rva};
  }
  auto h = platform::ReadPeHeaders(image);
  return LocateRva(image, h ? &*h : nullptr, rva);
}

std::optional<RvaRun> LocateRva(ByteView image, const platform::PeHeaders* h, uint64_t rva) {
  // RVAs wider than 32 bits cannot be section RVAs, so they are rejected before any lookup.
  if (image.Empty() || !h || rva > 0xFFFFFFFFu) return std::nullopt;
  const auto rva32 = static_cast<uint32_t>(rva);
  ByteView raw = platform::ImageRvaToRawRun(image, *h, rva32);
  // The file offset is recovered from the run's pointer relative to the view base.
  if (!raw.Empty()) return RvaRun{false, image.OffsetOf(raw.Base()), raw.Size()};
  // The own lookup counts the virtual size too; past the raw data the loader has zeros.
  const pe::SectionHeader* s = FindSectionOfRva(image, *h, rva32);
  if (!s) return std::nullopt;
  const uint64_t start = s->VirtualAddress, rawSize = s->SizeOfRawData, virtualSize = s->VirtualSize;
  // Example: a section at 0x1000 with raw size 0x200 and virtual size 0x800 in a large enough
  // view. RVA 0x1100 lies in raw data the file does not supply and yields nothing, while RVA
  // 0x1300 gets a zero run of 0x500 bytes up to 0x1800.
  if (rva - start < rawSize) return std::nullopt;  // raw data that the file lacks
  const uint64_t end = start + OwnExtent(image, virtualSize, rawSize);
  if (rva >= end) return std::nullopt;
  return RvaRun{true, 0, end - rva};
}

std::optional<uint64_t> RvaToOffset(ByteView image, bool sectionMapped, uint64_t rva) {
  auto run = LocateRva(image, sectionMapped, rva);
  // A zero run has no bytes in the file, so it gives no offset.
  if (!run || run->zeros) return std::nullopt;
  return run->offset;
}

std::optional<uint64_t> RvaToOffset(ByteView image, const platform::PeHeaders* h, uint64_t rva) {
  auto run = LocateRva(image, h, rva);
  if (!run || run->zeros) return std::nullopt;
  return run->offset;
}

// Copies count bytes starting at rva, one run at a time, writing zeros for zero runs. It returns
// the bytes written, fewer than count when a run cannot be located; with sectionMapped and a null
// h, the first lookup yields nothing and 0 is returned.
uint64_t ReadAtRva(ByteView image, const platform::PeHeaders* h, bool sectionMapped, uint64_t rva, void* out,
                   uint64_t count) {
  auto* to = static_cast<uint8_t*>(out);
  uint64_t done = 0;
  while (done < count) {
    auto run = sectionMapped ? LocateRva(image, h, rva + done) : LocateRva(image, false, rva + done);
    if (!run) break;
    uint64_t n = std::min(run->size, count - done);
    if (run->zeros) std::memset(to + done, 0, n);
    else std::memcpy(to + done, image.Base() + run->offset, n);
    done += n;
  }
  return done;
}

std::vector<RelocationTarget> BuildRelocationTargets(ByteView image) {
  std::vector<RelocationTarget> list;
  auto h = platform::ReadPeHeaders(image);
  if (!h || (h->file.Characteristics & pe::kFileRelocsStripped)) return list;
  const pe::DataDirectory* dir = platform::DataDirectoryOf(image, *h, pe::kDirBaseReloc);
  // A 32-bit directory needs at least 10 bytes, an 8-byte block header plus one entry; a 64-bit
  // one only needs to be non-empty.
  if (!dir || (h->is64 ? dir->Size == 0 : dir->Size < 10)) return list;
  auto start = RvaToOffset(image, true, dir->VirtualAddress);
  if (!start) return list;
  const auto* first = image.At<pe::BaseRelocation>(*start);
  if (!first) return list;
  const pe::SectionHeader* holder = FindSectionOfRva(image, dir->VirtualAddress);
  // The first block's size must fit both the size of code and the raw data of the section that
  // holds the directory, else no targets are collected.
  if (platform::SizeOfCodeOf(image, *h) < first->SizeOfBlock || !holder || holder->SizeOfRawData < first->SizeOfBlock)
    return list;
  // Blocks end at the first empty one, and never run past the directory's size.
  uint64_t end = *start + dir->Size;
  for (uint64_t at = *start; at < end;) {
    const auto* block = image.At<pe::BaseRelocation>(at);
    if (!block || block->SizeOfBlock == 0) break;
    if (block->SizeOfBlock < sizeof(pe::BaseRelocation)) break;  // a block cannot be smaller than its header
    // Example: SizeOfBlock 0x10 leaves 8 bytes, so four 2-byte entries.
    uint64_t entries = (block->SizeOfBlock - sizeof(pe::BaseRelocation)) / 2;
    for (uint64_t i = 0; i < entries; ++i) {
      uint16_t entry = 0;
      if (!image.Read(at + sizeof(pe::BaseRelocation) + i * 2, entry)) break;
      // Zero entries are padding and are skipped.
      if (entry == 0) continue;
      // The low 12 bits are the offset inside the block's page and the bits above them are masked
      // off; for example, block 0x3000 with entry 0xA010 gives target 0x3010.
      uint64_t target = uint64_t{block->VirtualAddress} + (entry & 0xFFF);
      auto off = RvaToOffset(image, true, target);
      if (!off) continue;
      uint64_t value = 0;
      // The stored value is read as 8 bytes in PE32+ and as 4 bytes otherwise; a target whose
      // bytes cannot be read is skipped.
      if (h->is64) {
        if (!image.Read(*off, value)) continue;
      } else {
        uint32_t v32 = 0;
        if (!image.Read(*off, v32)) continue;
        value = v32;
      }
      list.push_back({static_cast<int64_t>(static_cast<uint32_t>(target)), value});
    }
    at += block->SizeOfBlock;
  }
  // Ordered by stored value, with ties broken by RVA.
  std::sort(list.begin(), list.end(), [](const RelocationTarget& a, const RelocationTarget& b) {
    return a.value != b.value ? a.value < b.value : a.rva < b.rva;
  });
  return list;
}

}  // namespace tarvex::image
