// Header accessors, RVA translation and relocation targets of the image model.
#include <gtest/gtest.h>

#include <cstring>

#include "Fixtures.h"
#include "image/ImageHeaders.h"
#include "image/PeRead.h"

namespace tarvex::test {
namespace {

using image::ByteView;
namespace pe = platform::pe;

TEST(HeaderAccessors, Pe32AndPe32Plus) {
  auto b32 = SmallPe32().Build();
  auto b64 = PeBuilder::Pe64().Build();
  ByteView v32(b32.data(), b32.size()), v64(b64.data(), b64.size());
  EXPECT_TRUE(image::IsPeImage(v32));
  EXPECT_FALSE(image::IsPe32Plus(v32));
  EXPECT_TRUE(image::IsPe32Plus(v64));
  EXPECT_EQ(image::GetImageBase(v32), 0x400000u);
  EXPECT_EQ(image::GetImageBase(v64), 0x140000000ull);
  EXPECT_EQ(image::GetEntryPointRva(v32), 0x1000u);
  EXPECT_EQ(image::GetNumberOfSections(v32), 2u);
  EXPECT_EQ(image::GetOptionalHeader64(v32), nullptr);
  ASSERT_NE(image::GetOptionalHeader64(v64), nullptr);
  EXPECT_EQ(image::GetFileHeader(v32)->Machine, 0x14C);
  EXPECT_EQ(image::GetOptionalHeader(v64), b64.data() + 0x80 + 24);
}

TEST(HeaderAccessors, MalformedImagesGiveNothing) {
  std::vector<uint8_t> truncated = SmallPe32().Build();
  truncated.resize(0x80 + 10);  // the file header is cut short
  std::vector<std::vector<uint8_t>> cases = {{}, {'M', 'Z'}, truncated};
  for (const auto& bytes : cases) {
    ByteView v(bytes.data(), bytes.size());
    EXPECT_FALSE(image::IsPeImage(v));
    EXPECT_EQ(image::GetFileHeader(v), nullptr);
    EXPECT_EQ(image::GetOptionalHeader(v), nullptr);
    EXPECT_EQ(image::GetImageBase(v), 0u);
    EXPECT_EQ(image::FindSectionOfRva(v, 0x1000), nullptr);
    EXPECT_EQ(image::RvaToPointer(v, true, 0x1000), nullptr);
  }
}

TEST(RvaTranslation, Table) {
  // .text raw 0x200 at 0x1000; .data VirtualSize 0x800 with 0x200 raw bytes;
  // .over overlaps .data's virtual range and comes later in the table.
  PeBuilder b = SmallPe32();
  b.sections[1].virtualSize = 0x800;
  b.sections.push_back({".over", 0x2100, 0x100, 0xC0000040, std::vector<uint8_t>(0x200, 0x55)});
  auto bytes = b.Build();
  ByteView v(bytes.data(), bytes.size());
  const auto* sections = reinterpret_cast<const pe::SectionHeader*>(bytes.data() + 0x80 + 24 + 224);
  struct Row {
    uint32_t rva;
    bool sectionMapped;
    int64_t offset;  // -1: null
  };
  const Row rows[] = {
      {0x1000, true, sections[0].PointerToRawData},
      {0x11FF, true, sections[0].PointerToRawData + 0x1FF},
      {0x2010, true, sections[1].PointerToRawData + 0x10},
      {0x2150, true, sections[1].PointerToRawData + 0x150},  // overlap: the first section wins
      {0x9000, true, -1},                                     // beyond every section
      {0x10, false, 0x10},                                    // laid out by RVA
      {0x100000, false, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rva);
    const uint8_t* p = image::RvaToPointer(v, row.sectionMapped, row.rva);
    if (row.offset < 0) EXPECT_EQ(p, nullptr);
    else EXPECT_EQ(p, bytes.data() + row.offset);
  }
  EXPECT_EQ(image::FindSectionOfRva(v, 0x2150), &sections[1]);
  EXPECT_EQ(image::FindSectionOfRva(v, 0x2700), &sections[1]) << "the extent is max(VirtualSize, SizeOfRawData)";
  EXPECT_EQ(image::RvaToPointer(ByteView(), true, 0x1000), nullptr);
}

TEST(RvaTranslation, ExtentPastTheMappingFallsBack) {
  // A VirtualSize reaching past the file is not usable; SizeOfRawData is used instead.
  PeBuilder b = SmallPe32();
  b.sections[0].virtualSize = 0x10000000;
  auto bytes = b.Build();
  ByteView v(bytes.data(), bytes.size());
  EXPECT_NE(image::FindSectionOfRva(v, 0x1100), nullptr);
  EXPECT_EQ(image::FindSectionOfRva(v, 0x1300), nullptr);
}

// .data has 0x200 raw bytes of 0x11 ending in "ABC" and a VirtualSize of 0x800;
// in the file, .rdata's bytes (0x22) follow them. No section lies at 0x2800 to 0x3000.
std::vector<uint8_t> TailImage() {
  PeBuilder b = SmallPe32();
  b.sections[1].data.assign(0x200, 0x11);
  std::memcpy(b.sections[1].data.data() + 0x1FD, "ABC", 3);
  b.sections[1].virtualSize = 0x800;
  b.sections.push_back({".rdata", 0x3000, 0, 0x40000040, std::vector<uint8_t>(0x200, 0x22)});
  // The file grows past .data's extent, which the own lookup asks for.
  b.sections.push_back({".pad", 0x4000, 0, 0x40000040, std::vector<uint8_t>(0x600, 0x33)});
  return b.Build();
}

// A section's virtual tail holds zeros, never the next section's file bytes: no
// offset, no pointer, values and texts as zeros, runs that end with the raw data.
TEST(RvaTranslation, VirtualTailReadsAsZeros) {
  auto bytes = TailImage();
  ByteView v(bytes.data(), bytes.size());
  const uint64_t dataRaw = image::FindSectionOfRva(v, 0x2000)->PointerToRawData;
  struct Row {
    uint32_t rva;
    int kind;  // 0 no byte, 1 file bytes, 2 zeros
    uint64_t offset, size;
  };
  const Row rows[] = {
      {0x21F0, 1, dataRaw + 0x1F0, 0x10},  // file bytes up to the end of the raw data
      {0x2200, 2, 0, 0x600},
      {0x27FF, 2, 0, 1},
      {0x2800, 0, 0, 0},  // past the virtual size, before .rdata
      {0x3000, 1, dataRaw + 0x200, 0x200},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rva);
    auto run = image::LocateRva(v, true, r.rva);
    ASSERT_EQ(run.has_value(), r.kind != 0);
    if (!run) continue;
    EXPECT_EQ(run->zeros, r.kind == 2);
    EXPECT_EQ(run->size, r.size);
    if (r.kind == 1) {
      EXPECT_EQ(run->offset, r.offset);
    }
    EXPECT_EQ(image::RvaToOffset(v, true, r.rva).has_value(), r.kind == 1);
  }
  EXPECT_EQ(image::RvaToPointer(v, true, 0x2400), nullptr);
  EXPECT_EQ(image::StringAtRva(v, true, 0x21FD, 64), "ABC");
  EXPECT_EQ(image::StringAtRva(v, true, 0x2400, 64), "");
  EXPECT_EQ(image::StringAtRva(v, true, 0x2800, 64), std::nullopt);
  EXPECT_EQ(image::ValueAtRva(v, true, 0x21FE, 4), 0x4342u) << "raw bytes, then zeros";
  EXPECT_EQ(image::ValueAtRva(v, true, 0x2400, 8), 0u);
  EXPECT_EQ(image::ValueAtRva(v, true, 0x27FE, 4), std::nullopt) << "it would end past the section";
  uint8_t out[0x20];
  EXPECT_EQ(image::ReadAtRva(v, nullptr, false, 0x10, out, sizeof out), sizeof out) << "laid out by RVA";
}

// Relocation blocks: header (VirtualAddress, SizeOfBlock) and 16-bit entries.
std::vector<uint8_t> Block(uint32_t va, std::vector<uint16_t> entries, uint32_t sizeOverride = 0) {
  std::vector<uint8_t> b;
  Put<uint32_t>(b, 0, va);
  Put<uint32_t>(b, 4, sizeOverride ? sizeOverride : static_cast<uint32_t>(8 + entries.size() * 2));
  for (size_t i = 0; i < entries.size(); ++i) Put<uint16_t>(b, 8 + i * 2, entries[i]);
  return b;
}

std::vector<uint8_t> WithRelocations(PeBuilder b, const std::vector<uint8_t>& blocks, uint32_t dirSize) {
  std::vector<uint8_t> reloc(0x200, 0);
  std::copy(blocks.begin(), blocks.end(), reloc.begin());
  b.sections.push_back({".reloc", 0x3000, 0, 0x42000040, reloc});
  b.directories[pe::kDirBaseReloc] = {0x3000, dirSize};
  return b.Build();
}

TEST(RelocationTargets, SortedByValueThenRva) {
  PeBuilder b = SmallPe32();
  b.sections[1].data = std::vector<uint8_t>(0x200, 0);
  Put<uint32_t>(b.sections[1].data, 0x10, 0x402000);
  Put<uint32_t>(b.sections[1].data, 0x20, 0x401000);
  Put<uint32_t>(b.sections[1].data, 0x30, 0x401000);
  auto blocks = Block(0x2000, {0x3030, 0x3010, 0x0000, 0x3020});
  auto bytes = WithRelocations(b, blocks, static_cast<uint32_t>(blocks.size()));
  auto list = image::BuildRelocationTargets(ByteView(bytes.data(), bytes.size()));
  ASSERT_EQ(list.size(), 3u) << "the zero entry is skipped";
  EXPECT_EQ(list[0].rva, 0x2020);
  EXPECT_EQ(list[0].value, 0x401000u);
  EXPECT_EQ(list[1].rva, 0x2030);
  EXPECT_EQ(list[2].rva, 0x2010);
  EXPECT_EQ(list[2].value, 0x402000u);
}

TEST(RelocationTargets, Pe32PlusReadsWholeQwords) {
  PeBuilder b = PeBuilder::Pe64();
  b.sections = SmallPe32().sections;
  Put<uint64_t>(b.sections[1].data, 0x8, 0x0000000140001234ull);
  auto blocks = Block(0x2000, {0xA008});
  auto bytes = WithRelocations(b, blocks, static_cast<uint32_t>(blocks.size()));
  auto list = image::BuildRelocationTargets(ByteView(bytes.data(), bytes.size()));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].value, 0x140001234ull);
}

