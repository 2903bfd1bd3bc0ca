// The edge cases of the decoder, the renderer and the opcode families, one row each:
// bytes and request in, every result the row pins down out.
#include <gtest/gtest.h>

#include <optional>

#include "DecoderHarness.h"

namespace tarvex::disasmtest {
namespace {

// Option shorthands for the rows. D always includes the pointer-size option, as --dumpbin does at
// the command line.
constexpr uint32_t L = OptLongMode, U = OptUpperCase, Z = OptSuppressZeros, P = OptAlwaysPtrSize,
                   F = OptZeroFlagNames, D = OptDumpbinSyntax | OptAlwaysPtrSize;
// RegistersUsed bits that depend on the sign of an ebp/rbp displacement. [ebp+08] must set 0x10000
// and clear 0x20000; [ebp-08] must do the opposite. [rbp-10] on the vmovdqa row sets 0x20000.
constexpr uint64_t kFrameAbove = 0x10000, kFrameBelow = 0x20000;

// One case. Aggregate initialization fills fields by position, so a row that gives a later
// optional writes {} for the earlier ones: "c2 08 00" skips target to give immediate 8.
struct Row {
  const char* hex;
  uint32_t options;
  uint32_t hexStyle;
  uint64_t address;
  uint32_t status;
  uint32_t length;
  const char* mnemonic;  // trimmed
  const char* operands;
  // The optionals are compared only when a row sets them.
  std::optional<uint32_t> category = {};
  std::optional<uint64_t> target = {};
  std::optional<uint64_t> immediate = {};
  std::optional<uint32_t> set = {};
  // Both masks default to 0, and x & 0 is 0, so rows without them check nothing here.
  uint64_t usedBits = 0;  // bits that must be set in RegistersUsed
  uint64_t usedClear = 0; // bits that must be clear in RegistersUsed
};

// clang-format off
const Row kRows[] = {
  // Decoder core.
  {"90", 0, 0, 0, 0, 1, "nop", "", CategoryNoise},
  {"66 90", 0, 0, 0, 0, 2, "xchg", "ax,ax"},
  {"48 90", L, 0, 0, 0, 2, "xchg", "rax,rax"},
  {"f3 90", 0, 0, 0, 0, 2, "pause", "", CategoryNoise},
  // Prefixes repeat as processors allow them: only LOCK misplaced, two REX bytes in a row
  // or more than 15 bytes make an instruction invalid.
  {"f0 f0 90", 0, 0, 0, 2, 0, "nop", ""},
  {"66 66 66 66 66 90", 0, 0, 0, 0, 6, "xchg", "ax,ax"},
  {"66 66 2e 0f 1f 84 00 00 00 00 00", L, 0, 0, 0, 11, "nop", "word ptr cs:[rax+rax+00000000]", CategoryNoise},
  {"66 66 66 66 66 66 66 66 66 66 66 66 66 66 90", 0, 0, 0, 0, 15, "xchg", "ax,ax"},
  {"66 66 66 66 66 66 66 66 66 66 66 66 66 66 66 90", 0, 0, 0, 2, 0, "", ""},
  {"f2 f3 a5", 0, 0, 0, 0, 3, "repz movsd", ""},
  {"f0 f0 01 00", 0, 0, 0, 0, 4, "lock add", "dword ptr [eax],eax"},
  {"48 48 90", L, 0, 0, 2, 0, "", ""},
  {"82 c0 01", 0, 0, 0, 2, 1, "???", ""},
  {"82 c0 01", L, 0, 0, 2, 1, "???", ""},
  {"06", 0, 0, 0, 0, 1, "push", "es", CategoryPush},
  {"06", L, 0, 0, 2, 1, "push", ""},
  {"e8 fb ff ff ff", 0, 0, 0x401000, 0, 5, "call", "00401000", CategoryCall, 0x401000},
  {"eb fe", 0, 0, 0x401000, 0, 2, "jmp", "00401000", CategoryJump, 0x401000},
  {"ff 15 a0 10 40 00", 0, 0, 0, 0, 6, "call", "dword ptr [004010A0]", CategoryIndirectCall, 0x4010a0},
  {"ff 25 a0 10 40 00", 0, 0, 0, 0, 6, "jmp", "dword ptr [004010A0]", CategoryIndirectJump, 0x4010a0},
  {"ff e0", 0, 0, 0, 0, 2, "jmp", "eax", CategoryJump},
  {"ff d0", 0, 0, 0, 0, 2, "call", "eax", CategoryCall},
  {"c3", 0, 0, 0, 0, 1, "ret", "", CategoryReturn},
  {"c2 08 00", 0, 0, 0, 0, 3, "ret", "8", CategoryReturn, {}, 8},
  {"48 b8 ef cd ab 89 67 45 23 01", L, 0, 0, 0, 10, "mov", "rax,123456789ABCDEF", CategoryMove, {}, 0x0123456789abcdefull},
  {"41 b8 01 00 00 00", L, 0, 0, 0, 6, "mov", "r8d,1", CategoryMove, {}, 1},
  {"8b 05 10 00 00 00", L, 0, 0x140001000, 0, 6, "mov", "eax,dword ptr [0000000140001016]", CategoryMove, 0x140001016},
  {"8b 45 08", 0, 0, 0, 0, 3, "mov", "eax,dword ptr [ebp+08]", CategoryMove, {}, {}, {}, kFrameAbove, kFrameBelow},
  {"8b 45 f8", 0, 0, 0, 0, 3, "mov", "eax,dword ptr [ebp-08]", CategoryMove, {}, {}, {}, kFrameBelow, kFrameAbove},
  // VEX and EVEX. In 32-bit code C4/C5/62 are VEX/EVEX only when the next byte has mod 11.
  {"c5 f8 77", 0, 0, 0, 0, 3, "vzeroupper", "", CategoryGeneral, {}, {}, SetAvx},
  {"c5 18", 0, 0, 0, 0, 2, "lds", "ebx,fword ptr [eax]"},
  {"c4 e2 7d 18 c0", 0, 0, 0, 0, 5, "vbroadcastss", "ymm0,xmm0", {}, {}, {}, SetAvx},
  {"c4 18", 0, 0, 0, 0, 2, "les", "ebx,fword ptr [eax]"},
  {"62 f1 7c 48 58 c1", 0, 0, 0, 0, 6, "vaddps", "zmm0,zmm0,zmm1", {}, {}, {}, SetAvx512},
  {"62 00", 0, 0, 0, 0, 2, "bound", "eax,qword ptr [eax]"},
  {"62 f1 7c 08 58 c1", 0, 0, 0, 0, 6, "vaddps", "xmm0,xmm0,xmm1"},
  {"62 f1 74 00 58 c2", 0, 0, 0, 2, 0, "", ""},  // EVEX.V' clear: xmm16 and up do not exist here
  {"c5 f8 77", L, 0, 0, 0, 3, "vzeroupper", "", CategoryGeneral},
  {"c5 fd 6f 45 f0", L, 0, 0, 0, 5, "vmovdqa", "ymm0,[rbp-10]", CategoryMove, {}, {}, {}, kFrameBelow},
  {"c5 fd 6f 45 f0", L | P, 0, 0, 0, 5, "vmovdqa", "ymm0,ymmword ptr [rbp-10]"},
  {"c4 e2 78 f2 c3", L, 0, 0, 0, 5, "andn", "eax,eax,ebx", CategoryLogical, {}, {}, SetBmi, 0x1 | 0x2},
  {"c4 e3 79 4a c1 20", L, 0, 0, 0, 6, "vblendvps", "xmm0,xmm0,xmm1,xmm2"},
  {"c4 e2 79 92 04 88", L, 0, 0, 2, 0, "", ""},  // gather with the mask equal to the destination
  {"f3 c5 f8 77", L, 0, 0, 2, 0, "", ""},        // a mandatory-prefix byte before VEX faults
  {"62 f1 74 9f 58 c2", L, 0, 0, 0, 6, "vaddps", "zmm0 {k7} {z},zmm1,zmm2 {rn-sae}", {}, {}, {}, SetAvx512},
  {"62 f1 74 78 58 c2", L, 0, 0, 0, 6, "vaddps", "zmm0,zmm1,zmm2 {rz-sae}"},
  {"62 f1 7c 18 c2 c1 00", L, 0, 0, 0, 7, "vcmpps", "k0,zmm0,zmm1 {sae},0", CategoryCompare},
  {"62 f1 74 58 58 00", L, 0, 0, 0, 6, "vaddps", "zmm0,zmm1,[rax] {1to16}"},
  {"62 f1 f5 38 58 00", L | P, 0, 0, 0, 6, "vaddpd", "ymm0,ymm1,qword ptr [rax] {1to4}"},
  {"62 f1 74 48 58 40 01", L, 0, 0, 0, 7, "vaddps", "zmm0,zmm1,[rax+40]"},     // disp8 x 64
  {"62 f1 74 58 58 40 01", L, 0, 0, 0, 7, "vaddps", "zmm0,zmm1,[rax+04] {1to16}"},  // disp8 x 4 when broadcasting
  {"62 e1 7c 48 58 4c 24 ff", L, 0, 0, 0, 8, "vaddps", "zmm17,zmm0,[rsp-40]"},
  {"62 f2 7d 0b a0 04 88", L, 0, 0, 0, 7, "vpscatterdd", "[rax+xmm1*4] {k3},xmm0"},
  {"62 f1 74 88 58 c2", L, 0, 0, 2, 0, "", ""},  // {z} without a mask register
  {"62 f1 7c 18 10 c1", L, 0, 0, 2, 0, "", ""},  // vmovups has no rounding control
  // Rendering.
  {"8b 45 08", Z, 0, 0, 0, 3, "mov", "eax,dword ptr [ebp+8]"},
  {"8b 45 08", 0, 1, 0, 0, 3, "mov", "eax,dword ptr [ebp+0x08]"},
  {"8b 45 08", 0, 2, 0, 0, 3, "mov", "eax,dword ptr [ebp+$08]"},
  {"8b 45 08", 0, 3, 0, 0, 3, "mov", "eax,dword ptr [ebp+08h]"},
  {"8b 45 08", U, 0, 0, 0, 3, "MOV", "EAX,DWORD PTR [EBP+08]"},
  {"8b 45 08", D, 3, 0, 0, 3, "mov", "eax,dword ptr [ebp+8]"},
  // Numbers have one shape in every case: upper-case digits, a lower-case "0x" or "h",
  // and in the suffix style a 0 before a first digit that is a letter.
  {"8b 45 08", U, 1, 0, 0, 3, "MOV", "EAX,DWORD PTR [EBP+0x08]"},
  {"8b 45 08", U, 3, 0, 0, 3, "MOV", "EAX,DWORD PTR [EBP+08h]"},
  {"8b 45 f4", U, 2, 0, 0, 3, "MOV", "EAX,DWORD PTR [EBP-$0C]"},
  {"8b 45 f4", 0, 1, 0, 0, 3, "mov", "eax,dword ptr [ebp-0x0C]"},
  {"8b 45 f4", 0, 3, 0, 0, 3, "mov", "eax,dword ptr [ebp-0Ch]"},
  {"48 83 ec 28", L | U, 1, 0, 0, 4, "SUB", "RSP,0x28"},
  {"83 c0 f0", 0, 3, 0, 0, 3, "add", "eax,0F0h"},
  {"83 c0 f0", U, 3, 0, 0, 3, "ADD", "EAX,0F0h"},
  {"b8 40 00 00 c0", Z, 3, 0, 0, 5, "mov", "eax,0C0000040h"},
  {"b8 40 00 00 c0", U | Z, 1, 0, 0, 5, "MOV", "EAX,0xC0000040"},
  {"8b 85 00 00 00 fe", 0, 3, 0, 0, 6, "mov", "eax,dword ptr [ebp+0FE000000h]"},
  {"e8 fb ff ff ff", U, 3, 0xA0001000, 0, 5, "CALL", "0A0001000h"},
  {"e8 fb ff ff ff", U, 1, 0xA0001000, 0, 5, "CALL", "0xA0001000"},
  {"8b 45 00", 0, 0, 0, 0, 3, "mov", "eax,dword ptr [ebp]"},
  {"8b 85 f0 ff ff ff", 0, 0, 0, 0, 6, "mov", "eax,dword ptr [ebp-00000010]"},
  {"8b 85 00 00 00 fe", 0, 0, 0, 0, 6, "mov", "eax,dword ptr [ebp+FE000000]"},
  {"8b 85 00 00 00 fe", D, 3, 0, 0, 6, "mov", "eax,dword ptr [ebp+0FE000000h]"},
  {"a1 a0 10 40 00", 0, 0, 0, 0, 5, "mov", "eax,dword ptr [4010A0]"},
  {"a1 a0 10 40 00", D, 3, 0, 0, 5, "mov", "eax,dword ptr ds:[004010A0h]"},
  {"8b 05 a0 10 40 00", 0, 0, 0, 0, 6, "mov", "eax,dword ptr [004010A0]", {}, 0x4010a0},
  {"64 a1 18 00 00 00", 0, 0, 0, 0, 6, "mov", "eax,fs:[18]", {}, {}, {}, {}, 0x10000000},
  {"64 a1 18 00 00 00", P, 0, 0, 0, 6, "mov", "eax,dword ptr fs:[18]"},
  {"83 c0 f0", 0, 0, 0, 0, 3, "add", "eax,F0", CategoryAdd},
  {"83 c0 f0", D, 3, 0, 0, 3, "add", "eax,0FFFFFFF0h"},
  {"83 c0 01", 0, 0, 0, 0, 3, "add", "eax,01"},
  {"83 c0 01", Z, 0, 0, 0, 3, "add", "eax,1"},
  {"e8 fb ff ff ff", L, 0, 0x140001000, 0, 5, "call", "0000000140001000", CategoryCall, 0x140001000},
  {"e8 fb ff ff ff", Z, 0, 0x401000, 0, 5, "call", "401000"},
  {"8b 04 85 a0 10 40 00", 0, 0, 0, 0, 7, "mov", "eax,dword ptr [004010A0+eax*4]"},
  {"f3 a5", 0, 0, 0, 0, 2, "repz movsd", ""},
  {"f3 a5", D, 3, 0, 0, 2, "rep movs", "dword ptr [edi],dword ptr [esi]"},
  {"4c 8b 45 08", L, 0, 0, 0, 4, "mov", "r8,qword ptr [rbp+08]"},
  {"49 8b 04 c8", L, 0, 0, 0, 4, "mov", "rax,qword ptr [r8+rcx*8]"},
  {"40 b6 01", L, 0, 0, 0, 3, "mov", "sil,1"},
  {"48 b8 ef cd ab 89 67 45 23 01", L, 0, 0, 0, 10, "mov", "rax,123456789ABCDEF"},
  {"c6 c0 01", 0, 0, 0, 0, 3, "mov", "al,01"},
  {"d5 08", 0, 0, 0, 0, 2, "aadb", "08"},
  {"d5 0a", 0, 0, 0, 0, 2, "aad", ""},
  {"d4 0a", 0, 0, 0, 0, 2, "aam", ""},
  // Opcode families.
  {"f2 0f 10 c1", 0, 0, 0, 0, 4, "movsd", "xmm0,xmm1"},
  {"f3 0f 10 c1", 0, 0, 0, 0, 4, "movss", "xmm0,xmm1"},
  {"66 0f 28 c1", 0, 0, 0, 0, 4, "movapd", "xmm0,xmm1"},
  {"0f 57 c0", 0, 0, 0, 0, 3, "xorps", "xmm0,xmm0", CategoryLogical},
  {"0f 12 c1", 0, 0, 0, 0, 3, "movhlps", "xmm0,xmm1"},
  {"0f 12 45 f0", 0, 0, 0, 0, 4, "movlps", "xmm0,[ebp-10]"},
  {"f2 0f 12 c1", 0, 0, 0, 0, 4, "movddup", "xmm0,xmm1"},
  {"0f c2 c1 01", 0, 0, 0, 0, 4, "cmpps", "xmm0,xmm1,1"},
  {"0f c2 c1 01", D, 3, 0, 0, 4, "cmpltps", "xmm0,xmm1"},
  {"66 0f c2 c1 07", D, 3, 0, 0, 5, "cmpordpd", "xmm0,xmm1"},
  {"0f ef c0", 0, 0, 0, 0, 3, "pxor", "mm0,mm0"},
  {"66 0f ef c0", 0, 0, 0, 0, 4, "pxor", "xmm0,xmm0"},
  {"66 0f 6f c1", 0, 0, 0, 0, 4, "movdqa", "xmm0,xmm1"},
  {"0f 0f c1 b4", 0, 0, 0, 0, 4, "pfmul", "mm0,mm1", {}, {}, {}, Set3DNow},
  {"0f c7 08", 0, 0, 0, 0, 3, "cmpxchg8b", "qword ptr [eax]"},
  {"66 0f c7 30", 0, 0, 0, 0, 4, "vmclear", "qword ptr [eax]", {}, {}, {}, SetVmx},
  {"f3 0f c7 30", 0, 0, 0, 0, 4, "vmxon", "qword ptr [eax]", {}, {}, {}, SetVmx},
  {"0f 01 c1", 0, 0, 0, 0, 3, "vmcall", "", {}, {}, {}, SetVmx},
  {"d9 e8", 0, 0, 0, 0, 2, "fld1", "", {}, {}, {}, SetX87},
  {"dd 5d f8", 0, 0, 0, 0, 3, "fstp", "qword ptr [ebp-08]", {}, {}, {}, SetX87},
  {"db 6d f0", 0, 0, 0, 0, 3, "fld", "tbyte ptr [ebp-10]", {}, {}, {}, SetX87},
  {"df e0", 0, 0, 0, 0, 2, "fnstsw", "ax", {}, {}, {}, SetX87},
  {"0f 04", 0, 0, 0, 0, 2, "???", ""},
  {"0f 05", 0, 0, 0, 0, 2, "syscall", ""},
  // psrldq exists only with 66; without it the encoding faults, so it is rejected.
  {"66 0f 73 d8 02", 0, 0, 0, 0, 5, "psrldq", "xmm0,2"},
  {"0f 73 d8 02", 0, 0, 0, 2, 0, "", ""},
  // The 0F 38 / 0F 3A maps: MMX and XMM forms, prefix-chosen names, REX.W names, implicit operands.
  {"0f 38 00 c1", 0, 0, 0, 0, 4, "pshufb", "mm0,mm1"},
  {"66 0f 38 00 c1", 0, 0, 0, 0, 5, "pshufb", "xmm0,xmm1"},
  {"66 45 0f 38 00 0c 24", L, 0, 0, 0, 7, "pshufb", "xmm9,[r12]"},
  {"f3 0f 38 00 c1", 0, 0, 0, 2, 0, "", ""},
  {"66 0f 38 22 00", 0, 0, 0, 0, 5, "pmovsxbq", "xmm0,[eax]"},
  {"66 0f 38 22 00", P, 0, 0, 0, 5, "pmovsxbq", "xmm0,word ptr [eax]"},
  {"66 0f 38 10 c1", 0, 0, 0, 0, 5, "pblendvb", "xmm0,xmm1,xmm0"},
  {"0f 38 cb c1", 0, 0, 0, 0, 4, "sha256rnds2", "xmm0,xmm1,xmm0"},
  {"66 0f 38 dc c1", 0, 0, 0, 0, 5, "aesenc", "xmm0,xmm1"},
  {"66 0f 38 2a c1", 0, 0, 0, 2, 0, "", ""},
  {"0f 38 f0 00", 0, 0, 0, 0, 4, "movbe", "eax,dword ptr [eax]", CategoryMove},
  {"66 0f 38 f1 00", 0, 0, 0, 0, 5, "movbe", "word ptr [eax],ax", CategoryMove},
  {"f2 0f 38 f0 c1", 0, 0, 0, 0, 5, "crc32", "eax,cl"},
  {"66 f2 0f 38 f1 c1", 0, 0, 0, 0, 6, "crc32", "eax,cx"},
  {"f2 48 0f 38 f1 c1", L, 0, 0, 0, 6, "crc32", "rax,rcx"},
  {"f2 40 0f 38 f0 c6", L, 0, 0, 0, 6, "crc32", "eax,sil"},
  {"66 48 0f 38 f6 c1", L, 0, 0, 0, 6, "adcx", "rax,rcx", CategoryAdd},
  {"f3 0f 38 f6 c1", 0, 0, 0, 0, 5, "adox", "eax,ecx", CategoryAdd},
  {"66 0f 38 80 08", L, 0, 0, 0, 5, "invept", "rcx,[rax]", {}, {}, {}, SetVmx},
  {"66 0f 3a 0f c1 08", 0, 0, 0, 0, 6, "palignr", "xmm0,xmm1,8", {}, {}, 8},
  {"0f 3a 0f c1 08", 0, 0, 0, 0, 5, "palignr", "mm0,mm1,8"},
  {"66 0f 3a 44 c1 11", 0, 0, 0, 0, 6, "pclmulqdq", "xmm0,xmm1,11"},
  {"66 0f 3a 16 c0 01", L, 0, 0, 0, 6, "pextrd", "eax,xmm0,1"},
  {"66 48 0f 3a 16 c0 01", L, 0, 0, 0, 7, "pextrq", "rax,xmm0,1"},
  {"66 0f 3a 20 44 24 08 03", 0, 0, 0, 0, 8, "pinsrb", "xmm0,[esp+08],3"},
  {"66 0f 3a 63 c1 0c", 0, 0, 0, 0, 6, "pcmpistri", "xmm0,xmm1,C", CategoryCompare, {}, {}, {}, 0x4},
  {"66 0f 3a df c1 01", 0, 0, 0, 0, 6, "aeskeygenassist", "xmm0,xmm1,1"},
  {"66 0f 3a ce c1 00", 0, 0, 0, 0, 6, "gf2p8affineqb", "xmm0,xmm1,0"},
  // The other rows compilers and system code emit.
  {"f3 0f 1e fa", L, 0, 0, 0, 4, "endbr64", ""},
  {"f3 0f 1e fb", 0, 0, 0, 0, 4, "endbr32", ""},
  {"f3 0f b8 c1", 0, 0, 0, 0, 4, "popcnt", "eax,ecx"},
  {"66 f3 0f b8 c1", 0, 0, 0, 0, 5, "popcnt", "ax,cx"},
  {"f3 48 0f bc c1", L, 0, 0, 0, 5, "tzcnt", "rax,rcx"},
  {"f3 0f bd 45 08", 0, 0, 0, 0, 5, "lzcnt", "eax,dword ptr [ebp+08]"},
  {"0f bd c1", 0, 0, 0, 0, 3, "bsr", "eax,ecx"},
  {"0f c7 f0", 0, 0, 0, 0, 3, "rdrand", "eax"},
  {"48 0f c7 f8", L, 0, 0, 0, 4, "rdseed", "rax"},
  {"f3 0f c7 f8", L, 0, 0, 0, 4, "rdpid", "rax"},
  {"0f 01 f9", 0, 0, 0, 0, 3, "rdtscp", "", {}, {}, {}, {}, 0x1 | 0x4 | 0x8},
  {"0f 01 d0", 0, 0, 0, 0, 3, "xgetbv", "", {}, {}, {}, {}, 0x1 | 0x4 | 0x8},
  {"0f 01 ca", 0, 0, 0, 0, 3, "clac", ""},
  {"0f 01 d5", 0, 0, 0, 0, 3, "xend", ""},
  {"0f 01 ee", 0, 0, 0, 0, 3, "rdpkru", ""},
  {"0f 01 e8", 0, 0, 0, 0, 3, "serialize", ""},
  {"0f 01 cf", 0, 0, 0, 0, 3, "encls", ""},
  {"0f 01 f8", L, 0, 0, 0, 3, "swapgs", ""},
  {"0f 01 f8", 0, 0, 0, 2, 0, "", ""},
  {"0f ae 21", 0, 0, 0, 0, 3, "xsave", "[ecx]"},
  {"48 0f ae 29", L, 0, 0, 0, 4, "xrstor64", "[rcx]"},
  {"0f ae 31", 0, 0, 0, 0, 3, "xsaveopt", "[ecx]"},
  {"0f c7 21", 0, 0, 0, 0, 3, "xsavec", "[ecx]"},
  {"48 0f c7 29", L, 0, 0, 0, 4, "xsaves64", "[rcx]"},
  {"0f c7 19", 0, 0, 0, 0, 3, "xrstors", "[ecx]"},
  {"66 0f ae 39", 0, 0, 0, 0, 4, "clflushopt", "[ecx]"},
  {"66 0f ae 31", 0, 0, 0, 0, 4, "clwb", "[ecx]"},
  {"0f 0d 09", 0, 0, 0, 0, 3, "prefetchw", "[ecx]"},
  {"c7 f8 fa ff ff ff", 0, 0, 0x401000, 0, 6, "xbegin", "00401000", CategoryConditionalJump, 0x401000},
  {"c6 f8 ff", 0, 0, 0, 0, 3, "xabort", "FF"},
};
// clang-format on

class EdgeCase : public testing::TestWithParam<Row> {};

// Every row checks status, return flag, length and both texts; the other fields are checked only
// when the row gives them.
TEST_P(EdgeCase, DecodesAsListed) {
  const Row& row = GetParam();
  // The brace list fills options, hexStyle and address, while mode and size keep their Request
  // defaults. For example, "e8 fb ff ff ff" at 0x401000 has rel32 -5 and ends at 0x401005, so the
  // target is 0x401000.
  Decoded d = DecodeHex(row.hex, {row.options, row.hexStyle, row.address});
  EXPECT_EQ(d.rec.Status, row.status);
  // The return flag must be true exactly when the status is 0, so every rejected row also pins a
  // zero return.
  EXPECT_EQ(d.result, row.status == 0);
  // Length is compared separately from status, because rejects differ: most report 0, but "06" in
  // long mode reports 1 along with "push".
  EXPECT_EQ(d.rec.Length, row.length);
  EXPECT_EQ(d.mnemonic, row.mnemonic);
  // Exact text, so it pins the hex style too. "8b 45 08" prints 08, 0x08, $08 and 08h for styles 0
  // to 3, and in the suffix style a number starting with a letter gets a 0, as in 0F0h.
  EXPECT_EQ(d.operands, row.operands);
  if (row.category) { EXPECT_EQ(d.rec.Category, *row.category); }
  if (row.target) { EXPECT_EQ(d.rec.Target, *row.target); }
  if (row.immediate) { EXPECT_EQ(d.rec.Immediate, *row.immediate); }
  if (row.set) { EXPECT_EQ(d.rec.InstructionSet, *row.set); }
  // Every bit listed in usedBits must be set. For example, "64 a1 18 00 00 00" needs 0x10000000,
  // and andn needs 0x1 and 0x2.
  EXPECT_EQ(d.rec.RegistersUsed & row.usedBits, row.usedBits);
  // No bit listed in usedClear may be set. For example, [ebp+08] must not set kFrameBelow.
  EXPECT_EQ(d.rec.RegistersUsed & row.usedClear, 0u);
}

// Test name: the row index, an underscore, and the hex without spaces, so row 0 becomes "0_90".
// The index keeps the names unique, since hex such as "8b 45 08" repeats across rows. Hex digits
// and the underscore are the only characters used.
std::string RowName(const testing::TestParamInfo<Row>& info) {
  std::string name = std::to_string(info.index) + "_";
  for (const char* p = info.param.hex; *p; ++p)
    if (*p != ' ') name += *p;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Parts, EdgeCase, testing::ValuesIn(kRows), RowName);

}  // namespace
}  // namespace tarvex::disasmtest
