/*
 * Reads UTF-16 strings and version-resource blocks from a resource's bytes without reading past
 * them. Sz scans for the terminator with bounded reads, converts at most kMaxResourceText units,
 * and marks the cursor failed if the data ends first. SzOrOrd and ReadVersionBlock build on Sz,
 * and VersionStringValue reads a value only within its block's end.
 */
#include "dumps/ResourceData.h"

#include <algorithm>

#include "platform/metadata/MetadataImport.h"

namespace tarvex::dumps {

std::string Utf16ToUtf8(const uint8_t* p, size_t units) {
  std::u16string text(units, u'\0');
  // Each unit is loaded unaligned, since a resource string may start at any byte offset; the
  // caller must already know that 2 * units bytes exist.
  for (size_t i = 0; i < units; ++i) text[i] = platform::LoadUnaligned<uint16_t>(p + 2 * i);
  return platform::metadata::Utf16ToUtf8(text);
}

std::string EscapeLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

std::string ResourceCursor::Sz() {
  size_t units = 0;
  while (true) {
    uint16_t c;
    if (!data_.Read(pos_ + 2 * units, c)) {
      // The units counted so far were all readable, so they are converted; the cursor is then
      // parked at the end and marked failed.
      std::string s = Utf16ToUtf8(data_.Base() + pos_, std::min(units, kMaxResourceText));
      pos_ = data_.Size();
      ok_ = false;
      return s;
    }
    if (c == 0) break;
    ++units;
  }
  std::string s = Utf16ToUtf8(data_.Base() + pos_, std::min(units, kMaxResourceText));
  // Moves past the whole text and its terminator: 3 units move the cursor 8 bytes, even when only
  // kMaxResourceText units were converted.
  pos_ += 2 * (units + 1);
  return s;
}

ResourceCursor::NameOrId ResourceCursor::SzOrOrd() {
  NameOrId n;
  uint16_t first;
  if (!data_.Read(pos_, first)) {
    ok_ = false;
    return n;
  }
  if (first == 0) {
    pos_ += 2;
    return n;
  }
  n.present = true;
  if (first == 0xFFFF) {
    pos_ += 2;
    n.numeric = true;
    n.id = U16();
    return n;
  }
  n.text = Sz();
  return n;
}

std::optional<VersionBlock> ReadVersionBlock(platform::ByteView data, uint64_t at) {
  VersionBlock b;
  ResourceCursor c(data, at);
  b.start = at;
  b.length = c.U16();
  b.valueLength = c.U16();
  b.type = c.U16();
  if (!c.Ok() || b.length < 6) return std::nullopt;
  b.end = std::min<uint64_t>(at + b.length, data.Size());
  // The key ends inside the block, or the block is no block.
  ResourceCursor key(platform::ByteView(data.Base(), b.end), at + 6);
  b.key = key.Sz();
  if (!key.Ok()) return std::nullopt;
  // Example: a block at 0 with a 15-unit key ends its key at 6 + 32 = 38, so its value starts at
  // 40.
  b.value = (key.Pos() + 3) & ~uint64_t{3};
  // When type is 1, valueLength is doubled, so it counts 16-bit units; any other type counts
  // bytes.
  const uint64_t valueBytes = b.type == 1 ? 2 * uint64_t{b.valueLength} : b.valueLength;
  b.children = (b.value + valueBytes + 3) & ~uint64_t{3};
  return b;
}

std::string VersionStringValue(platform::ByteView data, const VersionBlock& b) {
  // A value offset at or past the block's end gives empty text.
  if (b.value >= b.end) return {};
  ResourceCursor c(platform::ByteView(data.Base(), b.end), b.value);
  return c.Sz();
}

}  // namespace tarvex::dumps
