// Finding an entry of the debug directory, for the debug record views.
#pragma once
#include <cstdint>
#include <optional>

#include "platform/ByteView.h"
#include "platform/PeFormat.h"

namespace tarvex::dumps {

// The first debug directory entry of that type with data (SizeOfData not 0), of a PE image (data directory 6) or of
// a separate debug file (after its header, section table and exported names).
std::optional<platform::pe::DebugDirectory> FindDebugDirectoryEntry(platform::ByteView image, bool sectionMapped,
                                                                   uint32_t type);

}  // namespace tarvex::dumps
