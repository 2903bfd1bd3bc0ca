// The number formats of the current hex style, used by every view.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tarvex::common {

struct NumberFormats {
  int style = 1;
  // The printf formats as the style defines them ("0x%8.8x" and so on).
  std::string HexFmt, HexFmt2, HexFmt4, HexFmt8, HexFmt16, HexFmtForward, HexFmtBackward;

  NumberFormats() { ApplyHexStyle(1); }
  // 0 "None", 1 "C", 2 "Pascal", 3 "Suffix"; other values are taken as 1.
  void ApplyHexStyle(int hexStyle);

  std::string Hex(uint64_t v) const { return Format(HexFmt, v); }
  std::string Hex2(uint64_t v) const { return Format(HexFmt2, v); }
  std::string Hex4(uint64_t v) const { return Format(HexFmt4, v); }
  std::string Hex8(uint64_t v) const { return Format(HexFmt8, v); }
  std::string Hex16(uint64_t v) const { return Format(HexFmt16, v); }
  std::string Forward(uint64_t v) const { return Format(HexFmtForward, v); }
  std::string Backward(uint64_t v) const { return Format(HexFmtBackward, v); }

  // HexFmt16 with a "'" before the last eight digits (before the last nine
  // characters in the suffix style): 0x00000001'40000000.
  std::string FormatHex64(uint64_t v) const;

  // Prints v with one of the formats above; hex digits come out upper case, and a number
  // followed by the suffix "h" gets a leading 0 when its first digit is a letter.
  static std::string Format(const std::string& format, uint64_t v);
};

// The 32-bit stamp as local time in the 24-character ctime form, through the image
// helper library; nullopt when the conversion fails.
std::optional<std::string> FormatTimeStamp(uint32_t stamp);

}  // namespace tarvex::common
