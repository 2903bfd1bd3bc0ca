// The COFF debug information of a type-1 debug entry: symbols with auxiliary records
// and long names, line numbers and source files, hostile counts, and the debug
// directory entries of an image and a separate debug file as tree nodes and views.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "../tree/TreeFixtures.h"
#include "PeBuilder.h"
#include "RunCli.h"
#include "common/NumberFormats.h"
#include "dumps/DebugEntry.h"
#include "dumps/Structure.h"
#include "dumps/ViewNode.h"
#include "image/ImageTree.h"
#include "image/NodeData.h"
#include "symbols/CoffDebug.h"
#include "symbols/DebugDirectory.h"

namespace tarvex::test {
namespace {

namespace pe = platform::pe;
using symbols::CoffDebugInfo;

// One symbol for CoffBlob: a name of up to 8 bytes is stored in the record itself, a longer one in
// the string table.
struct SymbolSpec {
  std::string name;  // longer than 8: goes to the string table
  uint32_t value;
  uint16_t section;
  uint16_t type;
  uint8_t storageClass;
  std::vector<std::vector<uint8_t>> aux;  // each padded to 18 bytes
};

// The COFF debug information in its fixed layout: header, line numbers, symbols,
// string table.
std::vector<uint8_t> CoffBlob(const std::vector<std::pair<uint32_t, uint16_t>>& lines,
                              const std::vector<SymbolSpec>& symbols) {
  // The string table opens with its own 4-byte size, so the first long name lies at offset 4; the
  // size is filled in once every name is added.
  std::vector<uint8_t> strings(4, 0);
  std::vector<uint8_t> table;
  uint32_t records = 0;
  for (const SymbolSpec& s : symbols) {
    uint8_t r[18] = {};
    if (s.name.size() <= 8) {
      std::memcpy(r, s.name.data(), s.name.size());
    } else {
      // A long name's record keeps zero in its first four bytes and the string table offset in the
      // next four.
      uint32_t offset = static_cast<uint32_t>(strings.size());
      std::memcpy(r + 4, &offset, 4);
      strings.insert(strings.end(), s.name.begin(), s.name.end());
      strings.push_back(0);
    }
    std::memcpy(r + 8, &s.value, 4);
    std::memcpy(r + 12, &s.section, 2);
    std::memcpy(r + 14, &s.type, 2);
    r[16] = s.storageClass;
    // The auxiliary count byte; each auxiliary record follows its symbol as another 18-byte
    // record.
    r[17] = static_cast<uint8_t>(s.aux.size());
    table.insert(table.end(), r, r + 18);
    for (std::vector<uint8_t> a : s.aux) {
      a.resize(18, 0);
      table.insert(table.end(), a.begin(), a.end());
    }
    // The header's count includes auxiliary records: SampleSymbols has 13 symbols and 10 auxiliary
    // records, 23 or 0x17 in all.
    records += 1 + static_cast<uint32_t>(s.aux.size());
  }
  uint32_t stringSize = static_cast<uint32_t>(strings.size());
  std::memcpy(strings.data(), &stringSize, 4);

  // A 32-byte header, then the line numbers at offset 32, then the symbol records, then the string
  // table.
  std::vector<uint8_t> b(32, 0);
  Put<uint32_t>(b, 0, records);
  // Each line number takes 6 bytes, an address and a line, so with the four entries of kLines the
  // symbols start at 56.
  Put<uint32_t>(b, 4, 32 + 6 * static_cast<uint32_t>(lines.size()));
  Put<uint32_t>(b, 8, static_cast<uint32_t>(lines.size()));
  Put<uint32_t>(b, 12, 32);
  // Four address bounds; the last is read back as RvaToLastByteOfData.
  Put<uint32_t>(b, 16, 0x1000);
  Put<uint32_t>(b, 20, 0x1FFF);
  Put<uint32_t>(b, 24, 0x2000);
  Put<uint32_t>(b, 28, 0x2FFF);
  for (auto [address, line] : lines) {
    size_t at = b.size();
    Put<uint32_t>(b, at, address);
    Put<uint16_t>(b, at + 4, line);
  }
  b.insert(b.end(), table.begin(), table.end());
  b.insert(b.end(), strings.begin(), strings.end());
  return b;
}

// One 18-byte auxiliary record with 32- and 16-bit values put at the given offsets.
std::vector<uint8_t> Aux(std::initializer_list<std::pair<size_t, uint32_t>> words32,
                         std::initializer_list<std::pair<size_t, uint16_t>> words16 = {}) {
  std::vector<uint8_t> a(18, 0);
  for (auto [at, v] : words32) Put<uint32_t>(a, at, v);
  for (auto [at, v] : words16) Put<uint16_t>(a, at, v);
  return a;
}

// A path spread over the given number of 18-byte auxiliary records, zero-padded, and cut when it
// does not fit.
std::vector<uint8_t> FileAux(const std::string& path, size_t records) {
  std::vector<uint8_t> a(18 * records, 0);
  std::memcpy(a.data(), path.data(), std::min(path.size(), a.size()));
  return a;
}

// Two source files: a.c has two sections with 2 + 1 lines; empty.c names no section
// with line numbers and so yields no record; b.c has one section with 1 line.
std::vector<SymbolSpec> SampleSymbols() {
  std::vector<uint8_t> fileA = FileAux("C:\\src\\dir\\a.c", 1);
  // The 30-byte path needs two records and is split below into two auxiliary records of the same
  // symbol.
  std::vector<uint8_t> longPath = FileAux("/home/user/project/sources/b.c", 2);
  return {
      {".file", 0, 0xFFFE, 0, 103, {fileA}},
      {".text", 0x1000, 1, 0, 3, {Aux({{0, 0x40}}, {{4, 1}, {6, 2}})}},
      {".text$mn", 0x1040, 1, 0, 3, {Aux({{0, 0x10}}, {{6, 1}})}},
      {"_main", 0x1000, 1, 0x20, 2, {Aux({{0, 7}, {4, 0x40}, {8, 0x1234}, {12, 9}})}},
      {"a_function_with_a_long_name", 0x1010, 1, 0x20, 2, {}},
      {"_extern", 0, 0, 0x20, 2, {}},  // undefined: value 0, no record
      {".bf", 0x1000, 1, 0, 101, {Aux({}, {{4, 12}}), }},
      {"_local", 0x2000, 2, 4, 3, {}},
      {".file", 0, 0xFFFE, 0, 103, {FileAux("empty.c", 1)}},
      {".file", 0, 0xFFFE, 0, 103, {std::vector<uint8_t>(longPath.begin(), longPath.begin() + 18),
                                    std::vector<uint8_t>(longPath.begin() + 18, longPath.end())}},
      {".text", 0x1050, 1, 0, 3, {Aux({{0, 0x10}}, {{6, 1}})}},
      {"another_long_external", 0x1050, 1, 0x20, 2, {}},
      {"_weak", 0, 0, 0, 105, {Aux({{0, 3}, {4, 2}})}},
  };
}

// The first entry has address 0; a.c owns entries 0 to 2 and b.c entry 3.
const std::vector<std::pair<uint32_t, uint16_t>> kLines = {{0, 10}, {0x1004, 11}, {0x1040, 30}, {0x1050, 5}};

// The blob is read whole from offset 0; the expected record indexes skip over auxiliary records.
TEST(CoffDebug, SymbolsAuxiliaryRecordsAndLongNames) {
  std::vector<uint8_t> blob = CoffBlob(kLines, SampleSymbols());
  auto info = symbols::ReadCoffDebug(platform::ByteView(blob.data(), blob.size()), 0);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->problem, "");
  EXPECT_EQ(info->header.NumberOfLinenumbers, 4u);
  EXPECT_EQ(info->header.RvaToLastByteOfData, 0x2FFFu);
  ASSERT_EQ(info->lines.size(), 4u);
  EXPECT_EQ(info->lines[2].address, 0x1040u);
  EXPECT_EQ(info->lines[2].line, 30);

