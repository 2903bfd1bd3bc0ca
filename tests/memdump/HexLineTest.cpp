// The four line formatters, their widths and fault texts, the column header and the
// search dialog's values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memdump/HexLine.h"
#include "memdump/MemorySearchDialog.h"

namespace tarvex::memdump {
namespace {

using Bytes = std::vector<uint8_t>;

// Cuts the string, or fills it with spaces, to exactly width, so an expected line can be written
// up to its last visible character and still carry the trailing blanks of a fixed-width line.
std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// Returns n bytes counting up from first and wrapping past 0xFF; Sequence(0x41, 4) is 41 42 43 44,
// which reads as ABCD in the text column.
Bytes Sequence(uint8_t first, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

struct LineRow {
  const char* name;
  Grouping g;
  bool pe64;
  Bytes memory;  // a heap buffer of exactly this size: a read past it is a sanitizer report
  uint64_t region, size;
  int64_t line;
  int valid;
  uint64_t address;
  int bytesPerLine;
  std::string expected;
};

const std::vector<LineRow>& LineRows() {
  static const std::vector<LineRow> rows = {
      {"first line of a file", Grouping::Byte, false,
       {0x4D, 0x5A, 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0, 0}, 0, 16, 0, 16, 0x400000, 16,
       "0x00400000  4D 5A 90 00 03 00 00 00  04 00 00 00 FF FF 00 00  MZ.............."},
      {"word of 4D 5A", Grouping::Word, false, {0x4D, 0x5A}, 0, 2, 0, 2, 0x400000, 16,
       Pad("0x00400000  5A4D " + std::string(7 * 5, ' ') + "  ZM", 70)},
      {"byte before the region", Grouping::Byte, false, Sequence(0x41, 17), 1, 16, 0, 16, 0x3FFFFF, 16,
       "0x003FFFFF  ?? 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50   BCDEFGHIJKLMNOP"},
      {"dword cut by the region's end", Grouping::DWord, false, Sequence(1, 6), 0, 6, 0, 6, 0x1000, 16,
       Pad("0x00001000  04030201 ????0605 " + std::string(18, ' ') + " ....  ..", 65)},
      {"qword PE32+ with one group", Grouping::QWord, true, Sequence(0x41, 8), 0, 8, 0, 8, 0x140001000, 16,
       Pad("0x0000000140001000  4847464544434241 " + std::string(17, ' ') + " HGFEDCBA", 73)},
      {"qword PE32 with one group", Grouping::QWord, false, Sequence(0x41, 8), 0, 8, 0, 8, 0x401000, 16,
       Pad("0x00401000  4847464544434241 " + std::string(17, ' ') + " HGFEDCBA", 65)},
      {"word with an odd tail", Grouping::Word, false, Sequence(0x61, 7), 0, 7, 0, 7, 0x2000, 16,
       Pad("0x00002000  6261 6463 6665 ??67  " + std::string(4 * 5, ' ') + " badcfe g", 70)},
      {"byte of 9 bytes keeps the gap", Grouping::Byte, false, Sequence(0x30, 9), 0, 9, 0, 9, 0x10, 16,
       Pad("0x00000010  30 31 32 33 34 35 36 37  38 " + std::string(7 * 3, ' ') + " 012345678", 78)},
      {"region past the end of memory", Grouping::Byte, false, Sequence(0x61, 20), 16, 16, 16, 16, 0x10, 16,
       Pad("0x00000010  71 72 73 74 ?? ?? ?? ??  ?? ?? ?? ?? ?? ?? ?? ??  qrst", 78)},
      {"8 bytes a line", Grouping::Byte, false, Sequence(0x41, 8), 0, 8, 0, 8, 0x400000, 8,
       "0x00400000  41 42 43 44 45 46 47 48  ABCDEFGH"},
      {"4 bytes a line, double words", Grouping::DWord, false, Sequence(0x41, 4), 0, 4, 0, 4, 0x400000, 4,
       "0x00400000  44434241  DCBA"},
      {"no byte readable: byte fault", Grouping::Byte, false, {}, 0, 16, 0, 16, 0x400000, 16,
       Pad("0x00400000  ?? ?? ?? ?? ?? ?? ?? ??  ?? ?? ?? ?? ?? ?? ?? ?? ", 78)},
      {"no byte readable: word fault", Grouping::Word, true, {}, 0, 16, 0, 16, 0x400000, 16,
       Pad("0x0000000000400000  ???? ???? ???? ????  ???? ???? ???? ???? ", 78)},
      {"no byte readable: dword fault", Grouping::DWord, false, {}, 0, 16, 0, 16, 0x400000, 16,
       Pad("0x00400000  ???????? ????????  ???????? ???????? ", 65)},
      {"no byte readable: qword fault", Grouping::QWord, false, Sequence(0, 4), 8, 16, 8, 16, 0x400000, 16,
       Pad("0x00400000  ???????? ????????  ???????? ???????? ", 65)},
  };
  return rows;
}

TEST(HexLine, FormatsEachRow) {
  common::NumberFormats f;  // style "C"
  for (const LineRow& r : LineRows()) {
    // The bytes live in their own heap block so that any read outside is caught.
    auto block = std::make_unique<uint8_t[]>(r.memory.size() + 1);
    std::copy(r.memory.begin(), r.memory.end(), block.get());
    HexLineInput in;
    // An empty row gets a null view, the case where no byte can be read at all.
    in.memory = platform::ByteView(r.memory.empty() ? nullptr : block.get(), r.memory.size());
    in.region = r.region;
    in.regionSize = r.size;
    in.line = r.line;
    in.pe64 = r.pe64;
    in.bytesPerLine = r.bytesPerLine;
    in.valid = r.valid;
    in.address = r.address;
    EXPECT_EQ(r.expected, FormatHexLine(r.g, f, in)) << r.name;
  }
}

// The same input must give the same text whether it is formatted through FormatHexLine with a
// grouping or through that grouping's named formatter.
TEST(HexLine, NamedFormattersMatchTheGrouping) {
  common::NumberFormats f;
  Bytes b = Sequence(0x20, 16);
  // Positional fields in the order memory, region, regionSize, line, pe64, bytesPerLine, valid,
  // address, as the assignments above set them.
  HexLineInput in{platform::ByteView(b.data(), b.size()), 0, 16, 0, false, 16, 16, 0x1000};
  EXPECT_EQ(FormatHexLine(Grouping::Byte, f, in), FormatByteLine(f, in));
  EXPECT_EQ(FormatHexLine(Grouping::Word, f, in), FormatWordLine(f, in));
  EXPECT_EQ(FormatHexLine(Grouping::DWord, f, in), FormatDWordLine(f, in));
  EXPECT_EQ(FormatHexLine(Grouping::QWord, f, in), FormatQWordLine(f, in));
  // Byte and word lines of the same bytes must differ, so the equalities above cannot pass with
  // one formatter behind every name.
  EXPECT_NE(FormatByteLine(f, in), FormatWordLine(f, in));
}

struct WidthRow {
  Grouping g;
  bool pe64;
  int bytesPerLine;
  size_t width;
};

// A 16-byte Byte line is a 10-character address and two spaces (12), 16 cells of two digits and a
// space (48), the middle gap (1), then a space and 16 text characters (17): 78 in all, and a PE32+
// address adds 8. At 8 or 4 bytes a line the table gives the same width with or without pe64.
TEST(HexLine, FixedWidths) {
  const WidthRow rows[] = {
      {Grouping::Byte, false, 16, 78},  {Grouping::Byte, true, 16, 86},   {Grouping::Word, false, 16, 70},
      {Grouping::Word, true, 16, 78},   {Grouping::DWord, false, 16, 65}, {Grouping::DWord, true, 16, 73},
      {Grouping::QWord, false, 16, 65}, {Grouping::QWord, true, 16, 73},  {Grouping::Byte, false, 8, 45},
      {Grouping::Word, false, 8, 43},   {Grouping::DWord, false, 8, 39},  {Grouping::QWord, false, 8, 39},
      {Grouping::Byte, false, 4, 29},   {Grouping::Word, false, 4, 27},   {Grouping::DWord, false, 4, 26},
      {Grouping::QWord, false, 4, 26},  {Grouping::Byte, true, 8, 45},    {Grouping::DWord, true, 4, 26},
  };
  common::NumberFormats f;
  Bytes b = Sequence(0x30, 16);
  for (const WidthRow& r : rows) {
    EXPECT_EQ(r.width, HexLineWidth(r.g, r.pe64, r.bytesPerLine));
    // Full, partial and faulting lines all have the width.
    for (int valid : {r.bytesPerLine, 3}) {
      HexLineInput in{platform::ByteView(b.data(), b.size()), 0, 16, 0, r.pe64, r.bytesPerLine, valid, 0x1000};
      EXPECT_EQ(r.width, FormatHexLine(r.g, f, in).size()) << static_cast<int>(r.g) << " " << valid;
    }
    // A default view has no memory, so every byte faults, and the line must still have the full
    // width.
    HexLineInput fault{platform::ByteView(), 0, 16, 0, r.pe64, r.bytesPerLine, r.bytesPerLine, 0x1000};
    EXPECT_EQ(r.width, FormatHexLine(r.g, f, fault).size());
  }
}

struct HeaderRow {
  Grouping g;
  bool pe64;
  unsigned low;
  std::string expected;
};

// low is the byte column that starts the line: with low 15 the labels run F, then 0 to E, and the
// text legend rotates the same way. Labels follow the grouping's reversed order, so QWord PE32+
// with low 7 prints E down to 7, then 6 down to F.
TEST(HexLine, HeaderLabels) {
  // 13 columns put each label under the low digit of its byte after a 10-character address and two
  // spaces; the 18-character PE32+ address makes it 21.
  const std::string pad13(13, ' '), pad21(21, ' ');
  const HeaderRow rows[] = {
      {Grouping::Byte, false, 0, pad13 + "0  1  2  3  4  5  6  7   8  9  A  B  C  D  E  F  0123456789ABCDEF"},
      {Grouping::Byte, false, 15, pad13 + "F  0  1  2  3  4  5  6   7  8  9  A  B  C  D  E  F0123456789ABCDE"},
      {Grouping::Word, false, 0, pad13 + "1 0  3 2  5 4  7 6   9 8  B A  D C  F E  1032547698BADCFE"},
      {Grouping::DWord, false, 0, pad13 + "3 2 1 0  7 6 5 4  B A 9 8  F E D C  32107654BA98FEDC"},
      {Grouping::QWord, false, 0, pad13 + "7 6 5 4 3 2 1 0  F E D C B A 9 8  76543210FEDCBA98"},
      {Grouping::QWord, true, 7, pad21 + "E D C B A 9 8 7  6 5 4 3 2 1 0 F  EDCBA9876543210F"},
      {Grouping::Byte, true, 4, pad21 + "4  5  6  7  8  9  A  B   C  D  E  F  0  1  2  3  456789ABCDEF0123"},
  };
  for (const HeaderRow& r : rows) EXPECT_EQ(r.expected, HexHeaderText(r.g, r.pe64, r.low));
}

struct ValuesRow {
  const char* text;
  std::optional<Bytes> expected;
};

// Accepts hex digit pairs in either case, separated by spaces or commas or run together, and a
// lone digit as one byte. Rejects empty or blank text, non-hex characters, a run of three digits,
// a 0x prefix and more than 16 bytes.
TEST(MemorySearchDialog, ParsesByteValues) {
  const ValuesRow rows[] = {
      {"4D 5A", Bytes{0x4D, 0x5A}},
      {"4d5a", Bytes{0x4D, 0x5A}},
      {"0,1, ff", Bytes{0x00, 0x01, 0xFF}},
      {"F", Bytes{0x0F}},
      {"  90  ", Bytes{0x90}},
      {"00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF",
       Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"GG", std::nullopt},
      {"4Z", std::nullopt},
      {"123", std::nullopt},
      {"0x4D", std::nullopt},
      {"00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 01", std::nullopt},
      {"00112233445566778899AABBCCDDEEFF01", std::nullopt},
  };
  // nullopt marks text that must be refused; comparing the optionals checks both the refusal and
  // the parsed bytes.
  for (const ValuesRow& r : rows) {
    auto got = ParseSearchValues(r.text);
    EXPECT_EQ(r.expected, got) << '"' << r.text << '"';
  }
}

}  // namespace
}  // namespace tarvex::memdump
