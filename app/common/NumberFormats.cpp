#include "common/NumberFormats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/Corvane.h"

namespace tarvex::common {

void NumberFormats::ApplyHexStyle(int hexStyle) {
  static const char* const kPrefix[4] = {"", "0x", "$", ""};
  static const char* const kSuffix[4] = {"", "", "", "h"};
  if (hexStyle < 0 || hexStyle > 3) hexStyle = 1;
  style = styled_ = hexStyle;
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

void NumberFormats::AppendFormat(std::string& out, const std::string& format, uint64_t v) {
  // The formats of the hex styles are text around one "%[width][.precision]x"; they
  // are written here (listings print millions of them). Anything else goes to printf.
  const size_t start = out.size();
  auto byPrintf = [&] {
    out.resize(start);
    out += FormatByPrintf(format, v);
  };
  bool converted = false;
  for (size_t i = 0; i < format.size(); ++i) {
    // The text up to the next conversion goes in one piece.
    const size_t percent = format.find('%', i);
    if (percent != i) {
      const size_t end = percent == std::string::npos ? format.size() : percent;
      out.append(format, i, end - i);
      i = end - 1;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (converted) return byPrintf();
    size_t j = i + 1;
    unsigned width = 0, precision = 0;
    bool hasPrecision = false;
    if (j < format.size() && format[j] == '0') return byPrintf();  // zero-fill flag
    for (; j < format.size() && Digit(format[j]) && width < 64; ++j) width = width * 10 + (format[j] - '0');
    if (j < format.size() && format[j] == '.') {
      hasPrecision = true;
      for (++j; j < format.size() && Digit(format[j]) && precision < 64; ++j) precision = precision * 10 + (format[j] - '0');
    }
    if (j >= format.size() || format[j] != 'x' || width >= 64 || precision >= 64) return byPrintf();
    char digits[16];
    unsigned n = 0;
    for (uint64_t x = v; x || n == 0; x >>= 4) digits[n++] = "0123456789ABCDEF"[x & 15];
    if (hasPrecision && precision == 0 && v == 0) n = 0;
    const unsigned padded = n > precision ? n : precision;
    // A number with the suffix "h" may not start with a letter: 0C0000040h, as assemblers read it.
    const bool leadingZero = j + 1 < format.size() && format[j + 1] == 'h' && padded == n && n && digits[n - 1] > '9';
    const unsigned shown = padded + (leadingZero ? 1 : 0);
    char number[64 + 64 + 1 + 16];  // width and precision stay below 64
    size_t k = 0;
    for (unsigned pad = shown; pad < width; ++pad) number[k++] = ' ';
    for (unsigned zero = n; zero < precision; ++zero) number[k++] = '0';
    if (leadingZero) number[k++] = '0';
    while (n) number[k++] = digits[--n];
    out.append(number, k);
    converted = true;
    i = j;
  }
}

std::string NumberFormats::Format(const std::string& format, uint64_t v) {
  // No reservation: the texts of the hex styles fit the string's own buffer.
  std::string out;
  AppendFormat(out, format, v);
  return out;
}

namespace {
// "000102...FF" and "000102...ff": two digits a lookup.
struct HexPairTables {
  char upper[512], lower[512];
  constexpr HexPairTables() : upper(), lower() {
    for (int i = 0; i < 256; ++i) {
      upper[2 * i] = "0123456789ABCDEF"[i >> 4];
      upper[2 * i + 1] = "0123456789ABCDEF"[i & 15];
      lower[2 * i] = "0123456789abcdef"[i >> 4];
      lower[2 * i + 1] = "0123456789abcdef"[i & 15];
    }
  }
};
constexpr HexPairTables kHexPairs;
}  // namespace

const char* NumberFormats::HexPairs(bool upper) { return upper ? kHexPairs.upper : kHexPairs.lower; }

size_t NumberFormats::WriteHexDigits(char* to, uint64_t v, unsigned digits) {
  const unsigned n = v ? (67 - static_cast<unsigned>(__builtin_clzll(v))) / 4 : 1;
  const unsigned width = std::max(n, std::min(digits, 16u));
  char* p = to + width;
  for (unsigned left = width; left >= 2; left -= 2, v >>= 8) {
    p -= 2;
    std::memcpy(p, kHexPairs.upper + 2 * (v & 0xFF), 2);
  }
  if (width & 1) *--p = "0123456789ABCDEF"[v & 15];
  return width;
}

size_t NumberFormats::WriteStyled(char* text, uint64_t v, unsigned digits) const {
  // Every listing line writes a few of these: the digits go straight to their places.
  // Both prefix characters are stored whatever the prefix's length (one store); what is
  // past it is written over.
  static constexpr char kPrefix[4][2] = {{' ', ' '}, {'0', 'x'}, {'$', ' '}, {' ', ' '}};
  static constexpr unsigned kPrefixLength[4] = {0, 2, 1, 0};
  const unsigned style = static_cast<unsigned>(styled_) & 3;
  const unsigned n = v ? (67 - static_cast<unsigned>(__builtin_clzll(v))) / 4 : 1;
  size_t k = kPrefixLength[style];
  std::memcpy(text, kPrefix[style], 2);
  // As Format: the suffix style puts a 0 before an unpadded number that starts with a letter.
  if (style == 3 && n >= digits && (v >> (4 * (n - 1))) > 9) text[k++] = '0';
  k += WriteHexDigits(text + k, v, digits);
  if (style == 3) text[k++] = 'h';
  return k;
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
