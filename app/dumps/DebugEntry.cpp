#include "dumps/DebugEntry.h"

#include "symbols/DebugDirectory.h"

namespace tarvex::dumps {

namespace pe = platform::pe;

std::optional<pe::DebugDirectory> FindDebugDirectoryEntry(platform::ByteView image, bool sectionMapped,
                                                          uint32_t type) {
  auto span = symbols::LocateDebugDirectory(image, sectionMapped);
  if (!span) return std::nullopt;
  // The walk ends at the directory's size or the end of the bytes, whichever is first.
  for (uint64_t at = 0; at + sizeof(pe::DebugDirectory) <= span->size; at += sizeof(pe::DebugDirectory)) {
    const auto* e = image.At<pe::DebugDirectory>(span->offset + at);
    if (!e) break;
    if (e->Type == type && e->SizeOfData != 0) return *e;
  }
  return std::nullopt;
}

}  // namespace tarvex::dumps
