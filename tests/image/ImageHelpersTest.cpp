// Every image helper ordinal, called through the table as the program calls it.
#include <gtest/gtest.h>

#include <cstring>

#include "Fixtures.h"

namespace tarvex::test {
namespace {

namespace pe = platform::pe;

// Looks an image helper up by ordinal and records a failure when none is found. EXPECT is used
// because gtest's ASSERT macros only work in functions returning void; the pointer is returned
// either way.
template <typename Fn>
Fn Ord(int ordinal) {
  Fn f = CorvaneFn<Fn>(ordinal);
  EXPECT_NE(f, nullptr) << "ordinal " << ordinal;
  return f;
}

// Each test gets its own copy of the sample file, declared readable to the helper library through
// ReadableBytes for the test's lifetime; undeclared memory gives nothing, as
// NullAndUndeclaredImagesGiveNothing shows.
class SampleImage : public ::testing::Test {
 protected:
  ReadableBytes image{ReadFileBytes(SamplePath())};
};

TEST_F(SampleImage, HeaderCopiesAndKind) {
  // Fails early when the sample file is missing or short, rather than letting every helper below
  // report nothing.
  ASSERT_GT(image.size(), 4096u);
  EXPECT_EQ(Ord<CvEntryFn>(CvOrdEntry)(nullptr, 1, nullptr), 1);
  EXPECT_EQ(Ord<CvGetImageKindFn>(CvOrdGetImageKind)(image.data()), CvKindPE);

  pe::DosHeader dos{};
  // The copy helpers answer 1 after filling the structure and 0 when they cannot.
  ASSERT_EQ(Ord<CvCopyDosHeaderFn>(CvOrdCopyDosHeader)(image.data(), &dos), 1);
  EXPECT_EQ(dos.e_magic, 0x5A4D);

  pe::FileHeader fh{};
  ASSERT_EQ(Ord<CvCopyFileHeaderFn>(CvOrdCopyFileHeader)(image.data(), &fh), 1);
  // The sample is an x64 image with 11 sections; the counts and indexes below depend on that.
  EXPECT_EQ(fh.Machine, 0x8664);
  EXPECT_EQ(fh.NumberOfSections, 11);

  pe::OptionalHeader64 oh64{};
  ASSERT_EQ(Ord<CvCopyOptionalHeader64Fn>(CvOrdCopyOptionalHeader64)(image.data(), &oh64), 1);
  EXPECT_EQ(oh64.Magic, pe::kOptionalMagic64);
  EXPECT_EQ(oh64.ImageBase, 0x180000000ull);
  // The plain optional-header copy fills 224 bytes; on this PE32+ image they equal the first 224
  // bytes of the 64-bit copy.
  uint8_t oh32[224];
  ASSERT_EQ(Ord<CvCopyOptionalHeaderFn>(CvOrdCopyOptionalHeader)(image.data(), oh32), 1);
  EXPECT_EQ(std::memcmp(oh32, &oh64, sizeof oh32), 0);

  EXPECT_EQ(Ord<CvGetImageEntryPointFn>(CvOrdGetImageEntryPoint)(image.data()), oh64.AddressOfEntryPoint);
  EXPECT_EQ(Ord<CvGetSectionCountFn>(CvOrdGetSectionCount)(image.data()), 11u);
  EXPECT_EQ(Ord<CvGetSeparateDebugHeaderFn>(CvOrdGetSeparateDebugHeader)(image.data()), nullptr);
}

TEST_F(SampleImage, Sections) {
  pe::SectionHeader s{};
  auto copy = Ord<CvCopySectionHeaderFn>(CvOrdCopySectionHeader);
  ASSERT_EQ(copy(image.data(), &s, 0), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s.Name), 5), ".text");
  // Valid indexes run from 0 to the count minus 1: 10 is the last of 11, while 11 and -1 both
  // fail.
  EXPECT_EQ(copy(image.data(), &s, 10), 1);
  EXPECT_EQ(copy(image.data(), &s, 11), 0) << "index equal to the count";
  EXPECT_EQ(copy(image.data(), &s, -1), 0);

