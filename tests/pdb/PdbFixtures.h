// The program databases built by fixtures/build.sh and helpers that edit a copy of
// one inside its MSF streams, for the hostile cases.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "PeBuilder.h"
#include "RunCli.h"

namespace tarvex::test {

inline std::string PdbFixture(const std::string& name) {
  return std::string(TARVEX_SOURCE_ROOT) + "/tests/pdb/fixtures/" + name;
}

// The layout of an MSF file as its superblock and directory give it (trusted: the
// fixtures are well formed).
struct MsfLayout {
  uint32_t blockSize = 0;
  uint32_t blockMapAddr = 0;
  std::vector<uint32_t> directoryBlocks;
  std::vector<uint32_t> sizes;
  std::vector<std::vector<uint32_t>> blocks;

  static uint32_t U32(const std::vector<uint8_t>& b, uint64_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  }

  explicit MsfLayout(const std::vector<uint8_t>& file) {
    blockSize = U32(file, 32);
    const uint32_t directoryBytes = U32(file, 44);
    blockMapAddr = U32(file, 52);
    std::vector<uint8_t> dir;
    for (uint32_t i = 0; i * blockSize < directoryBytes; ++i) {
      uint32_t block = U32(file, uint64_t{blockMapAddr} * blockSize + 4 * i);
      directoryBlocks.push_back(block);
      dir.insert(dir.end(), file.begin() + uint64_t{block} * blockSize, file.begin() + uint64_t{block + 1} * blockSize);
    }
    const uint32_t count = U32(dir, 0);
    uint64_t at = 4 + uint64_t{count} * 4;
    for (uint32_t s = 0; s < count; ++s) {
      uint32_t size = U32(dir, 4 + 4 * s);
      sizes.push_back(size);
      std::vector<uint32_t> list;
      if (size != 0xFFFFFFFFu)
        for (uint32_t b = 0; b * blockSize < size; ++b, at += 4) list.push_back(U32(dir, at));
      blocks.push_back(list);
    }
  }

  // The file offset of byte `offset` of stream s.
  uint64_t FileOffset(uint32_t s, uint64_t offset) const {
    return uint64_t{blocks[s][offset / blockSize]} * blockSize + offset % blockSize;
  }
  // The file offset of byte `offset` of the stream directory.
  uint64_t DirectoryOffset(uint64_t offset) const {
    return uint64_t{directoryBlocks[offset / blockSize]} * blockSize + offset % blockSize;
  }
  // Byte offset, inside the directory, of stream s's first block number.
  uint64_t BlockListOffset(uint32_t s) const {
    uint64_t at = 4 + 4 * uint64_t{sizes.size()};
    for (uint32_t i = 0; i < s; ++i) at += 4 * uint64_t{blocks[i].size()};
    return at;
  }
  std::vector<uint8_t> Stream(const std::vector<uint8_t>& file, uint32_t s) const {
    std::vector<uint8_t> out;
    for (uint64_t i = 0; i < sizes[s]; ++i) out.push_back(file[FileOffset(s, i)]);
    return out;
  }
};

}  // namespace tarvex::test
