// Bytes -> DecodedInstruction (+ the decoded operands for the renderer). No text here:
// quick mode runs only this file.
#include <cstring>

#include "disasm/TableNames.h"
#include "disasm/VexDecode.h"

namespace corvane::disasm {
using namespace names;

namespace {

// The prefix set (bit values as the record's consumers know them).
enum : uint32_t {
  // Bit values ORed into Ctx::prefixes while prefixes are read. F2 and F3 have no bit here;
  // kPfxRepeat is set only after the opcode is known.
  kPfxFs = 0x1,
  kPfxOperandSize = 0x4,
  kPfxAddressSize = 0x8,
  kPfxLock = 0x10,
  kPfxCs = 0x200,
  kPfxDs = 0x400,
  kPfxEs = 0x800,
  kPfxSs = 0x1000,
  kPfxGs = 0x8000,
  kPfxRepeat = 0x10000,
  // REX bits sit in the top of the word. kPfxRex40 marks a bare 40 byte, which sets none of
  // B/X/R/W. A later non-REX prefix clears all five.
  kPfxRex40 = 0x8000000,
  kRexB = 0x10000000,
  kRexX = 0x20000000,
  kRexR = 0x40000000,
  kRexW = 0x80000000,
};

// DecodeBytes clamps available to this, so a sixteenth byte, even in an endless run of prefixes,
// reads as an overrun and the decode fails.
constexpr size_t kMaxLength = 15;  // longer encodings fault on every processor
// ORed into RegistersUsed for a memory operand based on register 5 (ebp/rbp in encoding order):
// above for a positive displacement, below for a negative one.
constexpr uint64_t kFrameAbove = 0x10000, kFrameBelow = 0x20000;

// Segment numbers in the sreg field's encoding order. They serve as Operand::segment and as the
// index into kSegmentSet; -1 means no override.
enum Seg : int8_t { kEs = 0, kCs = 1, kSs = 2, kDs = 3, kFs = 4, kGs = 5 };

// State for one instruction. It holds the byte cursor, the prefixes, and the category, set and
// implicit registers that reach rec only on success. overrun and invalid are sticky: builders keep
// running after either, and DecodeBytes checks both once at the end.
struct Ctx {
  const uint8_t* code = nullptr;
  size_t available = 0;
  size_t pos = 0;
  bool overrun = false;
  bool invalid = false;
  uint64_t address = 0;
  bool longMode = false;
  uint32_t prefixes = 0;
  bool rex = false;
  int8_t segment = -1;
  uint8_t lastRepeat = 0;  // F2 or F3, the last one wins
  DecodedInstruction* rec = nullptr;
  Instruction* ins = nullptr;
  // These three start from the opcode row and are overridden by the handlers. The implicit
  // register mask is ORed into RegistersUsed.
  uint32_t category = 0;
  uint32_t set = 0;
  uint64_t implicit = 0;
  bool lockable = false;
  // Set when the first operand added is memory that uses a SIB byte; FinishRegisters turns it into
  // FlagSibFirst.
  bool sibFirst = false;
  bool haveModRm = false;
  uint8_t modrm = 0;
  // Index of the RIP-relative operand. Its absolute value is filled in only once the full length
  // is known.
  int ripOperand = -1;