  common::QueryHeap heap;
  char* names = nullptr;
  // The names come back as one block from the query heap, each NUL-terminated, with their count as
  // the result.
  ASSERT_EQ(Ord<CvGetSectionNamesFn>(CvOrdGetSectionNames)(image.data(), heap.Heap(), &names), 11u);
  ASSERT_NE(names, nullptr);
  std::vector<std::string> list;
  // The walk stops by the returned count and steps over each terminator, so it relies on no end
  // marker after the last name.
  for (const char* p = names; list.size() < 11; p += std::strlen(p) + 1) list.emplace_back(p);
  EXPECT_EQ(list[0], ".text");
  EXPECT_EQ(list[3], ".buildid") << "eight characters without a NUL in the header";
  EXPECT_EQ(list[10], ".reloc");

  auto find = Ord<CvFindSectionHeaderFn>(CvOrdFindSectionHeader);
  // A match fills s with that header; .rsrc lies at RVA 0xA000 in the sample.
  ASSERT_EQ(find(image.data(), &s, ".RSRC"), 1) << "compared upper-cased";
  EXPECT_EQ(s.VirtualAddress, 0xA000u);
  EXPECT_EQ(find(image.data(), &s, ".buildidXYZ"), 1) << "the name is cut to 8 characters";
  EXPECT_EQ(find(image.data(), &s, ".nosuch"), 0);

  // Two lookups of a section by RVA; the platform one takes an extra argument, passed as 1 here.
  auto ofRva = Ord<CvGetSectionOfRvaFn>(CvOrdGetSectionOfRva);
  auto own = Ord<CvGetSectionOfRvaOwnFn>(CvOrdGetSectionOfRvaOwn);
  const auto* text = static_cast<const pe::SectionHeader*>(own(image.data(), 0x1010));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->VirtualAddress, 0x1000u);
  // For an RVA in .text both return the same pointer, so both point into the image's own header
  // table rather than at separate copies.
  EXPECT_EQ(ofRva(image.data(), 0x1010, 1), text);
  // .bss has virtual size only: the own lookup finds it, the platform one (raw size) does not.
  EXPECT_NE(own(image.data(), 0x7010), nullptr);
  EXPECT_EQ(ofRva(image.data(), 0x7010, 1), nullptr);
  EXPECT_EQ(own(image.data(), 0x100000), nullptr);
}

TEST_F(SampleImage, Exports) {
  // Both count helpers give 7, and the list holds one record per export in ordinal order 14 to 20.
  EXPECT_EQ(Ord<CvGetExportCountFn>(CvOrdGetExportCount)(image.data(), 1), 7u);
  EXPECT_EQ(Ord<CvGetExportCountMappedFn>(CvOrdGetExportCountMapped)(image.data()), 7u);
  common::QueryHeap heap;
  CvExportRecord* list = Ord<CvGetExportListMappedFn>(CvOrdGetExportListMapped)(image.data(), heap.Heap());
  ASSERT_NE(list, nullptr);
  struct Row {
    const char* name;
    uint32_t ordinal, rva;
  };
  // A forwarded export's name carries its target in parentheses and its Rva is 0; the last export
  // has no name, so Name is null.
  const Row expected[] = {{"SampleAdd", 14, 0x1000},
                          {"SampleCount", 15, 0x1004},
                          {"SampleHeapAlloc (kernel32.HeapAlloc)", 16, 0},
                          {"SampleIsDirectory", 17, 0x1024},
                          {"SampleJump", 18, 0x1033},
                          {"SampleTicks", 19, 0x1015},
                          {nullptr, 20, 0x107A}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].Ordinal, expected[i].ordinal);
    EXPECT_EQ(list[i].Rva, expected[i].rva);
    if (expected[i].name) EXPECT_STREQ(list[i].Name, expected[i].name);
    else EXPECT_EQ(list[i].Name, nullptr);
  }
  // A second heap keeps this list apart from the first; the other list helper with argument 1
  // yields the same first record.
  common::QueryHeap heap2;
  CvExportRecord* same = Ord<CvGetExportListFn>(CvOrdGetExportList)(image.data(), heap2.Heap(), 1);
  ASSERT_NE(same, nullptr);
  EXPECT_STREQ(same[0].Name, "SampleAdd");
}