TEST(RelocationTargets, EdgeCasesGiveEmptyOrPartialLists) {
  struct Row {
    const char* what;
    std::vector<uint8_t> blocks;
    uint32_t dirSize;
    uint16_t characteristics;
    size_t expected;
  };
  std::vector<uint8_t> two = Block(0x2000, {});
  auto second = Block(0x2000, {0x3004});
  two.insert(two.end(), second.begin(), second.end());
  std::vector<uint8_t> looping = Block(0x2000, {0x3004}, 2);  // SizeOfBlock below its own header
  std::vector<uint8_t> overrun = Block(0x2000, {0x3004, 0x3008}, 0x400);
  const Row rows[] = {
      {"a block of SizeOfBlock 8 has no entries", two, static_cast<uint32_t>(two.size()), 0x0102, 1},
      {"a PE32 directory smaller than 10 bytes", Block(0x2000, {0x3004}), 9, 0x0102, 0},
      {"relocations stripped", Block(0x2000, {0x3004}), 10, 0x0103, 0},
      {"SizeOfBlock smaller than its header", looping, 0x200, 0x0102, 0},
      {"a block larger than the section's raw data", overrun, 0x1000, 0x0102, 0},
  };
  for (const auto& row : rows) {
    PeBuilder b = SmallPe32();
    b.characteristics = row.characteristics;
    auto bytes = WithRelocations(b, row.blocks, row.dirSize);
    EXPECT_EQ(image::BuildRelocationTargets(ByteView(bytes.data(), bytes.size())).size(), row.expected) << row.what;
  }
}

