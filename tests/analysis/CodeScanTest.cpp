// The code scan over small built images: which statements it keeps as references to
// code, in which order, and the instruction-set classes it records.
#include <gtest/gtest.h>

#include <tuple>

#include "PeBuilder.h"
#include "analysis/CodeScan.h"
#include "corvane/DecodedInstruction.h"
#include "common/Settings.h"
#include "image/ImageDocument.h"

namespace tarvex::test {
namespace {

using Ref = std::tuple<uint64_t, uint64_t, int>;  // target, source, category

std::vector<Ref> Scan(PeBuilder b, const std::string& name, uint32_t* categories = nullptr) {
  common::Settings settings;
  image::ImageDocument doc(settings);
  doc.Open(WriteTempFile(name, b.Build()));
  std::vector<Ref> refs;
  for (const image::CodeReference& r : doc.source.codeReferences) refs.emplace_back(r.target, r.source, r.category);
  if (categories) *categories = doc.source.InstructionCategories;
  return refs;
}

void Append(std::vector<uint8_t>& code, std::initializer_list<uint8_t> bytes) { code.insert(code.end(), bytes); }

TEST(CodeScan, KeepsCallsThunkTablesAndPushesOfCode) {
  // .text at 0x401000; .rdata at 0x402000 (not code).
  std::vector<uint8_t> code;
  Append(code, {0xE8, 0x1B, 0x00, 0x00, 0x00});  // 401000 call 401020
  Append(code, {0xE8, 0xFB, 0x0F, 0x00, 0x00});  // 401005 call 402005 (data): no
  Append(code, {0xE9, 0x11, 0x00, 0x00, 0x00});  // 40100A jmp 401020: alone, no
  Append(code, {0x90});                          // 40100F nop
  Append(code, {0xE9, 0x0B, 0x00, 0x00, 0x00});  // 401010 jmp 401020 \ a thunk table:
  Append(code, {0xE9, 0x0B, 0x00, 0x00, 0x00});  // 401015 jmp 401025 / both kept
  Append(code, {0x68, 0x30, 0x10, 0x40, 0x00});  // 40101A push 401030 (code, binary bytes): kept
  Append(code, {0xEB, 0x00});                    // 40101F jmp short: ends nothing, no record
  code.resize(0x20, 0x90);
  Append(code, {0xC3, 0x90, 0x90, 0x90, 0x90});  // 401020 ret
  Append(code, {0xC3});                          // 401025 ret
  code.resize(0x30, 0xCC);
  Append(code, {0x55, 0x8B, 0xEC, 0xC3});        // 401030 push ebp ...
  Append(code, {0x68, 0x40, 0x10, 0x40, 0x00});  // 401034 push 401040 ("Text"): no
  Append(code, {0x68, 0x44, 0x10, 0x40, 0x00});  // 401039 push 401044 (FFFFFFFF first): no
  Append(code, {0x6A, 0x00});                    // 40103E push 0: no
  Append(code, {'T', 'e', 'x', 't'});            // 401040
  Append(code, {0xFF, 0xFF, 0xFF, 0xFF});        // 401044
  Append(code, {0xFF, 0x15, 0x20, 0x10, 0x40, 0x00});  // 401048 call [401020]: the slot's address is the target
  PeBuilder b = PeBuilder::Pe32();
  b.sections.push_back({".text", 0x1000, 0, 0x60000020, code});
  b.sections.push_back({".rdata", 0x2000, 0, 0x40000040, std::vector<uint8_t>(0x20, 0)});
  const std::vector<Ref> expected = {
      {0x401020, 0x401000, CategoryCall},
      {0x401020, 0x401010, CategoryJump},
      {0x401020, 0x401048, CategoryIndirectCall},
      {0x401025, 0x401015, CategoryJump},
      {0x401030, 0x40101A, CategoryPush},
  };
  EXPECT_EQ(expected, Scan(b, "scan-refs.exe"));
}

TEST(CodeScan, ARangeTwoHeadersMapIsScannedOnce) {
  // Lying headers: three code sections over one range (one of them a part of it); each
  // reference is found once.
  std::vector<uint8_t> code;
  Append(code, {0xE8, 0x0B, 0x00, 0x00, 0x00});  // 401000 call 401010
  code.resize(0x10, 0x90);
  Append(code, {0xC3});  // 401010 ret
  code.resize(0x20, 0x90);
  PeBuilder b = PeBuilder::Pe32();
  b.sections.push_back({".text", 0x1000, 0, 0x60000020, code});
  b.sections.push_back({".text", 0x1000, 0, 0x60000020, code});
  b.sections.push_back({".text", 0x1000, 0, 0x60000020, std::vector<uint8_t>(code.begin(), code.begin() + 8)});
  const std::vector<Ref> expected = {{0x401010, 0x401000, CategoryCall}};
  EXPECT_EQ(expected, Scan(b, "scan-overlap.exe"));
}

TEST(CodeScan, SkipsDataDirectoriesInsideCodeAndRecordsInstructionSets) {
  std::vector<uint8_t> code;
  Append(code, {0xE8, 0x0B, 0x00, 0x00, 0x00});  // 401000 call 401010
  Append(code, {0xE8, 0x06, 0x00, 0x00, 0x00});  // 401005 call 401010: inside the "export directory"
  Append(code, {0x0F, 0x58, 0xC1});              // 40100A addps xmm0, xmm1 (SSE)
  Append(code, {0xD9, 0xE8});                    // 40100D fld1 (x87)
  code.resize(0x10, 0x90);
  Append(code, {0xC3});
  PeBuilder b = PeBuilder::Pe32();
  b.directories[0] = {0x1005, 5};
  b.sections.push_back({".text", 0x1000, 0, 0x60000020, code});
  uint32_t categories = 0;
  const std::vector<Ref> expected = {{0x401010, 0x401000, CategoryCall}};
  EXPECT_EQ(expected, Scan(b, "scan-dirs.exe", &categories));
  EXPECT_EQ(0x02u | 0x04u, categories & 0x06u) << std::hex << categories;
}

TEST(CodeScan, PE32PlusKeepsRipRelativeLoadsOfCode) {
  std::vector<uint8_t> code;
  Append(code, {0x48, 0x8D, 0x0D, 0x09, 0x00, 0x00, 0x00});  // 140001000 lea rcx, [rip+9] -> 140001010
  Append(code, {0x48, 0x8D, 0x0D, 0xF9, 0x0F, 0x00, 0x00});  // 140001007 lea rcx, [rip+FF9] -> 14000200
  code.resize(0x10, 0x90);
  Append(code, {0xC3});
  PeBuilder b = PeBuilder::Pe64();
  b.sections.push_back({".text", 0x1000, 0, 0x60000020, code});
  b.sections.push_back({".data", 0x2000, 0, 0xC0000040, std::vector<uint8_t>(0x20, 0)});
  const std::vector<Ref> expected = {{0x140001010, 0x140001000, analysis::kCategoryAddressLoad}};
  EXPECT_EQ(expected, Scan(b, "scan-lea.exe"));
}

TEST(CodeScan, OtherMachinesAreNotScanned) {
  std::vector<uint8_t> code;
  Append(code, {0xE8, 0x0B, 0x00, 0x00, 0x00});  // would be a call in x86 code
  code.resize(0x10, 0x90);
  Append(code, {0xC3});
  PeBuilder b = PeBuilder::Pe64();
  b.machine = 0xAA64;
  b.sections.push_back({".text", 0x1000, 0, 0x60000020, code});
  EXPECT_TRUE(Scan(b, "scan-arm64.dll").empty());
}

TEST(CodeScan, DataLikeNames) {
  struct Case {
    const char* name;
    bool data;
  };
  const Case cases[] = {{"IID_IUnknown", true},        {"??_7Foo@@6B@ `vftable'", true},
                        {"`string'", true},            {"CLSID_Thing", true},
                        {"std::vector<IID_x>", false}, {"WinMain", false}};
  for (const Case& c : cases) EXPECT_EQ(c.data, analysis::IsDataLikeName(c.name)) << c.name;
}

}  // namespace
}  // namespace tarvex::test

