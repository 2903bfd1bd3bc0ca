// Texts of the opcode families in both syntaxes, iced-style: bytes, request, the two texts.
#include <gtest/gtest.h>

#include "DecoderHarness.h"

namespace tarvex::disasmtest {
namespace {

// Checks the decoder's text output against three tables, and each row becomes its own
// parameterised test case. kTexts pairs encodings with option masks and number styles and gives
// the exact mnemonic and operand text. kRejected lists encodings that must come back with
// DecodeStatusInvalid. kDescriptions checks the description string attached to the decoded row.
// The one-letter constants are option masks for the rows. D already includes OptAlwaysPtrSize,
// which is why its rows show size words such as "byte ptr" where plain rows omit them.
constexpr uint32_t L = OptLongMode, P = OptAlwaysPtrSize, F = OptZeroFlagNames, D = OptDumpbinSyntax | OptAlwaysPtrSize,
                   U = OptUpperCase;

// One expected rendering. The hex string holds space-separated bytes. options and hexStyle become
// the two fields of the decode request, and mnemonic and operands must match exactly, including
// case: U rows expect upper-case text.
struct TextRow {
  const char* hex;
  uint32_t options;
  // As the rows show, style 0 writes bare hex ("10"), style 1 writes "0x10", and style 3 writes
  // "10h", with a leading 0 when the number starts with a letter ("0FFFFFFF0h").
  uint32_t hexStyle;
  const char* mnemonic;
  // Empty when the instruction has no written operands, as in "cmpsb" or "ret".
  const char* operands;
};

// clang-format off
const TextRow kTexts[] = {
  // Mnemonic columns and zero-flag names.
  {"74 fe",             F, 0, "jz",        "00000000"},
  {"0f 85 00 00 00 00", F, 0, "jnz",       "00000006"},
  {"0f 44 c1",          F, 0, "cmovz",     "eax,ecx"},
  {"0f 95 c0",          F, 0, "setnz",     "al"},
  {"44",                F, 0, "inc",       "esp"},
  {"7a fe",             0, 0, "jpe",       "00000000"},
  {"7a fe",             D, 3, "jp",        "00000000h"},
  {"0f 4a c1",          D, 3, "cmovp",     "eax,ecx"},
  {"0f 9b c0",          0, 0, "setpo",     "al"},
  {"0f 9b c0",          D, 3, "setnp",     "al"},
  // String instructions.
  {"f2 a6",             0, 0, "repnz cmpsb", ""},
  {"f2 a6",             D, 3, "repne cmps", "byte ptr [esi],byte ptr [edi]"},
  {"f3 ae",             D, 3, "repe scas", "byte ptr [edi]"},
  {"66 ad",             0, 0, "lodsw",     ""},
  {"48 ad",             L, 0, "lodsq",     ""},
  {"48 ad",             L | D, 3, "lods",  "qword ptr [rsi]"},
  {"6c",                D, 3, "ins",       "byte ptr [edi],dx"},
  {"6f",                D, 3, "outs",      "dx,dword ptr [esi]"},
  {"2e a4",             D, 3, "movs",      "byte ptr [edi],byte ptr cs:[esi]"},
  {"f3 48 a5",          L, 0, "repz movsq", ""},
  {"f3 c3",             0, 0, "repz ret",  ""},
  {"f3 c3",             L, 0, "ret",       ""},
  // Fixed operand texts and size variants.
  {"e4 21",             0, 0, "in",        "al,21"},
  {"e7 21",             0, 0, "out",       "21,eax"},
  {"66 ed",             0, 0, "in",        "ax,dx"},
  {"ef",                0, 0, "out",       "dx,eax"},
  {"48 ed",             L, 0, "in",        "rax,dx"},
  {"d7",                0, 0, "xlat",      "byte ptr [ebx]"},
  {"d7",                L, 0, "xlat",      "byte ptr [rbx]"},
  {"cc",                0, 0, "int",       "3"},
  {"cd 21",             0, 0, "int",       "21"},
  {"c8 10 00 00",       0, 0, "enter",     "10,00"},
  {"0f a0",             0, 0, "push",      "fs"},
  {"0f a9",             0, 0, "pop",       "gs"},
  {"66 98",             0, 0, "cbw",       ""},
  {"48 98",             L, 0, "cdqe",      ""},
  {"48 99",             L, 0, "cqo",       ""},
  {"9c",                L, 0, "pushfq",    ""},
  {"66 9c",             0, 0, "pushf",     ""},
  {"48 cf",             L, 0, "iretq",     ""},
  {"66 60",             0, 0, "pusha",     ""},
  {"63 c1",             0, 0, "arpl",      "cx,ax"},
  {"48 63 c1",          L, 0, "movsxd",    "rax,ecx"},
  {"e3 fe",             0, 0, "jecxz",     "00000000"},
  {"41 90",             L, 0, "xchg",      "eax,r8d"},
  // Number widths per operand kind.
  {"80 c0 01",          0, 0, "add",       "al,01"},
  {"81 c0 a0 10 40 00", 0, 0, "add",       "eax,004010A0"},
  {"66 81 c0 01 00",    0, 0, "add",       "ax,0001"},
  {"c7 c0 a0 10 40 00", 0, 0, "mov",       "eax,4010A0"},
  {"f7 c0 01 00 00 00", 0, 0, "test",      "eax,1"},
  {"f6 c0 01",          0, 0, "test",      "al,01"},
  {"c1 e0 04",          0, 0, "shl",       "eax,04"},
  {"d1 e0",             0, 0, "shl",       "eax,1"},
  {"d3 e0",             0, 0, "shl",       "eax,cl"},
  {"0f ba e0 04",       0, 0, "bt",        "eax,04"},
  {"69 c0 10 01 00 00", 0, 0, "imul",      "eax,eax,110"},
  {"6b c0 f0",          0, 0, "imul",      "eax,eax,F0"},
  {"6b c0 f0",          D, 3, "imul",      "eax,eax,0FFFFFFF0h"},
  {"0f a4 c2 04",       0, 0, "shld",      "edx,eax,4"},
  {"0f a5 c2",          0, 0, "shld",      "edx,eax,cl"},
  {"6a f0",             0, 0, "push",      "F0"},
  {"68 a0 10 40 00",    0, 0, "push",      "4010A0"},
  {"68 a0 10 40 00",    0, 3, "push",      "4010A0h"},
  {"b0 01",             0, 0, "mov",       "al,1"},
  {"c2 10 00",          D, 3, "ret",       "10h"},
  // Memory operands.
  {"a2 a0 10 40 00",    0, 0, "mov",       "byte ptr [4010A0],al"},
  {"8b 04 8d 00 00 00 00", 0, 0, "mov",    "eax,dword ptr [00000000+ecx*4]"},
  {"8b 04 25 a0 10 40 00", L, 0, "mov",    "eax,dword ptr [00000000004010A0]"},
  {"67 8b 00",          0, 0, "mov",       "eax,dword ptr [bx+si]"},
  {"67 8b 46 08",       0, 0, "mov",       "eax,dword ptr [bp+08]"},
  {"26 8b 00",          0, 0, "mov",       "eax,dword ptr es:[eax]"},
  {"8d 45 08",          P, 0, "lea",       "eax,[ebp+08]"},
  {"8b 45 f8",          D, 3, "mov",       "eax,dword ptr [ebp-8]"},
  {"8b 85 f0 ff ff ff", D, 3, "mov",       "eax,dword ptr [ebp+0FFFFFFF0h]"},
  {"0f 28 45 f0",       0, 0, "movaps",    "xmm0,[ebp-10]"},
  {"0f 28 45 f0",       P, 0, "movaps",    "xmm0,xmmword ptr [ebp-10]"},
  {"f3 0f 10 45 f0",    P, 0, "movss",     "xmm0,dword ptr [ebp-10]"},
  {"0f 6f 45 f0",       P, 0, "movq",      "mm0,mmword ptr [ebp-10]"},
  {"ff 1d a0 10 40 00", 0, 0, "call",      "fword ptr [004010A0]"},
  // VEX/EVEX registers, size words and decorations, in two number styles.
  {"c5 fd 6f 45 f0",    L | P, 1, "vmovdqa", "ymm0,ymmword ptr [rbp-0x10]"},
  {"c5 fd 6f 45 f0",    L | D, 3, "vmovdqa", "ymm0,ymmword ptr [rbp-10h]"},
  {"c5 fd 6f 45 f0",    L, 0, "vmovdqa",     "ymm0,[rbp-10]"},
  {"62 f1 7c 08 28 45 01", L | P, 1, "vmovaps", "xmm0,xmmword ptr [rbp+0x10]"},
  {"62 f1 7c 48 28 45 01", L | P, 1, "vmovaps", "zmm0,zmmword ptr [rbp+0x40]"},
  {"62 61 7c 48 28 45 01", L | P, 3, "vmovaps", "zmm24,zmmword ptr [rbp+40h]"},
  {"62 e1 7c 08 58 c0", L, 0, "vaddps",      "xmm16,xmm0,xmm0"},
  {"62 f1 7c 48 c2 c1 00", L, 1, "vcmpps",   "k0,zmm0,zmm1,0x0"},
  {"c5 f8 92 c8",       L, 0, "kmovw",       "k1,eax"},
  {"62 f1 74 9f 58 c2", L | U, 1, "VADDPS",  "ZMM0 {K7} {Z},ZMM1,ZMM2 {RN-SAE}"},
  {"62 f1 74 58 58 00", L | D, 3, "vaddps",  "zmm0,zmm1,dword ptr [rax] {1to16}"},
  {"62 f2 7d 0b a0 44 88 ff", L | P, 3, "vpscatterdd", "dword ptr [rax+xmm1*4-04h] {k3},xmm0"},
  {"c4 e2 71 90 04 50", L | P, 1, "vpgatherdd", "xmm0,dword ptr [rax+xmm2*2],xmm1"},
  // System instructions and their size words.
  {"0f 01 10",          P, 0, "lgdt",      "[eax]"},
  {"0f 01 08",          0, 0, "sidt",      "[eax]"},
  {"0f 01 20",          0, 0, "smsw",      "word ptr [eax]"},
  {"0f 01 38",          0, 0, "invlpg",    "[eax]"},
  {"0f ae 38",          0, 0, "clflush",   "[eax]"},
  {"0f ae 10",          P, 0, "ldmxcsr",   "dword ptr [eax]"},
  {"0f 18 00",          0, 0, "prefetchnta", "[eax]"},
  {"0f 00 c0",          0, 0, "sldt",      "eax"},
  {"0f 00 10",          0, 0, "lldt",      "word ptr [eax]"},
  {"0f 20 c0",          0, 0, "mov",       "eax,cr0"},
  {"0f 22 d8",          0, 0, "mov",       "cr3,eax"},
  {"44 0f 20 c0",       L, 0, "mov",       "rax,cr8"},
  {"0f 21 c0",          0, 0, "mov",       "eax,dr0"},
  {"0f 01 f8",          L, 0, "swapgs",    ""},
  {"0f ae e8",          0, 0, "lfence",    ""},
  {"0f 78 c1",          0, 0, "vmread",    "ecx,eax"},
  {"0f 79 c1",          L, 0, "vmwrite",   "rax,rcx"},
  {"0f c7 38",          0, 0, "vmptrst",   "qword ptr [eax]"},
  {"0f 1f 44 00 00",    0, 0, "nop",       "dword ptr [eax+eax]"},
  // x87.
  {"d8 c1",             0, 0, "fadd",      "st(0),st(1)"},
  {"d8 c1",             D, 3, "fadd",      "st,st(1)"},
  {"dc c1",             D, 3, "fadd",      "st(1),st"},
  {"de e9",             0, 0, "fsubp",     "st(1),st(0)"},
  {"db e9",             D, 3, "fucomi",    "st,st(1)"},
  {"d9 c9",             0, 0, "fxch",      "st(1)"},
  {"de d9",             0, 0, "fcompp",    ""},
  {"dd 45 f8",          0, 0, "fld",       "qword ptr [ebp-08]"},
  {"da 45 f8",          0, 0, "fiadd",     "dword ptr [ebp-08]"},
  {"de 45 f8",          0, 0, "fiadd",     "word ptr [ebp-08]"},
  {"d9 7d fe",          0, 0, "fnstcw",    "word ptr [ebp-02]"},
  {"d9 65 e0",          P, 0, "fldenv",    "[ebp-20]"},
  {"df 7d f8",          0, 0, "fistp",     "qword ptr [ebp-08]"},
  // SIMD.
  {"0f c2 c1 08",       D, 3, "cmpps",     "xmm0,xmm1,8"},
  {"f3 0f c2 c1 01",    D, 3, "cmpltss",   "xmm0,xmm1"},
  {"0f 2a c1",          0, 0, "cvtpi2ps",  "xmm0,mm1"},
  {"f2 0f 2a c0",       0, 0, "cvtsi2sd",  "xmm0,eax"},
  {"f2 48 0f 2a c0",    L, 0, "cvtsi2sd",  "xmm0,rax"},
  {"66 0f 7e c0",       0, 0, "movd",      "eax,xmm0"},
  {"66 48 0f 7e c0",    L, 0, "movq",      "rax,xmm0"},
  {"f3 0f 7e c1",       0, 0, "movq",      "xmm0,xmm1"},
  {"66 44 0f 6f c1",    L, 0, "movdqa",    "xmm8,xmm1"},
  {"0f 70 c1 1b",       0, 0, "pshufw",    "mm0,mm1,1B"},
  {"66 0f c5 c1 03",    0, 0, "pextrw",    "eax,xmm1,3"},
  {"0f d7 c1",          0, 0, "pmovmskb",  "eax,mm1"},
  {"0f 50 c1",          0, 0, "movmskps",  "eax,xmm1"},
  {"66 0f 14 c1",       0, 0, "unpcklpd",  "xmm0,xmm1"},
  {"0f 11 c1",          0, 0, "movups",    "xmm1,xmm0"},
  {"66 0f 11 c1",       0, 0, "movupd",    "xmm1,xmm0"},
  {"0f 0f 44 24 08 b4", 0, 0, "pfmul",     "mm0,[esp+08]"},
  {"0f 0e",             0, 0, "femms",     ""},
};
// clang-format on

class Texts : public testing::TestWithParam<TextRow> {};

// Asserts a zero status before comparing text, so a decode failure ends the row with one clear
// message instead of two text mismatches. The hex is streamed into each failure to identify the
// row.
TEST_P(Texts, AreWrittenAsListed) {
  const TextRow& row = GetParam();
  // The braced request takes the option mask first and the number style second. The Rejected test
  // fills only the first field.
  Decoded d = DecodeHex(row.hex, {row.options, row.hexStyle});
  ASSERT_EQ(d.rec.Status, 0u) << row.hex;
  EXPECT_EQ(d.mnemonic, row.mnemonic) << row.hex;
  EXPECT_EQ(d.operands, row.operands) << row.hex;
}

// Every kTexts entry is instantiated under the prefix Table, so a new row needs no other change.
INSTANTIATE_TEST_SUITE_P(Table, Texts, testing::ValuesIn(kTexts));

// Has no number style, because a rejected row must produce no operand text at all.
struct RejectRow {
  const char* hex;
  uint32_t options;
  // The rows show that the lock rejections still expect a mnemonic ("add", "nop"), while the other
  // rejections expect an empty one.
  const char* mnemonic;  // what was written before the failure
};

// clang-format off
const RejectRow kRejected[] = {
  {"f0 01 c0",    0, "add"},   // lock without a memory destination
  {"f0 90",       0, "nop"},
  {"0f 01 f8",    0, ""},      // swapgs outside 64-bit code
  {"ff 38",       0, ""},      // group 5 /7
  {"c6 c8 01",    0, ""},      // group 11 /1
  {"fe 10",       0, ""},      // group 4 /2
  {"8d c0",       0, ""},      // lea needs memory
  {"ff d8",       0, ""},      // far call through a register
  {"8e c8",       0, ""},      // mov cs,ax
  {"0f 20 c8",    0, ""},      // cr1
  {"d9 d1",       0, ""},      // x87 entry that faults
  {"db 20",       0, ""},      // x87 memory form without a member
  {"0f 0f c1 00", 0, ""},      // 3DNow! suffix without an instruction
  {"f3 0f ef c0", 0, ""},      // MMX row under F3
  {"0f e6 c1",    0, ""},      // E6 exists only with 66, F3 or F2
  {"62 00",       L, ""},      // an EVEX prefix cut short (64-bit code has no bound)
  {"f2 0f 13 00", 0, ""},
  {"f3 0f 38 00 c1", 0, ""},   // pshufb has no F3 form
  {"0f 38 f0 c0", 0, ""},      // movbe needs memory
  {"0f 38 ff c0", 0, ""},      // unused 0F 38 row
  {"0f 3a 0a c1 00", 0, ""},   // roundss needs 66
  {"0f c7 e8", 0, ""},         // group 9 /5 register form
  {"0f ae e0", 0, ""},         // group 15 /4 register form without a prefix
  {"f3 0f ae c0", 0, ""},      // rdfsbase outside 64-bit code
};
// clang-format on

class Rejected : public testing::TestWithParam<RejectRow> {};

// Besides the invalid status, the test requires a false result, empty operands and a zero
// Category. A rejected decode must carry no leftover classification from the partly decoded row.
TEST_P(Rejected, WithStatus2) {
  const RejectRow& row = GetParam();
  Decoded d = DecodeHex(row.hex, {row.options});
  EXPECT_EQ(d.rec.Status, uint32_t{DecodeStatusInvalid}) << row.hex;
  EXPECT_FALSE(d.result);
  EXPECT_EQ(d.mnemonic, row.mnemonic) << row.hex;
  EXPECT_EQ(d.operands, "") << row.hex;
  EXPECT_EQ(d.rec.Category, 0u);
}

// Each kRejected row becomes its own case under Table.
INSTANTIATE_TEST_SUITE_P(Table, Rejected, testing::ValuesIn(kRejected));

// An encoding and the exact description string the decoder must attach to it.
struct DescriptionRow {
  const char* hex;
  const char* description;
};

// clang-format off
const DescriptionRow kDescriptions[] = {
  {"75 fe",       "Jump if Condition Is Met - Not Zero"},
  {"0f 4a c1",    "Conditional Move - Parity Even"},
  {"0f 9d c0",    "Set Byte on Condition - Greater or Equal"},
  {"83 c0 01",    "Add"},
  {"d1 c0",       "Rotate Left Once"},
  {"d1 d0",       "Rotate Left X Times"},
  {"f7 d0",       "One's Complement Negation"},
  {"ff 30",       "Push Word or Doubleword Onto the Stack"},
  {"0f ba e0 01", "Bit Test"},
  {"0f ae 38",    "Flush Cache Line"},
  {"0f 01 10",    "Load Globa Descriptor Table Register"},
  {"0f b4 00",    "Load Segment Limit"},
  {"0f 05",       "not present in Intel manual but used in NTOSKRNL.EXE"},
  {"f3 a5",       "Move Data from String to String"},
  {"50",          "Push Doubleword Onto the Stack"},
  {"f3 0f c7 30", "Enter VMX Operation"},
  {"df 7d f8",    "Store Integer"},
  {"d9 eb",       "Load Pi Constant"},
  {"0f 0f c1 b4", ""},
  {"0f 0b",       "Undefined Instruction"},
  {"66 0f 38 00 c1",    "Packed Shuffle Bytes"},
  {"66 0f 3a 44 c1 11", "Carry-Less Multiplication Quadword"},
  {"f2 0f 38 f1 c1",    "Accumulate CRC32 Value"},
  {"f3 0f b8 c1",       "Return the Count of Number of Bits Set to 1"},
  {"f3 0f 1e fa",       "Terminate an Indirect Branch"},
  {"0f 01 d0",          "Get Value of Extended Control Register"},
  {"0f ae 20",          "Save Processor Extended States"},
  {"66 0f ae 38",       "Flush Cache Line Optimized"},
  {"0f c7 f0",          "Read Random Number"},
};
// clang-format on

class Descriptions : public testing::TestWithParam<DescriptionRow> {};

// Decodes with the default request. It asserts a non-null Description first, so the string
// comparison always has text to compare.
TEST_P(Descriptions, NameTheDecidingRow) {
  Decoded d = DecodeHex(GetParam().hex);
  ASSERT_NE(d.rec.Description, nullptr);
  // Compared byte for byte, so each expected string must match the decoder's table text exactly as
  // it stands. This includes the empty string expected for "0f 0f c1 b4".
  EXPECT_STREQ(d.rec.Description, GetParam().description) << GetParam().hex;
}

// Each kDescriptions row becomes its own case under Table.
INSTANTIATE_TEST_SUITE_P(Table, Descriptions, testing::ValuesIn(kDescriptions));

}  // namespace
}  // namespace tarvex::disasmtest