TEST(RelocationTargets, FirstBlockLargerThanCodeStops) {
  PeBuilder b = SmallPe32();
  b.sizeOfCode = 8;
  auto blocks = Block(0x2000, {0x3004});
  auto bytes = WithRelocations(b, blocks, static_cast<uint32_t>(blocks.size()));
  EXPECT_TRUE(image::BuildRelocationTargets(ByteView(bytes.data(), bytes.size())).empty());
}

}  // namespace
}  // namespace tarvex::test

namespace tarvex::test {
namespace {

// A file header that claims far more sections than the file holds: lookups stop at
// the end of the mapping instead of reading past it.
TEST(BadInput, SectionTablePastTheEndOfTheFile) {
  PeBuilder b = SmallPe32();
  std::vector<uint8_t> bytes = b.Build();
  Put<uint16_t>(bytes, 0x80 + 4 + 2, 0xFFFF);  // NumberOfSections
  bytes.resize(0x80 + 24 + 224 + 40 + 20);      // the second header is cut in half
  ReadableBytes image(bytes);
  ByteView v(image.data(), image.size());
  EXPECT_EQ(image::GetNumberOfSections(v), 0xFFFFu);
  EXPECT_EQ(image::FindSectionOfRva(v, 0x2000), nullptr);
  EXPECT_EQ(image::RvaToPointer(v, true, 0x2000), nullptr);
  uint8_t header[40];
  EXPECT_EQ(CorvaneFn<CvCopySectionHeaderFn>(CvOrdCopySectionHeader)(image.data(), header, 1), 0);
  common::QueryHeap heap;
  char* names = nullptr;
  EXPECT_EQ(CorvaneFn<CvGetSectionNamesFn>(CvOrdGetSectionNames)(image.data(), heap.Heap(), &names), 0xFFFFu);
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names, ".text") << "the one whole header is named";
  EXPECT_TRUE(image::BuildRelocationTargets(v).empty());
}

TEST(BadInput, TruncatedFilesAtEveryLength) {
  std::vector<uint8_t> whole = ReadFileBytes(SamplePath());
  ASSERT_FALSE(whole.empty());
  for (size_t length : {size_t{1}, size_t{0x3C}, size_t{0x40}, size_t{0x84}, size_t{0x98}, size_t{0x180},
                        size_t{0x400}, whole.size() / 2, whole.size() - 1}) {
    ReadableBytes image(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(length)));
    ByteView v(image.data(), image.size());
    image::BuildRelocationTargets(v);
    for (uint32_t rva : {0x1000u, 0x8000u, 0xB000u}) image::RvaToPointer(v, true, rva);
    common::QueryHeap heap;
    CorvaneFn<CvGetExportListFn>(CvOrdGetExportList)(image.data(), heap.Heap(), 1);
    CorvaneFn<CvGetResourceListFn>(CvOrdGetResourceList)(image.data(), heap.Heap(), 0);
    uint32_t n = 0;
    CorvaneFn<CvGetImportFunctionsFn>(CvOrdGetImportFunctions)(image.data(), heap.Heap(), nullptr, &n, 0, 1);
    EXPECT_LE(n, 8u) << length;
  }
}

}  // namespace
}  // namespace tarvex::test
