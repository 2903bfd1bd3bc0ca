// Header accessors and address translation over the bounded bytes of an image.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ByteView.h"
#include "platform/PeFormat.h"
#include "platform/PeImage.h"

namespace tarvex::image {

using platform::ByteView;
namespace pe = platform::pe;

// Null (empty view) or malformed images give null, zero or false throughout.
const pe::FileHeader* GetFileHeader(ByteView image);
// The first byte of the optional header (only its Magic is sure to be inside).
const uint8_t* GetOptionalHeader(ByteView image);
// The whole PE32+ optional header when the image is PE32+ and all of it is inside.
const pe::OptionalHeader64* GetOptionalHeader64(ByteView image);
bool IsPeImage(ByteView image);
bool IsPe32Plus(ByteView image);
uint64_t GetImageBase(ByteView image);
uint32_t GetEntryPointRva(ByteView image);
uint32_t GetTimeDateStamp(ByteView image);
uint32_t GetNumberOfSections(ByteView image);

// The section header holding rva by the program's own rule: the extent is
// max(VirtualSize, SizeOfRawData), falling back to VirtualSize, then SizeOfRawData,
// when the larger one would reach past the mapped bytes.
const pe::SectionHeader* FindSectionOfRva(ByteView image, uint32_t rva);
// The same over headers read once (callers that translate many addresses).
const pe::SectionHeader* FindSectionOfRva(ByteView image, const platform::PeHeaders& headers, uint32_t rva);

// Offset in the image of the byte for rva: image + rva when not section-mapped,
// else through the platform translation or the own section lookup. nullopt when
// the byte is not inside the image.
std::optional<uint64_t> RvaToOffset(ByteView image, bool sectionMapped, uint64_t rva);
// The file-layout translation over headers read once (null: no PE headers).
std::optional<uint64_t> RvaToOffset(ByteView image, const platform::PeHeaders* headers, uint64_t rva);
inline const uint8_t* RvaToPointer(ByteView image, bool sectionMapped, uint64_t rva) {
  auto off = RvaToOffset(image, sectionMapped, rva);
  return off ? image.Base() + *off : nullptr;
}

struct RelocationTarget {
  int64_t rva;     // target RVA
  uint64_t value;  // value stored at the target (32-bit zero-extended for PE32)
};

// The base relocations of the image, sorted by value, then by RVA.
std::vector<RelocationTarget> BuildRelocationTargets(ByteView image);

}  // namespace tarvex::image
