// The ModRM and SIB tables, generated at compile time from the field layout of the bytes.
#include "disasm/TableNames.h"

namespace corvane::disasm {

// Register-set bits by encoding number: eax ecx edx ebx esp ebp esi edi, then r8-r15.
const uint64_t kGprSet[16] = {0x1, 0x4, 0x8, 0x2, 0x80, 0x40, 0x20, 0x10,
                              0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};
// al cl dl bl ah ch dh bh.
const uint64_t kByteRegSet[8] = {0x100000, 0x200000, 0x400000, 0x800000, 0x1000000, 0x2000000, 0x4000000, 0x8000000};
// es cs ss ds fs gs.
const uint64_t kSegmentSet[6] = {0x40000000, 0x100000000, 0x80000000, 0x2000000000, 0x10000000, 0x20000000};

namespace {

constexpr uint64_t kGpr[16] = {0x1, 0x4, 0x8, 0x2, 0x80, 0x40, 0x20, 0x10,
                               0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};
constexpr uint64_t kByte[8] = {0x100000, 0x200000, 0x400000, 0x800000, 0x1000000, 0x2000000, 0x4000000, 0x8000000};
// The qword form: top bit set, one bit per register in encoding order.
constexpr uint64_t Qword(int n) { return n < 8 ? (1ull << 63) | (1ull << n) : kGpr[n]; }

// The six widths of one register field: byte, byte under REX (spl..dil), dword, qword,
// and dword/qword with the REX extension bit.
constexpr void Sets(uint64_t* out, int n) {
  out[0] = kByte[n];
  out[1] = n < 4 ? kByte[n] : kGpr[n];
  out[2] = kGpr[n];
  out[3] = Qword(n);
  out[4] = kGpr[n + 8];
  out[5] = Qword(n + 8);
}

constexpr std::array<ModRmRow, 256> BuildModRm() {
  std::array<ModRmRow, 256> t{};
  for (int b = 0; b < 256; ++b) {
    ModRmRow& r = t[b];
    r.mod = static_cast<uint8_t>(b >> 6);
    r.reg = static_cast<uint8_t>((b >> 3) & 7);
    r.rm = static_cast<uint8_t>(b & 7);
    Sets(r.regSets, r.reg);
    Sets(r.rmSets, r.rm);
    bool sib = r.mod != 3 && r.rm == 4;
    bool disp32 = r.mod == 2 || (r.mod == 0 && r.rm == 5);
    r.follows = static_cast<uint8_t>((sib ? kFollowsSib : 0) | (disp32 ? kFollowsDisp32 : 0));
  }
  return t;
}

// clang-format off
constexpr const char* kIndex32[8][4] = {
  {"eax", "eax*2", "eax*4", "eax*8"},
  {"ecx", "ecx*2", "ecx*4", "ecx*8"},
  {"edx", "edx*2", "edx*4", "edx*8"},
  {"ebx", "ebx*2", "ebx*4", "ebx*8"},
  {"esp", "esp*2", "esp*4", "esp*8"},
  {"ebp", "ebp*2", "ebp*4", "ebp*8"},
  {"esi", "esi*2", "esi*4", "esi*8"},
  {"edi", "edi*2", "edi*4", "edi*8"}
};
constexpr const char* kIndex64[8][4] = {
  {"rax", "rax*2", "rax*4", "rax*8"},
  {"rcx", "rcx*2", "rcx*4", "rcx*8"},
  {"rdx", "rdx*2", "rdx*4", "rdx*8"},
  {"rbx", "rbx*2", "rbx*4", "rbx*8"},
  {"rsp", "rsp*2", "rsp*4", "rsp*8"},
  {"rbp", "rbp*2", "rbp*4", "rbp*8"},
  {"rsi", "rsi*2", "rsi*4", "rsi*8"},
  {"rdi", "rdi*2", "rdi*4", "rdi*8"}
};
constexpr const char* kIndexRex[8][4] = {
  {"r8", "r8*2", "r8*4", "r8*8"},
  {"r9", "r9*2", "r9*4", "r9*8"},
  {"r10", "r10*2", "r10*4", "r10*8"},
  {"r11", "r11*2", "r11*4", "r11*8"},
  {"r12", "r12*2", "r12*4", "r12*8"},
  {"r13", "r13*2", "r13*4", "r13*8"},
  {"r14", "r14*2", "r14*4", "r14*8"},
  {"r15", "r15*2", "r15*4", "r15*8"}
};
// clang-format on

constexpr std::array<SibRow, 256> BuildSib() {
  std::array<SibRow, 256> t{};
  for (int b = 0; b < 256; ++b) {
    SibRow& r = t[b];
    r.scale = static_cast<uint8_t>(1 << (b >> 6));
    r.index = static_cast<uint8_t>((b >> 3) & 7);
    r.base = static_cast<uint8_t>(b & 7);
    r.noBase = r.base == 5;  // only with mod 0; the decoder checks the mod
    r.baseSet = kGpr[r.base];
    r.baseSetRex = kGpr[r.base + 8];
    r.indexSet = r.index == 4 ? 0 : kGpr[r.index];  // esp never indexes; with REX.X it is r12
    r.indexSetRex = kGpr[r.index + 8];
    r.index32 = r.index == 4 ? nullptr : kIndex32[r.index][b >> 6];
    r.index64 = r.index == 4 ? nullptr : kIndex64[r.index][b >> 6];
    r.indexRex = kIndexRex[r.index][b >> 6];
  }
  return t;
}

}  // namespace

extern const std::array<ModRmRow, 256> kModRmTable;
constexpr std::array<ModRmRow, 256> kModRmTable = BuildModRm();
extern const std::array<SibRow, 256> kSibTable;
constexpr std::array<SibRow, 256> kSibTable = BuildSib();

}  // namespace corvane::disasm
