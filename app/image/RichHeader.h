// The linker's "Rich" block between the DOS stub and the PE header: the tools that
// built the image, XOR-masked with a key that doubles as a checksum of the headers.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ByteView.h"

namespace tarvex::image {

struct RichEntry {
  uint64_t offset = 0;  // from the block's start ("DanS")
  uint16_t productId = 0;
  uint16_t build = 0;
  uint32_t count = 0;
  uint32_t CompId() const { return uint32_t{productId} << 16 | build; }
};

struct RichHeader {
  uint64_t start = 0;  // file offset of "DanS"
  uint64_t end = 0;    // file offset just past the key after "Rich" (the stub region's end without one)
  uint32_t key = 0;
  bool hasEnd = false;  // "Rich" and its key were found
  bool decoded = false;  // the key unmasks a "DanS" start
  std::vector<RichEntry> entries;
  uint32_t computedChecksum = 0;
  std::string problem;  // what is wrong with the block; empty when nothing is

  bool ChecksumMatches() const { return decoded && computedChecksum == key; }
};

// The block of a PE file, or nullopt when it has none: no "Rich" marker, and no masked
// "DanS" start, between the DOS header and e_lfanew (searched in the first 64 KiB).
std::optional<RichHeader> ReadRichHeader(platform::ByteView file);

// The linker's checksum: the bytes before "DanS" (e_lfanew counted as zero), each rotated
// left by its offset, plus every entry's comp.id rotated left by its count, on top of
// the block's offset.
uint32_t RichChecksum(platform::ByteView file, uint64_t start, const std::vector<RichEntry>& entries);

}  // namespace tarvex::image
