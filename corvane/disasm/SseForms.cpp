// The SIMD rows whose name and operands depend on the mandatory prefix (none, 66, F3, F2),
// one line per form as the published opcode map lists them. A combination that is
// not listed is not an instruction. The description stays the 0F row's.
#include "disasm/TableNames.h"

namespace corvane::disasm {
using namespace names;

namespace {
// Values of the mod column. ANY rows fit either ModRM form. MEM and REGF split one opcode and
// prefix by whether ModRM names memory or a register: 0x12 with no prefix reads movlps for memory
// and movhlps for the register form, while 0x12 F3 (ANY) reads movsldup either way. A MEM-only row
// such as 0x2B movntps leaves its register form unlisted, so that form is not an instruction.
// ThreeByteTables.cpp defines the same three values under the same names.
constexpr uint8_t ANY = 0, MEM = 1, REGF = 2;
// Aliases for the four mandatory-prefix codes, so the prefix column keeps its width. One opcode
// can hold up to four rows. For 0x70 with a byte immediate, no prefix gives pshufw on MMX operands
// (Pq, Qq), 66 gives pshufd, F3 gives pshufhw and F2 gives pshuflw. 0x5B has no F2 row, so F2 0F
// 5B is not an instruction. The set column can differ between prefixes of one opcode: 0x2A with no
// prefix is sMmx, but with 66 it is sSse2.
constexpr uint8_t P0 = kPfxNone, P66 = kPfx66, PF3 = kPfxF3, PF2 = kPfxF2;
}  // namespace

// clang-format off
const SseForm kSseForms[] = {
//  op    prefix mod   mnemonic      op1     op2     op3     category set
  {0x12, P0,  MEM,  "movlps",     kOpVx, kOpMq, kOpNone, cGen, sMmx},
  {0x12, P0,  REGF, "movhlps",    kOpVx, kOpUx, kOpNone, cGen, sMmx},
  {0x12, P66, MEM,  "movlpd",     kOpVx, kOpMq, kOpNone, cGen, sSse2},
  {0x12, PF3, ANY,  "movsldup",   kOpVx, kOpWx, kOpNone, cGen, sSse3},
  {0x12, PF2, ANY,  "movddup",    kOpVx, kOpWq, kOpNone, cGen, sSse3},
  {0x13, P0,  MEM,  "movlps",     kOpMq, kOpVx, kOpNone, cGen, sMmx},
  {0x13, P66, MEM,  "movlpd",     kOpMq, kOpVx, kOpNone, cGen, sSse2},
  {0x16, P0,  MEM,  "movhps",     kOpVx, kOpMq, kOpNone, cGen, sMmx},
  {0x16, P0,  REGF, "movlhps",    kOpVx, kOpUx, kOpNone, cGen, sMmx},
  {0x16, P66, MEM,  "movhpd",     kOpVx, kOpMq, kOpNone, cGen, sSse2},
  {0x16, PF3, ANY,  "movshdup",   kOpVx, kOpWx, kOpNone, cGen, sSse3},
  {0x17, P0,  MEM,  "movhps",     kOpMq, kOpVx, kOpNone, cGen, sMmx},
  {0x17, P66, MEM,  "movhpd",     kOpMq, kOpVx, kOpNone, cGen, sSse2},
  {0x2A, P0,  ANY,  "cvtpi2ps",   kOpVx, kOpQq, kOpNone, cGen, sMmx},
  {0x2A, P66, ANY,  "cvtpi2pd",   kOpVx, kOpQq, kOpNone, cGen, sSse2},
  {0x2A, PF3, ANY,  "cvtsi2ss",   kOpVx, kOpEy, kOpNone, cGen, sMmx},
  {0x2A, PF2, ANY,  "cvtsi2sd",   kOpVx, kOpEy, kOpNone, cGen, sSse2},
  {0x2B, P0,  MEM,  "movntps",    kOpMx, kOpVx, kOpNone, cGen, sMmx},
  {0x2B, P66, MEM,  "movntpd",    kOpMx, kOpVx, kOpNone, cGen, sSse2},
  {0x2C, P0,  ANY,  "cvttps2pi",  kOpPq, kOpWq, kOpNone, cGen, sMmx},
  {0x2C, P66, ANY,  "cvttpd2pi",  kOpPq, kOpWx, kOpNone, cGen, sSse2},
  {0x2C, PF3, ANY,  "cvttss2si",  kOpGy, kOpWd, kOpNone, cGen, sMmx},
  {0x2C, PF2, ANY,  "cvttsd2si",  kOpGy, kOpWq, kOpNone, cGen, sSse2},
  {0x2D, P0,  ANY,  "cvtps2pi",   kOpPq, kOpWq, kOpNone, cGen, sMmx},
  {0x2D, P66, ANY,  "cvtpd2pi",   kOpPq, kOpWx, kOpNone, cGen, sSse2},
  {0x2D, PF3, ANY,  "cvtss2si",   kOpGy, kOpWd, kOpNone, cGen, sMmx},
  {0x2D, PF2, ANY,  "cvtsd2si",   kOpGy, kOpWq, kOpNone, cGen, sSse2},
  {0x2E, P0,  ANY,  "ucomiss",    kOpVx, kOpWd, kOpNone, cGen, sMmx},
  {0x2E, P66, ANY,  "ucomisd",    kOpVx, kOpWq, kOpNone, cGen, sSse2},
  {0x2F, P0,  ANY,  "comiss",     kOpVx, kOpWd, kOpNone, cGen, sMmx},
  {0x2F, P66, ANY,  "comisd",     kOpVx, kOpWq, kOpNone, cGen, sSse2},
  {0x50, P0,  REGF, "movmskps",   kOpGd, kOpUx, kOpNone, cGen, sMmx},
  {0x50, P66, REGF, "movmskpd",   kOpGd, kOpUx, kOpNone, cGen, sSse2},
  {0x5A, P0,  ANY,  "cvtps2pd",   kOpVx, kOpWq, kOpNone, cGen, sSse2},
  {0x5A, P66, ANY,  "cvtpd2ps",   kOpVx, kOpWx, kOpNone, cGen, sSse2},
  {0x5A, PF3, ANY,  "cvtss2sd",   kOpVx, kOpWd, kOpNone, cGen, sSse2},
  {0x5A, PF2, ANY,  "cvtsd2ss",   kOpVx, kOpWq, kOpNone, cGen, sSse2},
  {0x5B, P0,  ANY,  "cvtdq2ps",   kOpVx, kOpWx, kOpNone, cGen, sSse2},
  {0x5B, P66, ANY,  "cvtps2dq",   kOpVx, kOpWx, kOpNone, cGen, sSse2},
  {0x5B, PF3, ANY,  "cvttps2dq",  kOpVx, kOpWx, kOpNone, cGen, sSse2},
  {0x6C, P66, ANY,  "punpcklqdq", kOpVx, kOpWx, kOpNone, cGen, sSse2},
  {0x6D, P66, ANY,  "punpckhqdq", kOpVx, kOpWx, kOpNone, cGen, sSse2},
  {0x6E, P0,  ANY,  "movd",       kOpPq, kOpEy, kOpNone, cGen, sMmx},
  {0x6E, P66, ANY,  "movd",       kOpVx, kOpEy, kOpNone, cGen, sSse2},
  {0x6F, P0,  ANY,  "movq",       kOpPq, kOpQq, kOpNone, cMov, sMmx},
  {0x6F, P66, ANY,  "movdqa",     kOpVx, kOpWx, kOpNone, cMov, sSse2},
  {0x6F, PF3, ANY,  "movdqu",     kOpVx, kOpWx, kOpNone, cMov, sSse2},
  {0x70, P0,  ANY,  "pshufw",     kOpPq, kOpQq, kOpIb,   cGen, sMmx},
  {0x70, P66, ANY,  "pshufd",     kOpVx, kOpWx, kOpIb,   cGen, sSse2},
  {0x70, PF3, ANY,  "pshufhw",    kOpVx, kOpWx, kOpIb,   cGen, sSse2},
  {0x70, PF2, ANY,  "pshuflw",    kOpVx, kOpWx, kOpIb,   cGen, sSse2},
  {0x78, P0,  ANY,  "vmread",     kOpEn, kOpGn, kOpNone, cGen, sVmx},
  {0x79, P0,  ANY,  "vmwrite",    kOpGn, kOpEn, kOpNone, cGen, sVmx},
  {0x7C, P66, ANY,  "haddpd",     kOpVx, kOpWx, kOpNone, cGen, sSse3},
  {0x7C, PF2, ANY,  "haddps",     kOpVx, kOpWx, kOpNone, cGen, sSse3},
  {0x7D, P66, ANY,  "hsubpd",     kOpVx, kOpWx, kOpNone, cGen, sSse3},
  {0x7D, PF2, ANY,  "hsubps",     kOpVx, kOpWx, kOpNone, cGen, sSse3},
  {0x7E, P0,  ANY,  "movd",       kOpEy, kOpPq, kOpNone, cGen, sMmx},
  {0x7E, P66, ANY,  "movd",       kOpEy, kOpVx, kOpNone, cGen, sSse2},
  {0x7E, PF3, ANY,  "movq",       kOpVx, kOpWq, kOpNone, cMov, sSse2},
  {0x7F, P0,  ANY,  "movq",       kOpQq, kOpPq, kOpNone, cMov, sMmx},
  {0x7F, P66, ANY,  "movdqa",     kOpWx, kOpVx, kOpNone, cMov, sSse2},
  {0x7F, PF3, ANY,  "movdqu",     kOpWx, kOpVx, kOpNone, cMov, sSse2},
  {0xC3, P0,  MEM,  "movnti",     kOpMy, kOpGy, kOpNone, cGen, sSse2},
  {0xC4, P0,  ANY,  "pinsrw",     kOpPq, kOpEwR, kOpIb,  cGen, sMmx},
  {0xC4, P66, ANY,  "pinsrw",     kOpVx, kOpEwR, kOpIb,  cGen, sSse2},
  {0xC5, P0,  REGF, "pextrw",     kOpGd, kOpNq, kOpIb,   cGen, sMmx},
  {0xC5, P66, REGF, "pextrw",     kOpGd, kOpUx, kOpIb,   cGen, sSse2},
  {0xD0, P66, ANY,  "addsubpd",   kOpVx, kOpWx, kOpNone, cGen, sSse3},
  {0xD0, PF2, ANY,  "addsubps",   kOpVx, kOpWx, kOpNone, cGen, sSse3},
  {0xD6, P66, ANY,  "movq",       kOpWq, kOpVx, kOpNone, cMov, sSse2},
  {0xD6, PF3, REGF, "movq2dq",    kOpVx, kOpNq, kOpNone, cMov, sSse2},
  {0xD6, PF2, REGF, "movdq2q",    kOpPq, kOpUx, kOpNone, cMov, sSse2},
  {0xD7, P0,  REGF, "pmovmskb",   kOpGd, kOpNq, kOpNone, cGen, sMmx},
  {0xD7, P66, REGF, "pmovmskb",   kOpGd, kOpUx, kOpNone, cGen, sSse2},
  {0xE6, P66, ANY,  "cvttpd2dq",  kOpVx, kOpWx, kOpNone, cGen, sSse2},
  {0xE6, PF3, ANY,  "cvtdq2pd",   kOpVx, kOpWq, kOpNone, cGen, sSse2},
  {0xE6, PF2, ANY,  "cvtpd2dq",   kOpVx, kOpWx, kOpNone, cGen, sSse2},
  {0xE7, P0,  MEM,  "movntq",     kOpMq, kOpPq, kOpNone, cGen, sMmx},
  {0xE7, P66, MEM,  "movntdq",    kOpMx, kOpVx, kOpNone, cGen, sSse2},
  {0xF0, PF2, MEM,  "lddqu",      kOpVx, kOpMx, kOpNone, cGen, sSse3},
  {0xF7, P0,  REGF, "maskmovq",   kOpPq, kOpNq, kOpNone, cGen, sMmx},
  {0xF7, P66, REGF, "maskmovdqu", kOpVx, kOpUx, kOpNone, cGen, sSse2},
};
// clang-format on
const size_t kSseFormCount = sizeof(kSseForms) / sizeof(kSseForms[0]);

}  // namespace corvane::disasm