TEST_F(SampleImage, Imports) {
  common::QueryHeap heap;
  char* block = nullptr;
  // Both module-name helpers count the one imported module, and the block holds its name as the
  // image spells it.
  ASSERT_EQ(Ord<CvGetImportModuleNamesMappedFn>(CvOrdGetImportModuleNamesMapped)(image.data(), heap.Heap(), &block, 1), 1u);
  EXPECT_STREQ(block, "KERNEL32.dll");
  EXPECT_EQ(Ord<CvGetImportModuleNamesFn>(CvOrdGetImportModuleNames)(image.data(), heap.Heap(), &block, 0, 1), 1u);

  uint32_t count = 0;
  // The module is asked for in lower case and still found, while each record keeps the image's
  // spelling; count is an output and comes back as 8.
  CvImportRecord* functions =
      Ord<CvGetImportFunctionsMappedFn>(CvOrdGetImportFunctionsMapped)(image.data(), heap.Heap(), "kernel32.dll", &count, 0);
  ASSERT_NE(functions, nullptr);
  ASSERT_EQ(count, 8u);
  EXPECT_STREQ(functions[0].Module, "KERNEL32.dll");
  // rfind(prefix, 0) == 0 checks that the text starts with the function name followed by " (".
  EXPECT_EQ(std::string(functions[0].Text).rfind("FreeLibrary (", 0), 0u) << functions[0].Text;

  // With a null module and these flags the helper gives a single record from shlwapi.dll instead
  // of the eight KERNEL32 ones; count is overwritten with 1.
  CvImportRecord* delayed =
      Ord<CvGetImportFunctionsFn>(CvOrdGetImportFunctions)(image.data(), heap.Heap(), nullptr, &count, 1, 1);
  ASSERT_NE(delayed, nullptr);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(delayed[0].Module, "shlwapi.dll");
  EXPECT_EQ(std::string(delayed[0].Text).rfind("PathIsDirectoryA (", 0), 0u);
}

TEST_F(SampleImage, Resources) {
  // The file-offset count helper and the count with argument 0 agree and are nonzero.
  EXPECT_GT(Ord<CvGetResourceCountFn>(CvOrdGetResourceCount)(image.data(), 0), 0u);
  EXPECT_EQ(Ord<CvGetResourceCountFileFn>(CvOrdGetResourceCountFile)(image.data()),
            Ord<CvGetResourceCountFn>(CvOrdGetResourceCount)(image.data(), 0));
  common::QueryHeap heap;
  CvResourceRecord* r = Ord<CvGetResourceListFileFn>(CvOrdGetResourceListFile)(image.data(), heap.Heap());
  ASSERT_NE(r, nullptr);
  struct Row {
    int32_t type;
    uint32_t nameId, level;
    const char* text;
  };
  // Level 1 records name a resource type and level 0 records an item under the type before them;
  // Text holds the type's name on level 1 and the item's id as text on level 0.
  const Row expected[] = {{6, 0, 1, "STRING"}, {6, 1, 0, "1"},     {10, 0, 1, "RCDATA"},
                          {10, 0, 0, "SAMPLEDATA"}, {16, 0, 1, "VERSION"}, {16, 1, 0, "1"}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r[i].Type, expected[i].type);
    EXPECT_EQ(r[i].NameId, expected[i].nameId);
    EXPECT_EQ(r[i].Level, expected[i].level);
    EXPECT_STREQ(r[i].Text, expected[i].text);
    // Only items point at data, so DataRva and DataSize are checked on level 0 rows alone.
    if (expected[i].level == 0) {
      EXPECT_NE(r[i].DataRva, 0u);
      EXPECT_NE(r[i].DataSize, 0u);
      EXPECT_EQ(r[i].NumberOfIdEntries, 1) << "fields of the language directory holding the item";
    }
  }
  // Six records are expected, so index 6 must be the end marker; loops such as the one in
  // LoopingResourceTreeIsBoundedAndTerminated stop on it.
  EXPECT_EQ(r[6].Type, 0);
  EXPECT_EQ(r[6].Text, nullptr) << "the list ends with an all-zero record";
  EXPECT_EQ(r[6].DataRva, 0u);
}

