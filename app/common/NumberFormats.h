// The number formats of the current hex style, used by every view.
#pragma once
#include <cstddef>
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

  std::string Hex(uint64_t v) const { return Styled(v, 0); }
  std::string Hex2(uint64_t v) const { return Styled(v, 2); }
  std::string Hex4(uint64_t v) const { return Styled(v, 4); }
  std::string Hex8(uint64_t v) const { return Styled(v, 8); }
  std::string Hex16(uint64_t v) const { return Styled(v, 16); }
  std::string Forward(uint64_t v) const {
    std::string s;
    AppendForward(s, v);
    return s;
  }
  std::string Backward(uint64_t v) const {
    std::string s;
    AppendBackward(s, v);
    return s;
  }

  // The styled text of v with at least `digits` digits (0: as few as it needs) written
  // to `to`, which has room for kStyledMax characters; returns the count written.
  static constexpr size_t kStyledMax = 24;
  size_t WriteStyled(char* to, uint64_t v, unsigned digits) const;
  // v's bare upper-case hex digits, at least `digits` of them (at most 16), written to
  // `to` (room for 16); returns the count written.
  static size_t WriteHexDigits(char* to, uint64_t v, unsigned digits);
  // Each byte's two hex digits, byte b at 2 * b: 512 characters, upper or lower case.
  static const char* HexPairs(bool upper);

  // The same texts appended to out: what the formats above print, written without
  // reading a format (listings print millions of them).
  void AppendHex(std::string& out, uint64_t v) const { AppendStyled(out, v, 0); }
  void AppendHex8(std::string& out, uint64_t v) const { AppendStyled(out, v, 8); }
  void AppendHex16(std::string& out, uint64_t v) const { AppendStyled(out, v, 16); }
  void AppendForward(std::string& out, uint64_t v) const {
    out += "(*+";
    AppendStyled(out, v, 0);
    out += ')';
  }
  void AppendBackward(std::string& out, uint64_t v) const {
    out += "(*-";
    AppendStyled(out, v, 0);
    out += ')';
  }

  // HexFmt16 with a "'" before the last eight digits (before the last nine
  // characters in the suffix style): 0x00000001'40000000.
  std::string FormatHex64(uint64_t v) const;

  // Prints v with one of the formats above; hex digits come out upper case, and a number
  // followed by the suffix "h" gets a leading 0 when its first digit is a letter.
  static std::string Format(const std::string& format, uint64_t v);
  // Format appended to out, for texts drawn line after line without a string each.
  static void AppendFormat(std::string& out, const std::string& format, uint64_t v);

 private:
  // The style the formats were made for (style itself may be changed by its users).
  int styled_ = 1;
  // v with at least `digits` digits (0: as few as it needs) in the style's dress.
  void AppendStyled(std::string& out, uint64_t v, unsigned digits) const {
    char text[kStyledMax];
    out.append(text, WriteStyled(text, v, digits));
  }
  std::string Styled(uint64_t v, unsigned digits) const {
    std::string s;
    AppendStyled(s, v, digits);
    return s;
  }
};

// The 32-bit stamp as local time in the 24-character ctime form, through the image
// helper library; nullopt when the conversion fails.
std::optional<std::string> FormatTimeStamp(uint32_t stamp);

}  // namespace tarvex::common
