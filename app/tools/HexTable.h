// The hex table: every byte value in decimal, hexadecimal, octal, binary and as a
// character.
#pragma once
#include <array>
#include <string>

#include "common/NumberFormats.h"

namespace tarvex::tools {

struct HexTableRow {
  std::string decimal, hex, octal, binary, character;
};

// The character column names the control codes (NUL, SOH, ... SP, DEL) and shows
// 128-255 as the Windows ANSI code page (1252) has them, in UTF-8; its five unused
// positions stay empty.
std::array<HexTableRow, 256> BuildHexTable(const common::NumberFormats& formats);

}  // namespace tarvex::tools
