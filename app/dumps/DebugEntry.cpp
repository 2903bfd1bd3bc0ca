#include "dumps/DebugEntry.h"

#include "image/ImageHeaders.h"

namespace tarvex::dumps {

namespace pe = platform::pe;

std::optional<pe::DebugDirectory> FindDebugDirectoryEntry(platform::ByteView image, bool sectionMapped,
                                                          uint32_t type) {
  uint64_t start = 0, size = 0;
  uint16_t signature = 0;
  if (image.Read(0, signature) && signature == pe::kSeparateDebugSignature) {
    const auto* d = image.At<pe::SeparateDebugHeader>(0);
    if (!d || d->DebugDirectorySize == 0) return std::nullopt;
    start = sizeof(pe::SeparateDebugHeader) + uint64_t{d->NumberOfSections} * sizeof(pe::SectionHeader) +
            d->ExportedNamesSize;
    size = d->DebugDirectorySize;
  } else {
    auto h = platform::ReadPeHeaders(image);
    if (!h) return std::nullopt;
    const pe::DataDirectory* dir = platform::DataDirectoryOf(image, *h, pe::kDirDebug);
    if (!dir) return std::nullopt;
    auto off = image::RvaToOffset(image, sectionMapped, dir->VirtualAddress);
    if (!off) return std::nullopt;
    start = *off;
    size = dir->Size;
  }
  // The walk ends at the directory's size or the end of the bytes, whichever is first.
  for (uint64_t at = 0; at + sizeof(pe::DebugDirectory) <= size; at += sizeof(pe::DebugDirectory)) {
    const auto* e = image.At<pe::DebugDirectory>(start + at);
    if (!e) break;
    if (e->Type == type) return *e;
  }
  return std::nullopt;
}

}  // namespace tarvex::dumps
