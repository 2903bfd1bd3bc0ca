// Internal shapes shared by the decoder, its tables and the renderer.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

#include "corvane/DecodedInstruction.h"

namespace corvane::disasm {

// ---- Opcode table rows (one-byte and 0F tables) ----

// Kind bits. The one-byte table uses the low bits; the 0F table reuses the same word
// with its own meanings from kTwoByte* on (each table is only read by its own handler).
enum Kind : uint32_t {
  kNoOperands = 0,
  kPrefix = 0x1,
  kEscape0F = 0x2,
  kEscapeX87 = 0x4,
  kFixed = 0x8,        // operands fixed by the opcode, handled by name
  kRegInOpcode = 0x10,
  kRegImm = 0x20,      // B8-BF
  kImm = 0x40,         // immediate or relative operand follows
  kByteRegImm = 0x80,  // B0-B7
  kAccumulator = 0x100,
  kModRm = 0x200,
  kGroup1 = 0x400,
  kGroup2 = 0x800,
  kGroup3 = 0x1000,
  kGroup4 = 0x2000,
  kGroup5 = 0x4000,
  kGroup11 = 0x8000,
  kRmOnly = 0x10000,
  kThreeOperand = 0x20000,
  kSegmentMove = 0x40000,
  // 0F table only.
  kTwoByteGroup = 0x100000,  // group number in form2
  kSseFloat = 0x200000,      // stem + ps/pd/ss/sd by mandatory prefix
  kSimdInteger = 0x400000,   // MMX registers, XMM with 66
  kSseByPrefix = 0x800000,   // own name per prefix: see kSseForms
  k3DNow = 0x1000000,
  kUndefined = 0x2000000,
  kThreeByteMap = 0x4000000,  // 0F 38 / 0F 3A: the row's byte selects the map (ThreeByteTables.cpp)
  kLockable = 0x80000000,    // LOCK allowed when the destination is memory
};

enum Direction : uint32_t { kRmFirst = 0, kRegFirst = 1 };

enum OperandSize : uint32_t {
  kSizeNone = 0,
  kSizeByte = 1,
  kSizeWord = 2,
  kSizeVariable = 3,  // word/dword by 66, qword by REX.W
  kSizeControl = 4,
  kSizeDebug = 5,
  kSizeFar = 6,
  kSizeBound = 8,
};

struct OpcodeRow {
  const char* mnemonic;
  const char* alternate;  // the mnemonic of the dumpbin-style syntax
  uint32_t kind;
  uint32_t direction;
  uint32_t operandSize;
  uint32_t category;
  uint32_t set;
  uint32_t spare;
  uint32_t form;   // one-byte: 1 accumulator with full immediate, 4 unsigned byte; 0F: see TwoByteTable
  uint32_t form2;  // 0F: group number, or operand spec of the r/m side
  uint64_t implicitRegisters;
  const char* description;
};

extern const OpcodeRow kOneByteTable[256];
extern const OpcodeRow kTwoByteTable[256];

// ---- Operand specs of the SIMD rows ----
enum OpSpec : uint8_t {
  kOpNone,
  kOpVx,   // xmm in reg
  kOpWx,   // xmm or m128
  kOpWq,   // xmm or m64
  kOpWd,   // xmm or m32
  kOpUx,   // xmm in r/m, register form only
  kOpMx,   // m128 only
  kOpMq,   // m64 only
  kOpPq,   // mm in reg
  kOpQq,   // mm or m64
  kOpQd,   // mm or m32
  kOpNq,   // mm in r/m, register form only
  kOpGd,   // 32-bit general register in reg
  kOpGy,   // 32/64-bit general register in reg (REX.W)
  kOpEy,   // 32/64-bit general register or memory (REX.W)
  kOpRd,   // 32-bit general register in r/m, register form only
  kOpEwR,  // 32-bit register or m16 (pinsrw)
  kOpMy,   // m32/m64 by REX.W, memory only
  kOpEn,   // natural-width general register or memory: 64-bit in long mode (vmread)
  kOpGn,   // natural-width general register in reg
  kOpIb,   // byte immediate
  // The 0F 38 / 0F 3A maps and the later 0F rows.
  kOpGv,    // general register of the operand size (16/32/64) in reg
  kOpEv,    // general register or memory of the operand size
  kOpMv,    // memory of the operand size only (movbe)
  kOpEb,    // byte register or memory (crc32)
  kOpEbR,   // 32-bit register or m8 (pextrb, pinsrb)
  kOpEd,    // 32-bit register or m32 (extractps)
  kOpWw,    // xmm or m16 (pmovsxbq)
  kOpXmm0,  // the implicit xmm0 of the variable blends and sha256rnds2
};

// One SIMD form chosen by opcode and mandatory prefix.
enum MandatoryPrefix : uint8_t { kPfxNone = 0, kPfx66 = 1, kPfxF3 = 2, kPfxF2 = 3 };
struct SseForm {
  uint8_t opcode;
  uint8_t prefix;
  uint8_t modRestriction;  // 0 any, 1 memory only, 2 register only
  const char* mnemonic;
  OpSpec op1, op2, op3;
  uint32_t category;
  uint32_t set;
};
extern const SseForm kSseForms[];
extern const size_t kSseFormCount;

// One form of the 0F 38 or 0F 3A map, chosen by opcode, mandatory prefix and (for a few
// rows) register or memory form. `wide` names the REX.W form where it has its own name.
struct ThreeByteForm {
  uint8_t map;     // 0x38 or 0x3A
  uint8_t opcode;
  uint8_t prefix;  // MandatoryPrefix
  uint8_t modRestriction;  // 0 any, 1 memory only, 2 register only
  const char* mnemonic;
  const char* wide;
  OpSpec op1, op2, op3;
  uint32_t category;
  uint32_t set;
  uint64_t implicitRegisters;
  const char* description;
};
// The forms of one map and opcode: a run of kThreeByteForms, empty when the opcode is unused.
struct ThreeByteRun {
  uint16_t first;
  uint16_t count;
};
extern const ThreeByteForm kThreeByteForms[];
// [0] the 0F 38 map, [1] the 0F 3A map, by opcode.
extern const std::array<std::array<ThreeByteRun, 256>, 2> kThreeByteRuns;

// Register forms of group 7 (0F 01 C0-FF) by ModRM byte: the system extensions.
struct SystemForm {
  uint8_t modrm;
  uint8_t prefix;  // MandatoryPrefix: none, F3 or F2; or kSystemFormRepeatIgnored
  uint8_t longModeOnly;
  const char* mnemonic;
  uint32_t set;
  uint64_t implicitRegisters;
  const char* description;
};
// The form ignores 66, F3 and F2 before it (the AMD forms).
constexpr uint8_t kSystemFormRepeatIgnored = 4;
extern const SystemForm kGroup7RegisterForms[];
extern const size_t kGroup7RegisterFormCount;

// ---- x87 register forms (D8-DF with ModRM C0-FF) ----
struct X87Entry {
  const char* mnemonic;  // null: faults
  char operands[12];
  char alternate[12];
  uint32_t category;
  const char* description;
};
extern const std::array<std::array<X87Entry, 64>, 8> kX87Tables;

// ---- 3DNow! suffixes ----
struct Amd3DNowRow {
  const char* mnemonic;  // null: undefined
  const char* description;
};
extern const std::array<Amd3DNowRow, 256> k3DNowTable;

// ---- ModRM and SIB tables ----
enum ModRmFollows : uint8_t { kFollowsNothing = 0, kFollowsSib = 1, kFollowsDisp32 = 2, kFollowsBoth = 3 };
struct ModRmRow {
  uint64_t regSets[6];  // reg field: byte, byte with REX (spl..), dword, qword, REX.R dword, REX.R qword
  uint64_t rmSets[6];   // the same for the r/m field with REX.B
  uint8_t mod, reg, rm, follows;
};
struct SibRow {
  const char* index32;  // "eax*4"; null when there is no index
  const char* index64;
  const char* indexRex;  // REX.X: "r9*8"
  uint64_t baseSet, baseSetRex, indexSet, indexSetRex;
  uint8_t base, index, scale, noBase;  // noBase: base 5 with mod 0, a 32-bit displacement follows
};
extern const std::array<ModRmRow, 256> kModRmTable;
extern const std::array<SibRow, 256> kSibTable;

// Register sets of the general registers by encoding number 0-15 (dword bits), bytes 0-7.
extern const uint64_t kGprSet[16];
extern const uint64_t kByteRegSet[8];
extern const uint64_t kSegmentSet[6];

// ---- The decoded form handed from the decoder to the renderer ----

// Ymm, Zmm and Mask come from the VEX/EVEX decoder; Xmm then reaches xmm31.
enum class RegClass : uint8_t { None, Gpr8, Gpr8Rex, Gpr16, Gpr32, Gpr64, Segment, Control, Debug, Mmx, Xmm, Ymm, Zmm, Mask };
enum class MemSize : uint8_t { None, Byte, Word, Dword, Fword, Qword, Tbyte, Mmword, Xmmword, Ymmword, Zmmword };
// When a memory operand shows its size word.
enum class SizeWordRule : uint8_t { Always, WithOption, Never };
// Number layout of an immediate.
enum class ImmForm : uint8_t { Minimal, Fixed };

enum class OperandType : uint8_t { None, Register, Memory, Immediate, Branch, Text };

// Visibility of an operand between the two syntaxes.
enum OperandSyntax : uint8_t { kBothSyntaxes = 0, kNormalOnly = 1, kAlternateOnly = 2 };

struct Operand {
  OperandType type = OperandType::None;
  uint8_t syntax = kBothSyntaxes;
  RegClass regClass = RegClass::None;
  uint8_t reg = 0;
  // Memory.
  MemSize size = MemSize::None;
  SizeWordRule sizeRule = SizeWordRule::Always;
  int8_t segment = -1;  // 0 es, 1 cs, 2 ss, 3 ds, 4 fs, 5 gs
  int8_t base = -1;     // register number 0-15, or -1
  int8_t index = -1;
  uint8_t scale = 1;
  uint8_t addressBits = 32;  // 16, 32 or 64
  uint8_t dispBytes = 0;     // 0, 1, 2 or 4
  bool rip = false;
  bool memoryOffset = false;  // A0-A3
  int64_t disp = 0;
  // Immediate / branch target.
  uint64_t value = 0;
  uint8_t immBytes = 0;     // encoded width
  uint8_t extendBytes = 0;  // operand width a sign-extended byte is widened to (alternate syntax)
  ImmForm immForm = ImmForm::Minimal;
  // Text.
  const char* text = nullptr;
  const char* alternateText = nullptr;
  // VEX/EVEX: a vector index register (VSIB) and the EVEX decorations written after the operand.
  RegClass indexClass = RegClass::None;
  uint8_t maskReg = 0;      // {k1}..{k7}; 0 none
  bool zeroing = false;     // {z}
  uint8_t broadcast = 0;    // {1toN}; 0 none
  uint8_t rounding = 0;     // 1 {sae}, 2..5 {rn-sae} {rd-sae} {ru-sae} {rz-sae}
};

constexpr uint8_t kMaxOperands = 4;  // VEX/EVEX forms reach four

struct Instruction {
  const char* prefixText = nullptr;           // "lock", "repz", "repnz"
  const char* prefixAlternate = nullptr;      // "lock", "rep", "repne", "repe"
  const char* mnemonic = nullptr;
  const char* alternate = nullptr;
  const char* suffix = nullptr;  // SSE ps/pd/ss/sd completion
  int8_t comparePredicate = -1;  // 0F C2: folded into the alternate mnemonic when 0-7
  bool longMode = false;
  uint8_t count = 0;
  // Operand slots are constructed as they are added (see AddOperand): a decode
  // touches only the operands the instruction has.
  Operand& op(int i) { return *std::launder(reinterpret_cast<Operand*>(slots + i * sizeof(Operand))); }
  const Operand& op(int i) const { return *std::launder(reinterpret_cast<const Operand*>(slots + i * sizeof(Operand))); }
  Operand& Add() { return *new (slots + (count++) * sizeof(Operand)) Operand{}; }

