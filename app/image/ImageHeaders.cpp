#include "image/ImageHeaders.h"

#include <algorithm>

namespace tarvex::image {

const pe::FileHeader* GetFileHeader(ByteView image) {
  auto h = platform::ReadPeHeaders(image);
  return h ? image.At<pe::FileHeader>(h->fileHeaderOffset) : nullptr;
}

const uint8_t* GetOptionalHeader(ByteView image) {
  auto h = platform::ReadPeHeaders(image);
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
  if (h->file.NumberOfSections < 1 || h->file.SizeOfOptionalHeader < 1) return nullptr;
  // The extent counts as usable only when that many bytes from the image start are mapped.
  auto usable = [&](uint64_t extent) { return extent >= 1 && extent <= image.Size(); };
  for (uint32_t i = 0; i < h->numberOfSections; ++i) {
    const pe::SectionHeader* s = platform::SectionOf(image, *h, i);
    if (!s) return nullptr;
    uint64_t extent = std::max(platform::Unaligned(s->VirtualSize), platform::Unaligned(s->SizeOfRawData));
    if (!usable(extent)) {
      if (usable(s->VirtualSize)) extent = s->VirtualSize;
      else if (usable(s->SizeOfRawData)) extent = s->SizeOfRawData;
      else return nullptr;
    }
    if (rva >= s->VirtualAddress && uint64_t{rva} < uint64_t{s->VirtualAddress} + extent) return s;
  }
  return nullptr;
}

std::optional<uint64_t> RvaToOffset(ByteView image, bool sectionMapped, uint64_t rva) {
  if (image.Empty()) return std::nullopt;
  if (!sectionMapped) {
    if (!image.Contains(rva, 1)) return std::nullopt;
    return rva;
  }
  auto h = platform::ReadPeHeaders(image);
  return RvaToOffset(image, h ? &*h : nullptr, rva);
}

std::optional<uint64_t> RvaToOffset(ByteView image, const platform::PeHeaders* h, uint64_t rva) {
  if (image.Empty() || rva > 0xFFFFFFFFu) return std::nullopt;
  if (h) {
    const pe::SectionHeader* s = nullptr;
    const uint8_t* p = platform::ImageRvaToVa(image, *h, static_cast<uint32_t>(rva), &s);
    if (s && p && image.Contains(p, 1)) return image.OffsetOf(p);
  }
  const pe::SectionHeader* s = h ? FindSectionOfRva(image, *h, static_cast<uint32_t>(rva)) : nullptr;
  if (!s) return std::nullopt;
  uint64_t off = rva - s->VirtualAddress + s->PointerToRawData;
  if (!image.Contains(off, 1)) return std::nullopt;
  return off;
}

std::vector<RelocationTarget> BuildRelocationTargets(ByteView image) {
  std::vector<RelocationTarget> list;
  auto h = platform::ReadPeHeaders(image);
  if (!h || (h->file.Characteristics & pe::kFileRelocsStripped)) return list;
  const pe::DataDirectory* dir = platform::DataDirectoryOf(image, *h, pe::kDirBaseReloc);
  if (!dir || (h->is64 ? dir->Size == 0 : dir->Size < 10)) return list;
  auto start = RvaToOffset(image, true, dir->VirtualAddress);
  if (!start) return list;
  const auto* first = image.At<pe::BaseRelocation>(*start);
  if (!first) return list;
  const pe::SectionHeader* holder = FindSectionOfRva(image, dir->VirtualAddress);
  if (platform::SizeOfCodeOf(image, *h) < first->SizeOfBlock || !holder || holder->SizeOfRawData < first->SizeOfBlock)
    return list;
  // Blocks end at the first empty one, and never run past the directory's size.
  uint64_t end = *start + dir->Size;
  for (uint64_t at = *start; at < end;) {
    const auto* block = image.At<pe::BaseRelocation>(at);
    if (!block || block->SizeOfBlock == 0) break;
    if (block->SizeOfBlock < sizeof(pe::BaseRelocation)) break;  // a block cannot be smaller than its header
    uint64_t entries = (block->SizeOfBlock - sizeof(pe::BaseRelocation)) / 2;
    for (uint64_t i = 0; i < entries; ++i) {
      uint16_t entry = 0;
      if (!image.Read(at + sizeof(pe::BaseRelocation) + i * 2, entry)) break;
      if (entry == 0) continue;
      uint64_t target = uint64_t{block->VirtualAddress} + (entry & 0xFFF);
      auto off = RvaToOffset(image, true, target);
      if (!off) continue;
      uint64_t value = 0;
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
  std::sort(list.begin(), list.end(), [](const RelocationTarget& a, const RelocationTarget& b) {
    return a.value != b.value ? a.value < b.value : a.rva < b.rva;
  });
  return list;
}

}  // namespace tarvex::image
