// The 0F 38 and 0F 3A opcode maps of legacy (non-VEX) code: SSSE3, SSE4.1, SSE4.2,
// AES-NI, PCLMULQDQ, SHA, GFNI, MOVBE, CRC32, ADX and the VMX/PCID invalidations.
// One line per opcode and mandatory prefix, sorted by map and opcode; a combination that
// is not listed is not an instruction. The index by opcode is built at compile time.
#include "disasm/TableNames.h"

namespace corvane::disasm {
using namespace names;

namespace {
// Values of the mod column, the same three as in SseForms.cpp. WellFormed caps them at REGF (2) so
// they fit the two low bits of SortKey. Every row here uses ANY or MEM: movntdqa, invept, invvpid,
// invpcid and movbe take memory only.
constexpr uint8_t ANY = 0, MEM = 1, REGF = 2;
// Prefix aliases whose numeric order the sorted rows fix. 0F 38 00 lists none then 66, 0F 38 F0
// lists none, 66, F2, and 0F 38 F6 lists 66, F3. WellFormed rejects anything above PF2, so P0 <
// P66 < PF3 < PF2. The prefix also picks the register file: 0F 38 00 is pshufb on Pq, Qq without a
// prefix and on Vx, Wx with 66.
constexpr uint8_t P0 = kPfxNone, P66 = kPfx66, PF3 = kPfxF3, PF2 = kPfxF2;
// The map column holds the escape byte that follows 0F, 0x38 or 0x3A. WellFormed accepts no other
// value, and BuildRuns folds 0x38 to index 0 and 0x3A to index 1.
constexpr uint8_t M38 = 0x38, M3A = 0x3A;
// Short operand names so each row fits one line. __ marks an absent operand. X0 is the implicit
// XMM0 third operand of the variable blends and sha256rnds2, which WellFormed accepts in the 0F 38
// map because it is not kOpIb.
constexpr OpSpec __ = kOpNone, Vx = kOpVx, Wx = kOpWx, Wq = kOpWq, Wd = kOpWd, Ww = kOpWw, Mx = kOpMx, Pq = kOpPq,
                 Qq = kOpQq, Gy = kOpGy, Ey = kOpEy, Gv = kOpGv, Ev = kOpEv, Mv = kOpMv, Eb = kOpEb, EbR = kOpEbR,
                 EwR = kOpEwR, Ed = kOpEd, Gn = kOpGn, Ib = kOpIb, X0 = kOpXmm0;
// The record's newest SIMD class stands for every later SIMD extension.
constexpr uint32_t sSimd = sSse3;
}  // namespace

// clang-format off
constexpr ThreeByteForm kThreeByteForms[] = {
//  map  op    prefix mod   mnemonic            wide       op1 op2 op3 category set    implicit             description
  {M38, 0x00, P0,  ANY,  "pshufb",           nullptr,   Pq, Qq, __, cGen,  sSimd, 0, "Packed Shuffle Bytes"},
  {M38, 0x00, P66, ANY,  "pshufb",           nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Packed Shuffle Bytes"},
  {M38, 0x01, P0,  ANY,  "phaddw",           nullptr,   Pq, Qq, __, cGen,  sSimd, 0, "Packed Horizontal Add"},
  {M38, 0x01, P66, ANY,  "phaddw",           nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Packed Horizontal Add"},
  {M38, 0x02, P0,  ANY,  "phaddd",           nullptr,   Pq, Qq, __, cGen,  sSimd, 0, "Packed Horizontal Add"},
  {M38, 0x02, P66, ANY,  "phaddd",           nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Packed Horizontal Add"},
  {M38, 0x03, P0,  ANY,  "phaddsw",          nullptr,   Pq, Qq, __, cGen,  sSimd, 0, "Packed Horizontal Add and Saturate"},
  {M38, 0x03, P66, ANY,  "phaddsw",          nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Packed Horizontal Add and Saturate"},
  {M38, 0x04, P0,  ANY,  "pmaddubsw",        nullptr,   Pq, Qq, __, cGen,  sSimd, 0, "Multiply and Add Packed Signed and Unsigned Bytes"},
  {M38, 0x04, P66, ANY,  "pmaddubsw",        nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Multiply and Add Packed Signed and Unsigned Bytes"},
  {M38, 0x05, P0,  ANY,  "phsubw",           nullptr,   Pq, Qq, __, cGen,  sSimd, 0, "Packed Horizontal Subtract"},
  {M38, 0x05, P66, ANY,  "phsubw",           nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Packed Horizontal Subtract"},
  {M38, 0x06, P0,  ANY,  "phsubd",           nullptr,   Pq, Qq, __, cGen,  sSimd, 0, "Packed Horizontal Subtract"},
  {M38, 0x06, P66, ANY,  "phsubd",           nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Packed Horizontal Subtract"},
  {M38, 0x07, P0,  ANY,  "phsubsw",          nullptr,   Pq, Qq, __, cGen,  sSimd, 0, "Packed Horizontal Subtract and Saturate"},
  {M38, 0x07, P66, ANY,  "phsubsw",          nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Packed Horizontal Subtract and Saturate"},
  {M38, 0x08, P0,  ANY,  "psignb",           nullptr,   Pq, Qq, __, cGen,  sSimd, 0, "Packed Sign"},
  {M38, 0x08, P66, ANY,  "psignb",           nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Packed Sign"},
  {M38, 0x09, P0,  ANY,  "psignw",           nullptr,   Pq, Qq, __, cGen,  sSimd, 0, "Packed Sign"},
  {M38, 0x09, P66, ANY,  "psignw",           nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Packed Sign"},
  {M38, 0x0A, P0,  ANY,  "psignd",           nullptr,   Pq, Qq, __, cGen,  sSimd, 0, "Packed Sign"},
  {M38, 0x0A, P66, ANY,  "psignd",           nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Packed Sign"},
  {M38, 0x0B, P0,  ANY,  "pmulhrsw",         nullptr,   Pq, Qq, __, cGen,  sSimd, 0, "Packed Multiply High with Round and Scale"},
  {M38, 0x0B, P66, ANY,  "pmulhrsw",         nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Packed Multiply High with Round and Scale"},
  {M38, 0x10, P66, ANY,  "pblendvb",         nullptr,   Vx, Wx, X0, cGen,  sSimd, 0, "Variable Blend Packed Bytes"},
  {M38, 0x14, P66, ANY,  "blendvps",         nullptr,   Vx, Wx, X0, cGen,  sSimd, 0, "Variable Blend Packed Single-Precision Floating-Point Values"},
  {M38, 0x15, P66, ANY,  "blendvpd",         nullptr,   Vx, Wx, X0, cGen,  sSimd, 0, "Variable Blend Packed Double-Precision Floating-Point Values"},
  {M38, 0x17, P66, ANY,  "ptest",            nullptr,   Vx, Wx, __, cTest, sSimd, 0, "Logical Compare of Packed Bits"},
  {M38, 0x1C, P0,  ANY,  "pabsb",            nullptr,   Pq, Qq, __, cGen,  sSimd, 0, "Packed Absolute Value"},
  {M38, 0x1C, P66, ANY,  "pabsb",            nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Packed Absolute Value"},
  {M38, 0x1D, P0,  ANY,  "pabsw",            nullptr,   Pq, Qq, __, cGen,  sSimd, 0, "Packed Absolute Value"},
  {M38, 0x1D, P66, ANY,  "pabsw",            nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Packed Absolute Value"},
  {M38, 0x1E, P0,  ANY,  "pabsd",            nullptr,   Pq, Qq, __, cGen,  sSimd, 0, "Packed Absolute Value"},
  {M38, 0x1E, P66, ANY,  "pabsd",            nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Packed Absolute Value"},
  {M38, 0x20, P66, ANY,  "pmovsxbw",         nullptr,   Vx, Wq, __, cMov,  sSimd, 0, "Packed Move with Sign Extension"},
  {M38, 0x21, P66, ANY,  "pmovsxbd",         nullptr,   Vx, Wd, __, cMov,  sSimd, 0, "Packed Move with Sign Extension"},
  {M38, 0x22, P66, ANY,  "pmovsxbq",         nullptr,   Vx, Ww, __, cMov,  sSimd, 0, "Packed Move with Sign Extension"},
  {M38, 0x23, P66, ANY,  "pmovsxwd",         nullptr,   Vx, Wq, __, cMov,  sSimd, 0, "Packed Move with Sign Extension"},
  {M38, 0x24, P66, ANY,  "pmovsxwq",         nullptr,   Vx, Wd, __, cMov,  sSimd, 0, "Packed Move with Sign Extension"},
  {M38, 0x25, P66, ANY,  "pmovsxdq",         nullptr,   Vx, Wq, __, cMov,  sSimd, 0, "Packed Move with Sign Extension"},
  {M38, 0x28, P66, ANY,  "pmuldq",           nullptr,   Vx, Wx, __, cMul,  sSimd, 0, "Multiply Packed Doubleword Integers"},
  {M38, 0x29, P66, ANY,  "pcmpeqq",          nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Compare Packed Qword Data for Equal"},
  {M38, 0x2A, P66, MEM,  "movntdqa",         nullptr,   Vx, Mx, __, cMov,  sSimd, 0, "Load Double Quadword Non-Temporal Aligned Hint"},
  {M38, 0x2B, P66, ANY,  "packusdw",         nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Pack with Unsigned Saturation"},
  {M38, 0x30, P66, ANY,  "pmovzxbw",         nullptr,   Vx, Wq, __, cMov,  sSimd, 0, "Packed Move with Zero Extension"},
  {M38, 0x31, P66, ANY,  "pmovzxbd",         nullptr,   Vx, Wd, __, cMov,  sSimd, 0, "Packed Move with Zero Extension"},
  {M38, 0x32, P66, ANY,  "pmovzxbq",         nullptr,   Vx, Ww, __, cMov,  sSimd, 0, "Packed Move with Zero Extension"},
  {M38, 0x33, P66, ANY,  "pmovzxwd",         nullptr,   Vx, Wq, __, cMov,  sSimd, 0, "Packed Move with Zero Extension"},
  {M38, 0x34, P66, ANY,  "pmovzxwq",         nullptr,   Vx, Wd, __, cMov,  sSimd, 0, "Packed Move with Zero Extension"},
  {M38, 0x35, P66, ANY,  "pmovzxdq",         nullptr,   Vx, Wq, __, cMov,  sSimd, 0, "Packed Move with Zero Extension"},
  {M38, 0x37, P66, ANY,  "pcmpgtq",          nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Compare Packed Qword Data for Greater Than"},
  {M38, 0x38, P66, ANY,  "pminsb",           nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Minimum of Packed Signed Integers"},
  {M38, 0x39, P66, ANY,  "pminsd",           nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Minimum of Packed Signed Integers"},
  {M38, 0x3A, P66, ANY,  "pminuw",           nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Minimum of Packed Unsigned Integers"},
  {M38, 0x3B, P66, ANY,  "pminud",           nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Minimum of Packed Unsigned Integers"},
  {M38, 0x3C, P66, ANY,  "pmaxsb",           nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Maximum of Packed Signed Integers"},
  {M38, 0x3D, P66, ANY,  "pmaxsd",           nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Maximum of Packed Signed Integers"},
  {M38, 0x3E, P66, ANY,  "pmaxuw",           nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Maximum of Packed Unsigned Integers"},
  {M38, 0x3F, P66, ANY,  "pmaxud",           nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Maximum of Packed Unsigned Integers"},
  {M38, 0x40, P66, ANY,  "pmulld",           nullptr,   Vx, Wx, __, cMul,  sSimd, 0, "Multiply Packed Integers and Store Low Result"},
  {M38, 0x41, P66, ANY,  "phminposuw",       nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Packed Horizontal Word Minimum"},
  {M38, 0x80, P66, MEM,  "invept",           nullptr,   Gn, Mx, __, cGen,  sVmx,  0, "Invalidate Translations Derived from EPT"},
  {M38, 0x81, P66, MEM,  "invvpid",          nullptr,   Gn, Mx, __, cGen,  sVmx,  0, "Invalidate Translations Based on VPID"},
  {M38, 0x82, P66, MEM,  "invpcid",          nullptr,   Gn, Mx, __, cGen,  sGen,  0, "Invalidate Process-Context Identifier"},
  {M38, 0xC8, P0,  ANY,  "sha1nexte",        nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Calculate SHA1 State Variable E after Four Rounds"},
  {M38, 0xC9, P0,  ANY,  "sha1msg1",         nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Intermediate Calculation for the Next Four SHA1 Message Dwords"},
  {M38, 0xCA, P0,  ANY,  "sha1msg2",         nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Final Calculation for the Next Four SHA1 Message Dwords"},
  {M38, 0xCB, P0,  ANY,  "sha256rnds2",      nullptr,   Vx, Wx, X0, cGen,  sSimd, 0, "Perform Two Rounds of SHA256 Operation"},
  {M38, 0xCC, P0,  ANY,  "sha256msg1",       nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Intermediate Calculation for the Next Four SHA256 Message Dwords"},
  {M38, 0xCD, P0,  ANY,  "sha256msg2",       nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Final Calculation for the Next Four SHA256 Message Dwords"},
  {M38, 0xCF, P66, ANY,  "gf2p8mulb",        nullptr,   Vx, Wx, __, cMul,  sSimd, 0, "Galois Field Multiply Bytes"},
  {M38, 0xDB, P66, ANY,  "aesimc",           nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Perform the AES InvMixColumn Transformation"},
  {M38, 0xDC, P66, ANY,  "aesenc",           nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Perform One Round of an AES Encryption Flow"},
  {M38, 0xDD, P66, ANY,  "aesenclast",       nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Perform Last Round of an AES Encryption Flow"},
  {M38, 0xDE, P66, ANY,  "aesdec",           nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Perform One Round of an AES Decryption Flow"},
  {M38, 0xDF, P66, ANY,  "aesdeclast",       nullptr,   Vx, Wx, __, cGen,  sSimd, 0, "Perform Last Round of an AES Decryption Flow"},
  {M38, 0xF0, P0,  MEM,  "movbe",            nullptr,   Gv, Mv, __, cMov,  sGen,  0, "Move Data After Swapping Bytes"},
  {M38, 0xF0, P66, MEM,  "movbe",            nullptr,   Gv, Mv, __, cMov,  sGen,  0, "Move Data After Swapping Bytes"},
  {M38, 0xF0, PF2, ANY,  "crc32",            nullptr,   Gy, Eb, __, cGen,  sGen,  0, "Accumulate CRC32 Value"},
  {M38, 0xF1, P0,  MEM,  "movbe",            nullptr,   Mv, Gv, __, cMov,  sGen,  0, "Move Data After Swapping Bytes"},
  {M38, 0xF1, P66, MEM,  "movbe",            nullptr,   Mv, Gv, __, cMov,  sGen,  0, "Move Data After Swapping Bytes"},
  {M38, 0xF1, PF2, ANY,  "crc32",            nullptr,   Gy, Ev, __, cGen,  sGen,  0, "Accumulate CRC32 Value"},
  {M38, 0xF6, P66, ANY,  "adcx",             nullptr,   Gy, Ey, __, cAdd,  sGen,  0, "Unsigned Integer Addition of Two Operands with Carry Flag"},
  {M38, 0xF6, PF3, ANY,  "adox",             nullptr,   Gy, Ey, __, cAdd,  sGen,  0, "Unsigned Integer Addition of Two Operands with Overflow Flag"},
  {M3A, 0x08, P66, ANY,  "roundps",          nullptr,   Vx, Wx, Ib, cGen,  sSimd, 0, "Round Packed Single-Precision Floating-Point Values"},
  {M3A, 0x09, P66, ANY,  "roundpd",          nullptr,   Vx, Wx, Ib, cGen,  sSimd, 0, "Round Packed Double-Precision Floating-Point Values"},
  {M3A, 0x0A, P66, ANY,  "roundss",          nullptr,   Vx, Wd, Ib, cGen,  sSimd, 0, "Round Scalar Single-Precision Floating-Point Value"},
  {M3A, 0x0B, P66, ANY,  "roundsd",          nullptr,   Vx, Wq, Ib, cGen,  sSimd, 0, "Round Scalar Double-Precision Floating-Point Value"},
  {M3A, 0x0C, P66, ANY,  "blendps",          nullptr,   Vx, Wx, Ib, cGen,  sSimd, 0, "Blend Packed Single-Precision Floating-Point Values"},
  {M3A, 0x0D, P66, ANY,  "blendpd",          nullptr,   Vx, Wx, Ib, cGen,  sSimd, 0, "Blend Packed Double-Precision Floating-Point Values"},
  {M3A, 0x0E, P66, ANY,  "pblendw",          nullptr,   Vx, Wx, Ib, cGen,  sSimd, 0, "Blend Packed Words"},
  {M3A, 0x0F, P0,  ANY,  "palignr",          nullptr,   Pq, Qq, Ib, cGen,  sSimd, 0, "Packed Align Right"},
  {M3A, 0x0F, P66, ANY,  "palignr",          nullptr,   Vx, Wx, Ib, cGen,  sSimd, 0, "Packed Align Right"},
  {M3A, 0x14, P66, ANY,  "pextrb",           nullptr,   EbR, Vx, Ib, cGen, sSimd, 0, "Extract Byte"},
  {M3A, 0x15, P66, ANY,  "pextrw",           nullptr,   EwR, Vx, Ib, cGen, sSimd, 0, "Extract Word"},
  {M3A, 0x16, P66, ANY,  "pextrd",           "pextrq",  Ey, Vx, Ib, cGen,  sSimd, 0, "Extract Dword/Qword"},
  {M3A, 0x17, P66, ANY,  "extractps",        nullptr,   Ed, Vx, Ib, cGen,  sSimd, 0, "Extract Packed Single-Precision Floating-Point Value"},
  {M3A, 0x20, P66, ANY,  "pinsrb",           nullptr,   Vx, EbR, Ib, cGen, sSimd, 0, "Insert Byte"},
  {M3A, 0x21, P66, ANY,  "insertps",         nullptr,   Vx, Wd, Ib, cGen,  sSimd, 0, "Insert Scalar Single-Precision Floating-Point Value"},
  {M3A, 0x22, P66, ANY,  "pinsrd",           "pinsrq",  Vx, Ey, Ib, cGen,  sSimd, 0, "Insert Dword/Qword"},
  {M3A, 0x40, P66, ANY,  "dpps",             nullptr,   Vx, Wx, Ib, cGen,  sSimd, 0, "Dot Product of Packed Single-Precision Floating-Point Values"},
  {M3A, 0x41, P66, ANY,  "dppd",             nullptr,   Vx, Wx, Ib, cGen,  sSimd, 0, "Dot Product of Packed Double-Precision Floating-Point Values"},
  {M3A, 0x42, P66, ANY,  "mpsadbw",          nullptr,   Vx, Wx, Ib, cGen,  sSimd, 0, "Compute Multiple Packed Sums of Absolute Difference"},
  {M3A, 0x44, P66, ANY,  "pclmulqdq",        nullptr,   Vx, Wx, Ib, cMul,  sSimd, 0, "Carry-Less Multiplication Quadword"},
  {M3A, 0x60, P66, ANY,  "pcmpestrm",        nullptr,   Vx, Wx, Ib, cCmp,  sSimd, EAX | EDX, "Packed Compare Explicit Length Strings, Return Mask"},
  {M3A, 0x61, P66, ANY,  "pcmpestri",        nullptr,   Vx, Wx, Ib, cCmp,  sSimd, EAX | EDX | ECX, "Packed Compare Explicit Length Strings, Return Index"},
  {M3A, 0x62, P66, ANY,  "pcmpistrm",        nullptr,   Vx, Wx, Ib, cCmp,  sSimd, 0, "Packed Compare Implicit Length Strings, Return Mask"},
  {M3A, 0x63, P66, ANY,  "pcmpistri",        nullptr,   Vx, Wx, Ib, cCmp,  sSimd, ECX, "Packed Compare Implicit Length Strings, Return Index"},
  {M3A, 0xCC, P0,  ANY,  "sha1rnds4",        nullptr,   Vx, Wx, Ib, cGen,  sSimd, 0, "Perform Four Rounds of SHA1 Operation"},
  {M3A, 0xCE, P66, ANY,  "gf2p8affineqb",    nullptr,   Vx, Wx, Ib, cGen,  sSimd, 0, "Galois Field Affine Transformation"},
  {M3A, 0xCF, P66, ANY,  "gf2p8affineinvqb", nullptr,   Vx, Wx, Ib, cGen,  sSimd, 0, "Galois Field Affine Transformation Inverse"},
  {M3A, 0xDF, P66, ANY,  "aeskeygenassist",  nullptr,   Vx, Wx, Ib, cGen,  sSimd, 0, "AES Round Key Generation Assist"},
};
// clang-format on

namespace {

// Row count. It must stay below 0x10000 because BuildRuns stores a row index in a uint16_t.
constexpr size_t kFormCount = sizeof(kThreeByteForms) / sizeof(kThreeByteForms[0]);

// Packs a row into one comparable number: map in bits 16 and up, opcode in bits 15-8, prefix
// shifted left by 2, and restriction in bits 1-0. 0F 38 F0 gives 0x38F000 plus the low bits, and
// 0F 3A 08 gives 0x3A0800, so every 0F 3A row sorts after every 0F 38 row and opcodes order by
// value. The prefix stays clear of the opcode bits only while its code is below 64.
constexpr uint32_t SortKey(const ThreeByteForm& f) {
  return (uint32_t{f.map} << 16) | (uint32_t{f.opcode} << 8) | (uint32_t{f.prefix} << 2) | f.modRestriction;
}

// Each key must be strictly greater than the one before. That forbids two rows with the same map,
// opcode, prefix and restriction, and keeps all rows of one opcode adjacent. BuildRuns depends on
// that adjacency because it keeps only a first index and a count per opcode. A MEM row and a REGF
// row for one opcode and prefix differ in key, so both may appear.
constexpr bool Sorted() {
  for (size_t i = 1; i < kFormCount; ++i)
    if (SortKey(kThreeByteForms[i - 1]) >= SortKey(kThreeByteForms[i])) return false;
  return true;
}

// Every form is complete: a map, a prefix and a restriction in range, a name, a
// description, and immediates only last; the 0F 3A map always ends in its byte immediate.
constexpr bool WellFormed() {
  for (size_t i = 0; i < kFormCount; ++i) {
    const ThreeByteForm& f = kThreeByteForms[i];
    // Only the two escape bytes are allowed; any other map would land in runs[1] in BuildRuns as
    // if it were 0F 3A.
    if (f.map != M38 && f.map != M3A) return false;
    // Keeps the prefix at or below PF2, the largest code, and the restriction at or below REGF, so
    // the restriction never spills out of the two bits SortKey gives it.
    if (f.prefix > PF2 || f.modRestriction > REGF) return false;
    // The null test comes first, so a missing string fails this check instead of dereferencing
    // null during constant evaluation. The wide column is not checked: most rows leave it nullptr,
    // and only pextrd and pinsrd carry a second name.
    if (!f.mnemonic || !f.mnemonic[0] || !f.description || !f.description[0]) return false;
    // Every row has a first operand, and neither of the first two operands may be the byte
    // immediate; with the next check, Ib can only be op3.
    if (f.op1 == kOpNone || f.op1 == kOpIb || f.op2 == kOpIb) return false;
    // Map and immediate go together both ways: every 0F 3A row ends in Ib and no 0F 38 row does.
    // Moving a row to the other map without changing its operands fails the build. The X0 third
    // operand of the blends passes because it is not Ib.
    if ((f.map == M3A) != (f.op3 == kOpIb)) return false;
  }
  return true;
}

// BuildRuns narrows each row index to uint16_t, and this keeps every index representable.
static_assert(kFormCount < 0x10000);
// Sorted order is what makes each first/count run built by BuildRuns cover the rows of exactly one
// opcode.
static_assert(Sorted(), "forms sorted by map, opcode, prefix and restriction, each once");
// A row without a name, with an immediate out of place, or with a map, prefix or restriction out
// of range stops the build.
static_assert(WellFormed());

// Builds at compile time a 2 × 256 index from (map, opcode) to the run of rows for that opcode.
// The arrays are value-initialized, so an opcode with no row keeps count 0. For 0F 38 F0, the
// adjacent rows movbe (none), movbe (66) and crc32 (F2) give a run whose first is the index of the
// first movbe row, with count 3.
constexpr std::array<std::array<ThreeByteRun, 256>, 2> BuildRuns() {
  std::array<std::array<ThreeByteRun, 256>, 2> runs{};
  for (size_t i = 0; i < kFormCount; ++i) {
    // 0x38 selects the first array and any other map the second; WellFormed has already limited
    // maps to 0x38 and 0x3A.
    ThreeByteRun& r = runs[kThreeByteForms[i].map == M38 ? 0 : 1][kThreeByteForms[i].opcode];
    // The first row seen for an opcode sets first, and later rows of the same opcode only add to
    // count. This is right only because Sorted keeps them adjacent.
    if (r.count == 0) r.first = static_cast<uint16_t>(i);
    ++r.count;
  }
  return runs;
}

}  // namespace

// A constexpr variable is constant-initialized, so the index exists before any code runs and needs
// no setup call.
constexpr std::array<std::array<ThreeByteRun, 256>, 2> kThreeByteRuns = BuildRuns();

// Spot checks of the index: 0F 38 F0 has three rows (two movbe, one crc32), and 0F 3A 0F has two
// (palignr with no prefix and with 66). Adding or removing rows at these opcodes means updating
// these counts.
static_assert(kThreeByteRuns[0][0xF0].count == 3 && kThreeByteRuns[1][0x0F].count == 2);

}  // namespace corvane::disasm
