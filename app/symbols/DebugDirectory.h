// The entries of a debug directory: an image's data directory 6, or the directory of a
// separate debug (.DBG) file after its header, section table and exported names.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ByteView.h"
#include "platform/PeFormat.h"

namespace tarvex::symbols {

// Where the directory's entries lie in image: offset and size in bytes.
struct DebugDirectorySpan {
  uint64_t offset = 0;
  uint64_t size = 0;
};

// nullopt when there is none: no debug data directory, an RVA that does not translate,
// or a separate debug file whose DebugDirectorySize is 0.
std::optional<DebugDirectorySpan> LocateDebugDirectory(platform::ByteView image, bool sectionMapped);

// The entries inside the directory's size and the file's bytes, at most maxEntries.
std::vector<platform::pe::DebugDirectory> DebugDirectoryEntries(platform::ByteView image, bool sectionMapped,
                                                               size_t maxEntries);

// The tree's name of a debug entry type; "Unknown (%d)" for a type without one.
std::optional<std::string> DebugTypeName(uint32_t type);

// The StructureType of a debug entry node of that type (0: none).
uint8_t DebugEntryStructureType(uint32_t type);

}  // namespace tarvex::symbols