  struct Row {
    uint32_t index;
    const char* name;
    uint32_t value;
    uint8_t storageClass;
    size_t aux;
  };
  // Record indexes count the auxiliary records; the file symbol of b.c has two.
  const Row rows[] = {
      {0, ".file", 0, 103, 1},
      {2, ".text", 0x1000, 3, 1},
      {4, ".text$mn", 0x1040, 3, 1},
      {6, "_main", 0x1000, 2, 1},
      {8, "a_function_with_a_long_name", 0x1010, 2, 0},
      {9, "_extern", 0, 2, 0},
      {10, ".bf", 0x1000, 101, 1},
      {12, "_local", 0x2000, 3, 0},
      {13, ".file", 0, 103, 1},
      {15, ".file", 0, 103, 2},
      {18, ".text", 0x1050, 3, 1},
      {20, "another_long_external", 0x1050, 2, 0},
      {21, "_weak", 0, 105, 1},
  };
  ASSERT_EQ(info->symbols.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    const symbols::CoffSymbol& s = info->symbols[i];
    EXPECT_EQ(s.index, rows[i].index);
    EXPECT_EQ(s.name, rows[i].name);
    EXPECT_EQ(s.value, rows[i].value);
    EXPECT_EQ(s.storageClass, rows[i].storageClass);
    EXPECT_EQ(s.aux.size(), rows[i].aux);
  }
  // The file symbol of b.c gives one text joined from its two auxiliary records.
  EXPECT_EQ(symbols::FileSymbolText(info->symbols[9]), "/home/user/project/sources/b.c");