TEST(ImageHelpers, FormatTime) {
  // The result uses the asctime layout, the day padded with a space and a newline at the end; -1
  // and a null pointer give null instead of text.
  auto format = Ord<CvFormatTimeFn>(CvOrdFormatTime);
  int64_t t = 0;
  ASSERT_NE(format(&t), nullptr);
  EXPECT_STREQ(format(&t), "Thu Jan  1 00:00:00 1970\n");
  t = 1700000000;
  EXPECT_STREQ(format(&t), "Tue Nov 14 22:13:20 2023\n");
  t = -1;
  EXPECT_EQ(format(&t), nullptr);
  EXPECT_EQ(format(nullptr), nullptr);
}

// A null pointer and an image in memory never declared through ReadableBytes are refused alike,
// and the heap's zero byte count shows the failed calls allocate nothing.
TEST(ImageHelpers, NullAndUndeclaredImagesGiveNothing) {
  uint8_t out[240];
  common::QueryHeap heap;
  char* names = nullptr;
  std::vector<uint8_t> undeclared = ReadFileBytes(SamplePath());
  for (const void* image : {static_cast<const void*>(nullptr), static_cast<const void*>(undeclared.data())}) {
    EXPECT_EQ(Ord<CvGetImageKindFn>(CvOrdGetImageKind)(image), 0);
    EXPECT_EQ(Ord<CvCopyDosHeaderFn>(CvOrdCopyDosHeader)(image, out), 0);
    EXPECT_EQ(Ord<CvCopyFileHeaderFn>(CvOrdCopyFileHeader)(image, out), 0);
    EXPECT_EQ(Ord<CvGetSectionNamesFn>(CvOrdGetSectionNames)(image, heap.Heap(), &names), 0u);
    EXPECT_EQ(Ord<CvGetExportListFn>(CvOrdGetExportList)(image, heap.Heap(), 1), nullptr);
    EXPECT_EQ(Ord<CvGetResourceListFn>(CvOrdGetResourceList)(image, heap.Heap(), 0), nullptr);
    EXPECT_EQ(Ord<CvGetSectionOfRvaOwnFn>(CvOrdGetSectionOfRvaOwn)(image, 0x1000), nullptr);
  }
  EXPECT_EQ(heap.BytesAllocated(), 0u);
}

TEST(ImageHelpers, KindOfEachSignature) {
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    uint16_t kind;
  };
  // mzWith writes the signature bytes only for a non-negative e_lfanew and only where they fit
  // inside size, so the rows can place the offset anywhere.
  auto mzWith = [](int32_t lfanew, std::vector<uint8_t> at, size_t size) {
    std::vector<uint8_t> b(size, 0);
    Put<uint16_t>(b, 0, 0x5A4D);
    Put<int32_t>(b, 0x3C, lfanew);
    for (size_t i = 0; i < at.size() && lfanew >= 0 && lfanew + i < size; ++i) b[lfanew + i] = at[i];
    return b;
  };
  // The rows draw the line between MZ and no kind: an e_lfanew outside the file, or negative,
  // gives 0, but one inside the file with too little room for a whole PE signature, at 0xFF or
  // 0xFE, still reports MZ. One byte is too short for the MZ value, while four bytes are enough
  // for DI.
  std::vector<Row> rows = {
      {"PE32", SmallPe32().Build(), CvKindPE},
      {"PE32+", PeBuilder::Pe64().Build(), CvKindPE},
      {"NE", mzWith(0x80, {'N', 'E'}, 0x100), CvKindNE},
      {"LE", mzWith(0x80, {'L', 'E'}, 0x100), CvKindLE},
      {"DOS only", mzWith(0x40, {0xB4, 0x4C}, 0x100), CvKindMZ},
      {"e_lfanew beyond the end", mzWith(0x1000, {}, 0x100), 0},
      {"negative e_lfanew", mzWith(-8, {}, 0x100), 0},
      {"e_lfanew at the last byte", mzWith(0xFF, {'P'}, 0x100), CvKindMZ},
      {"PE signature cut short", mzWith(0xFE, {'P', 'E'}, 0x100), CvKindMZ},
      {"separate debug file", {'D', 'I', 0, 0}, CvKindDI},
      {"garbage", {'Z', 'M', 1, 2, 3}, 0},
      {"one byte", {'M'}, 0},
  };
  for (const auto& row : rows) {
    ReadableBytes image(row.bytes);
    EXPECT_EQ(Ord<CvGetImageKindFn>(CvOrdGetImageKind)(image.data()), row.kind) << row.what;
  }
}