  // Past the end it returns 0 and sets overrun instead of reading, so a builder can finish its
  // work and the result is thrown away later.
  uint8_t Next() {
    if (pos >= available) {
      overrun = true;
      return 0;
    }
    return code[pos++];
  }
  // Little-endian: bytes 34 12 with bytes=2 give 0x1234. Every byte goes through Next, so a short
  // buffer sets overrun.
  uint64_t ReadLe(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(Next()) << (8 * i);
    return v;
  }
  bool Has(uint32_t p) const { return (prefixes & p) != 0; }
  bool W() const { return Has(kRexW); }
  // REX.W wins over 66: with both present, the operand size is 64-bit.
  bool OpSize16() const { return Has(kPfxOperandSize) && !W(); }
  // Example: in long mode, 67 gives 32 and no 67 gives 64. In legacy 32-bit code, 67 gives 16.
  int AddressBits() const {
    if (longMode) return Has(kPfxAddressSize) ? 32 : 64;
    return Has(kPfxAddressSize) ? 16 : 32;
  }
  // The first call consumes the ModRM byte, and later calls reuse it. Handlers may therefore ask
  // in any order, but the first call must come before any SIB, displacement or immediate is read.
  const ModRmRow& ModRm() {
    if (!haveModRm) {
      modrm = Next();
      haveModRm = true;
    }
    return kModRmTable[modrm];
  }
  Operand& Add() {
    if (ins->count >= kMaxOperands) {  // no row has more; keep the last slot rather than overflow
      invalid = true;
      return ins->op(kMaxOperands - 1);
    }
    return ins->Add();
  }
  void Fail() { invalid = true; }
};

// ---- Operand builders ----

RegClass GprClass(const Ctx& c, uint32_t size) {
  // A byte register takes the REX class when any REX is present, so numbers 4 to 7 then mean
  // spl..dil instead of ah..bh. A variable size is 64 with REX.W, else 16 with 66, else 32.
  switch (size) {
    case kSizeByte: return c.rex ? RegClass::Gpr8Rex : RegClass::Gpr8;
    case kSizeWord: return RegClass::Gpr16;
    default: return c.W() ? RegClass::Gpr64 : c.OpSize16() ? RegClass::Gpr16 : RegClass::Gpr32;
  }
}

// Stack operations and near branches default to 64 bits in long mode.
RegClass StackClass(const Ctx& c) {
  // 66 gives 16-bit stack operands in either mode; REX.W plays no part here.
  if (c.OpSize16()) return RegClass::Gpr16;
  return c.longMode ? RegClass::Gpr64 : RegClass::Gpr32;
}

// Every class other than the four general-purpose widths maps to Dword.
MemSize MemSizeOf(RegClass cls) {
  switch (cls) {
    case RegClass::Gpr8:
    case RegClass::Gpr8Rex: return MemSize::Byte;
    case RegClass::Gpr16: return MemSize::Word;
    case RegClass::Gpr64: return MemSize::Qword;
    default: return MemSize::Dword;
  }
}

// Feeds extendBytes, the width a short immediate is shown sign-extended to, and the immediate
// length of B8+r.
int ClassBytes(RegClass cls) {
  switch (cls) {
    case RegClass::Gpr8:
    case RegClass::Gpr8Rex: return 1;
    case RegClass::Gpr16: return 2;
    case RegClass::Gpr64: return 8;
    default: return 4;
  }
}

// reg is the full register number; callers have already added the REX extension.
void AddReg(Ctx& c, RegClass cls, int reg) {
  Operand& op = c.Add();
  op.type = OperandType::Register;
  op.regClass = cls;
  op.reg = static_cast<uint8_t>(reg);
}

// REX.R adds 8 to the reg field: reg 1 with REX.R becomes 9.
int RegField(Ctx& c) { return c.ModRm().reg + (c.Has(kRexR) ? 8 : 0); }

// rec->Immediate keeps the raw value of the last immediate read. Example: 83 C0 FF in 32-bit code
// reads 1 byte, giving value 0xFF with extendBytes 4 for display.
void AddImm(Ctx& c, int bytes, ImmForm form, int extendBytes = 0) {
  uint64_t v = c.ReadLe(bytes);
  Operand& op = c.Add();
  op.type = OperandType::Immediate;
  op.value = v;
  op.immBytes = static_cast<uint8_t>(bytes);
  op.extendBytes = static_cast<uint8_t>(extendBytes);
  op.immForm = form;
  c.rec->Immediate = v;
}

// alternateText falls back to text when no alternate is given.
void AddText(Ctx& c, const char* text, const char* alternate = nullptr) {
  Operand& op = c.Add();
  op.type = OperandType::Text;
  op.text = text;
  op.alternateText = alternate ? alternate : text;
}

// Memory operand of the ModRM byte (mod != 3), with its SIB and displacement.
void AddMemory(Ctx& c, MemSize size, SizeWordRule rule) {
  const ModRmRow& m = c.ModRm();
  Operand& op = c.Add();
  op.type = OperandType::Memory;
  op.size = size;
  op.sizeRule = rule;
  op.segment = c.segment;
  op.addressBits = static_cast<uint8_t>(c.AddressBits());
  // 16-bit addressing takes base and index from the rm field through the two tables below; it has
  // no SIB byte and no REX extension.
  if (op.addressBits == 16) {
    // bx+si, bx+di, bp+si, bp+di, si, di, bp, bx
    static constexpr int8_t kBase[8] = {3, 3, 5, 5, 6, 7, 5, 3};
    static constexpr int8_t kIndex[8] = {6, 7, 6, 7, -1, -1, -1, -1};
    // mod 0 with rm 6 is a bare disp16 with no base and no index.
    if (m.mod == 0 && m.rm == 6) {
      op.dispBytes = 2;
    } else {
      op.base = kBase[m.rm];
      op.index = kIndex[m.rm];
      op.dispBytes = m.mod == 1 ? 1 : m.mod == 2 ? 2 : 0;
    }
  } else {
    // REX.B extends the base register and REX.X the SIB index.
    int baseExt = c.Has(kRexB) ? 8 : 0;
    if (m.follows & kFollowsSib) {
      // The SIB byte directly follows ModRM and is read before any displacement.
      const SibRow& s = kSibTable[c.Next()];
      int index = s.index + (c.Has(kRexX) ? 8 : 0);
      // An index of 4 without REX.X means "no index". With REX.X it becomes 12 and is kept, so 4 +
      // 8 = 12 is a real index.
      if (index != 4) {
        op.index = static_cast<int8_t>(index);
        op.scale = s.scale;
      }
      // SIB base 5 with mod 0 means no base and a disp32. With mod 1 or 2 the base stays register
      // 5 and the lines below set the displacement size.
      if (s.noBase && m.mod == 0) {
        op.dispBytes = 4;
      } else {
        op.base = static_cast<int8_t>(s.base + baseExt);
      }
      // count is 1 here only when this memory operand was the first one added.
      if (c.ins->count == 1) c.sibFirst = true;
    } else if (m.mod == 0 && m.rm == 5) {
      op.dispBytes = 4;
      if (c.longMode) {
        op.rip = true;
        c.ripOperand = c.ins->count - 1;
      }
    } else {
      op.base = static_cast<int8_t>(m.rm + baseExt);
    }
    // These run after the SIB case too, so mod 1 or 2 always sets the displacement to 1 or 4
    // bytes.
    if (m.mod == 1) op.dispBytes = 1;
    if (m.mod == 2) op.dispBytes = 4;
  }
  ReadDisplacement(c, op);
}

// The r/m operand: a register of class `cls` for mod 3, else memory of `size`.
void AddRm(Ctx& c, RegClass cls, MemSize size, SizeWordRule rule = SizeWordRule::Always) {
  const ModRmRow& m = c.ModRm();
  // The register form follows the same REX byte-register rule as GprClass.
  if (m.mod == 3) {
    if (cls == RegClass::Gpr8 && c.rex) cls = RegClass::Gpr8Rex;
    AddReg(c, cls, m.rm + (c.Has(kRexB) ? 8 : 0));
  } else {
    AddMemory(c, size, rule);
  }
}

// Consumes the ModRM byte if it has not been read yet.
bool IsMemoryForm(Ctx& c) { return c.ModRm().mod != 3; }

void SetMnemonic(Ctx& c, const char* normal, const char* alternate = nullptr) {
  c.ins->mnemonic = normal;
  c.ins->alternate = alternate ? alternate : normal;
}

// The relative operand of a branch; Target is finished once the length is known.
void AddBranch(Ctx& c, int bytes) {
  // Reading the displacement moves pos to the end of the instruction, since a branch displacement
  // is the last field. Example: EB 05 at 0x1000 gives next 0x1002 and target 0x1007; EB FE gives
  // 0x1000.
  uint64_t raw = c.ReadLe(bytes);
  c.rec->Immediate = raw;
  int64_t disp = bytes == 1 ? static_cast<int8_t>(raw) : bytes == 2 ? static_cast<int16_t>(raw) : static_cast<int32_t>(raw);
  uint64_t next = c.address + c.pos;
  uint64_t target = next + static_cast<uint64_t>(disp);
  // Outside long mode the target wraps: to 16 bits for a rel16 or with 66, else to 32 bits.
  // Example: 32-bit code at 0xFFFFFFF0 with E9 and displacement 0x20 gives next 0xFFFFFFF5 and
  // target 0x15.
  if (!c.longMode) target &= (bytes == 2 || c.OpSize16()) ? 0xFFFFu : 0xFFFFFFFFu;
  Operand& op = c.Add();
  op.type = OperandType::Branch;
  op.value = target;
  c.rec->Target = target;
}

// A full immediate is never more than 4 bytes here, even with a 64-bit operand size; callers
// record any widening through extendBytes.
int FullImmBytes(const Ctx& c) { return c.OpSize16() ? 2 : 4; }

// ---- One-byte handlers ----

const char* const kStringNames[7][4] = {
    {"movsb", "movsw", "movsd", "movsq"}, {"cmpsb", "cmpsw", "cmpsd", "cmpsq"}, {"stosb", "stosw", "stosd", "stosq"},
    {"lodsb", "lodsw", "lodsd", "lodsq"}, {"scasb", "scasw", "scasd", "scasq"}, {"insb", "insw", "insd", "insd"},
    {"outsb", "outsw", "outsd", "outsd"},
};

// The explicit operands of the alternate syntax: [edi] / [esi], sized like the element.
void AddStringOperand(Ctx& c, int reg, MemSize size, bool source) {
  // kAlternateOnly: only the alternate syntax shows it, and FinishRegisters skips it. A segment
  // override applies only to the source (esi) side; the destination gets -1.
  Operand& op = c.Add();
  op.type = OperandType::Memory;
  op.syntax = kAlternateOnly;
  op.size = size;
  op.base = static_cast<int8_t>(reg);
  op.addressBits = static_cast<uint8_t>(c.AddressBits());
  op.segment = source ? c.segment : -1;
}

// The DX port operand of ins/outs, shown only by the alternate syntax.
void AddAlternateDx(Ctx& c) {
  AddReg(c, RegClass::Gpr16, 2);
  c.ins->op(c.ins->count - 1).syntax = kAlternateOnly;
}

// kind picks the row of kStringNames. width is 0 for a byte row, otherwise 3 with REX.W, 1 with
// 66, and 2 by default.
void DecodeString(Ctx& c, uint8_t b, const OpcodeRow& row) {
  int kind;
  switch (b) {
    case 0xA4: case 0xA5: kind = 0; break;
    case 0xA6: case 0xA7: kind = 1; break;
    case 0xAA: case 0xAB: kind = 2; break;
    case 0xAC: case 0xAD: kind = 3; break;
    case 0xAE: case 0xAF: kind = 4; break;
    case 0x6C: case 0x6D: kind = 5; break;
    default: kind = 6; break;
  }
  int width = row.operandSize == kSizeByte ? 0 : c.W() ? 3 : c.OpSize16() ? 1 : 2;
  SetMnemonic(c, kStringNames[kind][width], row.alternate);
  static constexpr MemSize kSizes[4] = {MemSize::Byte, MemSize::Word, MemSize::Dword, MemSize::Qword};
  // ins and outs have no 64-bit element, so width 3 falls back to the dword size. Example: 48 6D
  // gives "insd" with a Dword operand.
  MemSize size = kSizes[kind >= 5 && width == 3 ? 2 : width];
  constexpr int kEsi = 6, kEdi = 7;
  // Operand order follows the alternate syntax: movs and stos list edi first, cmps lists esi
  // first, and ins/outs pair the string side with dx.
  switch (kind) {
    case 0: AddStringOperand(c, kEdi, size, false); AddStringOperand(c, kEsi, size, true); break;
    case 1: AddStringOperand(c, kEsi, size, true); AddStringOperand(c, kEdi, size, false); break;
    case 2: case 4: AddStringOperand(c, kEdi, size, false); break;
    case 3: AddStringOperand(c, kEsi, size, true); break;
    case 5: AddStringOperand(c, kEdi, size, false); AddAlternateDx(c); break;
    default: AddAlternateDx(c); AddStringOperand(c, kEsi, size, true); break;
  }
}

// The accumulator of the operand size (al, ax, eax, rax).
void AddAccumulator(Ctx& c, uint32_t size) { AddReg(c, GprClass(c, size), 0); }

// Opcodes whose operands are fixed by the byte alone. Any byte not listed is taken as a string
// opcode.
void DecodeFixed(Ctx& c, uint8_t b, const OpcodeRow& row) {
  switch (b) {
    // Push/pop of a segment register: the row gives the name, and this adds only the register.
    case 0x06: case 0x07: AddReg(c, RegClass::Segment, kEs); return;
    case 0x0E: AddReg(c, RegClass::Segment, kCs); return;
    case 0x16: case 0x17: AddReg(c, RegClass::Segment, kSs); return;
    case 0x1E: case 0x1F: AddReg(c, RegClass::Segment, kDs); return;
    // 60/61 are renamed only with 66; otherwise the row's name stands.
    case 0x60: if (c.OpSize16()) SetMnemonic(c, "pusha"); return;
    case 0x61: if (c.OpSize16()) SetMnemonic(c, "popa"); return;
    // With F3 this is pause. With REX.B it swaps the accumulator with register 8 (41 90 gives xchg
    // eax, r8d). With 66 or REX.W it swaps the accumulator with itself. Plain 90 keeps the row's
    // name.
    case 0x90:
      if (c.lastRepeat == 0xF3) {
        SetMnemonic(c, "pause");
        c.prefixes &= ~kPfxRepeat;
      } else if (c.Has(kRexB)) {
        SetMnemonic(c, "xchg");
        c.category = CategoryGeneral;
        AddAccumulator(c, kSizeVariable);
        AddReg(c, GprClass(c, kSizeVariable), 8);
      } else if (c.W() || c.Has(kPfxOperandSize)) {
        SetMnemonic(c, "xchg");
        c.category = CategoryGeneral;
        AddAccumulator(c, kSizeVariable);
        AddAccumulator(c, kSizeVariable);
      }
      return;
    case 0x98: SetMnemonic(c, c.W() ? "cdqe" : c.OpSize16() ? "cbw" : "cwde"); return;
    case 0x99: SetMnemonic(c, c.W() ? "cqo" : c.OpSize16() ? "cwd" : "cdq"); return;
    case 0x9C: SetMnemonic(c, c.OpSize16() ? "pushf" : c.longMode ? "pushfq" : "pushfd"); return;
    case 0x9D: SetMnemonic(c, c.OpSize16() ? "popf" : c.longMode ? "popfq" : "popfd"); return;
    // enter reads imm16 then imm8. rec->Immediate is then reset to the first value, the frame
    // size, instead of the nesting level.
    case 0xC8: AddImm(c, 2, ImmForm::Minimal); {
        uint64_t frame = c.rec->Immediate;
        AddImm(c, 1, ImmForm::Fixed);
        c.rec->Immediate = frame;
      }
      return;
    // int3 carries the text operand "3".
    case 0xCC: AddText(c, "3"); return;
    case 0xCF: SetMnemonic(c, c.W() ? "iretq" : c.OpSize16() ? "iret" : "iretd"); return;
    case 0xD4: c.ReadLe(1); return;  // aam never shows its base
    // A following byte other than 0A is shown as aadb with its immediate. A 0A byte is consumed
    // without being shown. With no byte left, ReadLe overruns and the decode fails.
    case 0xD5:
      if (c.pos < c.available && c.code[c.pos] != 0x0A) {
        SetMnemonic(c, "aadb");
        AddImm(c, 1, ImmForm::Fixed);
      } else {
        c.ReadLe(1);
      }
      return;
    // xlat: an implicit byte at base register 3 (ebx/bx), honouring a segment override.
    case 0xD7: {
      Operand& op = c.Add();
      op.type = OperandType::Memory;
      op.size = MemSize::Byte;
      op.base = 3;
      op.segment = c.segment;
      op.addressBits = static_cast<uint8_t>(c.AddressBits());
      return;
    }
    // in/out: the port is an imm8 or dx, and the accumulator takes the row's operand size.
    case 0xE4: case 0xE5: AddAccumulator(c, row.operandSize); AddImm(c, 1, ImmForm::Minimal); return;
    case 0xE6: case 0xE7: AddImm(c, 1, ImmForm::Minimal); AddAccumulator(c, row.operandSize); return;
    case 0xEC: case 0xED: AddAccumulator(c, row.operandSize); AddReg(c, RegClass::Gpr16, 2); return;
    case 0xEE: case 0xEF: AddReg(c, RegClass::Gpr16, 2); AddAccumulator(c, row.operandSize); return;
    default: DecodeString(c, b, row); return;
  }
}

// A8/A9 (test with an immediate) fall between the ranges and are not string opcodes.
bool IsStringOpcode(uint8_t b) { return (b >= 0x6C && b <= 0x6F) || (b >= 0xA4 && b <= 0xA7) || (b >= 0xAA && b <= 0xAF); }

// These one-byte opcodes make the decode fail in long mode: DecodeBytes calls Fail when one of
// them is the opcode.
bool InvalidInLongMode(uint8_t b) {
  switch (b) {
    case 0x06: case 0x07: case 0x0E: case 0x16: case 0x17: case 0x1E: case 0x1F: case 0x27: case 0x2F:
    case 0x37: case 0x3F: case 0x60: case 0x61: case 0x62: case 0x9A: case 0xC4: case 0xC5: case 0xCE:
    case 0xD4: case 0xD5: case 0xD6: case 0xEA:
      return true;
    default:
      return false;
  }
}

// One register from the reg field and one r/m operand; the direction decides which comes first.
void DecodeModRmRow(Ctx& c, uint8_t b, const OpcodeRow& row) {
  RegClass cls = GprClass(c, row.operandSize);
  MemSize size = MemSizeOf(cls);
  SizeWordRule rule = SizeWordRule::Always;
  RegClass rmCls = cls;
  // Memory-only rows fail in register form. fMemNoSize rows print no size word.
  if (row.form & (fMemOnly | fMemNoSize)) {
    if (!IsMemoryForm(c)) return c.Fail();
    if (row.form & fMemNoSize) rule = SizeWordRule::Never;
    // Far pointer sizes: dword with 66, fword by default, tbyte with REX.W.
    if (row.operandSize == kSizeFar) size = c.W() ? MemSize::Tbyte : c.OpSize16() ? MemSize::Dword : MemSize::Fword;
    // bound takes a pair of words or dwords in memory and fails in long mode.
    if (row.operandSize == kSizeBound) {
      if (c.longMode) return c.Fail();
      cls = c.OpSize16() ? RegClass::Gpr16 : RegClass::Gpr32;
      size = c.OpSize16() ? MemSize::Dword : MemSize::Qword;
    }
  }
  // Rows whose r/m source is narrower than the destination take the byte or word class, and the
  // memory size follows it.
  if (row.form & fSrcByte) rmCls = c.rex ? RegClass::Gpr8Rex : RegClass::Gpr8;
  if (row.form & fSrcWord) rmCls = RegClass::Gpr16;
  if (row.form & (fSrcByte | fSrcWord)) size = MemSizeOf(rmCls);
  uint32_t direction = row.direction;
  // In long mode 63 becomes movsxd (a full register from r/m32) in place of the row's instruction.
  if (b == 0x63 && c.longMode) {  // movsxd reg, r/m32
    SetMnemonic(c, "movsxd");
    c.category = CategoryMove;
    c.rec->Description = "Move with Sign-Extension";
    cls = GprClass(c, kSizeVariable);
    rmCls = RegClass::Gpr32;
    size = MemSize::Dword;
    direction = kRegFirst;
  }
  // Control and debug moves always use the mode's full-width register, ignoring 66 and REX.W.
  // Control numbers 0, 2, 3, 4 and 8 (8 needs REX.R) are accepted, and debug numbers 0 to 7.
  if (row.operandSize == kSizeControl || row.operandSize == kSizeDebug) {
    int n = RegField(c);
    bool control = row.operandSize == kSizeControl;
    if (control ? !(n == 0 || n == 2 || n == 3 || n == 4 || n == 8) : n > 7) return c.Fail();
    RegClass special = control ? RegClass::Control : RegClass::Debug;
    RegClass gpr = c.longMode ? RegClass::Gpr64 : RegClass::Gpr32;
    int rm = c.ModRm().rm + (c.Has(kRexB) ? 8 : 0);
    if (row.direction == kRegFirst) {
      AddReg(c, special, n);
      AddReg(c, gpr, rm);
    } else {
      AddReg(c, gpr, rm);
      AddReg(c, special, n);
    }
    return;
  }
  if (direction == kRegFirst) {
    AddReg(c, cls, RegField(c));
    AddRm(c, rmCls, size, rule);
  } else {
    AddRm(c, rmCls, size, rule);
    AddReg(c, cls, RegField(c));
  }
  // Only marks the row as lockable; DecodeBytes later checks whether a lock prefix is actually
  // allowed.
  c.lockable = (row.kind & kLockable) != 0;
}

// The group tables are indexed by the ModRM reg field.
const char* const kGroup1Names[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
const uint32_t kGroup1Category[8] = {cAdd, cLogic, cAdd, cSub, cLogic, cSub, cLogic, cCmp};
const char* const kGroup1Description[8] = {"Add", "Logical Inclusive OR", "Add with Carry", "Integer Subtraction with Borrow",
                                           "Logical AND", "Subtract", "Logical Exclusive OR", "Compare Two Operands"};
// The map leaves group 2 /6 and group 3 /1 blank; processors execute them as shl and
// test, and they are named so.
const char* const kGroup2Names[8] = {"rol", "ror", "rcl", "rcr", "shl", "shr", "shl", "sar"};
const char* const kGroup2Description[8] = {"Rotate Left Once", "Rotate Right Once", "Rotate Left X Times",
                                           "Rotate Right X Times", "Shift Left", "Shift Right", "Shift Left", "Shift Right"};
const char* const kGroup3Names[8] = {"test", "test", "not", "neg", "mul", "imul", "div", "idiv"};
const uint32_t kGroup3Category[8] = {cTest, cTest, cGen, cGen, cMul, cMul, cDiv, cDiv};
const char* const kGroup3Description[8] = {"Logical Compare", "Logical Compare", "One's Complement Negation",
                                           "Two's Complement Negation", "Unsigned Multiply", "Signed Multiply",
                                           "Unsigned Divide", "Signed Divide"};

void DecodeGroup(Ctx& c, uint8_t b, const OpcodeRow& row) {
  const ModRmRow& m = c.ModRm();
  int reg = m.reg;
  RegClass cls = GprClass(c, row.operandSize);
  MemSize size = MemSizeOf(cls);
  int bytes = ClassBytes(cls);
  // kLockable is masked off so the kind compares equal to the group constants.
  switch (row.kind & ~kLockable) {
    case kGroup1:
      SetMnemonic(c, kGroup1Names[reg]);
      c.category = kGroup1Category[reg];
      c.rec->Description = kGroup1Description[reg];
      // Every group-1 operation except cmp (/7) may take lock.
      c.lockable = reg != 7;
      AddRm(c, cls, size);
      // 81 reads a full immediate. The other group-1 rows read an imm8 that extendBytes widens to
      // the operand size: 83 /0 in 32-bit code reads 1 byte with extendBytes 4.
      if (b == 0x81) AddImm(c, FullImmBytes(c), ImmForm::Fixed);
      else AddImm(c, 1, ImmForm::Fixed, bytes);
      return;
    case kGroup2:
      SetMnemonic(c, kGroup2Names[reg]);
      c.rec->Description = kGroup2Description[reg];
      AddRm(c, cls, size);
      // The third operand is an imm8 for xImm8 rows, cl for xCl rows, or the constant text 1
      // otherwise.
      if (row.form2 & xImm8) AddImm(c, 1, ImmForm::Fixed);
      else if (row.form2 & xCl) AddReg(c, RegClass::Gpr8, 1);
      else AddText(c, "1");
      return;
    case kGroup3:
      SetMnemonic(c, kGroup3Names[reg]);
      c.category = kGroup3Category[reg];
      c.rec->Description = kGroup3Description[reg];
      // mul, imul, div and idiv use EAX and EDX implicitly.
      if (reg >= 4) c.implicit |= EAX | EDX;
      c.lockable = reg == 2 || reg == 3;
      AddRm(c, cls, size);
      // Only test (/0 and /1) has an immediate.
      if (reg <= 1) {
        if (b == 0xF6) AddImm(c, 1, ImmForm::Fixed);
        else AddImm(c, FullImmBytes(c), ImmForm::Minimal, bytes);
      }
      return;
    case kGroup4:
      // This group defines only inc and dec.
      if (reg > 1) return c.Fail();
      SetMnemonic(c, reg == 0 ? "inc" : "dec");
      c.category = reg == 0 ? cAdd : cSub;
      c.rec->Description = reg == 0 ? "Increment by 1" : "Decrement by 1";
      c.lockable = true;
      AddRm(c, cls, size);
      return;
    case kGroup5:
      switch (reg) {
        case 0: case 1:
          SetMnemonic(c, reg == 0 ? "inc" : "dec");
          c.category = reg == 0 ? cAdd : cSub;
          c.rec->Description = reg == 0 ? "Increment by 1" : "Decrement by 1";
          c.lockable = true;
          AddRm(c, cls, size);
          return;
        case 2: case 4: {
          SetMnemonic(c, reg == 2 ? "call" : "jmp");
          c.rec->Description = reg == 2 ? "Call Procedure" : "Jump";
          // call is cCall in register form and CategoryIndirectCall in memory form. jmp is
          // CategoryIndirectJump only for mod 0 memory, and cJmp otherwise.
          if (reg == 2) c.category = m.mod == 3 ? cCall : uint32_t{CategoryIndirectCall};
          else c.category = m.mod == 0 ? uint32_t{CategoryIndirectJump} : cJmp;
          if (reg == 2) c.implicit |= ESP;
          RegClass target = StackClass(c);
          if (c.longMode && c.OpSize16()) target = RegClass::Gpr64;  // 66 is ignored by near branches
          AddRm(c, target, MemSizeOf(target));
          return;
        }
        // Far call and far jmp need a memory operand.
        case 3: case 5:
          if (m.mod == 3) return c.Fail();
          SetMnemonic(c, reg == 3 ? "call" : "jmp");
          c.rec->Description = reg == 3 ? "Call Procedure" : "Jump";
          c.category = reg == 3 ? cCall : cJmp;
          if (reg == 3) c.implicit |= ESP;
          AddMemory(c, c.W() ? MemSize::Tbyte : c.OpSize16() ? MemSize::Dword : MemSize::Fword, SizeWordRule::Always);
          return;
        case 6: {
          SetMnemonic(c, "push");
          c.rec->Description = "Push Word or Doubleword Onto the Stack";
          c.category = cPush;
          c.implicit |= ESP;
          RegClass s = StackClass(c);
          AddRm(c, s, MemSizeOf(s));
          return;
        }
        default: return c.Fail();
      }
    case kGroup11:
      // Checked before the reg test because ModRM F8 has reg 7, which the mov check below would
      // reject.
      if (c.modrm == 0xF8) {  // RTM: the abort path of xbegin is a branch target
        c.rec->Description = b == 0xC6 ? "Transactional Abort" : "Transactional Begin";
        if (b == 0xC6) {
          SetMnemonic(c, "xabort");
          AddImm(c, 1, ImmForm::Minimal);
        } else {
          SetMnemonic(c, "xbegin");
          c.category = CategoryConditionalJump;
          AddBranch(c, c.OpSize16() ? 2 : 4);
        }
        return;
      }
      // Only /0 (mov) exists in this group.
      if (reg != 0) return c.Fail();
      SetMnemonic(c, "mov");
      c.category = cMov;
      c.rec->Description = "Move";
      AddRm(c, cls, size);
      if (b == 0xC6) AddImm(c, 1, ImmForm::Fixed);
      else AddImm(c, FullImmBytes(c), ImmForm::Minimal, bytes);
      return;
    default: return c.Fail();
  }
}

// Branch rows take a relative operand; every other row has a plain immediate.
void DecodeImmediateRow(Ctx& c, uint8_t b, const OpcodeRow& row) {
  if (row.category == cCall || row.category == cJmp || row.category == cJcc || row.category == cLoop) {
    // E3 is named by address size: jrcxz in long mode, or jecxz with 67 there; jcxz in legacy code
    // with 67; otherwise the row's name.
    if (b == 0xE3) {
      if (c.longMode) SetMnemonic(c, c.Has(kPfxAddressSize) ? "jecxz" : "jrcxz");
      else if (c.Has(kPfxAddressSize)) SetMnemonic(c, "jcxz");
    }
    // Byte rows take rel8. rel16 applies only outside long mode with 66; long mode keeps rel32.
    int bytes = row.operandSize == kSizeByte ? 1 : (!c.longMode && c.Has(kPfxOperandSize)) ? 2 : 4;
    AddBranch(c, bytes);
    return;
  }
  switch (b) {
    // push imm widens to the stack width: 6A FF in long mode records extendBytes 8.
    case 0x68: AddImm(c, FullImmBytes(c), ImmForm::Minimal, ClassBytes(StackClass(c))); return;
    case 0x6A: AddImm(c, 1, ImmForm::Minimal, ClassBytes(StackClass(c))); return;
    // ret and retf with an imm16 stack adjustment.
    case 0xC2: case 0xCA: AddImm(c, 2, ImmForm::Minimal); return;
    case 0xCD: AddImm(c, 1, ImmForm::Minimal); return;
    default: return c.Fail();
  }
}

void DecodeAccumulator(Ctx& c, uint8_t b, const OpcodeRow& row) {
  if (row.kind & kImm) {  // 04/05 and the like: accumulator, immediate
    AddAccumulator(c, row.operandSize);
    if (row.operandSize == kSizeByte) AddImm(c, 1, ImmForm::Minimal);
    else AddImm(c, FullImmBytes(c), ImmForm::Minimal, ClassBytes(GprClass(c, kSizeVariable)));
    return;
  }
  // A0-A3: the memory offset is an address of the address size.
  int bytes = c.AddressBits() / 8;
  // The offset width follows the address size: 8 bytes in long mode without 67, so A1 then takes 9
  // bytes. A size word is printed only by option when a segment override is present.
  auto addOffset = [&] {
    Operand& op = c.Add();
    op.type = OperandType::Memory;
    op.memoryOffset = true;
    op.size = MemSizeOf(GprClass(c, row.operandSize));
    op.segment = c.segment;
    op.sizeRule = c.segment >= 0 ? SizeWordRule::WithOption : SizeWordRule::Always;
    op.addressBits = static_cast<uint8_t>(c.AddressBits());
    op.value = c.ReadLe(bytes);
    c.rec->Target = op.value;
  };
  // A0/A1 load the accumulator from the offset; A2/A3 store it there.
  if (b <= 0xA1) {
    AddAccumulator(c, row.operandSize);
    addOffset();
  } else {
    addOffset();
    AddAccumulator(c, row.operandSize);
  }
}

// sreg numbers above 5 fail, as does a load into cs (8E /1).
void DecodeSegmentMove(Ctx& c, uint8_t b) {
  int sreg = c.ModRm().reg;
  if (sreg > 5 || (b == 0x8E && sreg == kCs)) return c.Fail();
  // For a store (8C), the register form has the operand size while memory is always a word.
  if (b == 0x8C) {
    AddRm(c, GprClass(c, kSizeVariable), MemSize::Word);
    AddReg(c, RegClass::Segment, sreg);
  } else {
    AddReg(c, RegClass::Segment, sreg);
    AddRm(c, RegClass::Gpr16, MemSize::Word);
  }
}

// ---- 0F table ----

uint8_t MandatoryPrefix(const Ctx& c) {
  // F3/F2 (the last of them given) outrank 66. Example: 66 F3 0F ... selects F3.
  if (c.lastRepeat == 0xF3) return kPfxF3;
  if (c.lastRepeat == 0xF2) return kPfxF2;
  return c.Has(kPfxOperandSize) ? kPfx66 : kPfxNone;
}

// One SIMD operand by spec.
void AddSimd(Ctx& c, OpSpec spec) {
  const ModRmRow& m = c.ModRm();
  int reg = RegField(c);
  bool mem = m.mod != 3;
  // y is the REX.W-selected width; n is the mode's native width.
  RegClass y = c.W() ? RegClass::Gpr64 : RegClass::Gpr32;
  RegClass n = c.longMode ? RegClass::Gpr64 : RegClass::Gpr32;
  auto rm = [&](RegClass cls, MemSize size, SizeWordRule rule = SizeWordRule::WithOption) {
    // Only 8 MMX registers exist, so REX.B is not added for them.
    if (!mem) AddReg(c, cls, cls == RegClass::Mmx ? m.rm : m.rm + (c.Has(kRexB) ? 8 : 0));
    else AddMemory(c, size, rule);
  };
  // Register-only specs (Ux, Nq, Rd) fail on a memory form, and memory-only specs (Mx, Mq, My, Mv)
  // fail on a register form.
  switch (spec) {
    case kOpNone: return;
    case kOpVx: AddReg(c, RegClass::Xmm, reg); return;
    case kOpWx: rm(RegClass::Xmm, MemSize::Xmmword); return;
    case kOpWq: rm(RegClass::Xmm, MemSize::Qword); return;
    case kOpWd: rm(RegClass::Xmm, MemSize::Dword); return;
    case kOpUx: if (mem) return c.Fail(); rm(RegClass::Xmm, MemSize::None); return;
    case kOpMx: if (!mem) return c.Fail(); rm(RegClass::Xmm, MemSize::Xmmword); return;
    case kOpMq: if (!mem) return c.Fail(); rm(RegClass::Xmm, MemSize::Qword); return;
    // The MMX register comes from the bare reg field, with no REX.R.
    case kOpPq: AddReg(c, RegClass::Mmx, m.reg); return;
    case kOpQq: rm(RegClass::Mmx, MemSize::Mmword); return;
    case kOpQd: rm(RegClass::Mmx, MemSize::Dword); return;
    case kOpNq: if (mem) return c.Fail(); rm(RegClass::Mmx, MemSize::None); return;
    case kOpGd: AddReg(c, RegClass::Gpr32, reg); return;
    case kOpGy: AddReg(c, y, reg); return;
    case kOpEy: rm(y, MemSizeOf(y)); return;
    case kOpRd: if (mem) return c.Fail(); rm(RegClass::Gpr32, MemSize::None); return;
    case kOpEwR: rm(RegClass::Gpr32, MemSize::Word); return;
    case kOpMy: if (!mem) return c.Fail(); rm(y, MemSizeOf(y)); return;
    case kOpEn: rm(n, MemSizeOf(n), SizeWordRule::Always); return;
    case kOpGn: AddReg(c, n, reg); return;
    case kOpIb: AddImm(c, 1, ImmForm::Minimal); return;
    case kOpGv: AddReg(c, GprClass(c, kSizeVariable), reg); return;
    case kOpEv: {
      RegClass v = GprClass(c, kSizeVariable);
      return AddRm(c, v, MemSizeOf(v));
    }
    case kOpMv: if (!mem) return c.Fail(); AddMemory(c, MemSizeOf(GprClass(c, kSizeVariable)), SizeWordRule::Always); return;
    case kOpEb: AddRm(c, RegClass::Gpr8, MemSize::Byte); return;
    case kOpEbR: rm(RegClass::Gpr32, MemSize::Byte); return;
    case kOpEd: rm(RegClass::Gpr32, MemSize::Dword); return;
    case kOpWw: rm(RegClass::Xmm, MemSize::Word); return;
    case kOpXmm0: AddReg(c, RegClass::Xmm, 0); return;
  }
}

// 0F 38 xx / 0F 3A xx: the form by opcode, mandatory prefix and ModRM form.
void DecodeThreeByte(Ctx& c, const OpcodeRow& escape) {
  uint8_t b = c.Next();
  // escape.form2 picks the map: 0x38 uses run set 0, and any other value set 1.
  const ThreeByteRun& run = kThreeByteRuns[escape.form2 == 0x38 ? 0 : 1][b];
  if (run.count == 0) return c.Fail();
  uint8_t prefix = MandatoryPrefix(c);
  bool mem = IsMemoryForm(c);
  // The first form that matches the prefix and the ModRM restriction wins, so table order matters.
  // Restriction 1 means memory only, 2 register only.
  for (uint32_t i = run.first; i < uint32_t{run.first} + run.count; ++i) {
    const ThreeByteForm& f = kThreeByteForms[i];
    if (f.prefix != prefix) continue;
    if ((f.modRestriction == 1 && !mem) || (f.modRestriction == 2 && mem)) continue;
    // A wide name, when present, is used with REX.W.
    SetMnemonic(c, f.wide && c.W() ? f.wide : f.mnemonic);
    c.rec->Description = f.description;
    c.category = f.category;
    c.set = f.set;
    // Assigned, not ORed: the form's implicit registers replace the row's.
    c.implicit = f.implicitRegisters;
    AddSimd(c, f.op1);
    AddSimd(c, f.op2);
    AddSimd(c, f.op3);
    return;
  }
  c.Fail();
}

void DecodeSseByPrefix(Ctx& c, uint8_t b) {
  uint8_t prefix = MandatoryPrefix(c);
  bool mem = IsMemoryForm(c);
  for (size_t i = 0; i < kSseFormCount; ++i) {
    const SseForm& f = kSseForms[i];
    if (f.opcode != b || f.prefix != prefix) continue;
    if ((f.modRestriction == 1 && !mem) || (f.modRestriction == 2 && mem)) continue;
    const char* name = f.mnemonic;
    // 6E/7E with REX.W become movq, except under F3, where the table's own name stands.
    if ((b == 0x6E || b == 0x7E) && prefix != kPfxF3 && c.W()) name = "movq";
    SetMnemonic(c, name);
    c.category = f.category;
    c.set = f.set;
    AddSimd(c, f.op1);
    AddSimd(c, f.op2);
    AddSimd(c, f.op3);
    return;
  }
  c.Fail();
}

const char* const kSuffix[4] = {"ps", "pd", "ss", "sd"};
const char* const kUnalignedSuffix[2] = {"ups", "upd"};

void DecodeSseFloat(Ctx& c, const OpcodeRow& row) {
  uint8_t prefix = MandatoryPrefix(c);
  // row.form is a mask of permitted mandatory prefixes, bit 1 << prefix.
  if (!(row.form & (1u << prefix))) return c.Fail();
  SetMnemonic(c, row.mnemonic);
  // xUnaligned rows get ups/upd only for the no-prefix and 66 forms; the scalar forms keep the
  // plain suffix.
  c.ins->suffix = (row.form2 & xUnaligned) && prefix <= kPfx66 ? kUnalignedSuffix[prefix] : kSuffix[prefix];
  c.set = (prefix == kPfx66 || prefix == kPfxF2) ? SetSse2 : SetMmxSse;
  // Scalar forms read narrower memory: a dword with F3, a qword with F2, an xmmword when packed.
  OpSpec rm = prefix == kPfxF3 ? kOpWd : prefix == kPfxF2 ? kOpWq : kOpWx;
  if (row.direction == kRegFirst) {
    AddSimd(c, kOpVx);
    AddSimd(c, rm);
  } else {
    AddSimd(c, rm);
    AddSimd(c, kOpVx);
  }
  if (row.form2 & xImm8) {
    AddImm(c, 1, ImmForm::Minimal);
    // The low 7 bits of the imm8 are kept as the compare predicate for the renderer.
    if (row.form2 & xPredicate) c.ins->comparePredicate = static_cast<int8_t>(c.rec->Immediate & 0x7F);
  }
}

// No prefix gives MMX registers, 66 gives XMM registers as SSE2, and F2/F3 fail.
void DecodeSimdInteger(Ctx& c) {
  uint8_t prefix = MandatoryPrefix(c);
  if (prefix == kPfxNone) {
    AddSimd(c, kOpPq);
    AddSimd(c, kOpQq);
  } else if (prefix == kPfx66) {
    c.set = SetSse2;
    AddSimd(c, kOpVx);
    AddSimd(c, kOpWx);
  } else {
    c.Fail();
  }
}

// The operands are decoded first because the suffix byte that names the operation comes after the
// entire addressing form.
void Decode3DNow(Ctx& c) {
  AddSimd(c, kOpPq);
  AddSimd(c, kOpQq);
  // The suffix byte follows the whole ModRM operand (SIB and displacement included).
  const Amd3DNowRow& r = k3DNowTable[c.Next()];
  if (!r.mnemonic) return c.Fail();
  SetMnemonic(c, r.mnemonic);
  c.rec->Description = r.description;
}

void DecodeTwoByteGroup(Ctx& c, const OpcodeRow& row) {
  const ModRmRow& m = c.ModRm();
  int reg = m.reg;
  bool mem = m.mod != 3;
  uint8_t prefix = MandatoryPrefix(c);
  auto describe = [&](const char* name, const char* description) {
    SetMnemonic(c, name);
    if (description) c.rec->Description = description;
  };
  // row.form2 is the group number of the 0F row.
  switch (row.form2) {
    case 6: {
      static const char* const kNames[6] = {"sldt", "str", "lldt", "ltr", "verr", "verw"};
      static const char* const kText[6] = {"Store Local Descriptor Table Register", "Store Task Register",
                                           "Load Local Descriptor Table Register", "Load Task Register",
                                           "Verify a Segment for Reading", "Verify a Segment for Writing"};
      // /6 and /7 fail here.
      if (reg > 5) return c.Fail();
      describe(kNames[reg], kText[reg]);
      // sldt/str use the operand size in register form; the others use a word register, and memory
      // is always a word.
      AddRm(c, reg <= 1 ? GprClass(c, kSizeVariable) : RegClass::Gpr16, MemSize::Word);
      return;
    }
    case 7: {
      // In memory form, reg 5 has no entry and fails.
      if (mem) {
        static const char* const kNames[8] = {"sgdt", "sidt", "lgdt", "lidt", "smsw", nullptr, "lmsw", "invlpg"};
        static const char* const kText[8] = {
            "Store Global Descriptor Table Register", "Store Interrupt Descriptor Table Register",
            "Load Globa Descriptor Table Register", "Load Interrupt Descriptor Table Register",
            "Store Machine Status Word", nullptr, "Load Machine Status Word", "Invalidate TLB Entry"};
        if (!kNames[reg]) return c.Fail();
        describe(kNames[reg], kText[reg]);
        bool word = reg == 4 || reg == 6;
        AddMemory(c, word ? MemSize::Word : MemSize::None, word ? SizeWordRule::Always : SizeWordRule::Never);
        return;
      }
      // The register forms other than smsw/lmsw are looked up by the whole ModRM byte.
      if (reg == 4) { describe("smsw", "Store Machine Status Word"); AddRm(c, GprClass(c, kSizeVariable), MemSize::Word); return; }
      if (reg == 6) { describe("lmsw", "Load Machine Status Word"); AddRm(c, RegClass::Gpr16, MemSize::Word); return; }
      for (size_t i = 0; i < kGroup7RegisterFormCount; ++i) {
        const SystemForm& f = kGroup7RegisterForms[i];
        if (f.modrm != c.modrm) continue;
        // A form matches when its prefix equals the mandatory one or is kSystemFormRepeatIgnored.
        if (f.prefix != prefix && f.prefix != kSystemFormRepeatIgnored) continue;
        if (f.longModeOnly && !c.longMode) return c.Fail();
        describe(f.mnemonic, f.description);
        c.set = f.set;
        c.implicit |= f.implicitRegisters;
        return;
      }
      return c.Fail();
    }
    case 8: {
      static const char* const kNames[4] = {"bt", "bts", "btr", "btc"};
      static const char* const kText[4] = {"Bit Test", "Bit Test and Set", "Bit Test and Reset", "Bit Test and Complement"};
      // /0 to /3 fail. bt (/4) is not lockable, while bts, btr and btc are.
      if (reg < 4) return c.Fail();
      describe(kNames[reg - 4], kText[reg - 4]);
      c.lockable = reg != 4;
      RegClass cls = GprClass(c, kSizeVariable);
      AddRm(c, cls, MemSizeOf(cls));
      AddImm(c, 1, ImmForm::Fixed);
      return;
    }
    case 9: {
      if (!mem) {
        // rdrand /6 and rdseed /7 take 66 as their operand size; F3 /7 is rdpid.
        if (reg == 7 && prefix == kPfxF3) {
          describe("rdpid", "Read Processor ID");
          AddRm(c, c.longMode ? RegClass::Gpr64 : RegClass::Gpr32, MemSize::None);
          return;
        }
        // Only no prefix or 66 is accepted; 66 then works as the operand size through GprClass.
        if ((reg != 6 && reg != 7) || (prefix != kPfxNone && prefix != kPfx66)) return c.Fail();
        describe(reg == 6 ? "rdrand" : "rdseed", reg == 6 ? "Read Random Number" : "Read Random Seed");
        AddRm(c, GprClass(c, kSizeVariable), MemSize::None);
        return;
      }
      if (reg >= 3 && reg <= 5 && prefix == kPfxNone) {
        static const char* const kNames[3][2] = {{"xrstors", "xrstors64"}, {"xsavec", "xsavec64"}, {"xsaves", "xsaves64"}};
        static const char* const kText[3] = {"Restore Processor Extended States Supervisor",
                                             "Save Processor Extended States with Compaction",
                                             "Save Processor Extended States Supervisor"};
        describe(kNames[reg - 3][c.W() ? 1 : 0], kText[reg - 3]);
        c.implicit |= EAX | EDX;
        AddMemory(c, MemSize::None, SizeWordRule::Never);
        return;
      }
      if (reg == 1) {  // F2/F3 before it are lock hints, 66 is ignored
        if (c.W()) {
          describe("cmpxchg16b", "Compare and Exchange 16 Bytes");
          AddMemory(c, MemSize::Xmmword, SizeWordRule::Always);
        } else {
          describe("cmpxchg8b", "Compare and Exchange 8 Bytes");
          AddMemory(c, MemSize::Qword, SizeWordRule::Always);
        }
        c.category = cCmp;
        c.implicit |= EAX | EDX | EBX | ECX;
        c.lockable = true;
        return;
      }
      // The VMX pointer forms depend on both reg and prefix; any other memory form here fails.
      if (reg == 6 && prefix == kPfxNone) describe("vmptrld", "Load Pointer to Virtual-Machine Control Structure");
      else if (reg == 6 && prefix == kPfx66) describe("vmclear", "Clear Virtual-Machine Control Structure");
      else if (reg == 6 && prefix == kPfxF3) describe("vmxon", "Enter VMX Operation");
      else if (reg == 7 && prefix == kPfxNone) describe("vmptrst", "Store Pointer to Virtual-Machine Control Structure");
      else return c.Fail();
      c.set = SetVmx;
      AddMemory(c, MemSize::Qword, SizeWordRule::Always);
      return;
    }
    // Shift-by-immediate groups, indexed by [form2-12][reg]; only the register form exists. psrldq
    // and pslldq (row 14, /3 and /7) need 66.
    case 12: case 13: case 14: {
      static const char* const kNames[3][8] = {
          {nullptr, nullptr, "psrlw", nullptr, "psraw", nullptr, "psllw", nullptr},
          {nullptr, nullptr, "psrld", nullptr, "psrad", nullptr, "pslld", nullptr},
          {nullptr, nullptr, "psrlq", "psrldq", nullptr, nullptr, "psllq", "pslldq"}};
      const char* name = kNames[row.form2 - 12][reg];
      bool xmmOnly = row.form2 == 14 && (reg == 3 || reg == 7);
      if (!name || mem || (prefix != kPfxNone && prefix != kPfx66) || (xmmOnly && prefix != kPfx66)) return c.Fail();
      SetMnemonic(c, name);
      if (prefix == kPfx66) {
        c.set = SetSse2;
        AddSimd(c, kOpUx);
      } else {
        AddSimd(c, kOpNq);
      }
      AddImm(c, 1, ImmForm::Minimal);
      return;
    }
    case 15: {
      if (mem) {
        // clwb and clflushopt require 66. The other memory forms require no prefix.
        if (prefix == kPfx66 && (reg == 6 || reg == 7)) {
          describe(reg == 6 ? "clwb" : "clflushopt", reg == 6 ? "Cache Line Write Back" : "Flush Cache Line Optimized");
          AddMemory(c, MemSize::None, SizeWordRule::Never);
          return;
        }
        if (prefix != kPfxNone) return c.Fail();
        // The state saves have 64-bit forms with REX.W.
        static const char* const kNames[8][2] = {{"fxsave", "fxsave64"},  {"fxrstor", "fxrstor64"}, {"ldmxcsr", "ldmxcsr"},
                                                 {"stmxcsr", "stmxcsr"},  {"xsave", "xsave64"},     {"xrstor", "xrstor64"},
                                                 {"xsaveopt", "xsaveopt64"}, {"clflush", "clflush"}};
        static const char* const kText[8] = {"Save x87 FPU, MMX Technology, and SSE State",
                                             "Restore x87 FPU, MMX Technology, and SSE State",
                                             "Load MXCSR Register",
                                             "Store MXCSR Register",
                                             "Save Processor Extended States",
                                             "Restore Processor Extended States",
                                             "Save Processor Extended States Optimized",
                                             "Flush Cache Line"};
        // REX.W selects the 64 name; ldmxcsr, stmxcsr and clflush name the same either way.
        describe(kNames[reg][c.W() ? 1 : 0], kText[reg]);
        if (reg == 7) c.set = SetSse2;
        if (reg >= 4 && reg <= 6) c.implicit |= EAX | EDX;
        bool csr = reg == 2 || reg == 3;
        AddMemory(c, csr ? MemSize::Dword : MemSize::None, csr ? SizeWordRule::WithOption : SizeWordRule::Never);
        return;
      }
      if (prefix == kPfxF3 && reg <= 3) {  // the FS/GS base moves exist in 64-bit code only
        if (!c.longMode) return c.Fail();
        static const char* const kNames[4] = {"rdfsbase", "rdgsbase", "wrfsbase", "wrgsbase"};
        describe(kNames[reg], reg <= 1 ? "Read FS/GS Segment Base" : "Write FS/GS Segment Base");
        c.set = SetGeneral;
        AddRm(c, c.W() ? RegClass::Gpr64 : RegClass::Gpr32, MemSize::None);
        return;
      }
      // kNames is indexed by the prefix value. umonitor (F3) takes a register of the address size;
      // tpause and umwait use EDX:EAX with a 32-bit register.
      if (reg == 6 && prefix != kPfxNone) {
        static const char* const kNames[4] = {nullptr, "tpause", "umonitor", "umwait"};
        static const char* const kText[4] = {nullptr, "Timed PAUSE", "User Level Set Up Monitor Address",
                                             "User Level Monitor Wait"};
        describe(kNames[prefix], kText[prefix]);
        c.set = SetGeneral;
        if (prefix == kPfxF3) AddRm(c, c.AddressBits() == 64 ? RegClass::Gpr64 : c.AddressBits() == 16 ? RegClass::Gpr16 : RegClass::Gpr32, MemSize::None);
        else {
          c.implicit |= EAX | EDX;
          AddRm(c, RegClass::Gpr32, MemSize::None);
        }
        return;
      }
      // The fences have no operands and take no prefix.
      if (prefix != kPfxNone) return c.Fail();
      switch (reg) {
        case 5: describe("lfence", "Load Fence"); c.set = SetSse2; return;
        case 6: describe("mfence", "Memory Fence"); c.set = SetSse2; return;
        case 7: describe("sfence", "Store Fence"); return;
        default: return c.Fail();
      }
    }
    // Memory forms with reg 0 to 3 are prefetch hints. Every other form is a nop that still
    // carries its r/m operand.
    case 16: {
      static const char* const kNames[4] = {"prefetchnta", "prefetcht0", "prefetcht1", "prefetcht2"};
      if (mem && reg < 4) {
        describe(kNames[reg], "Prefetch Data Into Caches");
        AddMemory(c, MemSize::None, SizeWordRule::Never);
        return;
      }
      // The rest of the row is reserved as hint no-ops.
      describe("nop", "No Operation");
      c.category = cNoise;
      c.set = SetGeneral;
      RegClass cls = GprClass(c, kSizeVariable);
      AddRm(c, cls, MemSizeOf(cls));
      return;
    }
    case kPrefetchGroup: {
      if (!mem) {  // reserved as a hint no-op
        describe("nop", "No Operation");
        c.category = cNoise;
        c.set = SetGeneral;
        AddRm(c, GprClass(c, kSizeVariable), MemSize::None);
        return;
      }
      describe(reg == 1 ? "prefetchw" : reg == 2 ? "prefetchwt1" : "prefetch", "Prefetch Data Into Caches");
      AddMemory(c, MemSize::None, SizeWordRule::Never);
      return;
    }
    default: return c.Fail();
  }
}

// The 0F rows that F3 turns into other instructions: wbnoinvd, popcnt, tzcnt, lzcnt, endbr.
bool DecodeF3Form(Ctx& c, uint8_t b) {
  // Returns false when F3 has no special meaning for b. Decoding then continues, and F3 serves as
  // the mandatory prefix.
  switch (b) {
    case 0xB8: case 0xBC: case 0xBD: {
      static const char* const kNames[3] = {"popcnt", "tzcnt", "lzcnt"};
      static const char* const kText[3] = {"Return the Count of Number of Bits Set to 1", "Count the Number of Trailing Zero Bits",
                                           "Count the Number of Leading Zero Bits"};
      int i = b == 0xB8 ? 0 : b == 0xBC ? 1 : 2;
      SetMnemonic(c, kNames[i]);
      c.rec->Description = kText[i];
      c.category = cGen;
      c.set = SetGeneral;
      RegClass cls = GprClass(c, kSizeVariable);
      AddReg(c, cls, RegField(c));
      AddRm(c, cls, MemSizeOf(cls));
      return true;
    }
    case 0x09:
      SetMnemonic(c, "wbnoinvd");
      c.rec->Description = "Write Back and Do Not Invalidate Cache";
      return true;
    case 0x1E:
      // endbr requires exactly ModRM FA (64-bit) or FB (32-bit); any other byte decodes as the
      // plain row.
      if (c.ModRm().mod != 3 || (c.modrm != 0xFA && c.modrm != 0xFB)) return false;
      SetMnemonic(c, c.modrm == 0xFA ? "endbr64" : "endbr32");
      c.rec->Description = "Terminate an Indirect Branch";
      c.category = cGen;
      c.set = SetGeneral;
      return true;
    default:
      return false;
  }
}

// The row's fields are set first so that the handlers below only override what differs.
void DecodeTwoByte(Ctx& c) {
  uint8_t b = c.Next();
  const OpcodeRow& row = kTwoByteTable[b];
  c.rec->Description = row.description;
  c.category = row.category;
  c.set = row.set;
  c.implicit = row.implicitRegisters;
  SetMnemonic(c, row.mnemonic, row.alternate);
  // The renamed row comes from the high nibble (4 gives cmov, 8 gives j, 9 gives set) and the low
  // bit picks z or nz. Example: 0F 85 gives jnz.
  if ((c.rec->Options & OptZeroFlagNames) && (b == 0x84 || b == 0x85 || b == 0x44 || b == 0x45 || b == 0x94 || b == 0x95)) {
    static const char* const kZ[3][2] = {{"cmovz", "cmovnz"}, {"jz", "jnz"}, {"setz", "setnz"}};
    SetMnemonic(c, kZ[b >> 4 == 4 ? 0 : b >> 4 == 8 ? 1 : 2][b & 1]);
  }
  // The F3 forms are tried before the row's kind.
  if (c.lastRepeat == 0xF3 && DecodeF3Form(c, b)) return;
  uint32_t kind = row.kind & ~kLockable;
  switch (kind) {
    case kNoOperands:
    case kUndefined: return;
    case kModRm: {
      if ((row.form & fMemOnly) && !IsMemoryForm(c)) return c.Fail();
      if (b == 0x02 || b == 0x03) {  // lar/lsl: a register of the operand size, or a word in memory
        RegClass cls = GprClass(c, kSizeVariable);
        AddReg(c, cls, RegField(c));
        AddRm(c, cls, MemSize::Word);
        return;
      }
      return DecodeModRmRow(c, b, row);
    }
    case kRmOnly: {
      RegClass cls = GprClass(c, row.operandSize);
      AddRm(c, cls, MemSizeOf(cls));
      return;
    }
    // Jcc takes rel32, or rel16 only outside long mode with 66.
    case kImm: return AddBranch(c, (!c.longMode && c.Has(kPfxOperandSize)) ? 2 : 4);
    case kFixed: {
      // Push/pop of fs (0F A0/A1) or gs (0F A8/A9).
      AddReg(c, RegClass::Segment, b < 0xA8 ? kFs : kGs);
      return;
    }
    // The register comes from the opcode's low three bits plus REX.B, with 32 or 64 bits by REX.W;
    // 66 is not consulted.
    case kRegInOpcode: AddReg(c, c.W() ? RegClass::Gpr64 : RegClass::Gpr32, (b & 7) + (c.Has(kRexB) ? 8 : 0)); return;
    // Operands are r/m, then reg, then an imm8 or cl.
    case kThreeOperand: {
      RegClass cls = GprClass(c, kSizeVariable);
      AddRm(c, cls, MemSizeOf(cls));
      AddReg(c, cls, RegField(c));
      if (row.form2 & xImm8) AddImm(c, 1, ImmForm::Minimal);
      else AddReg(c, RegClass::Gpr8, 1);
      return;
    }
    case kTwoByteGroup: return DecodeTwoByteGroup(c, row);
    case kSseFloat: return DecodeSseFloat(c, row);
    case kSimdInteger: return DecodeSimdInteger(c);
    case kSseByPrefix: return DecodeSseByPrefix(c, b);
    case k3DNow: return Decode3DNow(c);
    case kThreeByteMap: return DecodeThreeByte(c, row);
    default: return c.Fail();
  }
}

// ---- x87 ----

void DecodeX87(Ctx& c, uint8_t b) {
  const ModRmRow& m = c.ModRm();
  c.set = SetX87;
  if (m.mod == 3) {
    // Register forms come from a table indexed by opcode and by ModRM minus C0; an empty entry
    // fails.
    const X87Entry& e = kX87Tables[b - 0xD8][c.modrm - 0xC0];
    if (!e.mnemonic) return c.Fail();
    SetMnemonic(c, e.mnemonic);
    c.category = e.category;
    if (e.description) c.rec->Description = e.description;
    // Register-form operands are a ready-made text pair, added only when non-empty.
    if (e.operands[0]) AddText(c, e.operands, e.alternate);
    return;
  }
  struct MemForm {
    const char* name;
    MemSize size;
    uint32_t category;
    const char* description;
  };
  constexpr MemSize D = MemSize::Dword, Q = MemSize::Qword, W = MemSize::Word, T = MemSize::Tbyte, N = MemSize::None;
  // clang-format off
  static const MemForm kArith[8] = {
      {"fadd", D, cAdd, "Add"}, {"fmul", D, cMul, "Multiply"}, {"fcom", D, cCmp, "Compare Floating Point Values"},
      {"fcomp", D, cCmp, "Compare Floating Point Values"}, {"fsub", D, cSub, "Subtract"}, {"fsubr", D, cSub, "Reverse Subtract"},
      {"fdiv", D, cDiv, "Divide"}, {"fdivr", D, cDiv, "Reverse Divide"}};
  static const MemForm kIntArith[8] = {
      {"fiadd", D, cAdd, "Add"}, {"fimul", D, cMul, "Multiply"}, {"ficom", D, cCmp, "Compare Integer"},
      {"ficomp", D, cCmp, "Compare Integer"}, {"fisub", D, cSub, "Subtract"}, {"fisubr", D, cSub, "Reverse Subtract"},
      {"fidiv", D, cDiv, "Divide"}, {"fidivr", D, cDiv, "Reverse Divide"}};
  static const MemForm kD9[8] = {
      {"fld", D, cGen, "Load Floating Point Value"}, {nullptr, N, 0, nullptr}, {"fst", D, cGen, "Store Floating Point Value"},
      {"fstp", D, cGen, "Store Floating Point Value"}, {"fldenv", N, cGen, "Load x87 FPU Environment"},
      {"fldcw", W, cGen, "Load x87 FPU Control Word"}, {"fnstenv", N, cGen, "Store x87 FPU Environment"},
      {"fnstcw", W, cGen, "Store x87 FPU Control Word"}};
  static const MemForm kDB[8] = {
      {"fild", D, cGen, "Load Integer"}, {"fisttp", D, cGen, "Store Integer with Truncation"}, {"fist", D, cGen, "Store Integer"},
      {"fistp", D, cGen, "Store Integer"}, {nullptr, N, 0, nullptr}, {"fld", T, cGen, "Load Floating Point Value"},
      {nullptr, N, 0, nullptr}, {"fstp", T, cGen, "Store Floating Point Value"}};
  static const MemForm kDD[8] = {
      {"fld", Q, cGen, "Load Floating Point Value"}, {"fisttp", Q, cGen, "Store Integer with Truncation"},
      {"fst", Q, cGen, "Store Floating Point Value"}, {"fstp", Q, cGen, "Store Floating Point Value"},
      {"frstor", N, cGen, "Restore x87 FPU State"}, {nullptr, N, 0, nullptr}, {"fnsave", N, cGen, "Store x87 FPU State"},
      {"fnstsw", W, cGen, "Store x87 FPU Status Word"}};
  static const MemForm kDF[8] = {
      {"fild", W, cGen, "Load Integer"}, {"fisttp", W, cGen, "Store Integer with Truncation"}, {"fist", W, cGen, "Store Integer"},
      {"fistp", W, cGen, "Store Integer"}, {"fbld", T, cGen, "Load Binary Coded Decimal"}, {"fild", Q, cGen, "Load Integer"},
      {"fbstp", T, cGen, "Store BCD Integer and Pop"}, {"fistp", Q, cGen, "Store Integer"}};
  // clang-format on
  MemForm f;
  // DC and DE reuse the arithmetic rows with a qword or word size: DC /0 in memory form is fadd
  // with a qword.
  switch (b) {
    case 0xD8: f = kArith[m.reg]; break;
    case 0xDC: f = kArith[m.reg]; f.size = Q; break;
    case 0xDA: f = kIntArith[m.reg]; break;
    case 0xDE: f = kIntArith[m.reg]; f.size = W; break;
    case 0xD9: f = kD9[m.reg]; break;
    case 0xDB: f = kDB[m.reg]; break;
    case 0xDD: f = kDD[m.reg]; break;
    default: f = kDF[m.reg]; break;
  }
  if (!f.name) return c.Fail();
  SetMnemonic(c, f.name);
  c.category = f.category;
  c.rec->Description = f.description;
  // A form of size None prints no size word.
  AddMemory(c, f.size, f.size == N ? SizeWordRule::Never : SizeWordRule::Always);
}

// ---- Register sets ----

uint64_t RegisterSet(const Operand& op) {
  // Byte registers 0 to 7 without REX, or 0 to 3 with REX, use kByteRegSet; with REX, 4 to 7
  // (spl..dil) use the full-register set.
  switch (op.type) {
    case OperandType::Register:
      switch (op.regClass) {
        case RegClass::Gpr8: return op.reg < 8 ? kByteRegSet[op.reg] : kGprSet[op.reg & 15];
        case RegClass::Gpr8Rex: return op.reg < 4 ? kByteRegSet[op.reg] : kGprSet[op.reg & 15];
        case RegClass::Gpr16:
        case RegClass::Gpr32:
        case RegClass::Gpr64: return kGprSet[op.reg & 15];
        case RegClass::Segment: return op.reg < 6 ? kSegmentSet[op.reg] : 0;
        default: return 0;
      }
    // A memory operand contributes only its base here; FinishRegisters adds the index separately.
    case OperandType::Memory: return op.base >= 0 ? kGprSet[op.base & 15] : 0;
    default: return 0;
  }
}

// sets[i] keeps each operand's registers so that operands 0, 1 and 2 can be reported separately.
void FinishRegisters(Ctx& c) {
  DecodedInstruction* rec = c.rec;
  Instruction& ins = *c.ins;
  uint64_t used = c.implicit;
  uint64_t sets[kMaxOperands] = {};
  uint64_t index = 0;
  for (int i = 0; i < ins.count; ++i) {
    const Operand& op = ins.op(i);
    // Alternate-only operands are skipped, so the implied string and port operands add no
    // registers.
    if (op.syntax == kAlternateOnly) continue;
    sets[i] = RegisterSet(op);
    used |= sets[i];
    if (op.type != OperandType::Memory) continue;
    if (op.segment >= 0) used |= kSegmentSet[op.segment];
    if (op.index >= 0) {
      index |= kGprSet[op.index & 15];
      used |= kGprSet[op.index & 15];
      // The scale value itself (2, 4 or 8) is ORed into Flags.
      if (op.scale > 1) rec->Flags |= op.scale;
    }
    // Only a base-register-5 operand with a non-zero displacement marks a frame side; a zero
    // displacement marks neither.
    if (op.base == 5 && op.disp != 0) used |= op.disp > 0 ? kFrameAbove : kFrameBelow;
  }
  if (c.sibFirst && ins.count > 0 && ins.op(0).type == OperandType::Memory) rec->Flags |= FlagSibFirst;
  rec->RegistersUsed = used;
  // When the record's Size is below DECODED_INSTRUCTION_SIZE, nothing past RegistersUsed is
  // written.
  if (rec->Size < DECODED_INSTRUCTION_SIZE) return;
  // Destination and source are simply operands 0 and 1. The third counts only when it is a
  // register.
  rec->DestinationRegisters = sets[0];
  rec->SourceRegisters = sets[1];
  rec->ThirdRegisters = ins.count > 2 && ins.op(2).type == OperandType::Register ? sets[2] : 0;
  rec->IndexRegisters = index;
}

// length is 1 only for an undefined one-byte opcode with no prefix, and 0 otherwise. The caller
// clears the mnemonic where a failure should show no name.
bool Fail(Ctx& c, uint32_t length) {
  c.rec->Status = DecodeStatusInvalid;
  c.rec->Length = length;
  c.rec->Category = 0;
  c.rec->InstructionSet = 0;
  c.rec->Target = 0;
  c.rec->Immediate = 0;
  c.ins->count = 0;
  c.ins->prefixText = c.ins->prefixAlternate = nullptr;
  c.ins->suffix = nullptr;
  return false;
}

// Returns 0 for bytes with no bit here, F2 and F3 included.
uint32_t PrefixBit(uint8_t b) {
  switch (b) {
    case 0x26: return kPfxEs;
    case 0x2E: return kPfxCs;
    case 0x36: return kPfxSs;
    case 0x3E: return kPfxDs;
    case 0x64: return kPfxFs;
    case 0x65: return kPfxGs;
    case 0x66: return kPfxOperandSize;
    case 0x67: return kPfxAddressSize;
    case 0xF0: return kPfxLock;
    default: return 0;  // F2/F3 are tracked by lastRepeat
  }
}

int8_t SegmentOf(uint8_t b) {
  switch (b) {
    case 0x26: return kEs;
    case 0x2E: return kCs;
    case 0x36: return kSs;
    case 0x3E: return kDs;
    case 0x64: return kFs;
    case 0x65: return kGs;
    default: return -1;
  }
}

}  // namespace

bool DecodeBytes(const uint8_t* code, size_t available, uint64_t address, DecodedInstruction* rec, Instruction* ins) {
  Ctx c;
  c.code = code;
  // At most 15 bytes are ever read, whatever the caller offers.
  c.available = available < kMaxLength ? available : kMaxLength;
  c.address = address;
  c.longMode = (rec->Options & OptLongMode) != 0;
  c.rec = rec;
  c.ins = ins;
  ins->longMode = c.longMode;

  uint8_t b = c.Next();
  // Empty input fails with length 0.
  if (c.overrun) return Fail(c, 0);
  const OpcodeRow* row = &kOneByteTable[b];
  rec->Description = row->description;

  // Prefixes repeat freely, as processors accept them; only the 15-byte limit (the
  // clamp of `available`) ends a run.
  int prefixCount = 0;
  bool lastWasRex = false;
  // 40 to 4F count as REX only in long mode; elsewhere they remain ordinary opcodes.
  while ((row->kind & kPrefix) || (c.longMode && (b & 0xF0) == 0x40)) {
    ++prefixCount;
    bool isRex = (b & 0xF0) == 0x40;
    if (isRex) {
      // Two REX bytes in a row fail: 48 48 89 C0 is invalid.
      if (lastWasRex) return Fail(c, 0);
      c.rex = true;
      c.prefixes &= ~(kPfxRex40 | kRexB | kRexX | kRexR | kRexW);
      uint32_t bits = b == 0x40 ? kPfxRex40 : 0u;
      if (b & 1) bits |= kRexB;
      if (b & 2) bits |= kRexX;
      if (b & 4) bits |= kRexR;
      if (b & 8) bits |= kRexW;
      c.prefixes |= bits;
    } else {
      if (c.rex) {  // a REX byte counts only directly before the opcode
        c.rex = false;
        c.prefixes &= ~(kPfxRex40 | kRexB | kRexX | kRexR | kRexW);
      }
      c.prefixes |= PrefixBit(b);
      if (b == 0xF2 || b == 0xF3) c.lastRepeat = b;
      // When several segment overrides appear, the last one wins.
      if (int8_t s = SegmentOf(b); s >= 0) c.segment = s;
    }
    lastWasRex = isRex;
    b = c.Next();
    if (c.overrun) return Fail(c, 0);
    row = &kOneByteTable[b];
    rec->Description = row->description;
  }
  // C4, C5 and 62 may be a VEX/EVEX escape or a legacy opcode; IsVexEscape decides. On an escape,
  // the whole decode passes to DecodeVex along with the legacy prefixes it needs.
  if ((b == 0xC4 || b == 0xC5 || b == 0x62) && IsVexEscape(code, c.available, c.pos - 1, c.longMode)) {
    VexStart v;
    v.code = code;
    v.available = c.available;
    v.pos = c.pos - 1;
    v.address = address;
    v.longMode = c.longMode;
    v.addressSize = c.Has(kPfxAddressSize);
    // A REX, F2/F3, 66 or lock byte before the escape is passed on as a conflict.
    v.legacyConflict = c.rex || c.lastRepeat || c.Has(kPfxOperandSize | kPfxLock);
    v.segment = c.segment;
    return DecodeVex(v, rec, ins);
  }
  bool first = prefixCount == 0;
  SetMnemonic(c, row->mnemonic, row->alternate);
  // Row set 0 marks an undefined one-byte opcode. Length 1 is reported only when no prefix came
  // before it.
  if (row->set == 0 || (c.longMode && InvalidInLongMode(b))) return Fail(c, first ? 1 : 0);

  c.category = row->category;
  c.set = row->set;
  c.implicit = row->implicitRegisters;
  if ((rec->Options & OptZeroFlagNames) && (b == 0x74 || b == 0x75)) SetMnemonic(c, b == 0x74 ? "jz" : "jnz");

  // F2/F3 before a one-byte opcode is a repeat prefix (F3 90 is pause, handled with 90).
  if (c.lastRepeat && !(row->kind & kEscape0F) && !(b == 0x90 && c.lastRepeat == 0xF3)) c.prefixes |= kPfxRepeat;

  uint32_t kind = row->kind & ~kLockable;
  if (kind & kEscape0F) DecodeTwoByte(c);
  else if (kind & kEscapeX87) DecodeX87(c, b);
  else if (kind & kFixed) DecodeFixed(c, b, *row);
  else if (kind & kRegInOpcode) {
    int reg = (b & 7) + (c.Has(kRexB) ? 8 : 0);
    // 50 to 5F push or pop at the stack width; 91 to 97 swap with the accumulator; any other row
    // gets one register of the operand size.
    if (b >= 0x50 && b <= 0x5F) AddReg(c, StackClass(c), reg);
    else if (b >= 0x91 && b <= 0x97) {
      AddAccumulator(c, kSizeVariable);
      AddReg(c, GprClass(c, kSizeVariable), reg);
    } else AddReg(c, GprClass(c, kSizeVariable), reg);
  } else if (kind & kModRm) DecodeModRmRow(c, b, *row);
  else if (kind & kRmOnly) {
    // In this row only /0 is defined.
    if (c.ModRm().reg != 0) c.Fail();
    else {
      RegClass s = StackClass(c);
      AddRm(c, s, MemSizeOf(s));
    }
  } else if (kind & kRegImm) {
    RegClass cls = GprClass(c, kSizeVariable);
    AddReg(c, cls, (b & 7) + (c.Has(kRexB) ? 8 : 0));
    // The immediate matches the operand size, so with REX.W it is 8 bytes.
    AddImm(c, ClassBytes(cls), ImmForm::Minimal);
  } else if (kind & kByteRegImm) {
    AddReg(c, GprClass(c, kSizeByte), (b & 7) + (c.Has(kRexB) ? 8 : 0));
    AddImm(c, 1, ImmForm::Minimal);
  } else if (kind & kAccumulator) DecodeAccumulator(c, b, *row);
  else if (kind & kImm) DecodeImmediateRow(c, b, *row);
  else if (kind & (kGroup1 | kGroup2 | kGroup3 | kGroup4 | kGroup5 | kGroup11)) DecodeGroup(c, b, *row);
  else if (kind & kThreeOperand) {
    RegClass cls = GprClass(c, kSizeVariable);
    AddReg(c, cls, RegField(c));
    AddRm(c, cls, MemSizeOf(cls));
    if (row->form2 & xImm8) AddImm(c, 1, ImmForm::Minimal, ClassBytes(cls));
    else AddImm(c, FullImmBytes(c), ImmForm::Minimal, ClassBytes(cls));
  } else if (kind & kSegmentMove) DecodeSegmentMove(c, b);

  // An overrun, a failed builder or more than 15 bytes ends as invalid.
  if (c.overrun || c.invalid || c.pos > kMaxLength) {
    ins->mnemonic = ins->alternate = nullptr;  // a group member that does not exist has no name
    return Fail(c, 0);
  }
  // lock is kept only on a lockable instruction whose first operand is memory: F0 01 C0 fails
  // because its destination is a register.
  if (c.Has(kPfxLock) && !(c.lockable && ins->count > 0 && ins->op(0).type == OperandType::Memory)) return Fail(c, 0);

  rec->Length = static_cast<uint32_t>(c.pos);
  // The RIP-relative value is counted from the end of the instruction. Example: 8B 05 10 00 00 00
  // at 0x1000 in long mode has length 6 and value 0x1016; with 67 the value is cut to 32 bits.
  if (c.ripOperand >= 0) {
    Operand& op = ins->op(c.ripOperand);
    op.value = address + c.pos + static_cast<uint64_t>(op.disp);
    if (c.AddressBits() == 32) op.value &= 0xFFFFFFFFu;
    rec->Target = op.value;
  }
  if (c.Has(kPfxRepeat)) {
    rec->Flags |= FlagRepeat;
    // A repeated string instruction uses ECX as its count.
    if (IsStringOpcode(b)) c.implicit |= ECX;
    // 64-bit code shows the prefix only where it repeats something: before string instructions.
    if (!c.longMode || IsStringOpcode(b)) {
      bool untilEqual = b == 0xA6 || b == 0xA7 || b == 0xAE || b == 0xAF;
      // F2 shows as repnz/repne. F3 shows as repz, with alternate repe for cmps/scas and rep
      // otherwise.
      ins->prefixText = c.lastRepeat == 0xF2 ? "repnz" : "repz";
      ins->prefixAlternate = c.lastRepeat == 0xF2 ? "repne" : untilEqual ? "repe" : "rep";
    }
  }
  // A lock prefix's text replaces any repeat text.
  if (c.Has(kPfxLock)) ins->prefixText = ins->prefixAlternate = "lock";
  rec->Category = c.category;
  rec->InstructionSet = c.set;
  FinishRegisters(c);
  rec->Status = DecodeStatusOk;
  return true;
}

}  // namespace corvane::disasm
