// Entry of the VEX/EVEX decoder, called by the one-byte dispatch at C4, C5 and 62.
#pragma once
#include <cstddef>
#include <cstdint>

#include "disasm/DecoderTypes.h"

namespace corvane::disasm {

struct VexStart {
  const uint8_t* code = nullptr;
  size_t available = 0;  // readable bytes from code, at most 15
  size_t pos = 0;        // offset of the C4/C5/62 byte
  uint64_t address = 0;
  bool longMode = false;
  bool addressSize = false;  // 67 seen
  bool legacyConflict = false;  // 66, F2, F3, LOCK or REX before the escape: the encoding faults
  int8_t segment = -1;
};

// True when the escape starts a VEX/EVEX prefix rather than les/lds/bound (32-bit code).
inline bool IsVexEscape(const uint8_t* code, size_t available, size_t pos, bool longMode) {
  if (longMode) return true;
  return pos + 1 < available && code[pos + 1] >= 0xC0;
}

bool DecodeVex(const VexStart& start, DecodedInstruction* rec, Instruction* ins);

}  // namespace corvane::disasm
