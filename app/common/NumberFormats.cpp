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

namespace {

// snprintf with the one conversion widened to 64 bits and upper-case digits.
std::string FormatByPrintf(const std::string& format, uint64_t v) {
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

bool Digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string NumberFormats::Format(const std::string& format, uint64_t v) {
  // The formats of the hex styles are text around one "%[width][.precision]x"; they
  // are written here (listings print millions of them). Anything else goes to printf.
  std::string out;
  out.reserve(format.size() + 16);
  bool converted = false;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (converted) return FormatByPrintf(format, v);
    size_t j = i + 1;
    unsigned width = 0, precision = 0;
    bool hasPrecision = false;
    if (j < format.size() && format[j] == '0') return FormatByPrintf(format, v);  // zero-fill flag
    for (; j < format.size() && Digit(format[j]) && width < 64; ++j) width = width * 10 + (format[j] - '0');
    if (j < format.size() && format[j] == '.') {
      hasPrecision = true;
      for (++j; j < format.size() && Digit(format[j]) && precision < 64; ++j) precision = precision * 10 + (format[j] - '0');
    }
    if (j >= format.size() || format[j] != 'x' || width >= 64 || precision >= 64) return FormatByPrintf(format, v);
    char digits[16];
    unsigned n = 0;
    for (uint64_t x = v; x || n == 0; x >>= 4) digits[n++] = "0123456789ABCDEF"[x & 15];
    if (hasPrecision && precision == 0 && v == 0) n = 0;
    const unsigned padded = n > precision ? n : precision;
    // A number with the suffix "h" may not start with a letter: 0C0000040h, as assemblers read it.
    const bool leadingZero = j + 1 < format.size() && format[j + 1] == 'h' && padded == n && n && digits[n - 1] > '9';
    const unsigned shown = padded + (leadingZero ? 1 : 0);
    if (width > shown) out.append(width - shown, ' ');
    if (precision > n) out.append(precision - n, '0');
    if (leadingZero) out += '0';
    while (n) out += digits[--n];
    converted = true;
    i = j;
  }
  return out;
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
