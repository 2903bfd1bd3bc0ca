// Reading the search dialog's byte values.
#include "memdump/MemorySearchDialog.h"

#include <cctype>

namespace tarvex::memdump {

namespace {

// The value of one hex digit in either case, or -1 for any other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

bool IsSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }

}  // namespace

std::optional<std::vector<uint8_t>> ParseSearchValues(const std::string& text) {
  std::vector<uint8_t> bytes;
  size_t i = 0;
  while (i < text.size()) {
    if (IsSeparator(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    size_t digits = end - i;
    // A value of three or more digits needs an even count: "4D5A" gives two bytes and "4D5" is
    // refused, while a lone "7" is one byte.
    if (digits > 2 && digits % 2) return std::nullopt;
    for (size_t at = i; at < end; at += 2) {
      int hi = HexValue(text[at]);
      int lo = at + 1 < end ? HexValue(text[at + 1]) : 0;
      if (hi < 0 || lo < 0) return std::nullopt;
      // A lone digit is the value itself.
      bytes.push_back(static_cast<uint8_t>(at + 1 < end ? hi * 16 + lo : hi));
      // Checked after each byte, so the text fails as soon as it passes kMaxSearchBytes.
      if (bytes.size() > kMaxSearchBytes) return std::nullopt;
    }
    i = end;
  }
  // Empty text or text of separators alone is refused.
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

}  // namespace tarvex::memdump
