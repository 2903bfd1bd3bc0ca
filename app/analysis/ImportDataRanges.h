// The import data of an image as merged RVA ranges (descriptors, thunk arrays,
// hint/name entries, delay-import descriptors), which listings skip like directories.
#pragma once
#include <cstdint>
#include <vector>

#include "image/InputSource.h"

namespace tarvex::analysis {

struct RvaRange {
  uint64_t begin = 0;
  uint64_t end = 0;  // one past the last byte
};

// Sorted, merged (overlapping or touching ranges become one), non-empty ranges.
std::vector<RvaRange> BuildImportDataRanges(const image::InputSource& source);

// The range holding rva, or null.
const RvaRange* FindRange(const std::vector<RvaRange>& ranges, uint64_t rva);

}  // namespace tarvex::analysis