// The own lookup bounds a section by VirtualSize alone. .text ends at 0x1000 + 0x100 = 0x1100, so
// 0x1150 misses it despite 0x200 raw bytes; .data reaches 0x2000 + 0x800 = 0x2800, so 0x2700 is
// found in its tail.
TEST(ImageHelpers, SectionOfRvaUsesVirtualSizeOnly) {
  PeBuilder b = SmallPe32();
  b.sections[0].virtualSize = 0x100;  // raw data is 0x200
  b.sections[1].virtualSize = 0x800;  // virtual tail beyond the raw data
  ReadableBytes image(b.Build());
  auto own = Ord<CvGetSectionOfRvaOwnFn>(CvOrdGetSectionOfRvaOwn);
  EXPECT_EQ(own(image.data(), 0x1150), nullptr) << "inside the raw data but past VirtualSize";
  ASSERT_NE(own(image.data(), 0x2700), nullptr) << "in the virtual tail";
  EXPECT_EQ(static_cast<const pe::SectionHeader*>(own(image.data(), 0x2700))->VirtualAddress, 0x2000u);
}

// The loader's rule: an export is a forwarder exactly when its RVA lies inside the
// export directory, and its text is the string there. Every other export keeps its
// name and RVA: code, data past the end of code in a non-executable section, data in
// a virtual tail, an RVA in no section. Texts are read where their own RVAs lie and
// end with their section's raw data.
TEST(ImageHelpers, ExportsByTheLoadersRule) {
  PeBuilder b = SmallPe32();
  b.sizeOfCode = 0x200;
  b.sections[1].virtualSize = 0x800;  // .data: a virtual tail from 0x2200 to 0x2800
  std::vector<uint8_t> rdata(0x200, 0);
  std::memcpy(rdata.data() + 0x10, "Variable", 9);
  // The export directory spans .edata from 0x4000 to 0x4200; which function RVAs fall inside that
  // range decides the forwarders.
  const uint32_t va = 0x4000;
  std::vector<uint8_t> edata(0x200, 0);
  pe::ExportDirectory d{};
  d.Base = 5;
  d.NumberOfFunctions = 8;
  d.NumberOfNames = 6;
  d.AddressOfFunctions = va + 0x40;
  d.AddressOfNames = va + 0x60;
  d.AddressOfNameOrdinals = va + 0x80;
  Put(edata, 0, d);
  // Slots are ordinals Base + index: 0x1010 is code (5), 0 is an empty slot giving no record (6),
  // 0x1020 has no name (7), va + 0xD0 and va + 0x1FC lie inside the directory and forward (8, 12),
  // 0x3100 is in .rdata (9), 0x2400 in .data's tail (10) and 0x9000 in no section (11).
  const uint32_t functions[] = {0x1010, 0, 0x1020, va + 0xD0, 0x3100, 0x2400, 0x9000, va + 0x1FC};
  for (uint32_t i = 0; i < 8; ++i) Put<uint32_t>(edata, 0x40 + i * 4, functions[i]);
  // Each name pairs its RVA with an index into functions: "Fwd" names slot 3 and the .rdata name
  // at 0x3010 slot 4; slots 1 and 2 are never named.
  const std::pair<uint32_t, uint16_t> names[] = {{va + 0xA0, 0}, {va + 0xA8, 3}, {0x3010, 4},
                                                 {va + 0xB0, 5}, {va + 0xB8, 6}, {va + 0xC0, 7}};
  for (uint32_t j = 0; j < 6; ++j) {
    Put<uint32_t>(edata, 0x60 + j * 4, names[j].first);
    Put<uint16_t>(edata, 0x80 + j * 2, names[j].second);
  }
  std::memcpy(edata.data() + 0xA0, "Code", 5);
  std::memcpy(edata.data() + 0xA8, "Fwd\0DECOY", 10);  // the old rule read the text after the name
  std::memcpy(edata.data() + 0xB0, "InTail", 7);
  std::memcpy(edata.data() + 0xB8, "Nowhere", 8);
  std::memcpy(edata.data() + 0xC0, "Cut", 4);
  std::memcpy(edata.data() + 0xD0, "OTHER.Func", 11);
  std::memcpy(edata.data() + 0x1FC, "ABCD", 4);  // unterminated: the next section's bytes follow
  b.sections.push_back({".rdata", 0x3000, 0, 0x40000040, rdata});
  b.sections.push_back({".edata", va, 0, 0x40000040, edata});
  // The 'X' bytes of .next follow .edata in the file, so a reader running past the raw data would
  // append them to ABCD.
  b.sections.push_back({".next", 0x5000, 0, 0x40000040, std::vector<uint8_t>(0x200, 'X')});
  b.directories[pe::kDirExport] = {va, 0x200};
  ReadableBytes image(b.Build());
  common::QueryHeap heap;
  CvExportRecord* list = Ord<CvGetExportListFn>(CvOrdGetExportList)(image.data(), heap.Heap(), 1);
  ASSERT_NE(list, nullptr);
  // Seven exports, not eight: the slot holding RVA 0 is left out.
  ASSERT_EQ(Ord<CvGetExportCountFn>(CvOrdGetExportCount)(image.data(), 1), 7u);
  struct Row {
    uint32_t ordinal;
    const char* name;  // null: nameless
    uint32_t rva;
  };
  const Row rows[] = {
      {5, "Code", 0x1010},
      {7, nullptr, 0x1020},
      {8, "Fwd (OTHER.Func)", 0},
      {9, "Variable", 0x3100},  // named from another section than the directory's
      {10, "InTail", 0x2400},
      {11, "Nowhere", 0x9000},
      {12, "Cut (ABCD)", 0},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].ordinal);
    EXPECT_EQ(list[i].Ordinal, rows[i].ordinal);
    EXPECT_EQ(list[i].Rva, rows[i].rva);
    if (rows[i].name) EXPECT_STREQ(list[i].Name, rows[i].name);
    else EXPECT_EQ(list[i].Name, nullptr);
  }
}

