// The eight x87 register-form tables (D8-DF with ModRM C0-FF), expanded at compile time
// from one line per instruction of the published x87 opcode map. An entry without a
// mnemonic is an encoding that faults.
#include "disasm/TableNames.h"

namespace corvane::disasm {
using namespace names;

namespace {

// How the operands of a register form are spelled (normal / alternate syntax).
enum Pattern : uint8_t {
  // Gives no operand text, so both strings of the entry stay empty.
  kNoOps,
  kSt0Sti,  // st(0),st(i)  /  st,st(i)
  kStiSt0,  // st(i),st(0)  /  st(i),st
  kSti,     // st(i)
  kStSti,   // st,st(i) in both syntaxes
  kAx,      // ax
};

// One line of the register-form map. It covers count consecutive ModRM bytes from modrm, and each
// gets the same mnemonic, category and description, plus the st(i) of its place in the run.
struct X87Line {
  uint8_t opcode;  // D8-DF
  uint8_t modrm;   // first ModRM byte of the run
  // Every run of 8 starts at a multiple of 8, so the place i in the run equals ModRM & 7. A run of
  // 1 spells its operand with i = 0.
  uint8_t count;   // entries in the run: one, or st(0) to st(7)
  const char* mnemonic;
  Pattern pattern;
  uint32_t category;
  const char* description;
};

// clang-format off
constexpr X87Line kLines[] = {
  {0xD8, 0xC0, 8, "fadd",    kSt0Sti, cAdd,  "Add"},
  {0xD8, 0xC8, 8, "fmul",    kSt0Sti, cMul,  "Multiply"},
  {0xD8, 0xD0, 8, "fcom",    kSti,    cCmp,  "Compare Floating Point Values"},
  {0xD8, 0xD8, 8, "fcomp",   kSti,    cCmp,  "Compare Floating Point Values"},
  {0xD8, 0xE0, 8, "fsub",    kSt0Sti, cSub,  "Subtract"},
  {0xD8, 0xE8, 8, "fsubr",   kSt0Sti, cSub,  "Reverse Subtract"},
  {0xD8, 0xF0, 8, "fdiv",    kSt0Sti, cDiv,  "Divide"},
  {0xD8, 0xF8, 8, "fdivr",   kSt0Sti, cDiv,  "Reverse Divide"},
  {0xD9, 0xC0, 8, "fld",     kSti,    cGen,  "Load Floating Point Value"},
  {0xD9, 0xC8, 8, "fxch",    kSti,    cGen,  "Exchange Register Contents"},
  {0xD9, 0xD0, 1, "fnop",    kNoOps,  cGen,  "No Operation"},
  {0xD9, 0xE0, 1, "fchs",    kNoOps,  cGen,  "Change Sign"},
  {0xD9, 0xE1, 1, "fabs",    kNoOps,  cGen,  "Absolute Value"},
  {0xD9, 0xE4, 1, "ftst",    kNoOps,  cTest, "Test"},
  {0xD9, 0xE5, 1, "fxam",    kNoOps,  cGen,  "Examine Floating-Point"},
  {0xD9, 0xE8, 1, "fld1",    kNoOps,  cGen,  "Load 1.0 Constant"},
  {0xD9, 0xE9, 1, "fldl2t",  kNoOps,  cGen,  "Load Log Constant"},
  {0xD9, 0xEA, 1, "fldl2e",  kNoOps,  cGen,  "Load Log Constant"},
  {0xD9, 0xEB, 1, "fldpi",   kNoOps,  cGen,  "Load Pi Constant"},
  {0xD9, 0xEC, 1, "fldlg2",  kNoOps,  cGen,  "Load Log Constant"},
  {0xD9, 0xED, 1, "fldln2",  kNoOps,  cGen,  "Load Log Constant"},
  {0xD9, 0xEE, 1, "fldz",    kNoOps,  cGen,  "Load 0.0 Constant"},
  {0xD9, 0xF0, 1, "f2xm1",   kNoOps,  cGen,  "Compute 2x-1"},
  {0xD9, 0xF1, 1, "fyl2x",   kNoOps,  cMul,  "Compute y * log2x"},
  {0xD9, 0xF2, 1, "fptan",   kNoOps,  cGen,  "Partial Tangent"},
  {0xD9, 0xF3, 1, "fpatan",  kNoOps,  cGen,  "Partial Arctangent"},
  {0xD9, 0xF4, 1, "fxtract", kNoOps,  cGen,  "Extract Exponent and Significand"},
  {0xD9, 0xF5, 1, "fprem1",  kNoOps,  cDiv,  "Partial Remainder"},
  {0xD9, 0xF6, 1, "fdecstp", kNoOps,  cGen,  "Decrement Stack-Top Pointer"},
  {0xD9, 0xF7, 1, "fincstp", kNoOps,  cGen,  "Increment Stack-Top Pointer"},
  {0xD9, 0xF8, 1, "fprem",   kNoOps,  cDiv,  "Partial Remainder"},
  {0xD9, 0xF9, 1, "fyl2xp1", kNoOps,  cMul,  "Compute y * log2(x +1)"},
  {0xD9, 0xFA, 1, "fsqrt",   kNoOps,  cGen,  "Square Root"},
  {0xD9, 0xFB, 1, "fsincos", kNoOps,  cGen,  "Sine and Cosine"},
  {0xD9, 0xFC, 1, "frndint", kNoOps,  cGen,  "Round to Integer"},
  {0xD9, 0xFD, 1, "fscale",  kNoOps,  cGen,  "Scale"},
  {0xD9, 0xFE, 1, "fsin",    kNoOps,  cGen,  "Sine"},
  {0xD9, 0xFF, 1, "fcos",    kNoOps,  cGen,  "Cosine"},
  {0xDA, 0xC0, 8, "fcmovb",  kSt0Sti, cMov,  "Floating-Point Conditional Move - Below"},
  {0xDA, 0xC8, 8, "fcmove",  kSt0Sti, cMov,  "Floating-Point Conditional Move - Equal"},
  {0xDA, 0xD0, 8, "fcmovbe", kSt0Sti, cMov,  "Floating-Point Conditional Move - Below or Equal"},
  {0xDA, 0xD8, 8, "fcmovu",  kSt0Sti, cMov,  "Floating-Point Conditional Move - Unordered"},
  {0xDA, 0xE9, 1, "fucompp", kNoOps,  cCmp,  "Unordered Compare Floating Point Values"},
  {0xDB, 0xC0, 8, "fcmovnb", kSt0Sti, cMov,  "Floating-Point Conditional Move - Not Below"},
  {0xDB, 0xC8, 8, "fcmovne", kSt0Sti, cMov,  "Floating-Point Conditional Move - Not Equal"},
  {0xDB, 0xD0, 8, "fcmovnbe", kSt0Sti, cMov, "Floating-Point Conditional Move - Not Below or Equal"},
  {0xDB, 0xD8, 8, "fcmovnu", kSt0Sti, cMov,  "Floating-Point Conditional Move - Not Unordered"},
  {0xDB, 0xE2, 1, "fnclex",  kNoOps,  cGen,  "Clear Exceptions"},
  {0xDB, 0xE3, 1, "fninit",  kNoOps,  cGen,  "Initialize Floating-Point Unit"},
  {0xDB, 0xE8, 8, "fucomi",  kStSti,  cCmp,  "Compare Floating Point Values and Set EFLAGS"},
  {0xDB, 0xF0, 8, "fcomi",   kStSti,  cCmp,  "Compare Floating Point Values and Set EFLAGS"},
  {0xDC, 0xC0, 8, "fadd",    kStiSt0, cAdd,  "Add"},
  {0xDC, 0xC8, 8, "fmul",    kStiSt0, cMul,  "Multiply"},
  {0xDC, 0xE0, 8, "fsubr",   kStiSt0, cSub,  "Reverse Subtract"},
  {0xDC, 0xE8, 8, "fsub",    kStiSt0, cSub,  "Subtract"},
  {0xDC, 0xF0, 8, "fdivr",   kStiSt0, cDiv,  "Reverse Divide"},
  {0xDC, 0xF8, 8, "fdiv",    kStiSt0, cDiv,  "Divide"},
  {0xDD, 0xC0, 8, "ffree",   kSti,    cGen,  "Free Floating-Point Register"},
  {0xDD, 0xD0, 8, "fst",     kSti,    cGen,  "Store Floating Point Value"},
  {0xDD, 0xD8, 8, "fstp",    kSti,    cGen,  "Store Floating Point Value"},
  {0xDD, 0xE0, 8, "fucom",   kSti,    cCmp,  "Unordered Compare Floating Point Values"},
  {0xDD, 0xE8, 8, "fucomp",  kSti,    cCmp,  "Unordered Compare Floating Point Values"},
  {0xDE, 0xC0, 8, "faddp",   kStiSt0, cAdd,  "Add"},
  {0xDE, 0xC8, 8, "fmulp",   kStiSt0, cMul,  "Multiply"},
  {0xDE, 0xD9, 1, "fcompp",  kNoOps,  cCmp,  "Compare Floating Point Values"},
  {0xDE, 0xE0, 8, "fsubrp",  kStiSt0, cSub,  "Reverse Subtract"},
  {0xDE, 0xE8, 8, "fsubp",   kStiSt0, cSub,  "Subtract"},
  {0xDE, 0xF0, 8, "fdivrp",  kStiSt0, cDiv,  "Reverse Divide"},
  {0xDE, 0xF8, 8, "fdivp",   kStiSt0, cDiv,  "Divide"},
  {0xDF, 0xE0, 1, "fnstsw",  kAx,     cGen,  "Store x87 FPU Status Word"},
  {0xDF, 0xE8, 8, "fucomip", kStSti,  cCmp,  "Compare Floating Point Values and Set EFLAGS"},
  {0xDF, 0xF0, 8, "fcomip",  kStSti,  cCmp,  "Compare Floating Point Values and Set EFLAGS"},
  // Aliases that processors execute as the instruction named (the map leaves them
  // blank), and the 8087/287 controls that later processors run as no-ops.
  {0xD9, 0xD8, 8, "fstp",    kSti,    cGen,  "Store Floating Point Value"},
  {0xDB, 0xE0, 1, "fneni",   kNoOps,  cGen,  "Enable Interrupts (8087 only, otherwise no operation)"},
  {0xDB, 0xE1, 1, "fndisi",  kNoOps,  cGen,  "Disable Interrupts (8087 only, otherwise no operation)"},
  {0xDB, 0xE4, 1, "fnsetpm", kNoOps,  cGen,  "Set Protected Mode (287 only, otherwise no operation)"},
  {0xDC, 0xD0, 8, "fcom",    kSti,    cCmp,  "Compare Floating Point Values"},
  {0xDC, 0xD8, 8, "fcomp",   kSti,    cCmp,  "Compare Floating Point Values"},
  {0xDD, 0xC8, 8, "fxch",    kSti,    cGen,  "Exchange Register Contents"},
  {0xDE, 0xD0, 8, "fcomp",   kSti,    cCmp,  "Compare Floating Point Values"},
  {0xDF, 0xC0, 8, "ffreep",  kSti,    cGen,  "Free Floating-Point Register and Pop"},
  {0xDF, 0xC8, 8, "fxch",    kSti,    cGen,  "Exchange Register Contents"},
  {0xDF, 0xD0, 8, "fstp",    kSti,    cGen,  "Store Floating Point Value"},
  {0xDF, 0xD8, 8, "fstp",    kSti,    cGen,  "Store Floating Point Value"},
};
// clang-format on

constexpr void Copy(char* out, const char* text) {
  while (*text) *out++ = *text++;
  *out = 0;
}

// "st(i)" with the digit filled in.
constexpr void Sti(char* out, int i) {
  // Writes "st(0)" and then replaces the digit at index 3. For example, i = 5 gives "st(5)". Only
  // one digit fits, and callers pass 0-7.
  Copy(out, "st(0)");
  out[3] = static_cast<char>('0' + i);
}

// Writes the operand text of run entry i into e.operands for the normal syntax and e.alternate for
// the alternate one, following the line's pattern.
constexpr void Spell(X87Entry& e, Pattern p, int i) {
  // Six bytes hold "st(i)" plus its terminator.
  char sti[6] = {};
  Sti(sti, i);
  // Copies a, steps to the terminator that Copy left, overwrites it with a comma, then copies b.
  // For example, "st(0)" and "st(3)" give "st(0),st(3)".
  auto join = [](char* out, const char* a, const char* b) {
    Copy(out, a);
    while (*out) ++out;
    *out++ = ',';
    Copy(out, b);
  };
  switch (p) {
    case kNoOps: break;
    // For example, D8 C3 spells "st(0),st(3)" normally and "st,st(3)" in the alternate syntax.
    case kSt0Sti: join(e.operands, "st(0)", sti); join(e.alternate, "st", sti); break;
    case kStiSt0: join(e.operands, sti, "st(0)"); join(e.alternate, sti, "st"); break;
    // One register, spelled the same in both syntaxes.
    case kSti: Copy(e.operands, sti); Copy(e.alternate, sti); break;
    case kStSti: join(e.operands, "st", sti); join(e.alternate, "st", sti); break;
    // fnstsw names ax in both syntaxes.
    case kAx: Copy(e.operands, "ax"); Copy(e.alternate, "ax"); break;
  }
}

// Starts from a value-initialized 8 x 64 table and writes each line's run into it. Slots no line
// reaches keep a null mnemonic, which marks an encoding that faults. A slot written twice keeps
// the later line.
constexpr std::array<std::array<X87Entry, 64>, 8> Build() {
  std::array<std::array<X87Entry, 64>, 8> t{};
  for (const X87Line& line : kLines) {
    for (int i = 0; i < line.count; ++i) {
      // Opcode D8-DF indexes 0-7 and ModRM C0-FF indexes 0-63. For example, DE D9 (fcompp) lands
      // at [6][25].
      X87Entry& e = t[line.opcode - 0xD8][line.modrm - 0xC0 + i];
      e.mnemonic = line.mnemonic;
      e.category = line.category;
      e.description = line.description;
      // Spell is passed the place in the run, so an 8-entry run spells st(0) to st(7).
      Spell(e, line.pattern, i);
    }
  }
  return t;
}

}  // namespace

// The extern declaration gives the constexpr definition external linkage; a namespace-scope const
// variable alone would have internal linkage.
extern const std::array<std::array<X87Entry, 64>, 8> kX87Tables;
// Built entirely at compile time, so no initialization runs at startup.
constexpr std::array<std::array<X87Entry, 64>, 8> kX87Tables = Build();

}  // namespace corvane::disasm
