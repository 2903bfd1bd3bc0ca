// The rows of the CIL opcode tables.
#pragma once
#include <cstdint>

namespace corvane::il {

struct IlOpcode {
  const char* name;
  uint8_t length;       // with the operand; a switch adds its targets
  uint8_t operandType;  // 0 none, 1 u8, 2 u16, 5 s8, 7 s32, 8 i64, 9 r4, 10 r8, 11 token, 12-15 local 0-3,
                        // 16 local index u8, 17-20 argument 0-3, 21 argument index u8
  uint8_t flowKind;     // 0 falls through, 1 branch/leave/throw/rethrow/jmp, 2 call-like, 3 return
};

constexpr unsigned kOneByteRows = 225;  // 00-E0
constexpr unsigned kTwoByteRows = 31;   // FE 00-FE 1E

// Null for E1-FF; the row for FE is never asked for (the two-byte table serves it).
const IlOpcode* OneByteOpcode(uint8_t code);
// Codes past FE 1E answer "<unknown>" of length 2.
const IlOpcode* TwoByteOpcode(uint8_t code);

}  // namespace corvane::il
