// Every one- and two-byte opcode with every ModRM byte, in both modes and under each
// mandatory prefix: a decode that is accepted always has a mnemonic. The encodings the
// published map leaves blank are named as Zydis names them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DecoderHarness.h"

namespace tarvex::disasmtest {
namespace {

// The table below writes this short name in its options column to mark long-mode (64-bit) rows.
constexpr uint32_t L = OptLongMode;

// Totals of a sweep. `accepted` counts decodes that were not rejected, and `unnamed` holds one
// report line for each accepted decode whose mnemonic came back empty.
struct Sweep {
  int accepted = 0;
  std::vector<std::string> unnamed;
};

// Formats at most the first n bytes, never more than the vector holds, as lower-case two-digit hex
// separated by single blanks. For example, {0x0f, 0x05} with n = 2 gives "0f 05". Four chars fit "
// xx" plus the terminator.
std::string Hex(const std::vector<uint8_t>& b, size_t n) {
  std::string s;
  char t[4];
  for (size_t i = 0; i < n && i < b.size(); ++i) {
    std::snprintf(t, sizeof t, i ? " %02x" : "%02x", b[i]);
    s += t;
  }
  return s;
}

// A rejected decode is neither counted nor reported. The report shows only the rec.Length bytes
// the decoder consumed, not all 15 bytes. The Zydis peer decode runs only for an unnamed decode,
// to say what that encoding should be.
void Probe(const std::vector<uint8_t>& bytes, bool longMode, Sweep& s) {
  Decoded ours = Decode(bytes, {longMode ? uint32_t{OptLongMode} : 0u});
  if (ours.Rejected()) return;
  ++s.accepted;
  // The where text is built before the mnemonic check but is used only on the unnamed path.
  std::string where = std::string(longMode ? "64 " : "32 ") + Hex(bytes, ours.rec.Length);
  if (!ours.mnemonic.empty()) return;
  PeerDecoded peer = PeerDecode(bytes.data(), bytes.size(), longMode);
  s.unnamed.push_back(where + " | zydis " + (peer.valid ? peer.mnemonic : "invalid"));
}

void Report(const char* what, const std::vector<std::string>& list) {
  for (size_t i = 0; i < list.size(); ++i) std::printf("  %s: %s\n", what, list[i].c_str());
}

// The one-byte pass skips 0x0F because the two-byte pass covers it, with prefix -1 meaning no
// mandatory prefix. Every buffer is padded with zeros to 15 bytes, the longest x86 instruction, so
// no decode runs out of bytes.
TEST(MnemonicSweep, NoAcceptedDecodeIsLeftWithoutAName) {
  Sweep s;
  // Zeros after the ModRM byte give every SIB, displacement and immediate a value.
  for (bool longMode : {false, true}) {
    for (int op = 0; op < 256; ++op) {
      if (op == 0x0F) continue;
      for (int modrm = 0; modrm < 256; ++modrm) {
        std::vector<uint8_t> b(15, 0);
        b[0] = static_cast<uint8_t>(op);
        b[1] = static_cast<uint8_t>(modrm);
        Probe(b, longMode, s);
      }
    }
    for (int prefix : {-1, 0x66, 0xF2, 0xF3}) {
      for (int op = 0; op < 256; ++op) {
        for (int modrm = 0; modrm < 256; ++modrm) {
          std::vector<uint8_t> b;
          if (prefix >= 0) b.push_back(static_cast<uint8_t>(prefix));
          b.push_back(0x0F);
          b.push_back(static_cast<uint8_t>(op));
          b.push_back(static_cast<uint8_t>(modrm));
          b.resize(15, 0);
          Probe(b, longMode, s);
        }
      }
    }
  }
  // 3DNow! names its instruction by the byte after the operands.
  for (bool longMode : {false, true})
    for (int suffix = 0; suffix < 256; ++suffix) Probe({0x0F, 0x0F, 0xC1, static_cast<uint8_t>(suffix)}, longMode, s);
  // The list is printed whether or not the test passes, so the log always shows every unnamed
  // encoding.
  std::printf("%d accepted decodes, %zu without a mnemonic\n", s.accepted, s.unnamed.size());
  Report("no mnemonic", s.unnamed);
  // This lower bound fails the test if the sweep was cut short or most opcodes were rejected,
  // because an empty unnamed list would then prove little.
  EXPECT_GT(s.accepted, 200000);
  // gtest builds the streamed message only when the expectation fails, so front() is called only
  // when the list is non-empty.
  EXPECT_TRUE(s.unnamed.empty()) << s.unnamed.size() << " accepted decodes without a mnemonic, first: "
                                 << s.unnamed.front();
}

// One blank-map encoding with its expected length, text, category and description. Options carries
// OptLongMode for 64-bit rows.
struct NamedRow {
  const char* hex;
  uint32_t options;
  uint32_t length;
  const char* mnemonic;
  const char* operands;
  uint32_t category;
  const char* description;
};

// The encodings the published map leaves blank but processors execute.
// clang-format off
const NamedRow kNamedRows[] = {
  {"c0 35 00 10 40 00 01", 0, 7, "shl",     "byte ptr [00401000],01", CategoryGeneral, "Shift Left"},
  {"c0 30 04",             0, 3, "shl",     "byte ptr [eax],04",      CategoryGeneral, "Shift Left"},
  {"c1 f0 04",             0, 3, "shl",     "eax,04",                 CategoryGeneral, "Shift Left"},
  {"d1 f0",                0, 2, "shl",     "eax,1",                  CategoryGeneral, "Shift Left"},
  {"48 d3 f0",             L, 3, "shl",     "rax,cl",                 CategoryGeneral, "Shift Left"},
  {"f6 c8 01",             0, 3, "test",    "al,01",                  CategoryTest,    "Logical Compare"},
  {"f7 c8 78 56 34 12",    0, 6, "test",    "eax,12345678",           CategoryTest,    "Logical Compare"},
  {"66 f7 08 34 12",       0, 5, "test",    "word ptr [eax],1234",    CategoryTest,    "Logical Compare"},
  {"de d0",                0, 2, "fcomp",   "st(0)",                  CategoryCompare, "Compare Floating Point Values"},
  {"de d7",                L, 2, "fcomp",   "st(7)",                  CategoryCompare, "Compare Floating Point Values"},
  {"dc d2",                0, 2, "fcom",    "st(2)",                  CategoryCompare, "Compare Floating Point Values"},
  {"dc d9",                0, 2, "fcomp",   "st(1)",                  CategoryCompare, "Compare Floating Point Values"},
  {"dd c9",                0, 2, "fxch",    "st(1)",                  CategoryGeneral, "Exchange Register Contents"},
  {"df cb",                0, 2, "fxch",    "st(3)",                  CategoryGeneral, "Exchange Register Contents"},
  {"df c1",                0, 2, "ffreep",  "st(1)",                  CategoryGeneral, "Free Floating-Point Register and Pop"},
  {"d9 d8",                0, 2, "fstp",    "st(0)",                  CategoryGeneral, "Store Floating Point Value"},
  {"df d1",                0, 2, "fstp",    "st(1)",                  CategoryGeneral, "Store Floating Point Value"},
  {"df de",                0, 2, "fstp",    "st(6)",                  CategoryGeneral, "Store Floating Point Value"},
  {"db e0",                0, 2, "fneni",   "",                       CategoryGeneral, "Enable Interrupts (8087 only, otherwise no operation)"},
  {"db e1",                0, 2, "fndisi",  "",                       CategoryGeneral, "Disable Interrupts (8087 only, otherwise no operation)"},
  {"db e4",                0, 2, "fnsetpm", "",                       CategoryGeneral, "Set Protected Mode (287 only, otherwise no operation)"},
};
// clang-format on

class BlankInTheMap : public testing::TestWithParam<NamedRow> {};

// Checks the decoder's own record and then its agreement with Zydis on length and on the
// case-folded mnemonic. Operands, category and description are compared only with the table.
TEST_P(BlankInTheMap, IsNamedAsTheProcessorRunsIt) {
  const NamedRow& row = GetParam();
  std::vector<uint8_t> bytes = ParseHex(row.hex);
  Decoded d = Decode(bytes, {row.options});
  // A status of 0 means the decode was accepted. Without it, the later fields are not worth
  // comparing.
  ASSERT_EQ(d.rec.Status, 0u) << row.hex;
  EXPECT_EQ(d.rec.Length, row.length) << row.hex;
  EXPECT_EQ(d.mnemonic, row.mnemonic) << row.hex;
  EXPECT_EQ(d.operands, row.operands) << row.hex;
  EXPECT_EQ(d.rec.Category, row.category) << row.hex;
  // The description pointer is asserted non-null first, because EXPECT_STREQ on a null pointer
  // would only report a mismatch.
  ASSERT_NE(d.rec.Description, nullptr) << row.hex;
  EXPECT_STREQ(d.rec.Description, row.description) << row.hex;
  PeerDecoded peer = PeerDecode(bytes.data(), bytes.size(), (row.options & OptLongMode) != 0);
  ASSERT_TRUE(peer.valid) << row.hex;
  EXPECT_EQ(peer.length, static_cast<int>(row.length)) << row.hex;
  EXPECT_EQ(FoldMnemonic(d.mnemonic), FoldMnemonic(peer.mnemonic)) << row.hex;
}

// Each table row becomes its own test instance, so one wrong row does not hide the others.
INSTANTIATE_TEST_SUITE_P(Table, BlankInTheMap, testing::ValuesIn(kNamedRows));

}  // namespace
}  // namespace tarvex::disasmtest
