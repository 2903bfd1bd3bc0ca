/*
 * Detects control bytes in a label and rewrites each one as \x followed by two upper-case hex
 * digits, so byte 0x1B becomes \x1B.
 */
#include "common/LabelText.h"

#include <algorithm>

namespace tarvex::common {

namespace {
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
}  // namespace

bool HasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return IsControl(static_cast<unsigned char>(c)); });
}

std::string EscapeControlBytes(std::string text) {
  // Text without control bytes is returned as passed, with no new string built.
  if (!HasControlByte(text)) return text;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + 16);
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (!IsControl(c)) {
      out += ch;
      continue;
    }
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace tarvex::common