namespace tarvex::test {
namespace {

// A large code section is scanned by two threads that meet in the middle; the result
// must be the one pass's, reference for reference, whatever the bytes at the split.
TEST(CodeScan, TwoHalvesGiveWhatOnePassGives) {
  // Real x64 code (the bundled sample's .text) again and again, with stretches of
  // random bytes that put a decoder out of step, to 6 MB.
  const std::vector<uint8_t> sample = ReadFileBytes(std::string(TARVEX_SOURCE_ROOT) + "/data/sample/sample64.dll");
  ASSERT_GT(sample.size(), 0x600u);
  std::vector<uint8_t> code;
  uint32_t seed = 12345;
  while (code.size() < (6u << 20)) {
    code.insert(code.end(), sample.begin() + 0x400, sample.end());
    for (int i = 0; i < 37; ++i) code.push_back(static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16));
  }
  PeBuilder b = PeBuilder::Pe64();
  b.sections.push_back({".text", 0x1000, 0, 0x60000020, code});
  const std::string path = WriteTempFile("scan-two-halves.dll", b.Build());
  common::Settings settings;
  image::ImageDocument doc(settings);
  ASSERT_TRUE(doc.Open(path).treeBuilt);
  const std::vector<image::CodeReference> split = doc.source.codeReferences;
  const uint32_t splitCategories = doc.source.InstructionCategories;
  ASSERT_GT(split.size(), 1000u);
  // With a symbol lookup (which serves one thread) the scan is one pass.
  const size_t n = analysis::ScanCodeReferences(doc.source, [](uint64_t) { return std::optional<std::string>(); });
  ASSERT_EQ(n, split.size());
  for (size_t i = 0; i < n; ++i) {
    const image::CodeReference &a = split[i], &o = doc.source.codeReferences[i];
    ASSERT_TRUE(a.target == o.target && a.source == o.source && a.category == o.category) << "reference " << i;
  }
  EXPECT_EQ(splitCategories, doc.source.InstructionCategories);
}

}  // namespace
}  // namespace tarvex::test
