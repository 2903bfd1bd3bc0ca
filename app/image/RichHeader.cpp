#include "image/RichHeader.h"

#include <cstddef>

#include "platform/PeFormat.h"

namespace tarvex::image {

namespace {

constexpr uint32_t kDans = 0x536E6144;  // "DanS"
constexpr uint32_t kRich = 0x68636952;  // "Rich"
constexpr uint64_t kSearchFrom = sizeof(platform::pe::DosHeader);
// Three masked zero words follow "DanS"; entries start after them.
constexpr uint64_t kEntriesAt = 16;
// Linkers put the block right after the DOS stub; a hostile e_lfanew far into a large
// file must not make every open scan all of it.
constexpr uint64_t kMaxRegion = 64 * 1024;

uint32_t Rotl(uint32_t v, uint32_t n) {
  n &= 31;
  return n ? (v << n | v >> (32 - n)) : v;
}

uint32_t Word(platform::ByteView file, uint64_t at) { return file.ReadOr<uint32_t>(at, 0); }

// The entries between first and limit (file offsets), unmasked with key.
void ReadEntries(platform::ByteView file, RichHeader& h, uint64_t limit) {
  for (uint64_t at = h.start + kEntriesAt; at + 8 <= limit; at += 8) {
    const uint32_t id = Word(file, at) ^ h.key;
    RichEntry e;
    e.offset = at - h.start;
    e.productId = static_cast<uint16_t>(id >> 16);
    e.build = static_cast<uint16_t>(id);
    e.count = Word(file, at + 4) ^ h.key;
    h.entries.push_back(e);
  }
}

// A masked block whose "Rich" end is missing: "DanS" ^ k followed by three words k.
std::optional<RichHeader> FindUnterminated(platform::ByteView file, uint64_t region) {
  for (uint64_t at = kSearchFrom; at + kEntriesAt <= region; at += 4) {
    const uint32_t k = Word(file, at + 4);
    if (k == 0 || Word(file, at + 8) != k || Word(file, at + 12) != k || (Word(file, at) ^ k) != kDans) continue;
    RichHeader h;
    h.start = at;
    h.end = region;
    h.key = k;
    h.decoded = true;
    h.problem = "the block has no \"Rich\" end marker";
    ReadEntries(file, h, region);
    h.computedChecksum = RichChecksum(file, h.start, h.entries);
    return h;
  }
  return std::nullopt;
}

}  // namespace

uint32_t RichChecksum(platform::ByteView file, uint64_t start, const std::vector<RichEntry>& entries) {
  uint32_t sum = static_cast<uint32_t>(start);
  const uint64_t lfanew = offsetof(platform::pe::DosHeader, e_lfanew);
  for (uint64_t i = 0; i < start && i < file.Size(); ++i) {
    if (i >= lfanew && i < lfanew + 4) continue;
    sum += Rotl(file.Base()[i], static_cast<uint32_t>(i));
  }
  for (const RichEntry& e : entries) sum += Rotl(e.CompId(), e.count);
  return sum;
}

std::optional<RichHeader> ReadRichHeader(platform::ByteView file) {
  const auto* dos = file.At<platform::pe::DosHeader>(0);
  if (!dos || dos->e_magic != 0x5A4D || dos->e_lfanew < 0) return std::nullopt;
  // The block lies in the stub region; a header that points past the file bounds it by the file.
  uint64_t region = static_cast<uint64_t>(dos->e_lfanew);
  if (region > file.Size()) region = file.Size();
  if (region > kMaxRegion) region = kMaxRegion;
  uint64_t rich = 0;
  for (uint64_t at = kSearchFrom; at + 8 <= region; at += 4)
    if (Word(file, at) == kRich) {
      rich = at;
      break;
    }
  if (rich == 0) return FindUnterminated(file, region);

  RichHeader h;
  h.hasEnd = true;
  h.key = Word(file, rich + 4);
  h.end = rich + 8;
  for (uint64_t at = rich; at >= kSearchFrom + 4;) {
    at -= 4;
    if ((Word(file, at) ^ h.key) == kDans) {
      h.start = at;
      h.decoded = true;
      break;
    }
  }
  if (!h.decoded) {
    h.start = rich;
    h.problem = "the key after \"Rich\" does not unmask a \"DanS\" start";
    return h;
  }
  if (rich < h.start + kEntriesAt) {
    h.problem = "the block is shorter than its fixed start";
  } else {
    for (uint64_t at = h.start + 4; at < h.start + kEntriesAt; at += 4)
      if (Word(file, at) != h.key) h.problem = "the words after \"DanS\" are not masked zeros";
    if ((rich - h.start - kEntriesAt) % 8 != 0) h.problem = "the entries do not fill whole 8-byte records";
    ReadEntries(file, h, rich);
  }
  h.computedChecksum = RichChecksum(file, h.start, h.entries);
  return h;
}

}  // namespace tarvex::image