  std::vector<symbols::CoffSymbolRecord> records;
  // Only the three external symbols with a non-zero value give records here; _extern with value 0
  // and the file, section, function, static and weak symbols give none.
  EXPECT_EQ(symbols::ReadCoffSymbols(*info, records), 3u);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].text, "00001000 : _main");
  EXPECT_EQ(records[1].name, "a_function_with_a_long_name");
  EXPECT_EQ(records[1].text, "00001010 : a_function_with_a_long_name");
  EXPECT_EQ(records[2].value, 0x1050u);

  std::vector<uint32_t> addresses;
  // Every line number counts, the one at address 0 too.
  EXPECT_EQ(symbols::ReadCoffLineAddresses(*info, addresses), 4u);
  EXPECT_EQ(addresses, (std::vector<uint32_t>{0, 0x1004, 0x1040, 0x1050}));
}

TEST(CoffDebug, SourceFilesAndTheirLines) {
  std::vector<uint8_t> blob = CoffBlob(kLines, SampleSymbols());
  auto info = symbols::ReadCoffDebug(platform::ByteView(blob.data(), blob.size()), 0);
  ASSERT_TRUE(info);
  std::vector<symbols::SourceFileRecord> files;
  ASSERT_EQ(symbols::ReadCoffSourceFiles(*info, files), 2u);
  // The folder is dropped, and empty.c with no line numbers gives no record.
  EXPECT_EQ(files[0].name, "a.c");
  EXPECT_EQ(files[0].lineCount, 3);
  EXPECT_EQ(files[1].name, "b.c");
  EXPECT_EQ(files[1].lineCount, 1);

  // The last argument is the index of the file's first line entry: a.c starts at 0, b.c at 3 after
  // a.c's three.
  symbols::ReadCoffFileLines(*info, files[0], 0);
  ASSERT_EQ(files[0].lines.size(), 3u);
  EXPECT_EQ(files[0].firstAddress, 0x1004u);  // the first non-zero address
  EXPECT_EQ(files[0].lines[2].line, 30);
  symbols::ReadCoffFileLines(*info, files[1], 3);
  ASSERT_EQ(files[1].lines.size(), 1u);
  EXPECT_EQ(files[1].firstAddress, 0x1050u);
  // A first index near the end gives only the entries that are there.
  symbols::SourceFileRecord late = files[0];
  late.firstAddress = 0;
  symbols::ReadCoffFileLines(*info, late, 3);
  EXPECT_EQ(late.lines.size(), 1u);
}

// A file symbol whose only follower has no line-number count gives no source file.
TEST(CoffDebug, FileSymbolWithoutLinesGivesNoRecord) {
  std::vector<uint8_t> blob = CoffBlob({}, {{".file", 0, 0xFFFE, 0, 103, {FileAux("only.c", 1)}},
                                            {"_f", 0x1000, 1, 0x20, 2, {}}});
  auto info = symbols::ReadCoffDebug(platform::ByteView(blob.data(), blob.size()), 0);
  ASSERT_TRUE(info);
  std::vector<symbols::SourceFileRecord> files;
  EXPECT_EQ(symbols::ReadCoffSourceFiles(*info, files), 0u);
}

