// The MSF container check that runs before LLVM's reader sees a file: LLVM trusts
// a superblock and a stream directory more than a hostile file deserves (its
// iterators assert rather than fail on a block list that runs off the file).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Pdb.h"

namespace platform::pdb {

namespace {

// Compared over kMagicSize bytes, which include the array's terminating null.
constexpr char kMsfMagic[] = "Microsoft C/C++ MSF 7.00\r\n\x1a\x44\x53\0\0";
constexpr uint64_t kMagicSize = 32;
constexpr uint64_t kSuperBlockSize = 56;
// A stream size with this value marks a stream that has no data and no block list.
constexpr uint32_t kNilStream = 0xFFFFFFFFu;

// Reads past the end yield 0, so a missing field fails the range checks instead of being read from
// outside the view.
uint32_t U32(ByteView v, uint64_t at) { return v.ReadOr<uint32_t>(at, 0); }

}  // namespace

namespace {

// The bytes of stream s of a container CheckMsfContainer accepted.
std::string StreamBytes(ByteView bytes, uint32_t blockSize, const std::string& directory, uint32_t s) {
  ByteView dir(directory.data(), directory.size());
  const uint32_t count = U32(dir, 0);
  if (s >= count) return {};
  // Block lists follow the size table in stream order. With blockSize 4096 and earlier sizes of
  // 5000 and 100, stream 2's list starts 2 + 1 blocks, that is 12 bytes, after the table.
  uint64_t listAt = 4 + uint64_t{count} * 4;
  for (uint32_t i = 0; i < s; ++i) {
    const uint32_t size = U32(dir, 4 + uint64_t{i} * 4);
    if (size != kNilStream) listAt += (uint64_t{size} + blockSize - 1) / blockSize * 4;
  }
  const uint32_t size = U32(dir, 4 + uint64_t{s} * 4);
  if (size == kNilStream) return {};
  std::string out;
  out.reserve(size);
  // Relies on CheckMsfContainer having checked every listed block; the last block adds only what
  // remains of size.
  for (uint64_t b = 0; out.size() < size; ++b) {
    const uint64_t take = std::min<uint64_t>(blockSize, size - out.size());
    out.append(reinterpret_cast<const char*>(bytes.Base()) + uint64_t{U32(dir, listAt + 4 * b)} * blockSize, take);
  }
  return out;
}

// LLVM reads the info stream's stream names with strlen at offsets the file gives;
// each must start inside the names buffer and end in it.
std::string CheckInfoStream(const std::string& info) {
  ByteView v(info.data(), info.size());
  // The fixed info-stream header that comes before the names buffer.
  constexpr uint64_t kHeader = 28;
  const uint32_t namesSize = U32(v, kHeader);
  const uint64_t names = kHeader + 4;
  if (!v.Contains(names, namesSize)) return "bad PDB info stream: the stream names run past it";
  // The last byte of the buffer must be null, so strlen from any offset inside the buffer stops
  // inside it.
  if (namesSize && info[names + namesSize - 1] != 0) return "bad PDB info stream: the stream names are not terminated";
  uint64_t at = names + namesSize;
  const uint32_t size = U32(v, at), capacity = U32(v, at + 4);
  at += 8;
  uint64_t present = 0;
  // Size and capacity are followed by two bit vectors, each a word count and then the words. Only
  // the first, the present set, is counted.
  for (int vector = 0; vector < 2; ++vector) {
    const uint32_t words = U32(v, at);
    if (!v.Contains(at + 4, uint64_t{words} * 4)) return "bad PDB info stream: the name table runs past it";
    if (vector == 0)
      for (uint32_t w = 0; w < words; ++w) present += static_cast<uint64_t>(__builtin_popcount(U32(v, at + 4 + 4 * w)));
    at += 4 + uint64_t{words} * 4;
  }
  if (present != size || size > capacity) return "bad PDB info stream: the name table does not add up";
  // Each present entry is a pair of 32-bit values, and the first is an offset into the names.
  if (!v.Contains(at, present * 8)) return "bad PDB info stream: the name table runs past it";
  for (uint64_t i = 0; i < present; ++i)
    if (U32(v, at + 8 * i) >= namesSize) return "bad PDB info stream: a stream name lies outside the names";
  return {};
}

}  // namespace

// Returns an empty string when the container holds together, and otherwise the first problem
// found. Superblock, directory, every stream's block list and the info stream's name table are
// checked in that order.
std::string CheckMsfContainer(ByteView bytes) {
  if (!bytes.Contains(0, kSuperBlockSize) || std::memcmp(bytes.Base(), kMsfMagic, kMagicSize) != 0)
    return "not an MSF 7.00 program database";
  // Superblock fields sit at fixed offsets after the magic; the field at offset 48 is not
  // consulted.
  const uint32_t blockSize = U32(bytes, 32), freeMap = U32(bytes, 36), blockCount = U32(bytes, 40);
  const uint32_t directoryBytes = U32(bytes, 44), blockMapAddr = U32(bytes, 52);
  if (blockSize != 512 && blockSize != 1024 && blockSize != 2048 && blockSize != 4096)
    return "bad MSF superblock: block size " + std::to_string(blockSize);
  if (freeMap != 1 && freeMap != 2) return "bad MSF superblock: free block map " + std::to_string(freeMap);
  if (blockCount == 0 || uint64_t{blockCount} * blockSize > bytes.Size())
    return "bad MSF superblock: " + std::to_string(blockCount) + " blocks do not fit in the file";
  // Block 0 holds the superblock, so the block map must lie in a later block.
  if (blockMapAddr == 0 || blockMapAddr >= blockCount) return "bad MSF superblock: block map outside the file";
  if (directoryBytes < 4) return "bad MSF superblock: empty stream directory";
  // The directory size is rounded up to whole blocks: 5000 bytes with 4096-byte blocks need 2.
  // With 4096-byte blocks, the one-block map can list at most 1024.
  const uint64_t directoryBlocks = (uint64_t{directoryBytes} + blockSize - 1) / blockSize;
  // The block map is one block of directory block numbers.
  if (directoryBlocks > blockSize / 4) return "bad MSF superblock: stream directory too large";

  // Read the directory into one buffer, checking every block number on the way.
  std::string directory;
  directory.reserve(directoryBytes);
  const uint64_t mapOffset = uint64_t{blockMapAddr} * blockSize;
  for (uint64_t i = 0; i < directoryBlocks; ++i) {
    const uint32_t block = U32(bytes, mapOffset + 4 * i);
    // Block 0 is refused here too, because it holds the superblock.
    if (block == 0 || block >= blockCount) return "bad MSF stream directory: block " + std::to_string(block) + " outside the file";
    // The final block adds only the remainder of directoryBytes.
    const uint64_t take = std::min<uint64_t>(blockSize, directoryBytes - directory.size());
    directory.append(reinterpret_cast<const char*>(bytes.Base()) + uint64_t{block} * blockSize, take);
  }
  ByteView dir(directory.data(), directory.size());
  const uint32_t streamCount = U32(dir, 0);
  // The count word and one size word per stream must fit in the directory that was read.
  if (uint64_t{streamCount} * 4 + 4 > dir.Size()) return "bad MSF stream directory: " + std::to_string(streamCount) + " streams do not fit";
  uint64_t listAt = 4 + uint64_t{streamCount} * 4;
  for (uint32_t s = 0; s < streamCount; ++s) {
    uint32_t size = U32(dir, 4 + uint64_t{s} * 4);
    if (size == kNilStream) continue;
    // No stream can be larger than all the blocks together.
    if (uint64_t{size} > uint64_t{blockCount} * blockSize)
      return "bad MSF stream directory: stream " + std::to_string(s) + " is larger than the file";
    const uint64_t blocks = (uint64_t{size} + blockSize - 1) / blockSize;
    if (!dir.Contains(listAt, blocks * 4))
      return "bad MSF stream directory: block list of stream " + std::to_string(s) + " runs past the directory";
    for (uint64_t b = 0; b < blocks; ++b) {
      const uint32_t block = U32(dir, listAt + 4 * b);
      if (block >= blockCount)
        return "bad MSF stream directory: stream " + std::to_string(s) + " points past the file";
    }
    listAt += blocks * 4;
  }
  // Stream 1 is the PDB info stream, and its size word sits at 4 + 4*1.
  if (streamCount < 2 || U32(dir, 4 + 4) == kNilStream) return "no PDB info stream";
  return CheckInfoStream(StreamBytes(bytes, blockSize, directory, 1));
}

// The GUID's first three fields are stored little-endian, so their bytes are printed reversed, and
// the last eight follow in order. The age follows in hex without padding; age 10 appends A.
std::string SymbolStoreKey(const std::array<uint8_t, 16>& g, uint32_t age) {
  char text[64];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%X", g[3], g[2],
                g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15], age);
  return text;
}

}  // namespace platform::pdb
