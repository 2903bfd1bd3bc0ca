// VEX and EVEX encodings: the prefix fields, the row of kVexRows, the operands with their
// EVEX decorations and the compressed displacement. Self-contained beside Decoder.cpp so that
// the legacy maps and these evolve apart; the ModRM/SIB tables are shared.
#include "disasm/VexDecode.h"

#include "disasm/TableNames.h"
#include "disasm/VexTables.h"

namespace corvane::disasm {
using namespace names;

namespace {

// Longest x86 instruction in bytes. DecodeVex caps the readable window at this, so a read beyond
// 15 bytes sets overrun.
constexpr size_t kMaxLength = 15;
// Bits that FinishRegisters adds to RegistersUsed when a memory operand uses base register 5 with
// a nonzero displacement: kFrameAbove for a positive displacement, kFrameBelow for a negative one.
constexpr uint64_t kFrameAbove = 0x10000, kFrameBelow = 0x20000;

// State for decoding one instruction. DecodeVex and ReadPrefix fill it, and the operand builders
// read and extend it. It holds the byte cursor, the un-inverted prefix fields, the ModRM byte, the
// matched row and the two output records.
struct VexCtx {
  const uint8_t* code = nullptr;
  size_t available = 0;
  // Offset of the next byte, counted from code. At success it becomes the instruction length.
  size_t pos = 0;
  // Next sets this flag instead of failing at once, so callers can check once after a group of
  // reads.
  bool overrun = false;
  // Set by an operand builder when an encoding breaks the row's rules. DecodeVex fails after any
  // operand that sets it.
  bool invalid = false;
  bool longMode = false;
  bool addressSize = false;
  // -1 means no segment override. The value is copied into every memory operand.
  int8_t segment = -1;
  bool evex = false;
  // Prefix fields, already un-inverted.
  uint8_t map = 1, prefix = 0, vvvv = 0, aaa = 0, ll = 0;
  bool r = false, x = false, b = false, r2 = false, v2 = false, w = false, z = false, bcst = false;
  uint8_t opcode = 0, modrm = 0;
  // Vector length in bytes taken from VEX.L or EVEX.L'L: 16, 32, 64, or 0 for the reserved L'L of
  // 11b. DecodeVex may reset it for rounding forms or scalar rows.
  int vectorBytes = 16;
  const VexRow* row = nullptr;
  Instruction* ins = nullptr;
  DecodedInstruction* rec = nullptr;
  // Operand index of a RIP-relative address, or -1. Its target is computed only once the length is
  // known.
  int ripOperand = -1;
  // Set when a SIB byte is read while the operand count is 1, that is, for the first operand.
  bool sibFirst = false;