// Hostile tables: each stops with a line that says why, having read only what is there.
TEST(CoffDebug, HostileCountsStopClearly) {
  const std::vector<uint8_t> good = CoffBlob(kLines, SampleSymbols());
  // The symbol table follows the 32-byte header and the four six-byte line entries, so it starts
  // at 56.
  const size_t symbolsAt = 32 + 6 * kLines.size();
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* problem;  // start of the problem text; "" for none
    size_t maxSymbols;
    size_t lines;
  };
  // Each row patches its own copy of the good blob.
  auto with = [&](auto change) {
    std::vector<uint8_t> b = good;
    change(b);
    return b;
  };
  // Record 21 is _weak, so a bad auxiliary count there keeps at most the 12 symbols before it;
  // record 8 holds a_function_with_a_long_name; a huge line count reads only the entries the file
  // can hold.
  const Row rows[] = {
      {"huge symbol count", with([](auto& b) { Put<uint32_t>(b, 0, 0xFFFFFFFF); }),
       "past the end of the file", 64, 4},
      {"huge line count", with([](auto& b) { Put<uint32_t>(b, 8, 0xFFFFFFFF); }),
       "the line-number table runs past the end of the file after 82 of 4294967295 entries", 0, (good.size() - 32) / 6},
      {"aux count past the table", with([&](auto& b) { b[symbolsAt + 18 * 21 + 17] = 200; }),
       "record 21: its 200 auxiliary records run past the symbol table", 12, 4},
      {"aux count past the file", with([&](auto& b) {
         // A symbol count of 0x10000 lets the table reach past record 21, so only the end of the
         // file limits its 250 auxiliary records.
         Put<uint32_t>(b, 0, 0x10000);
         b[symbolsAt + 18 * 21 + 17] = 250;
       }),
       "record 21: its 250 auxiliary records run past the end of the file", 12, 4},
      {"string offset past the table", with([&](auto& b) { Put<uint32_t>(b, symbolsAt + 18 * 8 + 4, 0x7FFFFFFF); }),
       "record 8: its name's string table offset 0x7fffffff lies outside the string table", 13, 4},
      {"string table size past the file", with([&](auto& b) { Put<uint32_t>(b, b.size() - 0x3E, 0xFFFFFFF0); }), "",
       13, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto info = symbols::ReadCoffDebug(platform::ByteView(row.bytes.data(), row.bytes.size()), 0);
    ASSERT_TRUE(info);
    if (*row.problem)
      EXPECT_NE(info->problem.find(row.problem), std::string::npos) << info->problem;
    else
      EXPECT_EQ(info->problem, "");
    // An upper bound, since how many symbols are read depends on where the damage stops the walk.
    EXPECT_LE(info->symbols.size(), row.maxSymbols);
    EXPECT_EQ(info->lines.size(), row.lines);
    std::vector<symbols::CoffSymbolRecord> records;
    std::vector<symbols::SourceFileRecord> files;
    // The derived readers run on each damaged result too, with a line index far past the table;
    // their results are not checked.
    symbols::ReadCoffSymbols(*info, records);
    symbols::ReadCoffSourceFiles(*info, files);
    for (auto& f : files) symbols::ReadCoffFileLines(*info, f, 0xFFFFFFF0);
  }
  // Line counts of 40000 static symbols, 0xFFFF each, saturate instead of overflowing.
  std::vector<SymbolSpec> many = {{".file", 0, 0xFFFE, 0, 103, {FileAux("big.c", 1)}}};
  // 40000 times 0xFFFF is 2,621,400,000, above INT32_MAX.
  for (int i = 0; i < 40000; ++i) many.push_back({".text", 0, 1, 0, 3, {Aux({}, {{6, 0xFFFF}})}});
  std::vector<uint8_t> big = CoffBlob({}, many);
  auto bigInfo = symbols::ReadCoffDebug(platform::ByteView(big.data(), big.size()), 0);
  ASSERT_TRUE(bigInfo);
  std::vector<symbols::SourceFileRecord> bigFiles;
  ASSERT_EQ(symbols::ReadCoffSourceFiles(*bigInfo, bigFiles), 1u);
  EXPECT_EQ(bigFiles[0].lineCount, INT32_MAX);
  symbols::ReadCoffFileLines(*bigInfo, bigFiles[0], 0);
  // The blob has no line numbers at all, so the saturated count yields no entries.
  EXPECT_TRUE(bigFiles[0].lines.empty());

  // A long name whose string runs to the end of the file is cut there.
  std::vector<uint8_t> cut = good;
  // Dropping 2 bytes removes the terminating zero and the last letter of the last string, the name
  // of symbol 11.
  cut.resize(cut.size() - 2);
  auto info = symbols::ReadCoffDebug(platform::ByteView(cut.data(), cut.size()), 0);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->symbols[11].name, "another_long_externa");
  // A header that does not fit gives nothing.
  EXPECT_FALSE(symbols::ReadCoffDebug(platform::ByteView(good.data(), 31), 0));
  // An offset 8 bytes before the end leaves too little for a header as well.
  EXPECT_FALSE(symbols::ReadCoffDebug(platform::ByteView(good.data(), good.size()), good.size() - 8));
}

