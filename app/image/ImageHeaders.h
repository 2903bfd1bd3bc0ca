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

// What an image holds from an RVA on, as the loader lays it out: file bytes up to
// the end of the section's raw data, then zeros up to the end of the section (its
// virtual tail). Past both, the next RVA has its own answer.
struct RvaRun {
  bool zeros = false;  // the virtual tail: no byte of the file stands for it
  uint64_t offset = 0;  // file bytes: offset in the image of the first one
  uint64_t size = 0;    // bytes from rva on that read this way (at least 1)
};
// nullopt when no byte lies at rva (outside every section, or outside the file).
// Not section-mapped: image + rva up to the end of the image.
std::optional<RvaRun> LocateRva(ByteView image, bool sectionMapped, uint64_t rva);
std::optional<RvaRun> LocateRva(ByteView image, const platform::PeHeaders* headers, uint64_t rva);

// Offset in the image of the byte for rva: image + rva when not section-mapped,
// else through the platform translation or the own section lookup. nullopt when
// the byte is not inside the image, and in a section's virtual tail, where the file
// holds another section's bytes.
std::optional<uint64_t> RvaToOffset(ByteView image, bool sectionMapped, uint64_t rva);
// The file-layout translation over headers read once (null: no PE headers).
std::optional<uint64_t> RvaToOffset(ByteView image, const platform::PeHeaders* headers, uint64_t rva);
// Copies count bytes from rva on as the loader lays them out (zeros in virtual tails);
// the number copied, short at the first byte that has no run.
uint64_t ReadAtRva(ByteView image, const platform::PeHeaders* headers, bool sectionMapped, uint64_t rva, void* out,
                   uint64_t count);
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