TEST(ImageHelpers, ExportCountsThatLieStopAtTheEnd) {
  PeBuilder b = SmallPe32();
  std::vector<uint8_t> edata(0x200, 0);
  pe::ExportDirectory d{};
  // Counts of 0xFFFFFFFF with every array at 0x3000: the section holds 0x200 bytes, so at most
  // 0x200 / 4 = 128 function RVAs fit there and the count must stay below that; a nonzero count
  // must come with a list.
  d.NumberOfFunctions = 0xFFFFFFFF;
  d.NumberOfNames = 0xFFFFFFFF;
  d.AddressOfFunctions = 0x3000;
  d.AddressOfNames = 0x3000;
  d.AddressOfNameOrdinals = 0x3000;
  Put(edata, 0, d);
  b.sections.push_back({".edata", 0x3000, 0, 0x40000040, edata});
  b.directories[pe::kDirExport] = {0x3000, 0x28};
  ReadableBytes image(b.Build());
  common::QueryHeap heap;
  CvExportRecord* list = Ord<CvGetExportListFn>(CvOrdGetExportList)(image.data(), heap.Heap(), 1);
  uint32_t count = Ord<CvGetExportCountFn>(CvOrdGetExportCount)(image.data(), 1);
  EXPECT_LT(count, 0x200u / 4);
  EXPECT_TRUE(count == 0 || list != nullptr);
}

