/*
 * Builds the 256-row byte table, with zero-padded octal and binary columns and a character column.
 * The character comes from the control-name table, the 0x80 to 0x9F code-page table or the value
 * itself as Latin-1, and is encoded as UTF-8.
 */
#include "tools/HexTable.h"

namespace tarvex::tools {

namespace {

const char* const kControlNames[33] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
                                       "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                       "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",  "SP"};

// Code page 1252 at 0x80-0x9F; 0 where the code page defines nothing.
const char16_t kAnsi80[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                              0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                              0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Encodes one UTF-16 code unit as one to three UTF-8 bytes; 0x20AC becomes E2 82 AC.
std::string Utf8(char16_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

std::string Character(unsigned v) {
  // Codes 0 to 32 are named, so the space shows as "SP".
  if (v <= 32) return kControlNames[v];
  if (v == 127) return "DEL";
  if (v < 127) return std::string(1, static_cast<char>(v));
  if (v < 0xA0) return kAnsi80[v - 0x80] ? Utf8(kAnsi80[v - 0x80]) : std::string();
  if (v == 0xA0) return "NBSP";
  // 0xA0 and 0xAD are shown by name, not as characters.
  if (v == 0xAD) return "SHY";
  return Utf8(static_cast<char16_t>(v));  // the rest of 1252 is Latin-1
}

std::string Base(unsigned v, unsigned base, size_t width) {
  std::string s;
  // Pads with zeros to width, so 0 gives width zeros. Examples: 5 in binary at width 8 is
  // "00000101"; 255 in octal at width 3 is "377".
  for (; v; v /= base) s.insert(s.begin(), static_cast<char>('0' + v % base));
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

}  // namespace

std::array<HexTableRow, 256> BuildHexTable(const common::NumberFormats& formats) {
  std::array<HexTableRow, 256> rows;
  for (unsigned v = 0; v < 256; ++v) {
    HexTableRow& r = rows[v];
    r.decimal = std::to_string(v);
    r.hex = formats.Hex2(v);
    r.octal = Base(v, 8, 3);
    r.binary = Base(v, 2, 8);
    r.character = Character(v);
  }
  return rows;
}

}  // namespace tarvex::tools
