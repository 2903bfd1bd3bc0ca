// Names read from a file may hold any byte. Labels and lines show each control byte
// (0x00 to 0x1F and 0x7F) as \xNN, so that a name can neither split a line nor hide
// part of it; every other byte stays as it is.
#pragma once
#include <string>
#include <string_view>

namespace tarvex::common {

bool HasControlByte(std::string_view text);
std::string EscapeControlBytes(std::string text);

}  // namespace tarvex::common