  // Past the window, returns 0 and sets overrun without moving pos, so later reads stay inside
  // code.
  uint8_t Next() {
    if (pos >= available) {
      overrun = true;
      return 0;
    }
    return code[pos++];
  }
  // Little-endian: byte i fills bits 8i and up. For example, the bytes 34 12 give 0x1234.
  uint64_t ReadLe(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(Next()) << (8 * i);
    return v;
  }
  // A mod of 11b names a register; every other mod names memory.
  bool Mem() const { return (modrm >> 6) != 3; }
  int Reg() const { return (modrm >> 3) & 7; }
  int Rm() const { return modrm & 7; }
  // On overflow, marks the decode invalid and still hands back the last slot so the caller has
  // somewhere to write. The decode then fails.
  Operand& Add() {
    if (ins->count >= kMaxOperands) {
      invalid = true;
      return ins->op(kMaxOperands - 1);
    }
    return ins->Add();
  }
  // The 67 prefix halves the default width: 64 becomes 32 in long mode, and 32 becomes 16
  // elsewhere.
  int AddressBits() const {
    if (longMode) return addressSize ? 32 : 64;
    return addressSize ? 16 : 32;
  }
};

// 64 or more gives zmm and 32 gives ymm. Any other width, including 8 or 0, gives xmm.
RegClass VectorClass(int bytes) {
  return bytes >= 64 ? RegClass::Zmm : bytes == 32 ? RegClass::Ymm : RegClass::Xmm;
}

// Any width not listed gives MemSize::None.
MemSize SizeOfBytes(int bytes) {
  switch (bytes) {
    case 1: return MemSize::Byte;
    case 2: return MemSize::Word;
    case 4: return MemSize::Dword;
    case 8: return MemSize::Qword;
    case 16: return MemSize::Xmmword;
    case 32: return MemSize::Ymmword;
    case 64: return MemSize::Zmmword;
    default: return MemSize::None;
  }
}

void AddReg(VexCtx& c, RegClass cls, int reg) {
  Operand& op = c.Add();
  op.type = OperandType::Register;
  op.regClass = cls;
  op.reg = static_cast<uint8_t>(reg);
}

// Register numbers of the three fields; outside 64-bit code only 0-7 exist.
int RegNumber(const VexCtx& c, bool vector) {
  int n = c.Reg();
  if (!c.longMode) return n;
  // R adds 8, and R' adds 16 for vector registers only. For example, reg 3 with both bits set
  // gives 3 + 8 + 16 = 27.
  return n + (c.r ? 8 : 0) + (vector && c.r2 ? 16 : 0);
}
int RmNumber(const VexCtx& c, bool vector) {
  int n = c.Rm();
  if (!c.longMode) return n;
  // For a register r/m, EVEX reuses X as the fifth register bit; VEX never does. For example, rm 2
  // with B and X set under EVEX gives 26.
  return n + (c.b ? 8 : 0) + (vector && c.evex && c.x ? 16 : 0);
}
// No long-mode check is needed here because DecodeVex masks vvvv to 0-7 outside 64-bit code.
int VvvvNumber(const VexCtx& c, bool vector) { return c.vvvv + (vector && c.v2 ? 16 : 0); }

// vsib: 0 plain memory, else the width in bytes of the vector index register.
void AddMemory(VexCtx& c, MemSize size, int vsib) {
  // The ModRM row supplies mod, rm and whether a SIB byte follows.
  const ModRmRow& m = kModRmTable[c.modrm];
  Operand& op = c.Add();
  op.type = OperandType::Memory;
  op.size = size;
  op.sizeRule = SizeWordRule::WithOption;
  op.segment = c.segment;
  op.addressBits = static_cast<uint8_t>(c.AddressBits());
  // 16-bit addressing has no SIB byte, so a vector-index form cannot be encoded.
  if (op.addressBits == 16) {
    if (vsib) {
      c.invalid = true;
      return;
    }
    // Register numbers for rm 0-7, read as base plus index: bx+si, bx+di, bp+si, bp+di, si, di,
    // bp, bx. An index of -1 means none.
    static constexpr int8_t kBase[8] = {3, 3, 5, 5, 6, 7, 5, 3};
    static constexpr int8_t kIndex[8] = {6, 7, 6, 7, -1, -1, -1, -1};
    // A mod of 0 with rm 6 is a bare 16-bit displacement with no base.
    if (m.mod == 0 && m.rm == 6) {
      op.dispBytes = 2;
    } else {
      op.base = kBase[m.rm];
      op.index = kIndex[m.rm];
      op.dispBytes = m.mod == 1 ? 1 : m.mod == 2 ? 2 : 0;
    }
  } else {
    // VEX/EVEX.B reaches base registers 8-15 only in 64-bit code.
    int baseExt = c.longMode && c.b ? 8 : 0;
    if (m.follows & kFollowsSib) {
      const SibRow& s = kSibTable[c.Next()];
      if (vsib) {
        // Under VSIB, index 4 is a real vector register, not "no index". X adds 8, and EVEX V'
        // adds 16.
        int index = s.index;
        if (c.longMode) index += (c.x ? 8 : 0) + (c.evex && c.v2 ? 16 : 0);
        op.index = static_cast<int8_t>(index);
        op.indexClass = VectorClass(vsib);
        op.scale = s.scale;
      } else {
        // In plain SIB, index 4 without X means no index. With X it becomes 12 and is kept.
        int index = s.index + (c.longMode && c.x ? 8 : 0);
        if (index != 4) {
          op.index = static_cast<int8_t>(index);
          op.scale = s.scale;
        }
      }
      // A SIB base of 5 with mod 0 means no base and a 32-bit displacement.
      if (s.noBase && m.mod == 0) op.dispBytes = 4;
      else op.base = static_cast<int8_t>(s.base + baseExt);
      if (c.ins->count == 1) c.sibFirst = true;
    } else if (vsib) {
      c.invalid = true;  // a vector index needs a SIB byte
      return;
    } else if (m.mod == 0 && m.rm == 5) {
      op.dispBytes = 4;
      if (c.longMode) {
        op.rip = true;
        c.ripOperand = c.ins->count - 1;
      }
    } else {
      op.base = static_cast<int8_t>(m.rm + baseExt);
    }
    // Mod 1 adds an 8-bit displacement and mod 2 a 32-bit one. Under EVEX, DecodeVex later scales
    // the 8-bit form.
    if (m.mod == 1) op.dispBytes = 1;
    if (m.mod == 2) op.dispBytes = 4;
  }
  ReadDisplacement(c, op);
}

// N of the compressed displacement for the row's tuple type.
int Disp8Scale(const VexCtx& c, int element) {
  int vl = c.vectorBytes;
  switch (c.row->tuple) {
    // For example, tFV at 512 bits gives 64, or the element size with broadcast. A disp8 of 2 then
    // means 128, or 8 for 4-byte elements.
    case tFV: return c.bcst ? element : vl;
    case tHV: return c.bcst ? element : vl / 2;
    case tQV: return c.bcst ? element : vl / 4;
    case tFVM: return vl;
    case tHVM: return vl / 2;
    case tQVM: return vl / 4;
    case tOVM: return vl / 8;
    case tT1S: return element;
    case tT2: return element * 2;
    case tT4: return element * 4;
    case tT8: return element * 8;
    case tM128: return 16;
    // At 128 bits movddup reads 8 bytes; at other lengths it reads the full vector.
    case tDUP: return vl == 16 ? 8 : vl;
    case tGpr: return c.w && c.longMode ? 8 : 4;
    // A tuple with no compressed form scales by 1, which leaves disp8 unchanged.
    default: return 1;
  }
}

// W1 selects 64-bit registers only in long mode. Elsewhere it reads as 32-bit.
RegClass GprByW(const VexCtx& c) { return c.w && c.longMode ? RegClass::Gpr64 : RegClass::Gpr32; }

// Appends one operand of the given kind. SIB, displacement and immediate bytes are read from the
// stream here, so operands must be built in the row's order.
void AddOperand(VexCtx& c, VexOp spec) {
  const int vl = c.vectorBytes;
  const int element = c.row->element;
  // The register form takes its width from regBytes and the memory form from memBytes. For
  // example, vWq at 512 bits is an xmm register or a 16-byte memory operand.
  auto rmVector = [&](int regBytes, int memBytes) {
    if (c.Mem()) AddMemory(c, SizeOfBytes(memBytes), 0);
    else AddReg(c, VectorClass(regBytes), RmNumber(c, true));
  };
  switch (spec) {
    case vNone: return;
    case vV: AddReg(c, VectorClass(vl), RegNumber(c, true)); return;
    case vVx: AddReg(c, RegClass::Xmm, RegNumber(c, true)); return;
    case vVh: AddReg(c, VectorClass(vl / 2), RegNumber(c, true)); return;
    case vH: AddReg(c, VectorClass(vl), VvvvNumber(c, true)); return;
    case vHx: AddReg(c, RegClass::Xmm, VvvvNumber(c, true)); return;
    case vHh: AddReg(c, VectorClass(vl / 2), VvvvNumber(c, true)); return;
    case vW: rmVector(vl, vl); return;
    case vWx: rmVector(16, 16); return;
    case vWs: rmVector(16, element); return;
    case vWh: rmVector(vl / 2, vl / 2); return;
    case vWq: rmVector(16, vl / 4); return;
    case vWo: rmVector(16, vl / 8); return;
    case vWdup: rmVector(vl, vl == 16 ? 8 : vl); return;
    case vWs2: rmVector(16, 8); return;
    case vU:
      if (c.Mem()) c.invalid = true;
      else AddReg(c, VectorClass(vl), RmNumber(c, true));
      return;
    case vUx:
      if (c.Mem()) c.invalid = true;
      else AddReg(c, RegClass::Xmm, RmNumber(c, true));
      return;
    case vM:
      if (!c.Mem()) c.invalid = true;
      else AddMemory(c, SizeOfBytes(vl), 0);
      return;
    case vMx:
      if (!c.Mem()) c.invalid = true;
      else AddMemory(c, MemSize::Xmmword, 0);
      return;
    case vMs:
      if (!c.Mem()) c.invalid = true;
      else AddMemory(c, SizeOfBytes(element), 0);
      return;
    case vMh:
      if (!c.Mem()) c.invalid = true;
      else AddMemory(c, SizeOfBytes(vl / 2), 0);
      return;
    case vGy: AddReg(c, GprByW(c), RegNumber(c, false)); return;
    case vGd: AddReg(c, RegClass::Gpr32, RegNumber(c, false)); return;
    case vEy:
      if (c.Mem()) AddMemory(c, c.w && c.longMode ? MemSize::Qword : MemSize::Dword, 0);
      else AddReg(c, GprByW(c), RmNumber(c, false));
      return;
    case vEd:
      if (c.Mem()) AddMemory(c, MemSize::Dword, 0);
      else AddReg(c, RegClass::Gpr32, RmNumber(c, false));
      return;
    case vEb:
    case vEw:
      if (c.Mem()) AddMemory(c, spec == vEb ? MemSize::Byte : MemSize::Word, 0);
      else AddReg(c, RegClass::Gpr32, RmNumber(c, false));
      return;
    // vvvv as a general register. Outside long mode only its low three bits count.
    case vBy: AddReg(c, GprByW(c), c.longMode ? c.vvvv : c.vvvv & 7); return;
    case vIb: {
      uint64_t v = c.Next();
      Operand& op = c.Add();
      op.type = OperandType::Immediate;
      op.value = v;
      op.immBytes = 1;
      op.immForm = ImmForm::Minimal;  // as the SSE forms write theirs
      // The immediate is also reported on the record.
      c.rec->Immediate = v;
      return;
    }
    case vIs4: {
      // The top four bits of the immediate name the fourth register. For example, 0x50 gives
      // register 5.
      uint8_t v = c.Next();
      AddReg(c, VectorClass(vl), c.longMode ? v >> 4 : (v >> 4) & 7);
      return;
    }
    case vKr:  // k0-k7 only: R and R' must stay clear
      // Checked only in 64-bit code, because R and R' are not register bits elsewhere.
      if (c.longMode && (c.r || c.r2)) c.invalid = true;
      else AddReg(c, RegClass::Mask, c.Reg());
      return;
    case vKv:
      // Mask registers stop at k7, so vvvv above 7 or an EVEX V' bit is rejected.
      if (c.vvvv > 7 || (c.evex && c.v2)) c.invalid = true;
      else AddReg(c, RegClass::Mask, c.vvvv);
      return;
    case vKrm:
      // Uses Rm without B, so the result stays within k0-k7.
      if (c.Mem()) c.invalid = true;
      else AddReg(c, RegClass::Mask, c.Rm());
      return;
    case vKm:
      if (c.Mem()) AddMemory(c, SizeOfBytes(element), 0);
      else AddReg(c, RegClass::Mask, c.Rm());
      return;
    case vVsib:
    case vVsibHalf:
    case vVsibDouble: {
      if (!c.Mem()) {
        c.invalid = true;
        return;
      }
      // The index register is the full vector, half of it (never below 16), or double it. For
      // example, vVsibDouble at 512 bits gives 128, which is capped to 64 (zmm).
      int index = spec == vVsib ? vl : spec == vVsibHalf ? (vl > 16 ? vl / 2 : 16) : vl * 2;
      AddMemory(c, SizeOfBytes(element), index > 64 ? 64 : index);
      return;
    }
  }
}

// A row that reads no vvvv needs it encoded as 1111b, which is 0 after un-inverting.
bool UsesVvvv(const VexRow& row) {
  for (VexOp op : row.ops)
    if (op == vH || op == vHx || op == vHh || op == vBy || op == vKv) return true;
  return false;
}

bool IsVsib(VexOp op) { return op == vVsib || op == vVsibHalf || op == vVsibDouble; }

bool MatchW(const VexCtx& c, uint8_t rule) {
  switch (rule) {
    case kWIg: return true;
    case kW0: return !c.w;
    case kW1: return c.w;
    case kWVexIgEvex0: return !c.evex || !c.w;
    case kWVexIgEvex1: return !c.evex || c.w;
    case kWDword: return !c.w || !c.longMode;
    case kWQword: return c.w && c.longMode;
    case kW1Outside64: return c.w && !c.longMode;
    // An unknown rule never matches.
    default: return false;
  }
}

// The vector length before rounding overrides it: 16, 32, 64, or 0 when reserved.
bool MatchL(const VexCtx& c, uint8_t rule, bool registerRounding) {
  if (rule == kLIg) return true;
  // With EVEX.b on register operands, L'L holds a rounding mode rather than a length. Only rows
  // that allow 512 bits match then.
  if (registerRounding) return rule == kLAny || rule == kLNot128 || rule == kL512;
  int vl = c.vectorBytes;
  switch (rule) {
    // A length of 0 arises only from the reserved L'L of 11b.
    case kLAny: return vl != 0;
    case kL128: return vl == 16;
    case kLNot128: return vl == 32 || vl == 64;
    case kL512: return vl == 64;
    default: return false;
  }
}

// Rows are sorted by map * 256 + opcode. The index table bounds the candidates for that slot, and
// the first row matching encoding, prefix, mod, reg, W and L wins, so order among candidates
// matters. For example, map 2 with opcode 0x18 is slot 530.
const VexRow* FindRow(VexCtx& c) {
  size_t slot = static_cast<size_t>(c.map) * 256 + c.opcode;
  const bool mem = c.Mem();
  for (size_t i = kVexIndexTable[slot]; i < kVexIndexTable[slot + 1]; ++i) {
    const VexRow& row = kVexRows[i];
    if (!(row.encoding & (c.evex ? kEncEvex : kEncVex))) continue;
    if (row.prefix != c.prefix) continue;
    if (row.mod == kModMem && !mem) continue;
    if (row.mod == kModReg && mem) continue;
    // A reg value of 8 accepts any ModRM.reg.
    if (row.reg != 8 && row.reg != c.Reg()) continue;
    if (!MatchW(c, row.w)) continue;
    // Rounding or SAE applies only to EVEX register forms whose row permits it.
    bool registerRounding = c.evex && c.bcst && !mem && (row.flags & (fEr | fSae | fBIgnored));
    if (!MatchL(c, row.l, registerRounding)) continue;
    return &row;
  }
  return nullptr;
}

// Clears the record and operand list so a failure leaves no partial output: Length 0 and invalid
// status. It returns false so callers can write return Fail(c).
bool Fail(VexCtx& c) {
  DecodedInstruction* rec = c.rec;
  rec->Status = DecodeStatusInvalid;
  rec->Length = 0;
  rec->Category = 0;
  rec->InstructionSet = 0;
  rec->Target = 0;
  rec->Immediate = 0;
  c.ins->count = 0;
  c.ins->prefixText = c.ins->prefixAlternate = nullptr;
  c.ins->suffix = nullptr;
  c.ins->mnemonic = c.ins->alternate = nullptr;
  return false;
}

// Register sets: vector and mask registers have no bits of their own; the general
// registers of an operand or an address report as everywhere else.
void FinishRegisters(VexCtx& c) {
  DecodedInstruction* rec = c.rec;
  Instruction& ins = *c.ins;
  // sets[i] holds the general registers of operand i, meaning the register itself or a memory
  // base.
  uint64_t used = 0, index = 0, sets[kMaxOperands] = {};
  for (int i = 0; i < ins.count; ++i) {
    const Operand& op = ins.op(i);
    if (op.type == OperandType::Register) {
      if (op.regClass == RegClass::Gpr32 || op.regClass == RegClass::Gpr64) sets[i] = kGprSet[op.reg & 15];
    } else if (op.type == OperandType::Memory) {
      if (op.base >= 0) sets[i] = kGprSet[op.base & 15];
      if (op.segment >= 0) used |= kSegmentSet[op.segment];
      if (op.index >= 0) {
        if (op.indexClass == RegClass::None) {
          // Only a general-register index counts as used and as an index; a vector index adds
          // nothing.
          index |= kGprSet[op.index & 15];
          used |= kGprSet[op.index & 15];
        }
        // A scale above 1 is ORed into Flags as its own value.
        if (op.scale > 1) rec->Flags |= op.scale;
      }
      // Base register 5 with a displacement marks a frame access above or below it, by sign.
      if (op.base == 5 && op.disp != 0) used |= op.disp > 0 ? kFrameAbove : kFrameBelow;
    }
    used |= sets[i];
  }
  if (c.sibFirst && ins.count > 0 && ins.op(0).type == OperandType::Memory) rec->Flags |= FlagSibFirst;
  rec->RegistersUsed = used;
  // Records smaller than DECODED_INSTRUCTION_SIZE stop here; only the full-size record gets the
  // per-operand sets.
  if (rec->Size < DECODED_INSTRUCTION_SIZE) return;
  rec->DestinationRegisters = sets[0];
  rec->SourceRegisters = sets[1];
  rec->ThirdRegisters = ins.count > 2 && ins.op(2).type == OperandType::Register ? sets[2] : 0;
  rec->IndexRegisters = index;
}

// Reads the one, two or three bytes after the escape. R, X, B, R', V' and vvvv are stored
// complemented, so they are inverted here. Returns false on a reserved bit or map number, and
// leaves an overrun for the caller to check.
bool ReadPrefix(VexCtx& c, uint8_t escape) {
  // The two-byte form implies map 0F and has no X, B or W.
  if (escape == 0xC5) {
    uint8_t p = c.Next();
    c.r = !(p & 0x80);
    // For example, 0xF8 gives vvvv 0, L 0, pp 0 and R clear.
    c.vvvv = static_cast<uint8_t>((~p >> 3) & 15);
    c.vectorBytes = (p & 4) ? 32 : 16;
    c.prefix = p & 3;
    c.map = kMap0F;
    return true;
  }
  if (escape == 0xC4) {
    uint8_t p1 = c.Next(), p2 = c.Next();
    c.r = !(p1 & 0x80);
    c.x = !(p1 & 0x40);
    c.b = !(p1 & 0x20);
    c.map = p1 & 0x1F;
    c.w = (p2 & 0x80) != 0;
    c.vvvv = static_cast<uint8_t>((~p2 >> 3) & 15);
    c.vectorBytes = (p2 & 4) ? 32 : 16;
    c.prefix = p2 & 3;
    // A three-byte VEX must name map 1, 2 or 3.
    return c.map >= kMap0F && c.map <= kMap0F3A;
  }
  uint8_t p0 = c.Next(), p1 = c.Next(), p2 = c.Next();
  c.evex = true;
  c.r = !(p0 & 0x80);
  c.x = !(p0 & 0x40);
  c.b = !(p0 & 0x20);
  c.r2 = !(p0 & 0x10);
  c.map = p0 & 7;
  c.w = (p1 & 0x80) != 0;
  c.vvvv = static_cast<uint8_t>((~p1 >> 3) & 15);
  c.prefix = p1 & 3;
  c.z = (p2 & 0x80) != 0;
  c.ll = (p2 >> 5) & 3;
  c.bcst = (p2 & 0x10) != 0;
  c.v2 = !(p2 & 8);
  c.aaa = p2 & 7;
  // An L'L of 11b gives 0, the reserved length.
  c.vectorBytes = c.ll == 0 ? 16 : c.ll == 1 ? 32 : c.ll == 2 ? 64 : 0;
  // P0 bit 3 must be 0 and P1 bit 2 must be 1.
  if ((p0 & 0x08) || !(p1 & 0x04)) return false;
  // V' is a register bit only in 64-bit code; elsewhere its encoded bit must be 1.
  if (!c.longMode && c.v2) return false;
  return c.map == kMap0F || c.map == kMap0F38 || c.map == kMap0F3A || c.map == kMapFp16 || c.map == kMapFp16b;
}

}  // namespace

// Decodes one VEX or EVEX instruction: prefix, opcode and ModRM, then row lookup, field checks,
// operands, EVEX decorations and the register sets. Returns true with rec and ins filled, or false
// after Fail.
bool DecodeVex(const VexStart& start, DecodedInstruction* rec, Instruction* ins) {
  VexCtx c;
  c.code = start.code;
  // The cap counts from code, not from pos, so any prefixes before the escape share the 15-byte
  // limit.
  c.available = start.available < kMaxLength ? start.available : kMaxLength;
  c.pos = start.pos;
  c.longMode = start.longMode;
  c.addressSize = start.addressSize;
  c.segment = start.segment;
  c.rec = rec;
  c.ins = ins;
  ins->longMode = c.longMode;
  // Cleared first so that a failure before any row matches leaves no mnemonic.
  ins->mnemonic = ins->alternate = nullptr;

  uint8_t escape = c.Next();
  if (!ReadPrefix(c, escape) || c.overrun || start.legacyConflict) return Fail(c);
  c.opcode = c.Next();
  if (c.overrun) return Fail(c);
  // vzeroupper/vzeroall are the only forms without a ModRM byte.
  bool noModRm = !c.evex && c.map == kMap0F && c.opcode == 0x77;
  if (!noModRm) {
    c.modrm = c.Next();
    if (c.overrun) return Fail(c);
  } else {
    // Treating the missing ModRM as 0xC0 makes these forms match as register forms with reg 0.
    c.modrm = 0xC0;
  }
  const VexRow* row = FindRow(c);
  if (!row) return Fail(c);
  c.row = row;
  // EVEX V' must also be clear unless one of the first two operands is VSIB, where V' extends the
  // index instead.
  if (!UsesVvvv(*row) && (c.vvvv != 0 || (c.evex && c.v2 && !IsVsib(row->ops[0]) && !IsVsib(row->ops[1]))))
    return Fail(c);  // an unused vvvv is 1111b
  // Outside 64-bit code vvvv reaches registers 0-7 only: its top bit is ignored there.
  if (!c.longMode) c.vvvv &= 7;

  const bool mem = c.Mem();
  uint8_t rounding = 0;
  if (c.evex) {
    if (c.bcst && !mem) {
      // Embedded rounding stores 2 + L'L, so L'L values 0-3 give 2-5. SAE stores 1, and 0 means
      // none.
      if (row->flags & fEr) rounding = static_cast<uint8_t>(2 + c.ll);
      else if (row->flags & fSae) rounding = 1;
      else if (!(row->flags & fBIgnored)) return Fail(c);
      // Register rounding implies 512 bits, except for scalar (kLIg) rows, which the next line
      // sets back to 16.
      if (row->l != kLIg || (row->flags & fEr)) c.vectorBytes = 64;  // rounding implies 512 bits
      if (row->l == kLIg) c.vectorBytes = 16;
    }
    if (c.ll == 3 && !(c.bcst && !mem)) return Fail(c);  // L'L 11b is reserved unless it carries a rounding mode
    // R' would name a register above 15 for a general or mask destination.
    if (c.r2 && c.longMode && (row->ops[0] == vGy || row->ops[0] == vGd || row->ops[0] == vKr)) return Fail(c);
    // Memory broadcast is allowed only for full, half or quarter vector tuples with a nonzero
    // element size.
    if (c.bcst && mem && !((row->tuple == tFV || row->tuple == tHV || row->tuple == tQV) && row->element)) return Fail(c);
    if (row->l == kLIg && !rounding) c.vectorBytes = 16;
    if ((row->flags & fNoMask) && (c.aaa || c.z)) return Fail(c);
    if ((row->flags & fMaskNeeded) && c.aaa == 0) return Fail(c);
    // Zeroing needs a mask register.
    if (c.z && c.aaa == 0) return Fail(c);
  } else if (row->l == kLIg) {
    c.vectorBytes = 16;
  }

  ins->mnemonic = ins->alternate = row->mnemonic;
  // Operands are listed in order up to the first vNone.
  for (VexOp op : row->ops) {
    if (op == vNone) break;
    AddOperand(c, op);
    if (c.invalid || c.overrun) return Fail(c);
  }
  if (c.pos > kMaxLength) return Fail(c);

  // Keeps the last memory operand; EVEX scaling and broadcast apply to it.
  int memIndex = -1;
  for (int i = 0; i < ins->count; ++i)
    if (ins->op(i).type == OperandType::Memory) memIndex = i;
  if (c.evex) {
    if (memIndex >= 0) {
      Operand& m = ins->op(memIndex);
      // For example, a disp8 of -1 with N of 64 becomes -64.
      if (m.dispBytes == 1) m.disp *= Disp8Scale(c, row->element);
      if (c.bcst) {
        m.size = SizeOfBytes(row->element);
        // For example, tFV at 512 bits with 4-byte elements broadcasts 16 times; tHV broadcasts 8
        // times.
        int count = (row->tuple == tHV ? c.vectorBytes / 2 : row->tuple == tQV ? c.vectorBytes / 4 : c.vectorBytes) / row->element;
        m.broadcast = static_cast<uint8_t>(count);
      }
    }
    Operand& dest = ins->op(0);
    if (c.aaa) dest.maskReg = c.aaa;
    if (c.z) {
      // Zeroing is not allowed on a memory or mask destination.
      if (dest.type == OperandType::Memory || dest.regClass == RegClass::Mask) return Fail(c);
      dest.zeroing = true;
    }
    if (rounding) {
      // Rounding is attached to the last operand that is not an immediate.
      int last = ins->count - 1;
      while (last > 0 && ins->op(last).type == OperandType::Immediate) --last;
      ins->op(last).rounding = rounding;
    }
  }
  if (row->flags & fDistinct) {
    // vgather: destination, index and mask registers all differ.
    const Operand& d = ins->op(0);
    const Operand& m = ins->op(1);
    // The third operand's register is the mask, or -1 when there are only two operands.
    int mask = ins->count > 2 ? ins->op(2).reg : -1;
    if (d.reg == m.index || d.reg == mask || m.index == mask) return Fail(c);
  }
  if (row->flags & fDestDiffers) {
    for (int i = 1; i < ins->count; ++i)
      if (ins->op(i).type == OperandType::Register && ins->op(i).reg == ins->op(0).reg) return Fail(c);
  }
  if (c.evex && (row->flags & fMaskNeeded) && ins->op(0).type == OperandType::Register &&
      ins->op(0).reg == ins->op(1).index)
    return Fail(c);  // a gather's destination is not its index

  // The length counts from code, so it includes any prefixes before the escape.
  rec->Length = static_cast<uint32_t>(c.pos);
  if (c.ripOperand >= 0) {
    Operand& op = ins->op(c.ripOperand);
    // For example, address 0x1000, length 7 and disp 0x10 give 0x1017. With 32-bit addressing the
    // result wraps to 32 bits.
    op.value = start.address + c.pos + static_cast<uint64_t>(op.disp);
    if (c.AddressBits() == 32) op.value &= 0xFFFFFFFFu;
    rec->Target = op.value;
  }
  rec->Description = row->description;
  rec->Category = row->category;
  rec->InstructionSet = c.evex ? uint32_t{SetAvx512} : row->set;
  FinishRegisters(c);
  rec->Status = DecodeStatusOk;
  return true;
}

}  // namespace corvane::disasm
