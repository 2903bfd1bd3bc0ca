// The four hex line formatters (byte, word, double word, quad word) that the memory
// dump and the other views printing hex lines share, and the dump's column header.
#pragma once
#include <cstdint>
#include <string>

#include "common/NumberFormats.h"
#include "platform/ByteView.h"

namespace tarvex::memdump {

enum class Grouping : uint8_t { Byte = 0, Word = 1, DWord = 2, QWord = 3 };

// Bytes in one group of a grouping: 1, 2, 4, 8.
int GroupSize(Grouping g);

// The 16 bytes of a line gathered by the caller, for a view whose bytes are not one
// run of memory; a byte that cannot be read shows as one outside memory does.
struct LineBytes {
  uint8_t value[16];
  bool readable[16];
};

// One line to format. Offsets are into memory, the bytes the caller may read; the
// region and the line may reach outside them, nothing outside is ever read.
struct HexLineInput {
  platform::ByteView memory;
  uint64_t region = 0;      // first byte of the region
  uint64_t regionSize = 0;
  int64_t line = 0;         // first byte of the line; before the region after an adjust
  bool pe64 = false;        // 16-digit addresses
  int bytesPerLine = 16;    // 16, 8 or 4
  int valid = 16;           // bytes of the line up to the region's end
  uint64_t address = 0;     // the line's address
  const LineBytes* bytes = nullptr;  // when set, the line's bytes in place of memory's
};

// Each formatter: address, hex part, " ", character column, padded or cut to its
// fixed width. Bytes outside the region (or outside memory) show "??" and a space;
// a line none of whose region bytes can be read shows the formatter's fault text.
std::string FormatByteLine(const common::NumberFormats& f, const HexLineInput& in);
std::string FormatWordLine(const common::NumberFormats& f, const HexLineInput& in);
std::string FormatDWordLine(const common::NumberFormats& f, const HexLineInput& in);
std::string FormatQWordLine(const common::NumberFormats& f, const HexLineInput& in);
std::string FormatHexLine(Grouping g, const common::NumberFormats& f, const HexLineInput& in);

// The fixed width of a formatter's lines; 16-byte lines have a PE32+ variant.
size_t HexLineWidth(Grouping g, bool pe64, int bytesPerLine = 16);
const char* HexLineFaultText(Grouping g);

// The list header: each hex column labelled with the low digit of its byte's address,
// in the grouping's print order, then the 16 labels again over the character column.
// low is the low hex digit of the first byte's address ((start - adjust) mod 16).
std::string HexHeaderText(Grouping g, bool pe64, unsigned low);

}  // namespace tarvex::memdump