// --- The debug directory of an image ---

constexpr uint32_t kDataRva = 0x2000;

// An image whose debug directory holds one entry of each type 0 to 12 (in order), then
// a second COFF entry; every entry's data is the COFF blob, at file offset coffOffset.
std::vector<uint8_t> DebugImage(uint32_t& coffOffset, uint32_t typeCount = 13) {
  PeBuilder b = PeBuilder::Pe32();
  std::vector<uint8_t> blob = CoffBlob(kLines, SampleSymbols());
  // The directory fills the start of .rdata within its first 0x400 bytes, room for 36 entries of
  // 28 bytes, and the blob follows.
  std::vector<uint8_t> data(0x400, 0);
  data.insert(data.end(), blob.begin(), blob.end());
  // typeCount entries of types 0 to typeCount - 1, plus the second COFF entry.
  b.directories[pe::kDirDebug] = {kDataRva, 28 * (typeCount + 1)};
  b.sections = {{".text", 0x1000, 0x200, 0x60000020, std::vector<uint8_t>(0x200, 0xC3)},
                {".rdata", kDataRva, 0, 0x40000040, data}};
  std::vector<uint8_t> f = b.Build();
  auto h = platform::ReadPeHeaders(platform::ByteView(f.data(), f.size()));
  const pe::SectionHeader* s = platform::SectionOf(platform::ByteView(f.data(), f.size()), *h, 1);
  const uint32_t raw = s->PointerToRawData;
  coffOffset = raw + 0x400;
  // The entries are written into the built file at .rdata's raw offset; each points at the same
  // blob by address and file offset.
  for (uint32_t t = 0; t <= typeCount; ++t) {
    // The time stamp is a marker that EntryWithoutDataIsNotFound checks.
    pe::DebugDirectory e{0, 0x5F5E1000, 0, 0, t == typeCount ? 1 : t, static_cast<uint32_t>(blob.size()),
                         kDataRva + 0x400, coffOffset};
    Put(f, raw + 28 * t, e);
  }
  return f;
}

// The top-level node with that text (the data directory nodes share "Debug").
image::TreeNode* TopLevel(OpenedBytes& f, const std::string& text) {
  // NextSkippingChildren steps over every subtree, so only top-level nodes are compared and the
  // first match is returned.
  for (image::TreeNode* n = f.Tree().Tree().First(); n; n = n->NextSkippingChildren())
    if (n->Text() == text) return n;
  return nullptr;
}

