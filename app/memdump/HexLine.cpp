// The hex line formatters and the dump's column header.
#include "memdump/HexLine.h"

#include <algorithm>

namespace tarvex::memdump {

namespace {

// Finish appends these spaces before cutting the line to its fixed width, so a short line is
// padded out to full width.
constexpr int kTrailingSpaces = 20;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Whether the grouping puts one extra space between the halves of a 16-byte line.
bool HasMiddleGap(Grouping g, int bytesPerLine) {
  return bytesPerLine == 16 && (g == Grouping::Byte || g == Grouping::Word);
}

// Rounds up and never goes below one. QWord grouping on a 4-byte line still has one group.
int GroupsPerLine(Grouping g, int bytesPerLine) {
  int size = GroupSize(g);
  return std::max(1, (bytesPerLine + size - 1) / size);
}

// Position inside the line of the k-th byte printed for a group: highest byte first.
int PrintedPosition(Grouping g, int group, int k) {
  // Groups print their highest byte first. For DWord group 1, k = 0..3 gives positions 7, 6, 5, 4,
  // so each group reads as a little-endian value.
  int size = GroupSize(g);
  return group * size + (size - 1 - k);
}

std::string AddressPart(const common::NumberFormats& f, const HexLineInput& in) {
  // In 32-bit form only the low 32 bits of the address are printed.
  std::string s = in.pe64 ? f.Hex16(in.address) : f.Hex8(in.address & 0xFFFFFFFFu);
  return s + "  ";
}

std::string Finish(std::string line, Grouping g, const HexLineInput& in) {
  line.append(kTrailingSpaces, ' ');
  line.resize(HexLineWidth(g, in.pe64, in.bytesPerLine), ' ');
  return line;
}

}  // namespace

int GroupSize(Grouping g) {
  switch (g) {
    case Grouping::Word: return 2;
    case Grouping::DWord: return 4;
    case Grouping::QWord: return 8;
    // Byte and any value outside the four groupings use one-byte groups.
    default: return 1;
  }
}

size_t HexLineWidth(Grouping g, bool pe64, int bytesPerLine) {
  // Each table is indexed by the grouping's value. A bytesPerLine other than 8 or 4 uses the
  // 16-byte widths.
  static constexpr size_t k16[] = {78, 70, 65, 65};
  static constexpr size_t k16Pe64[] = {86, 78, 73, 73};
  static constexpr size_t k8[] = {45, 43, 39, 39};
  static constexpr size_t k4[] = {29, 27, 26, 26};
  auto i = static_cast<size_t>(g);
  if (bytesPerLine == 8) return k8[i];
  if (bytesPerLine == 4) return k4[i];
  return pe64 ? k16Pe64[i] : k16[i];
}

const char* HexLineFaultText(Grouping g) {
  switch (g) {
    case Grouping::Byte: return "?? ?? ?? ?? ?? ?? ?? ??  ?? ?? ?? ?? ?? ?? ?? ??";
    case Grouping::Word: return "???? ???? ???? ????  ???? ???? ???? ????";
    default: return "???????? ????????  ???????? ????????";
  }
}

std::string FormatHexLine(Grouping g, const common::NumberFormats& f, const HexLineInput& in) {
  const int size = GroupSize(g);
  const int groups = GroupsPerLine(g, in.bytesPerLine);
  // valid is clamped to what the line can hold: at most 16 bytes, or groups * size.
  const int valid = std::clamp(in.valid, 0, groups * size);
  // The region's start and size are clamped so that start + size cannot overflow int64_t.
  const auto regionStart = static_cast<int64_t>(std::min<uint64_t>(in.region, INT64_MAX));
  const int64_t regionEnd = regionStart + static_cast<int64_t>(std::min<uint64_t>(in.regionSize, INT64_MAX - regionStart));

  // Which positions hold a byte of the region, and which of those can be read.
  bool inRegion[16] = {}, readable[16] = {};
  bool anyInRegion = false, anyReadable = false;
  for (int j = 0; j < valid && j < 16; ++j) {
    int64_t o = in.line + j;
    inRegion[j] = o >= regionStart && o < regionEnd;
    // A byte counts as readable only if it lies in the region. Readability then comes from the
    // caller's LineBytes, or from memory.Contains when none were given.
    readable[j] = inRegion[j] && (in.bytes ? in.bytes->readable[j] : in.memory.Contains(o, 1));
    anyInRegion |= inRegion[j];
    anyReadable |= readable[j];
  }
  std::string line = AddressPart(f, in);
  // If the line has region bytes and none of them can be read, the whole hex part becomes the
  // fault text. A line with no region bytes at all is formatted normally.
  if (anyInRegion && !anyReadable) return Finish(line + HexLineFaultText(g) + " ", g, in);

  const int printed = (valid + size - 1) / size;
  const bool gap = HasMiddleGap(g, in.bytesPerLine);
  std::string chars;
  for (int group = 0; group < printed; ++group) {
    // With a middle gap, the extra space goes before the first group of the second half, which is
    // group 8 for Byte and group 4 for Word.
    if (gap && group == groups / 2) line += ' ';
    for (int k = 0; k < size; ++k) {
      int j = PrintedPosition(g, group, k);
      if (j < 16 && readable[j]) {
        uint8_t b = in.bytes ? in.bytes->value[j] : in.memory.Base()[in.line + j];
        line += kHexDigits[b >> 4];
        line += kHexDigits[b & 15];
        chars += b >= 32 && b <= 126 ? static_cast<char>(b) : '.';
      } else {
        line += "??";
        chars += ' ';
      }
    }
    // Each group is followed by one space, so a printed group takes 2 * size + 1 characters. The
    // padding for missing groups below uses the same width.
    line += ' ';
  }
  // Missing groups are blank, so the character column keeps its place.
  line.append(static_cast<size_t>(groups - printed) * (2 * size + 1), ' ');
  // When no group of the second half was printed, the gap is added here instead, so the character
  // column stays aligned.
  if (gap && printed <= groups / 2) line += ' ';
  return Finish(line + " " + chars, g, in);
}

std::string FormatByteLine(const common::NumberFormats& f, const HexLineInput& in) {
  return FormatHexLine(Grouping::Byte, f, in);
}
std::string FormatWordLine(const common::NumberFormats& f, const HexLineInput& in) {
  return FormatHexLine(Grouping::Word, f, in);
}
std::string FormatDWordLine(const common::NumberFormats& f, const HexLineInput& in) {
  return FormatHexLine(Grouping::DWord, f, in);
}
std::string FormatQWordLine(const common::NumberFormats& f, const HexLineInput& in) {
  return FormatHexLine(Grouping::QWord, f, in);
}

std::string HexHeaderText(Grouping g, bool pe64, unsigned low) {
  const int size = GroupSize(g);
  // The header always labels 16 bytes, whatever the line width.
  const int groups = 16 / size;
  std::string labels;
  // The labels follow the print order. For Word grouping with low 4, group 0 is labelled '5' then
  // '4'.
  for (int group = 0; group < groups; ++group)
    for (int k = 0; k < size; ++k) labels += kHexDigits[(low + PrintedPosition(g, group, k)) & 15];

  std::string header(pe64 ? 21 : 13, ' ');
  for (int group = 0; group < groups; ++group) {
    for (int k = 0; k < size; ++k) {
      if (k) header += ' ';
      header += labels[group * size + k];
    }
    header += "  ";
    if (HasMiddleGap(g, 16) && group == groups / 2 - 1) header += ' ';
  }
  return header + labels;
}

}  // namespace tarvex::memdump
