/*
 * Reads PE headers out of a byte view and finds optional-header fields, data directories and
 * sections through them. ReadPeHeaders checks the DOS and NT signatures and records the offsets of
 * the file header, optional header and section table. Every other function takes that result
 * together with the same view. Reads go through the view's Read, ReadOr, At and Ptr, so an
 * out-of-range field gives nullopt, zero or null instead of a value.
 */
#include "platform/PeImage.h"

#include <algorithm>

namespace platform {

std::optional<PeHeaders> ReadPeHeaders(ByteView image) {
  uint16_t mz = 0;
  int32_t lfanew = 0;
  if (!image.Read(0, mz) || mz != pe::kDosSignature) return std::nullopt;
  // e_lfanew is read as signed, so an offset with its top bit set is refused rather than taken as
  // a huge offset.
  if (!image.Read(offsetof(pe::DosHeader, e_lfanew), lfanew) || lfanew < 0) return std::nullopt;
  uint32_t signature = 0;
  if (!image.Read(static_cast<uint64_t>(lfanew), signature) || signature != pe::kNtSignature) return std::nullopt;
  PeHeaders h;
  h.ntOffset = static_cast<uint64_t>(lfanew);
  h.fileHeaderOffset = h.ntOffset + 4;
  if (!image.Read(h.fileHeaderOffset, h.file)) return std::nullopt;
  h.optionalOffset = h.fileHeaderOffset + sizeof(pe::FileHeader);
  if (!image.Read(h.optionalOffset, h.magic)) return std::nullopt;
  // Any magic other than the 64-bit one is treated as the 32-bit layout.
  h.is64 = h.magic == pe::kOptionalMagic64;
  // The section table follows the optional header's declared size, not the struct's size. For
  // example, with lfanew 0x80 the optional header is at 0x98, and with a SizeOfOptionalHeader of
  // 0xE0 the table starts at 0x178.
  h.sectionTableOffset = h.optionalOffset + h.file.SizeOfOptionalHeader;
  h.numberOfSections = h.file.NumberOfSections;
  return h;
}

// The offset and width are chosen for the image's layout. A width other than 8 or 2 reads 4 bytes,
// and an unreadable field gives 0.
uint64_t OptionalField(ByteView image, const PeHeaders& h, uint32_t offset32, uint32_t offset64, unsigned width32,
                       unsigned width64) {
  uint64_t offset = h.optionalOffset + (h.is64 ? offset64 : offset32);
  unsigned width = h.is64 ? width64 : width32;
  if (width == 8) return image.ReadOr<uint64_t>(offset, 0);
  if (width == 2) return image.ReadOr<uint16_t>(offset, 0);
  return image.ReadOr<uint32_t>(offset, 0);
}

uint64_t ImageBaseOf(ByteView image, const PeHeaders& h) {
  return OptionalField(image, h, offsetof(pe::OptionalHeader32, ImageBase), offsetof(pe::OptionalHeader64, ImageBase),
                       4, 8);
}

uint32_t SizeOfCodeOf(ByteView image, const PeHeaders& h) {
  return static_cast<uint32_t>(OptionalField(image, h, offsetof(pe::OptionalHeader32, SizeOfCode),
                                             offsetof(pe::OptionalHeader64, SizeOfCode), 4, 4));
}

uint32_t BaseOfCodeOf(ByteView image, const PeHeaders& h) {
  return static_cast<uint32_t>(OptionalField(image, h, offsetof(pe::OptionalHeader32, BaseOfCode),
                                             offsetof(pe::OptionalHeader64, BaseOfCode), 4, 4));
}

uint32_t NumberOfRvaAndSizesOf(ByteView image, const PeHeaders& h) {
  return static_cast<uint32_t>(OptionalField(image, h, offsetof(pe::OptionalHeader32, NumberOfRvaAndSizes),
                                             offsetof(pe::OptionalHeader64, NumberOfRvaAndSizes), 4, 4));
}

const pe::DataDirectory* DataDirectoryOf(ByteView image, const PeHeaders& h, int index) {
  // The index is checked against the header's own NumberOfRvaAndSizes, so entries beyond the
  // declared count stay hidden.
  if (index < 0 || static_cast<uint32_t>(index) >= NumberOfRvaAndSizesOf(image, h)) return nullptr;
  uint64_t offset = h.optionalOffset + (h.is64 ? pe::kDirectoriesOffset64 : pe::kDirectoriesOffset32) +
                    static_cast<uint64_t>(index) * sizeof(pe::DataDirectory);
  return image.At<pe::DataDirectory>(offset);
}

const pe::SectionHeader* SectionOf(ByteView image, const PeHeaders& h, uint32_t i) {
  if (i >= h.numberOfSections) return nullptr;
  return image.At<pe::SectionHeader>(h.sectionTableOffset + static_cast<uint64_t>(i) * sizeof(pe::SectionHeader));
}

const pe::SectionHeader* ImageRvaToSection(ByteView image, const PeHeaders& h, uint32_t rva) {
  for (uint32_t i = 0; i < h.numberOfSections; ++i) {
    const pe::SectionHeader* s = SectionOf(image, h, i);
    if (!s) return nullptr;
    // Matching uses SizeOfRawData, not VirtualSize, so an RVA in a zero-filled tail has no
    // section. The first match wins, and the search stops at the first unreadable header.
    if (rva >= s->VirtualAddress && static_cast<uint64_t>(rva) < uint64_t{s->VirtualAddress} + s->SizeOfRawData)
      return s;
  }
  return nullptr;
}

const uint8_t* ImageRvaToVa(ByteView image, const PeHeaders& h, uint32_t rva, const pe::SectionHeader** section) {
  const pe::SectionHeader* s = ImageRvaToSection(image, h, rva);
  if (section) *section = s;
  if (!s) return nullptr;
  // The file offset is the RVA minus VirtualAddress plus PointerToRawData; for example, RVA 0x1234
  // in a section at 0x1000 with raw data at 0x400 gives offset 0x634.
  return image.Ptr(uint64_t{rva} - s->VirtualAddress + s->PointerToRawData);
}

ByteView ImageRvaToRawRun(ByteView image, const PeHeaders& h, uint32_t rva, const pe::SectionHeader** section) {
  const pe::SectionHeader* s = nullptr;
  const uint8_t* p = ImageRvaToVa(image, h, rva, &s);
  if (section) *section = p ? s : nullptr;
  if (!p) return {};
  // The run is the smaller of the section's raw bytes left and the view's bytes left; for example,
  // with VirtualAddress 0x1000, SizeOfRawData 0x400 and RVA 0x1234, left is 0x1CC.
  uint64_t left = uint64_t{s->VirtualAddress} + s->SizeOfRawData - rva;
  uint64_t offset = image.OffsetOf(p);
  return ByteView(p, std::min(left, image.Size() - offset));
}

const uint8_t* ImageDirectoryEntryToData(ByteView image, const PeHeaders& h, bool mappedAsImage, int index,
                                         uint32_t* size, const pe::SectionHeader** section) {
  // Both outputs are cleared first, so every early return leaves a size of zero and no section.
  if (size) *size = 0;
  if (section) *section = nullptr;
  const pe::DataDirectory* d = DataDirectoryOf(image, h, index);
  if (!d || d->VirtualAddress == 0) return nullptr;
  if (size) *size = d->Size;
  // For a mapped image the RVA is the offset itself, and section stays null.
  if (mappedAsImage) return image.Ptr(d->VirtualAddress);
  return ImageRvaToVa(image, h, d->VirtualAddress, section);
}

}  // namespace platform
