// Bounded reading of resource templates: a cursor over one resource's bytes that
// fetches words, UTF-16 strings and name-or-ordinal fields, and says when the data
// ends instead of reading past it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ByteView.h"

namespace tarvex::dumps {

// UTF-16LE code units as UTF-8. Resource texts may hold any script, so they are
// never narrowed to a code page; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const uint8_t* p, size_t units);

// \r, \n and \t as the two characters of their C escapes; other bytes stay.
std::string EscapeLineBreaks(const std::string& text);

// The longest resource text read; real ones are far shorter.
constexpr size_t kMaxResourceText = 8192;

class ResourceCursor {
 public:
  explicit ResourceCursor(platform::ByteView data, uint64_t pos = 0) : data_(data), pos_(pos) {}

  uint64_t Pos() const { return pos_; }
  void Seek(uint64_t pos) { pos_ = pos; }
  bool Skip(uint64_t n) {
    if (!data_.Contains(pos_, n)) return ok_ = false;
    pos_ += n;
    return true;
  }
  // To the next multiple of 4 from the resource's start.
  void Align4() { pos_ = (pos_ + 3) & ~uint64_t{3}; }
  bool AtEnd() const { return pos_ >= data_.Size(); }
  uint64_t Remaining() const { return pos_ < data_.Size() ? data_.Size() - pos_ : 0; }
  // False once a read has run past the data.
  bool Ok() const { return ok_; }

  template <typename T>
  T Read() {
    T v{};
    if (!data_.Read(pos_, v)) {
      ok_ = false;
      return T{};
    }
    pos_ += sizeof(T);
    return v;
  }
  uint8_t U8() { return Read<uint8_t>(); }
  uint16_t U16() { return Read<uint16_t>(); }
  uint32_t U32() { return Read<uint32_t>(); }
  int16_t I16() { return Read<int16_t>(); }

  // A zero-terminated UTF-16 string; without its terminator inside the data the
  // cursor fails and the text read so far is returned.
  std::string Sz();

  // A name field: 0 (none), 0xFFFF and a 16-bit number, or a string.
  struct NameOrId {
    bool present = false;
    bool numeric = false;
    uint16_t id = 0;
    std::string text;
  };
  NameOrId SzOrOrd();

 private:
  platform::ByteView data_;
  uint64_t pos_ = 0;
  bool ok_ = true;
};

// One node of a version resource (VS_VERSIONINFO, StringFileInfo, a string table, a
// String, VarFileInfo, a Var): its header, key, where its value and children lie, and
// where it ends (cut at the end of the data; its own length otherwise).
struct VersionBlock {
  uint64_t start = 0, end = 0;
  uint16_t length = 0, valueLength = 0, type = 0;
  std::string key;
  uint64_t value = 0;     // the value's offset: the key's end aligned to 4
  uint64_t children = 0;  // the value's end aligned to 4
};
// The block at offset; nullopt when its header or key does not lie inside the data.
std::optional<VersionBlock> ReadVersionBlock(platform::ByteView data, uint64_t at);

// The text a version string's value holds (zero-terminated UTF-16 inside the block).
std::string VersionStringValue(platform::ByteView data, const VersionBlock& b);

}  // namespace tarvex::dumps