// A resource tree whose every directory points back at the root loops forever
// when followed naively; the list stays bounded and terminated.
TEST(ImageHelpers, LoopingResourceTreeIsBoundedAndTerminated) {
  PeBuilder b = SmallPe32();
  std::vector<uint8_t> rsrc(0x200, 0);
  pe::ResourceDirectory root{};
  // Forty id entries, ids 1 to 40, each with the subdirectory bit set and offset 0, so every level
  // finds the root again.
  root.NumberOfIdEntries = 40;
  Put(rsrc, 0, root);
  for (int i = 0; i < 40; ++i) {
    Put<uint32_t>(rsrc, 16 + i * 8, static_cast<uint32_t>(i + 1));
    Put<uint32_t>(rsrc, 20 + i * 8, 0x80000000u);  // subdirectory: the root again
  }
  b.sections.push_back({".rsrc", 0x3000, 0, 0x40000040, rsrc});
  b.directories[pe::kDirResource] = {0x3000, 0x200};
  ReadableBytes image(b.Build());
  common::QueryHeap heap;
  CvResourceRecord* r = Ord<CvGetResourceListFn>(CvOrdGetResourceList)(image.data(), heap.Heap(), 0);
  ASSERT_NE(r, nullptr);
  // 40 types, each holding 40 x 40 items: more than the first block takes.
  size_t n = 0;
  while (r[n].Type || r[n].NameId || r[n].Text || r[n].DataRva || r[n].DataSize) ++n;
  // Exactly three levels are walked: 40 types + 40 x 40 x 40 items = 64040 records, however often
  // the root recurs.
  EXPECT_EQ(n, 40u + 40u * 40u * 40u) << "the block grew past 10000 records";
  EXPECT_EQ(r[0].Level, 1u);
  // The type with id 1 is shown by name, its first item by its id.
  EXPECT_STREQ(r[0].Text, "CURSOR");
  EXPECT_EQ(r[1].Level, 0u);
  EXPECT_STREQ(r[1].Text, "1");
}

TEST(ImageHelpers, NamedResourceType) {
  PeBuilder b = SmallPe32();
  std::vector<uint8_t> rsrc(0x200, 0);
  pe::ResourceDirectory root{};
  root.NumberOfNamedEntries = 1;
  Put(rsrc, 0, root);
  // A named entry has the high bit set in its first field, the rest being the offset of its name
  // string; the subdirectory at 0x40 is all zeros, so the type holds no items.
  Put<uint32_t>(rsrc, 16, 0x80000000u | 0x100);  // name at 0x100
  Put<uint32_t>(rsrc, 20, 0x80000000u | 0x40);   // subdirectory at 0x40 (empty)
  // The name is a 16-bit character count, 4, followed by that many UTF-16 units with no
  // terminator, which is why 8 bytes are copied.
  Put<uint16_t>(rsrc, 0x100, 4);
  const char16_t name[] = u"MINE";
  std::memcpy(rsrc.data() + 0x102, name, 8);
  b.sections.push_back({".rsrc", 0x3000, 0, 0x40000040, rsrc});
  b.directories[pe::kDirResource] = {0x3000, 0x200};
  ReadableBytes image(b.Build());
  common::QueryHeap heap;
  CvResourceRecord* r = Ord<CvGetResourceListFn>(CvOrdGetResourceList)(image.data(), heap.Heap(), 0);
  ASSERT_NE(r, nullptr);
  // A named type has Type -1 and its name converted to narrow text.
  EXPECT_EQ(r[0].Type, -1);
  EXPECT_STREQ(r[0].Text, "MINE");
  EXPECT_EQ(Ord<CvGetResourceCountFn>(CvOrdGetResourceCount)(image.data(), 0), 2u) << "2 x named when no ids";
}

}  // namespace
}  // namespace tarvex::test