TEST(DebugEntries, ImageTreeNamesEachTypeAndViewsOpen) {
  uint32_t coff = 0;
  OpenedBytes f(DebugImage(coff), "debug-entries.dll");
  ASSERT_TRUE(f.Result().treeBuilt);
  image::TreeNode* debug = TopLevel(f, "Debug");
  ASSERT_NE(debug, nullptr);
  // Every type gets a node, 10 to 12 by their names; the second COFF entry gets its own.
  struct Row {
    const char* text;
    uint32_t type;
    uint8_t flags;
    uint8_t structure;
  };
  // Rows run in directory order; Borland is the only one with view flags 0x03, and the last row is
  // the second COFF entry.
  const Row rows[] = {{"Unknown", 0, 0x0B, 0},         {"COFF", 1, 0x0B, 35},      {"CodeView", 2, 0x0B, 0},
                      {"FPO", 3, 0x0B, 37},            {"Misc.", 4, 0x0B, 38},     {"Exception", 5, 0x0B, 0},
                      {"Fixup", 6, 0x0B, 0},           {"OMAP to source", 7, 0x0B, 39},
                      {"OMAP from source", 8, 0x0B, 40}, {"Borland", 9, 0x03, 0}, {"Reserved", 10, 0x0B, 0},
                      {"CLSID", 11, 0x0B, 0},          {"VC_FEATURE", 12, 0x0B, 51}, {"COFF", 1, 0x0B, 35}};
  // The entries; the debug symbols the COFF entry gives have a node of their own.
  std::vector<const image::TreeNode*> children;
  // Only debug-entry nodes are kept, so the symbols node under Debug does not shift the rows.
  for (size_t i = 0; i < debug->ChildCount(); ++i)
    if (debug->Child(i)->Data.NodeType == image::NodeDebugEntry) children.push_back(debug->Child(i));
  ASSERT_EQ(children.size(), std::size(rows));
  EXPECT_EQ(debug->Data.NodeType, image::NodeDebug);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].text);
    const image::TreeNode* c = children[i];
    EXPECT_EQ(c->Text(), rows[i].text);
    EXPECT_EQ(c->Data.NodeType, image::NodeDebugEntry);
    EXPECT_EQ(c->Data.ViewFlags, rows[i].flags);
    EXPECT_EQ(c->Data.CodeFlags, 0);
    EXPECT_EQ(c->Data.StructureType, rows[i].structure);
    EXPECT_EQ(c->Data.NodeHelper, rows[i].type);
    EXPECT_EQ(c->Data.ItemSize, 28);
  }

  // The COFF node's Structure view shows the header, line numbers and symbols.
  dumps::ViewNode view{children[1]->Text(), &children[1]->Data};
  common::NumberFormats formats;
  dumps::Structure s(f.Doc().source, formats);
  ASSERT_TRUE(s.Open(&view)) << s.Failure();
  const std::vector<std::string>& lines = s.Lines();
  // NumberOfSymbols 0x17 counts 13 symbols and their 10 auxiliary records; the hex row numbers are
  // record indexes.
  const char* expected[] = {
      "COFF Symbols Header:",
      "  NumberOfSymbols      = 0x00000017",
      "  NumberOfLinenumbers  = 0x00000004",
      "  RvaToLastByteOfData  = 0x00002fff",
      "COFF Line Numbers:",
      "  0x00001040 -    30",
      "COFF Symbol Table:",
      "  0000 0x00000000 0xfffe(DEBUG) 0x0000(NULL) 0x67(file) | .file",
      "    C:\\src\\dir\\a.c",
      "  0002 0x00001000 0x0001(SECT1) 0x0000(NULL) 0x03(static) | .text",
      "    0x00000040 0x0001 0x0002 0x00000000 0x0000 0x00",
      "  0006 0x00001000 0x0001(SECT1) 0x0020(NOTYPE) 0x02(external) | _main",
      "    0x00000007 0x00000040 0x00001234 0x00000009",
      "  0008 0x00001010 0x0001(SECT1) 0x0020(NOTYPE) 0x02(external) | a_function_with_a_long_name",
      "  000a 0x00001000 0x0001(SECT1) 0x0000(NULL) 0x65(function) | .bf",
      "    0x000c 0x00000000",
      "  000c 0x00002000 0x0002(SECT2) 0x0004(INT) 0x03(static) | _local",
      "  000f 0x00000000 0xfffe(DEBUG) 0x0000(NULL) 0x67(file) | .file",
      "    /home/user/project/sources/b.c",
      "  0015 0x00000000 0x0000(UNDEF) 0x0000(NULL) 0x69(weak external) | _weak",
      "    0x00000003 0x00000002",
  };
  // Each expected line need only appear somewhere; order and other lines are not checked.
  for (const char* line : expected)
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << "missing: " << line;
  // A file symbol shows its text once, however many records it spans.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "    /home/user/project/sources/b.c"), 1);

  // The record views find their entries too (the data is not their format; they open).
  for (size_t i : {3u, 4u, 7u, 8u}) {
    dumps::ViewNode record{children[i]->Text(), &children[i]->Data};
    dumps::Structure r(f.Doc().source, formats);
    EXPECT_TRUE(r.Open(&record)) << children[i]->Text() << ": " << r.Failure();
    EXPECT_FALSE(r.Lines().empty()) << children[i]->Text();
  }

  // The readers that take an image go through its own type-1 entry.
  platform::ByteView bytes = f.Doc().source.ImageView();
  std::vector<symbols::CoffSymbolRecord> records;
  // The counts match the blob read directly, since the image's COFF entry points at the same
  // bytes.
  EXPECT_EQ(symbols::ReadCoffSymbols(bytes, true, bytes, records), 3u);
  std::vector<uint32_t> addresses;
  EXPECT_EQ(symbols::ReadCoffLineAddresses(bytes, bytes, true, addresses), 4u);
  std::vector<symbols::SourceFileRecord> files;
  EXPECT_EQ(symbols::ReadCoffSourceFiles(bytes, true, bytes, files), 2u);
}

