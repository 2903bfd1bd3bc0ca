// Decoded instruction -> mnemonic text and operand text. Runs only in mode 1.
#include <cstring>

#include "disasm/DecoderTypes.h"

namespace corvane::disasm {

namespace {

// One byte of each buffer is kept for the terminator that ~Text writes at length_.
constexpr size_t kTextLimit = DECODE_TEXT_BUFFER_SIZE - 1;

// Every character with a..z made upper case (a table: each line puts dozens of them).
struct UpperMap {
  char map[256];
  // Built at compile time. Only a..z change; every other byte value, including those above 127,
  // maps to itself.
  constexpr UpperMap() : map() {
    for (int c = 0; c < 256; ++c) map[c] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
};
constexpr UpperMap kUpper;

// Appends to one caller buffer, upper-casing as it goes when asked.
class Text {
 public:
  // The buffer reads as empty from construction on. Because the Put methods stop at kTextLimit,
  // the destructor's write at length_ stays inside the buffer.
  Text(char* buffer, bool upper) : buffer_(buffer), upper_(upper) { buffer_[0] = 0; }
  // The text is terminated once, when it is complete: nothing reads it before.
  ~Text() { buffer_[length_] = 0; }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  void Put(char ch) {
    // Characters past the limit are dropped silently: long text is truncated, not reported.
    if (length_ >= kTextLimit) return;
    buffer_[length_++] = upper_ ? kUpper.map[static_cast<uint8_t>(ch)] : ch;
  }
  // The loops count in a local: a store through the char buffer could otherwise change
  // length_ as far as the compiler knows, and it would be read and written every time.
  void Put(const char* s) {
    if (!s) return;
    char* const b = buffer_;
    size_t n = length_;
    if (upper_) {
      for (; *s && n < kTextLimit; ++s) b[n++] = kUpper.map[static_cast<uint8_t>(*s)];
    } else {
      for (; *s && n < kTextLimit; ++s) b[n++] = *s;
    }
    length_ = n;
  }
  // Number prefixes and suffixes keep their case whatever the letter case of the text.
  void PutAsIs(const char* s) {
    if (!s) return;
    char* const b = buffer_;
    size_t n = length_;
    for (; *s && n < kTextLimit; ++s) b[n++] = *s;
    length_ = n;
  }
  size_t Length() const { return length_; }