 private:
  alignas(Operand) unsigned char slots[sizeof(Operand) * kMaxOperands];
};

// Reads a memory operand's displacement after its ModRM (and SIB) byte and, for an
// absolute address, names it as the record's target: 32-bit code sees it
// zero-extended, 64-bit code sign-extended. Both decoders' contexts read alike.
template <class Context>
void ReadDisplacement(Context& c, Operand& op) {
  if (op.dispBytes == 1) op.disp = static_cast<int8_t>(c.Next());
  if (op.dispBytes == 2) op.disp = static_cast<int16_t>(c.ReadLe(2));
  if (op.dispBytes == 4) op.disp = static_cast<int32_t>(c.ReadLe(4));
  if (op.base < 0 && op.index < 0 && !op.rip) {
    c.rec->Target = c.longMode ? static_cast<uint64_t>(op.disp)
                               : static_cast<uint64_t>(static_cast<uint32_t>(op.disp)) &
                                     (op.addressBits == 16 ? 0xFFFFu : 0xFFFFFFFFu);
  }
}

// bytes -> record (+ the decoded form when `ins` is not null).
bool DecodeBytes(const uint8_t* code, size_t available, uint64_t address, DecodedInstruction* rec,
                 Instruction* ins);
// decoded form -> the two texts.
void RenderInstruction(const Instruction& ins, const DecodedInstruction& rec, char* mnemonicText,
                       char* operandText);

}  // namespace corvane::disasm