TEST(DebugEntries, EntryWithoutDataIsNotFound) {
  uint32_t coff = 0;
  std::vector<uint8_t> bytes = DebugImage(coff, 3);
  platform::ByteView v(bytes.data(), bytes.size());
  auto h = platform::ReadPeHeaders(v);
  const uint32_t raw = platform::SectionOf(v, *h, 1)->PointerToRawData;
  // Offset 16 within a 28-byte entry is SizeOfData.
  Put<uint32_t>(bytes, raw + 28 * 1 + 16, 0);  // the first COFF entry: SizeOfData 0
  // With entries of types 0, 1, 2 and then 1 again, the empty first COFF entry is passed over and
  // the one at index 3 is found.
  auto e = dumps::FindDebugDirectoryEntry(platform::ByteView(bytes.data(), bytes.size()), true, 1);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->TimeDateStamp, 0x5F5E1000u);
  EXPECT_EQ(e->SizeOfData, CoffBlob(kLines, SampleSymbols()).size());
  // The second COFF entry is the last one (index 3).
  Put<uint32_t>(bytes, raw + 28 * 3 + 16, 0);
  // With neither COFF entry holding data, nothing is found.
  EXPECT_FALSE(dumps::FindDebugDirectoryEntry(platform::ByteView(bytes.data(), bytes.size()), true, 1));
}

TEST(DebugEntries, HugeDirectoryIsBounded) {
  uint32_t coff = 0;
  std::vector<uint8_t> bytes = DebugImage(coff, 3);
  platform::ByteView v(bytes.data(), bytes.size());
  auto h = platform::ReadPeHeaders(v);
  // Size 0xFFFFFFFF: the walk ends at the end of the file.
  const size_t dirEntry = 0x80 + 24 + 96 + 8 * pe::kDirDebug + 4;
  Put<uint32_t>(bytes, dirEntry, 0xFFFFFFFF);
  platform::ByteView w(bytes.data(), bytes.size());
  // The cap of 1 << 20 is far above what fits, so the file end bounds the count: (file size - raw
  // offset) / 28 entries.
  auto entries = symbols::DebugDirectoryEntries(w, true, 1u << 20);
  const uint64_t raw = platform::SectionOf(w, *h, 1)->PointerToRawData;
  EXPECT_EQ(entries.size(), (bytes.size() - raw) / 28);
  // A cap below what fits gives exactly that many.
  EXPECT_EQ(symbols::DebugDirectoryEntries(w, true, 5).size(), 5u);
  // The oversized directory still lets the tree build.
  OpenedBytes f(bytes, "debug-huge.dll");
  ASSERT_TRUE(f.Result().treeBuilt);
  EXPECT_NE(TopLevel(f, "Debug"), nullptr);
}