 private:
  char* buffer_;
  bool upper_;
  size_t length_ = 0;
};

// What every number needs to know about the request.
struct Style {
  // 0 writes bare digits, 1 prefixes "0x", 2 prefixes "$", 3 appends "h". RenderInstruction maps
  // any value above 3 to 0.
  uint32_t hexStyle;
  bool suppressZeros;
  bool alternate;
  bool alwaysPtr;
};

enum class NumberRole { Immediate, Address, Displacement };

// One number: `digits` 0 for minimal digits, else the fixed digit count. Every view
// writes numbers alike: upper-case digits, a lower-case "0x" or "h", and in the suffix
// style a leading 0 before a first digit that is a letter, as assemblers require.
void PutNumber(Text& out, const Style& st, uint64_t value, int digits, NumberRole role) {
  // Digits are produced least significant first and reversed at the end. At most 16 digits plus
  // one added 0 fit in 18 bytes.
  char hex[18];
  int n = 0;
  do {
    hex[n++] = "0123456789ABCDEF"[value & 15];
    value >>= 4;
  } while (value && n < 16);
  while (n < digits && n < 16) hex[n++] = '0';
  // A minimal one-digit decimal number reads the same in any base, so the alternate suffix style
  // omits its "h".
  const bool small = digits == 0 && n == 1 && hex[0] <= '9';
  // hex[n-1] is the most significant digit, the last one produced.
  const bool letterFirst = hex[n - 1] > '9';
  // The alternative syntax without a suffix keeps its own rule: no 0 before a displacement.
  if (letterFirst && (st.hexStyle == 3 || (st.alternate && st.hexStyle == 0 && role != NumberRole::Displacement)))
    hex[n++] = '0';
  // Trace with value 0xFF, digits 0, hexStyle 3: hex is "FF", the first digit is a letter so a 0
  // is added, and the output is "0FFh".
  if (st.hexStyle == 1) out.PutAsIs("0x");
  if (st.hexStyle == 2) out.PutAsIs("$");
  char digitsText[18];
  int k = 0;
  while (n > 0) digitsText[k++] = hex[--n];
  digitsText[k] = 0;
  out.PutAsIs(digitsText);
  // Trace with the alternate syntax and hexStyle 3: value 7 gives "7", value 10 gives "0Ah".
  if (st.hexStyle == 3 && !(st.alternate && small)) out.PutAsIs("h");
}

// Without REX, encodings 4-7 name ah..bh. kGpr8Rex names spl..dil there and adds r8b-r15b.
const char* const kGpr8[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
const char* const kGpr8Rex[16] = {"al",  "cl",  "dl",   "bl",   "spl",  "bpl",  "sil",  "dil",
                                  "r8b", "r9b", "r10b", "r11b", "r12b", "r13b", "r14b", "r15b"};
const char* const kGpr16[16] = {"ax",  "cx",  "dx",   "bx",   "sp",   "bp",   "si",   "di",
                                "r8w", "r9w", "r10w", "r11w", "r12w", "r13w", "r14w", "r15w"};
const char* const kGpr32[16] = {"eax", "ecx", "edx",  "ebx",  "esp",  "ebp",  "esi",  "edi",
                                "r8d", "r9d", "r10d", "r11d", "r12d", "r13d", "r14d", "r15d"};
const char* const kGpr64[16] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
const char* const kSegments[6] = {"es", "cs", "ss", "ds", "fs", "gs"};
const char* const kControl[16] = {"cr0", "cr1", "cr2",  "cr3",  "cr4",  "cr5",  "cr6",  "cr7",
                                  "cr8", "cr9", "cr10", "cr11", "cr12", "cr13", "cr14", "cr15"};
const char* const kDebug[16] = {"dr0", "dr1", "dr2",  "dr3",  "dr4",  "dr5",  "dr6",  "dr7",
                                "dr8", "dr9", "dr10", "dr11", "dr12", "dr13", "dr14", "dr15"};
const char* const kMmx[8] = {"mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7"};
const char* const kXmm[32] = {"xmm0",  "xmm1",  "xmm2",  "xmm3",  "xmm4",  "xmm5",  "xmm6",  "xmm7",
                              "xmm8",  "xmm9",  "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15",
                              "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23",
                              "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31"};
const char* const kYmm[32] = {"ymm0",  "ymm1",  "ymm2",  "ymm3",  "ymm4",  "ymm5",  "ymm6",  "ymm7",
                              "ymm8",  "ymm9",  "ymm10", "ymm11", "ymm12", "ymm13", "ymm14", "ymm15",
                              "ymm16", "ymm17", "ymm18", "ymm19", "ymm20", "ymm21", "ymm22", "ymm23",
                              "ymm24", "ymm25", "ymm26", "ymm27", "ymm28", "ymm29", "ymm30", "ymm31"};
const char* const kZmm[32] = {"zmm0",  "zmm1",  "zmm2",  "zmm3",  "zmm4",  "zmm5",  "zmm6",  "zmm7",
                              "zmm8",  "zmm9",  "zmm10", "zmm11", "zmm12", "zmm13", "zmm14", "zmm15",
                              "zmm16", "zmm17", "zmm18", "zmm19", "zmm20", "zmm21", "zmm22", "zmm23",
                              "zmm24", "zmm25", "zmm26", "zmm27", "zmm28", "zmm29", "zmm30", "zmm31"};
const char* const kMask[8] = {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7"};
// Indexed by MemSize, so the order must match that enum. None maps to the empty string.
const char* const kSizeWords[11] = {"",          "byte ptr ",  "word ptr ",   "dword ptr ",   "fword ptr ",  "qword ptr ",
                                    "tbyte ptr ", "mmword ptr ", "xmmword ptr ", "ymmword ptr ", "zmmword ptr "};

// Vector and mask classes are masked to their own range first; all others are masked to 0-15. An
// unknown class or a segment number above 5 yields "" rather than null.
const char* RegisterName(RegClass cls, int reg) {
  switch (cls) {
    case RegClass::Xmm: return kXmm[reg & 31];
    case RegClass::Ymm: return kYmm[reg & 31];
    case RegClass::Zmm: return kZmm[reg & 31];
    case RegClass::Mask: return kMask[reg & 7];
    default: break;
  }
  reg &= 15;
  switch (cls) {
    case RegClass::Gpr8: return kGpr8[reg & 7];
    case RegClass::Gpr8Rex: return kGpr8Rex[reg];
    case RegClass::Gpr16: return kGpr16[reg];
    case RegClass::Gpr32: return kGpr32[reg];
    case RegClass::Gpr64: return kGpr64[reg];
    case RegClass::Segment: return reg < 6 ? kSegments[reg] : "";
    case RegClass::Control: return kControl[reg];
    case RegClass::Debug: return kDebug[reg];
    case RegClass::Mmx: return kMmx[reg & 7];
    default: return "";
  }
}

// The register width follows the operand's address size, not its operand size.
const char* AddressRegister(const Operand& op, int reg) {
  return RegisterName(op.addressBits == 64 ? RegClass::Gpr64 : op.addressBits == 16 ? RegClass::Gpr16 : RegClass::Gpr32,
                      reg);
}

// Full-width address digits: 4 for 16-bit addressing, 16 in long mode, otherwise 8.
int AddressDigits(const Instruction& ins, const Operand& op) {
  if (op.addressBits == 16) return 4;
  return ins.longMode ? 16 : 8;
}

// "eax*4", "rcx*2", "r9*8": the SIB table's names; 16-bit and r8d-r15d indexes are composed.
void PutScaledIndex(Text& out, const Operand& op) {
  // A VSIB index is composed from the register name, because the SIB table holds only general
  // registers.
  if (op.indexClass != RegClass::None) {  // VSIB: a vector index
    out.Put(RegisterName(op.indexClass, op.index));
    if (op.scale > 1) {
      out.Put('*');
      out.Put(static_cast<char>('0' + op.scale));
    }
    return;
  }
  // The scale is turned back into the SIB two-bit field to select a kSibTable row. Trace with
  // scale 4 and index 1: row 0x88 holds "ecx*4".
  int scaleBits = op.scale == 8 ? 3 : op.scale == 4 ? 2 : op.scale == 2 ? 1 : 0;
  const SibRow& row = kSibTable[(scaleBits << 6) | ((op.index & 7) << 3)];
  const char* name = nullptr;
  // Names come from the table only for 64-bit addressing or a 32-bit index below 8. In every other
  // case, including the null name of index 4, name stays null and the text is composed below.
  if (op.addressBits == 64) name = op.index >= 8 ? row.indexRex : row.index64;
  else if (op.addressBits == 32 && op.index < 8) name = row.index32;
  if (name) return out.Put(name);
  out.Put(AddressRegister(op, op.index));
  if (op.scale > 1) {
    out.Put('*');
    out.Put(static_cast<char>('0' + op.scale));
  }
}

// "+"/"-" and the displacement after a base or index register.
void PutDisplacement(Text& out, const Style& st, const Operand& op) {
  int64_t d = op.disp;
  // A zero byte displacement is omitted. Otherwise the sign is written, then the magnitude in 2
  // fixed digits: -8 gives "-08".
  if (op.dispBytes == 1) {
    if (d == 0) return;
    out.Put(d < 0 ? '-' : '+');
    PutNumber(out, st, static_cast<uint64_t>(d < 0 ? -d : d), st.suppressZeros || st.alternate ? 0 : 2,
              NumberRole::Displacement);
    return;
  }
  // A 2- or 4-byte displacement is masked to its own width before printing.
  int digits = op.dispBytes * 2;
  uint64_t mask = op.dispBytes == 2 ? 0xFFFFu : 0xFFFFFFFFu;
  uint64_t raw = static_cast<uint64_t>(d) & mask;
  // The alternate syntax always writes '+' and the raw value, so -4 as 4 bytes prints as
  // "+FFFFFFFC".
  if (st.alternate) {
    out.Put('+');
    PutNumber(out, st, raw, 0, NumberRole::Displacement);
    return;
  }
  // A displacement whose top byte is FF reads as negative.
  bool negative = (raw >> (digits * 4 - 8)) == 0xFF;
  // Trace with 4 bytes and raw 0xFFFFFFF0: the top byte is FF, so it prints as "-00000010".
  out.Put(negative ? '-' : '+');
  PutNumber(out, st, negative ? ((0 - raw) & mask) : raw, st.suppressZeros ? 0 : digits, NumberRole::Displacement);
}

void PutMemory(Text& out, const Style& st, const Instruction& ins, const Operand& op) {
  // The size word appears only for a known size, and for WithOption only when OptAlwaysPtrSize is
  // set.
  bool sized = op.size != MemSize::None &&
               (op.sizeRule == SizeWordRule::Always || (op.sizeRule == SizeWordRule::WithOption && st.alwaysPtr));
  if (sized) out.Put(kSizeWords[static_cast<int>(op.size)]);
  // With no register in the address, the alternate syntax writes "ds:" when no segment was given.
  bool bareAddress = op.memoryOffset || (op.base < 0 && op.index < 0 && !op.rip);
  if (op.segment >= 0) {
    out.Put(kSegments[op.segment]);
    out.Put(':');
  } else if (st.alternate && bareAddress) {
    out.Put("ds:");
  }
  out.Put('[');
  // Moffs and RIP forms print op.value, not disp. RIP uses 16 digits in every mode.
  if (op.memoryOffset) {
    PutNumber(out, st, op.value, st.alternate && !st.suppressZeros ? AddressDigits(ins, op) : 0, NumberRole::Address);
  } else if (op.rip) {
    PutNumber(out, st, op.value, st.suppressZeros ? 0 : 16, NumberRole::Address);
  } else if (op.base < 0 && op.index < 0) {
    // A register-less address is masked to the address width. Trace: 16-bit displacement 0x1234
    // prints as "1234".
    uint64_t mask = op.addressBits == 16 ? 0xFFFFu : ins.longMode ? ~0ull : 0xFFFFFFFFu;
    PutNumber(out, st, static_cast<uint64_t>(op.disp) & mask, st.suppressZeros ? 0 : AddressDigits(ins, op),
              NumberRole::Address);
  } else {
    bool any = false;
    // An index without a base puts the displacement first in 8 digits, as in "[00401000+eax*4]".
    if (op.base < 0) {  // a displacement without base comes first and keeps its zeroes
      PutNumber(out, st, static_cast<uint64_t>(op.disp) & 0xFFFFFFFFu, st.suppressZeros ? 0 : 8, NumberRole::Address);
      any = true;
    } else {
      out.Put(AddressRegister(op, op.base));
      any = true;
    }
    if (op.index >= 0) {
      if (any) out.Put('+');
      PutScaledIndex(out, op);
    }
    // Only a base is followed by the displacement; the base-less case has already printed it.
    if (op.base >= 0 && op.dispBytes) PutDisplacement(out, st, op);
  }
  out.Put(']');
}

void PutImmediate(Text& out, const Style& st, const Operand& op) {
  if (st.alternate) {
    uint64_t v = op.value;
    // Trace with immBytes 1, value 0xF0, extendBytes 4: the shift of 56 sign-extends to 0xFF..F0,
    // and the mask keeps 0xFFFFFFF0.
    if (op.extendBytes > op.immBytes) {  // show the sign-extended value the instruction uses
      int shift = 64 - 8 * op.immBytes;
      v = static_cast<uint64_t>(static_cast<int64_t>(v << shift) >> shift);
      if (op.extendBytes < 8) v &= (1ull << (8 * op.extendBytes)) - 1;
    }
    PutNumber(out, st, v, 0, NumberRole::Immediate);
    return;
  }
  // Normal syntax prints the encoded value. The fixed form pads it to its width: immBytes 2, value
  // 5 gives "0005".
  int digits = op.immForm == ImmForm::Fixed && !st.suppressZeros ? op.immBytes * 2 : 0;
  PutNumber(out, st, op.value, digits, NumberRole::Immediate);
}

void PutPlainOperand(Text& out, const Style& st, const Instruction& ins, const Operand& op);

// Indexed by op.rounding. Values of 6 and above are skipped where it is read.
const char* const kRounding[6] = {"", " {sae}", " {rn-sae}", " {rd-sae}", " {ru-sae}", " {rz-sae}"};

// EVEX decorations in the peer's spelling: "zmm0 {k1} {z}", "[rax] {1to16}", "zmm2 {rn-sae}".
void PutDecorations(Text& out, const Operand& op) {
  if (op.maskReg) {
    out.Put(" {");
    out.Put(kMask[op.maskReg & 7]);
    out.Put('}');
  }
  if (op.zeroing) out.Put(" {z}");
  if (op.broadcast) {
    // " {1to" plus at most two digits, '}' and the terminator fit in 12 bytes: broadcast 16 gives
    // " {1to16}".
    char text[12] = " {1to";
    int n = 5;
    if (op.broadcast >= 10) text[n++] = static_cast<char>('0' + op.broadcast / 10);
    text[n++] = static_cast<char>('0' + op.broadcast % 10);
    text[n++] = '}';
    text[n] = 0;
    out.Put(text);
  }
  if (op.rounding && op.rounding < 6) out.Put(kRounding[op.rounding]);
}

void PutOperand(Text& out, const Style& st, const Instruction& ins, const Operand& op) {
  PutPlainOperand(out, st, ins, op);
  // The fields are ORed as a cheap test that at least one decoration is set.
  if (op.maskReg | op.zeroing | op.broadcast | op.rounding) PutDecorations(out, op);
}

void PutPlainOperand(Text& out, const Style& st, const Instruction& ins, const Operand& op) {
  switch (op.type) {
    case OperandType::Register: out.Put(RegisterName(op.regClass, op.reg)); return;
    case OperandType::Memory: PutMemory(out, st, ins, op); return;
    case OperandType::Immediate: PutImmediate(out, st, op); return;
    // A branch target prints as an absolute value in full address width unless zeros are
    // suppressed.
    case OperandType::Branch: PutNumber(out, st, op.value, st.suppressZeros ? 0 : ins.longMode ? 16 : 8, NumberRole::Immediate); return;
    // A null text for the chosen syntax writes nothing, because Put ignores null.
    case OperandType::Text: out.Put(st.alternate ? op.alternateText : op.text); return;
    case OperandType::None: return;
  }
}

// Indexed by Instruction::comparePredicate 0-7.
const char* const kPredicates[8] = {"eq", "lt", "le", "unord", "neq", "nlt", "nle", "ord"};

}  // namespace

// Both Text objects terminate their buffers when they go out of scope at the end of this function.
// The mnemonic text is written as prefix, name, suffix and then a space.
void RenderInstruction(const Instruction& ins, const DecodedInstruction& rec, char* mnemonicText, char* operandText) {
  Style st;
  st.alternate = (rec.Options & OptDumpbinSyntax) != 0;
  st.hexStyle = rec.HexStyle <= 3 ? rec.HexStyle : 0;
  st.suppressZeros = (rec.Options & OptSuppressZeros) != 0;
  st.alwaysPtr = (rec.Options & OptAlwaysPtrSize) != 0;
  bool upper = (rec.Options & OptUpperCase) != 0;

  Text mnemonic(mnemonicText, upper);
  const char* prefix = st.alternate ? ins.prefixAlternate : ins.prefixText;
  if (prefix) {
    mnemonic.Put(prefix);
    mnemonic.Put(' ');
  }
  int shown = ins.count;
  const char* name = st.alternate ? ins.alternate : ins.mnemonic;
  // Trace with predicate 1 and suffix "ps": the mnemonic is "cmpltps". shown drops by one, so the
  // final operand slot is not written.
  if (st.alternate && ins.comparePredicate >= 0 && ins.comparePredicate < 8) {
    mnemonic.Put("cmp");
    mnemonic.Put(kPredicates[ins.comparePredicate]);
    --shown;  // the predicate is in the name now
  } else {
    mnemonic.Put(name);
  }
  mnemonic.Put(ins.suffix);
  // The trailing space depends on the table name, including when the cmp form replaced it.
  if (name && *name) mnemonic.Put(' ');

  Text operands(operandText, upper);
  bool first = true;
  for (int i = 0; i < shown; ++i) {
    const Operand& op = ins.op(i);
    // An operand marked for the other syntax only is skipped. Commas, with no space after them, go
    // only between operands that are written.
    if (op.syntax == (st.alternate ? kNormalOnly : kAlternateOnly)) continue;
    if (!first) operands.Put(',');
    first = false;
    PutOperand(operands, st, ins, op);
  }
}

}  // namespace corvane::disasm
