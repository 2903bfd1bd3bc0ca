// The VEX (C4/C5) and EVEX (62) opcode maps: one row per form, the decoder in VexDecode.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "disasm/DecoderTypes.h"

namespace corvane::disasm {

// Opcode maps as the escape bytes number them.
enum VexMap : uint8_t { kMap0F = 1, kMap0F38 = 2, kMap0F3A = 3, kMapFp16 = 5, kMapFp16b = 6, kVexMapCount = 7 };

// Which encodings carry the row.
enum VexEncoding : uint8_t { kEncVex = 1, kEncEvex = 2, kEncBoth = 3 };

// The W bit: ignored, 0, 1; kWVexIgEvex0/1 for rows VEX ignores W in and EVEX needs it;
// kWDword/kWQword for the general-register pairs (vmovd/vmovq): outside 64-bit code W1 reads as W0.
enum VexWRule : uint8_t { kWIg, kW0, kW1, kWVexIgEvex0, kWVexIgEvex1, kWDword, kWQword, kW1Outside64 };

// Vector length: every length of the encoding; scalar (ignored); 128 only; 256 and up; 512 only.
enum VexLRule : uint8_t { kLAny, kLIg, kL128, kLNot128, kL512 };

enum VexModRule : uint8_t { kModAny, kModMem, kModReg };

// Operand kinds. V: ModRM.reg, H: vvvv, W: ModRM.r/m, U: r/m register only, M: memory only.
// The width follows the vector length unless the name says otherwise: x 128 bits, h half,
// q quarter, o eighth, s the element size of the row (scalar), G/E/B general registers.
enum VexOp : uint8_t {
  vNone,
  vV, vVx, vVh,
  vH, vHx, vHh,
  vW, vWx, vWs, vWh, vWq, vWo,
  vWdup,  // movddup: xmm/m64 at 128 bits, else the full width
  vWs2,   // two elements: xmm or m64 of dwords (vbroadcastf32x2)
  vU, vUx,
  vM, vMx, vMs, vMh,
  vGy, vGd, vEy, vEd, vEb, vEw, vBy,
  vIb, vIs4,
  vKr, vKv, vKrm, vKm,
  vVsib, vVsibHalf, vVsibDouble,
};

// EVEX tuple types: the scale N of a compressed 8-bit displacement (tQV: a quarter vector
// that broadcasts, the FP16 to double and qword conversions).
enum VexTuple : uint8_t { tNone, tFV, tHV, tQV, tFVM, tHVM, tQVM, tOVM, tT1S, tT2, tT4, tT8, tM128, tDUP,
                          tGpr };  // a general-register source: 4 or 8 bytes by W

enum VexFlags : uint8_t {
  fNone = 0,
  fEr = 1,          // embedded rounding with register operands
  fSae = 2,         // suppress-all-exceptions with register operands
  fNoMask = 4,      // no opmask
  fMaskNeeded = 8,  // gathers and scatters: k1-k7 required
  fDistinct = 16,   // VEX gathers: destination, index and mask all differ
  fBIgnored = 32,   // EVEX.b with register operands selects 512 bits and nothing else (exact conversions)
  fDestDiffers = 64,  // complex FP16 multiplies: the destination is neither source
};

struct VexRow {
  uint8_t map;
  uint8_t opcode;
  uint8_t prefix;  // kPfxNone, kPfx66, kPfxF3, kPfxF2
  uint8_t encoding;
  uint8_t w;
  uint8_t l;
  uint8_t mod;
  uint8_t reg;  // ModRM.reg of a group member, 8 for any
  const char* mnemonic;
  VexOp ops[kMaxOperands];
  uint8_t tuple;
  uint8_t element;  // bytes of one element: the broadcast unit and the scalar memory size
  uint8_t flags;
  uint8_t category;
  uint8_t set;  // InstructionSet of the VEX encoding; an EVEX encoding always reports SetAvx512
  const char* description;
};

extern const VexRow kVexRows[];
extern const size_t kVexRowCount;
// First row of each map * 256 + opcode (rows sorted so); kVexMapCount * 256 + 1 entries.
extern const uint16_t* const kVexIndexTable;

}  // namespace corvane::disasm
