#include "dumps/ResourceData.h"

#include <algorithm>

namespace tarvex::dumps {

namespace {

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string Utf16ToUtf8(const uint8_t* p, size_t units) {
  std::string out;
  out.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = platform::LoadUnaligned<uint16_t>(p + 2 * i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
      uint32_t low = platform::LoadUnaligned<uint16_t>(p + 2 * (i + 1));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    AppendUtf8(out, c);
  }
  return out;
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
      std::string s = Utf16ToUtf8(data_.Base() + pos_, std::min(units, kMaxResourceText));
      pos_ = data_.Size();
      ok_ = false;
      return s;
    }
    if (c == 0) break;
    ++units;
  }
  std::string s = Utf16ToUtf8(data_.Base() + pos_, std::min(units, kMaxResourceText));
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
  b.value = (key.Pos() + 3) & ~uint64_t{3};
  const uint64_t valueBytes = b.type == 1 ? 2 * uint64_t{b.valueLength} : b.valueLength;
  b.children = (b.value + valueBytes + 3) & ~uint64_t{3};
  return b;
}

std::string VersionStringValue(platform::ByteView data, const VersionBlock& b) {
  if (b.value >= b.end) return {};
  ResourceCursor c(platform::ByteView(data.Base(), b.end), b.value);
  return c.Sz();
}

}  // namespace tarvex::dumps
