#include "common/NumberFormats.h"

#include <cstdio>

#include "common/Corvane.h"

namespace tarvex::common {

void NumberFormats::ApplyHexStyle(int hexStyle) {
  static const char* const kPrefix[4] = {"", "0x", "$", ""};
  static const char* const kSuffix[4] = {"", "", "", "h"};
  if (hexStyle < 0 || hexStyle > 3) hexStyle = 1;
  style = hexStyle;
  std::string pre = kPrefix[hexStyle], post = kSuffix[hexStyle];
  HexFmt = pre + "%x" + post;
  HexFmt16 = pre + "%16.16x" + post;
  HexFmt8 = pre + "%8.8x" + post;
  HexFmt4 = pre + "%4.4x" + post;
  HexFmt2 = pre + "%2.2x" + post;
  HexFmtForward = "(*+" + pre + "%x" + post + ")";
  HexFmtBackward = "(*-" + pre + "%x" + post + ")";
}

std::string NumberFormats::Format(const std::string& format, uint64_t v) {
  // Widen the one conversion to 64 bits and make its digits upper case.
  std::string f;
  f.reserve(format.size() + 2);
  bool inConversion = false;
  for (char c : format) {
    if (inConversion && c == 'x') {
      f += "llX";
      inConversion = false;
      continue;
    }
    if (c == '%') inConversion = !inConversion;
    f += c;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, f.c_str(), static_cast<unsigned long long>(v));
  return buffer;
}

std::string NumberFormats::FormatHex64(uint64_t v) const {
  std::string s = Hex16(v);
  size_t tail = style == 3 ? 9 : 8;
  if (s.size() >= tail) s.insert(s.size() - tail, "'");
  return s;
}

std::optional<std::string> FormatTimeStamp(uint32_t stamp) {
  static const auto formatTime = CorvaneFn<CvFormatTimeFn>(CvOrdFormatTime);
  int64_t t = stamp;
  const char* text = formatTime ? formatTime(&t) : nullptr;
  if (!text) return std::nullopt;
  return std::string(text, 24);
}

}  // namespace tarvex::common