// tarvex tree, structure and detail reach the debug entry nodes.
TEST(DebugEntries, CliReachesTheNodes) {
  uint32_t coff = 0;
  const std::string path = WriteTempFile("debug-cli.dll", DebugImage(coff));
  CliRun tree = RunCli("tree '" + path + "'");
  EXPECT_EQ(tree.status, 0);
  // The tree output lists each entry under Debug with a --- prefix, in directory order.
  EXPECT_NE(tree.out.find("Debug\n---Unknown\n---COFF\n---CodeView\n---FPO\n---Misc.\n---Exception\n---Fixup\n"
                          "---OMAP to source\n---OMAP from source\n---Borland\n---Reserved\n---CLSID\n---VC_FEATURE\n---COFF\n"),
            std::string::npos)
      << tree.out;
  struct Row {
    const char* node;
    const char* command;
    const char* line;
  };
  // For CodeView, headers end at 0x200 and .text takes 0x200 bytes, so .rdata's data starts at
  // 0x400 and the blob at 0x800.
  const Row rows[] = {
      {"COFF", "structure", "COFF Symbols Header:\n  NumberOfSymbols      = 0x00000017\n"},
      {"COFF", "structure", "  0008 0x00001010 0x0001(SECT1) 0x0020(NOTYPE) 0x02(external) | a_function_with_a_long_name\n"},
      {"FPO", "structure", "FPO Record    0\n"},
      {"OMAP from source", "structure", "\n"},
      {"CodeView", "detail", "DebugPointerToData: 00000800\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.node);
    // Paths and node names are single-quoted for the shell, and --hex-style none is passed for
    // every command.
    CliRun run = RunCli(std::string("--hex-style none ") + r.command + " '" + path + "' --node '" + r.node + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(r.line), std::string::npos) << run.out;
  }
  std::remove(path.c_str());
}

// A separate debug file: header, one section header, exported names, then the
// directory; DebugDirectorySize 0 gives no entries.
std::vector<uint8_t> SeparateDebugFile(uint32_t directorySize) {
  // A 48-byte header: signature, machine at 4, image base at 16, then section count,
  // exported-names size and debug directory size at 24, 28 and 32.
  std::vector<uint8_t> f(48, 0);
  Put<uint16_t>(f, 0, pe::kSeparateDebugSignature);
  Put<uint16_t>(f, 4, 0x14C);
  Put<uint32_t>(f, 16, 0x400000);
  Put<uint32_t>(f, 24, 1);                // NumberOfSections
  Put<uint32_t>(f, 28, 8);                // ExportedNamesSize
  Put<uint32_t>(f, 32, directorySize);    // DebugDirectorySize
  // One zero-filled 40-byte section header named .text follows.
  f.resize(48 + 40, 0);
  std::memcpy(f.data() + 48, ".text", 5);
  // Eight bytes of exported names, "_f" and "_g" each ending in zero, matching the size at 28.
  const char names[8] = {'_', 'f', 0, '_', 'g', 0, 0, 0};
  f.insert(f.end(), names, names + 8);
  std::vector<uint8_t> blob = CoffBlob(kLines, SampleSymbols());
  // Both entries point at the data just past the directory, 48 + 40 + 8 + 56 = 152; the FPO entry
  // claims the blob's first 16 bytes.
  const uint32_t dataAt = static_cast<uint32_t>(f.size() + 2 * 28);
  pe::DebugDirectory fpo{0, 0, 0, 0, 3, 16, 0, dataAt};
  pe::DebugDirectory coff{0, 0, 0, 0, 1, static_cast<uint32_t>(blob.size()), 0, dataAt};
  Put(f, f.size(), fpo);
  Put(f, f.size(), coff);
  f.insert(f.end(), blob.begin(), blob.end());
  return f;
}

TEST(DebugEntries, SeparateDebugFile) {
  std::vector<uint8_t> dbg = SeparateDebugFile(2 * 28);
  // The directory is found after the names from the header's sizes, giving FPO then COFF in file
  // order.
  auto entries = symbols::DebugDirectoryEntries(platform::ByteView(dbg.data(), dbg.size()), false, 16);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Type, 3u);
  EXPECT_EQ(entries[1].Type, 1u);
  // ReadCoffDebugOf reads the COFF entry, the second one, and gets the 13 symbols of
  // SampleSymbols.
  auto info = symbols::ReadCoffDebugOf(platform::ByteView(dbg.data(), dbg.size()), false,
                                       platform::ByteView(dbg.data(), dbg.size()));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->symbols.size(), 13u);

  // With DebugDirectorySize 0 the two entries still present in the bytes are not read.
  std::vector<uint8_t> none = SeparateDebugFile(0);
  EXPECT_TRUE(symbols::DebugDirectoryEntries(platform::ByteView(none.data(), none.size()), false, 16).empty());
  EXPECT_FALSE(dumps::FindDebugDirectoryEntry(platform::ByteView(none.data(), none.size()), false, 1));
}

}  // namespace
}  // namespace tarvex::test
