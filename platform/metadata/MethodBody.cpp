/*
 * Decodes one method body in the ECMA-335 layout. ReadMethodBody reads a tiny or fat header and
 * points code at the instructions, clamped to the bytes present. For a fat header whose flags
 * announce more sections, it passes to ReadSections, which appends the exception clauses. Damage
 * that still leaves a body is recorded through Note instead of failing, and error keeps the first
 * complaint. ReadMethodBody returns false only when the first byte is missing, its low two bits
 * mark neither form, or a fat header is cut short. The rva serves only to align the sections to
 * four bytes of the image.
 */
#include "platform/metadata/MethodBody.h"

namespace platform::metadata {
namespace {

// Bits of a section's kind byte: an exception table, the fat layout, and another section following
// this one.
constexpr uint8_t kSectionEhTable = 0x01;
constexpr uint8_t kSectionFat = 0x40;
constexpr uint8_t kSectionMore = 0x80;
constexpr uint16_t kFatMoreSections = 0x08;

void Note(MethodBody& body, std::string why) {
  if (body.error.empty()) body.error = std::move(why);
}

void ReadSections(ByteView bytes, uint32_t rva, MethodBody& body) {
  // Sections start at the next four-byte boundary of the image after the code.
  uint64_t at = uint64_t{body.headerSize} + body.codeSize;
  // Alignment is by image address, not by offset. For example, rva 0x2050, headerSize 12 and
  // codeSize 21 give at 33; rva+at ends in 1, so 3 is added and at becomes 36.
  at += (4 - ((rva + at) & 3)) & 3;
  for (;;) {
    uint8_t kind = 0;
    if (!bytes.Read(at, kind)) return Note(body, "the exception sections run past the section");
    uint32_t dataSize = 0;
    uint32_t clauseSize = kind & kSectionFat ? 24 : 12;
    if (kind & kSectionFat) {
      const uint8_t* p = bytes.Ptr(at, 4);
      if (!p) return Note(body, "the exception sections run past the section");
      // A fat section's size is the 24-bit little-endian value in the three bytes after the kind
      // byte. A small section's size is the one byte after it.
      dataSize = p[1] | p[2] << 8 | uint32_t{p[3]} << 16;
    } else {
      uint8_t small = 0;
      if (!bytes.Read(at + 1, small)) return Note(body, "the exception sections run past the section");
      dataSize = small;
    }
    if (dataSize < 4) return Note(body, "an exception section is smaller than its header");
    if (!bytes.Contains(at, dataSize)) Note(body, "an exception section runs past the section");
    if (kind & kSectionEhTable) {
      // The four header bytes are not clauses. A fat section of 52 bytes holds (52-4)/24 = 2
      // clauses, and a small one of 16 bytes holds 1; bytes left over are ignored.
      uint32_t count = (dataSize - 4) / clauseSize;
      for (uint32_t i = 0; i < count; ++i) {
        uint64_t c = at + 4 + uint64_t{i} * clauseSize;
        ExceptionClause e;
        bool ok;
        if (kind & kSectionFat) {
          ok = bytes.Read(c, e.flags) && bytes.Read(c + 4, e.tryOffset) && bytes.Read(c + 8, e.tryLength) &&
               bytes.Read(c + 12, e.handlerOffset) && bytes.Read(c + 16, e.handlerLength) &&
               bytes.Read(c + 20, e.classTokenOrFilter);
        } else {
          uint16_t flags = 0, tryOffset = 0, handlerOffset = 0;
          uint8_t tryLength = 0, handlerLength = 0;
          ok = bytes.Read(c, flags) && bytes.Read(c + 2, tryOffset) && bytes.Read(c + 4, tryLength) &&
               bytes.Read(c + 5, handlerOffset) && bytes.Read(c + 7, handlerLength) &&
               bytes.Read(c + 8, e.classTokenOrFilter);
          e = {flags, tryOffset, tryLength, handlerOffset, handlerLength, e.classTokenOrFilter};
        }
        if (!ok) return;
        if (uint64_t{e.tryOffset} + e.tryLength > body.codeSize ||
            uint64_t{e.handlerOffset} + e.handlerLength > body.codeSize)
          Note(body, "exception clause " + std::to_string(body.clauses.size() + 1) + " lies outside the code");
        body.clauses.push_back(e);
      }
    }
    if (!(kind & kSectionMore)) return;
    at += dataSize;
    at += (4 - ((rva + at) & 3)) & 3;
  }
}

}  // namespace

bool ReadMethodBody(ByteView bytes, uint32_t rva, MethodBody& body) {
  body = MethodBody();
  uint8_t first = 0;
  if (!bytes.Read(0, first)) return false;
  // The low two bits choose the form. A value of 2 is tiny, with the code size in the upper six
  // bits (0x1A gives 6 bytes); 3 is fat.
  if ((first & 3) == 2) {
    body.codeSize = first >> 2;
  } else if ((first & 3) == 3) {
    uint16_t word = 0, stack = 0;
    if (!bytes.Read(0, word) || !bytes.Read(2, stack) || !bytes.Read(4, body.codeSize) ||
        !bytes.Read(8, body.localSignature))
      return false;
    body.fat = true;
    body.flags = word & 0x0FFF;
    // The upper four bits count 32-bit words. A word of 0x301B gives flags 0x01B, which includes
    // the more-sections bit, and headerSize 12.
    body.headerSize = (word >> 12) * 4u;
    body.maxStack = stack;
    if (body.headerSize < 12) Note(body, "the fat header claims fewer than 12 bytes");
  } else {
    return false;
  }
  // These are the bytes after the header, or 0 when the header alone overruns. With 30 bytes and
  // headerSize 12, 18 remain, so a codeSize of 21 is noted and code holds 18 bytes.
  uint64_t available = bytes.Size() > body.headerSize ? bytes.Size() - body.headerSize : 0;
  if (body.codeSize > available) Note(body, "the method body runs past its section");
  body.code = ByteView(bytes.Base() + std::min<uint64_t>(body.headerSize, bytes.Size()),
                       std::min<uint64_t>(body.codeSize, available));
  // Sections are read only when nothing has been noted yet, so a truncated body or an undersized
  // fat header skips them.
  if (body.fat && (body.flags & kFatMoreSections) && body.error.empty()) ReadSections(bytes, rva, body);
  return true;
}

}  // namespace platform::metadata
