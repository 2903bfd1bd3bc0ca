// Library archives and COFF objects: the archive dumps as their fixed texts give
// them, the object reader against llvm-readobj and llvm-nm, big objects, and files
// whose counts and sizes lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "RunCli.h"
#include "coff/Archive.h"
#include "coff/CoffDumps.h"
#include "coff/CoffObject.h"
#include "common/NumberFormats.h"
#include "dumps/Structure.h"
#include "image/ImageDocument.h"

namespace tarvex {
namespace {

using test::RunCli;
using test::RunCommand;

// Checks the COFF library-archive and object dumpers in four ways: byte-exact lines for archives
// built in memory, symbol and relocation lists against llvm-readobj-14 and llvm-nm-14 (skipped
// when these are not installed), fixtures whose counts and offsets are damaged, and the tree and
// structure commands of the command line. Archives come from the ArchiveWriter helper or from
// fixture files. Put32, PutBe32 and ShortData patch or supply the raw fields. Render then feeds
// the bytes to one dump function and returns its lines, which Has, Joined and the find_if scans
// search.
std::string FixturePath(const std::string& name) { return std::string(TARVEX_SOURCE_ROOT) + "/tests/coff/fixtures/" + name; }

// Reads the whole fixture; a missing file leaves the stream failed and gives an empty vector,
// which is why callers such as the short-member test assert that the bytes are not empty.
std::vector<uint8_t> Fixture(const std::string& name) {
  std::ifstream in(FixturePath(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The expected texts below, such as 0x00000008 and 0x014C, are written for the hex style this
// sets, so every Render call and every Hex8 comparison must use these formats.
common::NumberFormats CFormats() {
  common::NumberFormats f;
  f.ApplyHexStyle(1);
  return f;
}

// The lines of a renderer over bytes from offset on (its file offset is offset too).
std::vector<std::string> Render(dumps::StructureRenderer render, const std::vector<uint8_t>& bytes, uint64_t offset,
                                uint64_t size) {
  dumps::StructureData s;
  // Slicing at offset makes the renderer's first byte the header it dumps, while location keeps
  // the printed offsets relative to the whole file.
  s.bytes = platform::ByteView(bytes.data(), bytes.size()).Sub(offset);
  s.location = offset;
  s.size = size;
  std::vector<std::string> lines;
  render(s, CFormats(), lines);
  return lines;
}

// Matches whole lines only, so expected strings must carry the renderer's exact leading spaces and
// column padding.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every line, the last included, ends in a newline, so a search for "| name\n" matches a symbol
// name only where it ends a row.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// --- A tiny archive writer for the Microsoft layout and for hostile members ---

struct ArchiveWriter {
  // The 8-byte signature puts the first member header at offset 8, which the whole-archive dump
  // reports as 0x00000008.
  std::vector<uint8_t> bytes = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
  // Appends a member; returns its header offset. sizeField overrides the Size text.
  uint64_t Member(const std::string& name, const std::vector<uint8_t>& data, const char* sizeField = nullptr) {
    uint64_t at = bytes.size();
    // The header is 16+12+6+6+8+10 bytes of left-justified fields plus the two-byte end marker, 60
    // in all; the buffer has one more byte for snprintf's terminating NUL, which is not copied.
    char h[61];
    std::snprintf(h, sizeof h, "%-16s%-12s%-6s%-6s%-8s%-10s`\n", name.c_str(), "0", "", "", "0",
                  sizeField ? sizeField : std::to_string(data.size()).c_str());
    bytes.insert(bytes.end(), h, h + 60);
    bytes.insert(bytes.end(), data.begin(), data.end());
    // Member data starts at even offsets, so odd-sized data gets one newline pad byte, e.g. a
    // 23-byte member is followed by 1 byte before the next header.
    if (data.size() & 1) bytes.push_back('\n');
    return at;
  }
};

// Writes in host byte order; COFF fields are little-endian, so this matches them on little-endian
// hosts.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { std::memcpy(v.data() + at, &x, 4); }
void PutBe32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  // Most significant byte first: 0x00000102 becomes 00 00 01 02, the order the first linker member
  // stores its offsets in.
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (24 - 8 * i));
}

// A short import member's data.
std::vector<uint8_t> ShortData(uint16_t machine, uint16_t typeWord, const std::string& name, const std::string& dll) {
  // Builds the 20-byte import header of the PE format: Sig1 stays 0 and Sig2 at offset 2 is
  // 0xFFFF. Machine is at 6, SizeOfData at 12, the type word at 18, and version, time stamp and
  // ordinal stay zero.
  std::vector<uint8_t> d(20, 0);
  d[2] = d[3] = 0xFF;
  std::memcpy(d.data() + 6, &machine, 2);
  // Both strings plus their NUL terminators, e.g. "beta" and "thing.dll" give 4 + 9 + 2 = 15.
  uint32_t size = static_cast<uint32_t>(name.size() + dll.size() + 2);
  std::memcpy(d.data() + 12, &size, 4);
  std::memcpy(d.data() + 18, &typeWord, 2);
  d.insert(d.end(), name.begin(), name.end());
  d.push_back(0);
  d.insert(d.end(), dll.begin(), dll.end());
  d.push_back(0);
  return d;
}

// The Microsoft layout: both linker members name the object's and the import's symbols.
std::vector<uint8_t> MicrosoftArchive() {
  ArchiveWriter w;
  const std::vector<std::string> symbols = {"alpha", "beta"};
  // First linker member: a count and one 4-byte offset per symbol. Second: a member count, two
  // 4-byte member offsets, a symbol count and one 2-byte index per symbol. Both end with the
  // NUL-terminated names appended below. The tables start zeroed.
  std::vector<uint8_t> first(4 + 4 * symbols.size()), second(4 + 8 + 4 + 2 * symbols.size());
  for (const auto& s : symbols) {
    first.insert(first.end(), s.begin(), s.end()), first.push_back(0);
    second.insert(second.end(), s.begin(), s.end()), second.push_back(0);
  }
  // Members are appended first because the offsets of the object and import members are only known
  // afterwards; the tables are patched in place below.
  uint64_t firstAt = w.Member("/", first);
  uint64_t secondAt = w.Member("/", second);
  uint64_t objectAt = w.Member("/0", Fixture("msvc.obj"));
  uint64_t importAt = w.Member("thing.dll/", ShortData(0x14C, 0x0005, "beta", "thing.dll"));
  std::vector<uint8_t>& b = w.bytes;
  // Each member's data starts right after its 60-byte header.
  const size_t f = firstAt + 60, s = secondAt + 60;
  // The first linker member is big-endian: count 2, then alpha's offset (the object member) and
  // beta's (the import member).
  PutBe32(b, f, 2);
  PutBe32(b, f + 4, static_cast<uint32_t>(objectAt));
  PutBe32(b, f + 8, static_cast<uint32_t>(importAt));
  // The second linker member is little-endian: member count, the two member offsets, the symbol
  // count, then 16-bit indexes into the member-offset list counted from 1, so alpha maps to member
  // 1 and beta to member 2.
  Put32(b, s, 2);
  Put32(b, s + 4, static_cast<uint32_t>(objectAt));
  Put32(b, s + 8, static_cast<uint32_t>(importAt));
  Put32(b, s + 12, 2);
  b[s + 16] = 1;
  b[s + 18] = 2;
  return b;
}

// --- Short import members ---

struct ShortRow {
  const char* lib;
  const char* importName;
  const char* typeLine;      // "" when no line is expected
  const char* nameTypeLine;  // "" when no line is expected
};

TEST(ShortMember, EveryNameTypeAndImportType) {
  const ShortRow rows[] = {
      {"imp32.lib", "_PlainName", "    Type:          CODE", "    Name Type:     NOPREFIX"},
      {"imp32.lib", "__Underscored@8", "    Type:          CODE", "    Name Type:     UNDECORATE"},
      {"imp32.lib", "_ByOrdinal", "    Type:          CODE", "    Name Type:     ORDINAL"},
      {"imp32.lib", "_DataItem", "    Type:          DATA", "    Name Type:     NOPREFIX"},
      {"imp64.lib", "PlainName", "    Type:          CODE", "    Name Type:     NAME"},
      {"imp64.lib", "DataItem", "    Type:          DATA", "    Name Type:     NAME"},
      {"imp64.lib", "ConstItem", "    Type:          CONST", "    Name Type:     NAME"},
  };
  // Each row picks one fixture and import name; every short member is rendered and only the one
  // whose Import Name line matches is checked. found catches a name that no member carries.
  for (const ShortRow& r : rows) {
    std::vector<uint8_t> bytes = Fixture(r.lib);
    ASSERT_FALSE(bytes.empty()) << r.lib;
    coff::ArchiveLayout layout = coff::ReadArchive(platform::ByteView(bytes.data(), bytes.size()));
    bool found = false;
    for (const coff::ArchiveMember& m : layout.members) {
      if (m.kind != coff::MemberKind::Short) continue;
      auto lines = Render(coff::DumpShortMember, bytes, m.header, m.Total());
      if (!Has(lines, std::string("    Import Name:   ") + r.importName)) continue;
      found = true;
      // The first line names the member by its header offset, formatted with the same formats
      // Render used.
      EXPECT_EQ(lines[0], "Short LIB Member found at " + CFormats().Hex8(m.header));
      EXPECT_TRUE(Has(lines, r.typeLine)) << r.importName << "\n" << Joined(lines);
      EXPECT_TRUE(Has(lines, r.nameTypeLine)) << r.importName << "\n" << Joined(lines);
      EXPECT_TRUE(Has(lines, "    DLL Name:      thing.dll"));
      EXPECT_TRUE(Has(lines, "    Sig1:          0x0000 (IMAGE_FILE_MACHINE_UNKNOWN)"));
    }
    EXPECT_TRUE(found) << r.lib << " " << r.importName;
  }
}

// The type word's bits: import type in 0-1, name type in 2-4 (as the import libraries
// above have them); unknown values give no line.
TEST(ShortMember, TypeWordTable) {
  struct Row {
    uint16_t word;
    const char* type;
    const char* nameType;
  };
  const Row rows[] = {
      {0x0005, "DATA", "NAME"},       {0x0006, "CONST", "NAME"},   {0x0009, "DATA", "NOPREFIX"},
      {0x000C, "CODE", "UNDECORATE"}, {0x0003, nullptr, "ORDINAL"}, {0x0010, "CODE", nullptr},
  };
  for (const Row& r : rows) {
    ArchiveWriter w;
    uint64_t at = w.Member("x.dll/", ShortData(0x14C, r.word, "f", "x.dll"));
    // The member is rendered from its header offset with size 0.
    auto lines = Render(coff::DumpShortMember, w.bytes, at, 0);
    // rfind(prefix, 0) == 0 is a starts-with test; "    Name Type:" does not start with "
    // Type:", so the two searches cannot hit each other's line.
    auto typeLine = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("    Type:", 0) == 0; });
    auto nameLine = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("    Name Type:", 0) == 0; });
    const std::string type = typeLine == lines.end() ? "" : *typeLine;
    const std::string nameType = nameLine == lines.end() ? "" : *nameLine;
    EXPECT_EQ(type, r.type ? std::string("    Type:          ") + r.type : "") << r.word;
    EXPECT_EQ(nameType, r.nameType ? std::string("    Name Type:     ") + r.nameType : "") << r.word;
    EXPECT_TRUE(Has(lines, "    Machine:       0x014C Intel 386"));
  }
}

// --- Linker members and the whole archive ---

TEST(ArchiveDump, MicrosoftLayoutWholeArchive) {
  std::vector<uint8_t> a = MicrosoftArchive();
  auto lines = Render(coff::DumpArchive, a, 0, a.size());
  // Guards the fixed indexes read below.
  ASSERT_GT(lines.size(), 20u);
  EXPECT_EQ(lines[0], "File Signature: !<arch>\\n");
  EXPECT_EQ(lines[1], "1st Linker Member found at 0x00000008");
  EXPECT_EQ(lines[2], "  Name:    /               ");
  EXPECT_TRUE(Has(lines, "  Count: 2"));
  // The offsets of the 1st linker member are big-endian bytes in file order.
  char offset[64];
  // The first linker member's data starts at 8 + 60 = 68, and alpha's offset is its second 4-byte
  // word, at 72.
  std::snprintf(offset, sizeof offset, "    Offset: %2.2X%2.2X%2.2X%2.2X alpha", a[68 + 4], a[68 + 5], a[68 + 6], a[68 + 7]);
  EXPECT_TRUE(Has(lines, offset)) << Joined(lines);
  EXPECT_TRUE(Has(lines, "  Member Count: 2"));
  EXPECT_TRUE(Has(lines, "  Symbol Count: 2"));
  // These come from the second linker member's 16-bit indexes set to 1 and 2 when the archive was
  // built.
  EXPECT_TRUE(Has(lines, "    Offset: 0x0001 alpha"));
  EXPECT_TRUE(Has(lines, "    Offset: 0x0002 beta"));
  // Members in the order the 2nd linker member lists them, each after an empty line.
  auto longAt = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("Long LIB Member found at", 0) == 0; });
  auto shortAt = std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("Short LIB Member found at", 0) == 0; });
  ASSERT_NE(longAt, lines.end());
  ASSERT_NE(shortAt, lines.end());
  // The second linker member lists the object before the import member, so the long member must be
  // printed first.
  EXPECT_LT(longAt, shortAt);
  EXPECT_EQ(*(longAt - 1), "");
  EXPECT_TRUE(Has(lines, "    Type:          DATA"));
  EXPECT_TRUE(Has(lines, "    Name Type:     NAME"));
}

TEST(ArchiveDump, FirstLinkerMemberWithCountZero) {
  ArchiveWriter w;
  uint64_t at = w.Member("/", {0, 0, 0, 0});
  // A count of 0 must produce the header lines and the Count line but no Offset rows.
  auto lines = Render(coff::DumpFirstLinkerMember, w.bytes, at, 0);
  EXPECT_EQ(lines.back(), "  Count: 0");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.find("Offset:") != std::string::npos; }), 0);
  // The Size field shows the member's 4 data bytes, padded to the 10-character field width,
  // followed by the hex value.
  EXPECT_EQ(lines[6], "  Size:    4          (0x00000004)");
}

// The longnames member of a GNU archive (llvm-lib 14) shows in the whole archive's dump.
TEST(ArchiveDump, LongnamesAndGnuLayout) {
  std::vector<uint8_t> a = Fixture("objects.lib");
  auto lines = Render(coff::DumpArchive, a, 0, a.size());
  // The offset and the names checked here are those of this fixture.
  EXPECT_TRUE(Has(lines, "Longnames Member found at 0x00000168")) << Joined(lines);
  EXPECT_TRUE(Has(lines, "    Offset: 0x00000000 a_member_with_a_long_name.obj"));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("Long LIB Member found", 0) == 0; }), 2);
  EXPECT_TRUE(Has(lines, "  Big Object Header:"));
}

// The archive's symbol map against llvm-nm's.
TEST(ArchiveDump, SymbolMapMatchesLlvmNm) {
  // The test is skipped rather than failed when the tool is missing.
  if (RunCommand("command -v llvm-nm-14 >/dev/null").status != 0) GTEST_SKIP() << "llvm-nm-14 is not installed";
  for (const char* lib : {"objects.lib", "imp64.lib", "imp32.lib"}) {
    auto nm = RunCommand("llvm-nm-14 --print-armap '" + FixturePath(lib) + "' 2>/dev/null");
    std::multiset<std::string> expected, ours;
    std::istringstream in(nm.out);
    std::string line;
    // Skips to the "Archive map" heading; the next loop reads until the blank line that ends the
    // map and keeps the text before " in ".
    while (std::getline(in, line) && line != "Archive map") {}
    while (std::getline(in, line) && !line.empty()) expected.insert(line.substr(0, line.find(" in ")));
    std::vector<uint8_t> a = Fixture(lib);
    // Offset 8 is the first linker member's header. The prefix "    Offset: " is 12 characters,
    // followed by 8 hex digits and a space, so substr(21) leaves just the symbol name.
    for (const std::string& l : Render(coff::DumpFirstLinkerMember, a, 8, 0))
      if (l.rfind("    Offset: ", 0) == 0) ours.insert(l.substr(21));
    EXPECT_FALSE(expected.empty()) << lib;
    // Multisets compare names regardless of order but still count duplicates.
    EXPECT_EQ(ours, expected) << lib;
  }
}

// --- COFF objects ---

struct ReadobjSymbol {
  std::string name;
  uint64_t value = 0;
  int64_t section = 0;
  int storageClass = 0;
  int aux = 0;
  // The -1 defaults mark fields whose line llvm-readobj did not print for that symbol.
  int selection = -1;      // AuxSectionDef
  int64_t weakLinked = -1;  // AuxWeakExternal
  int weakSearch = -1;
};

int64_t Number(const std::string& text) {
  // Takes the number in the last parentheses when there is one, else the whole text, with base 0
  // so hex parses too. For example "IMAGE_SYM_CLASS_EXTERNAL (2)" gives 2 and "0x3" gives 3.
  auto open = text.rfind('(');
  std::string n = open == std::string::npos ? text : text.substr(open + 1, text.find(')', open) - open - 1);
  return std::stoll(n, nullptr, 0);
}

std::string Value(const std::string& line) {
  // Returns an empty string when the line has no ": " separator.
  auto colon = line.find(": ");
  return colon == std::string::npos ? std::string() : line.substr(colon + 2);
}

std::vector<ReadobjSymbol> ReadobjSymbols(const std::string& path) {
  auto r = RunCommand("llvm-readobj-14 --symbols '" + path + "' 2>/dev/null");
  std::vector<ReadobjSymbol> out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    // Leading spaces are stripped so nested aux-record lines such as Selection and Linked match
    // the same prefixes as top-level ones.
    line.erase(0, line.find_first_not_of(' '));
    // Each "Symbol {" starts a record, and every later field line, aux lines included, fills the
    // newest one. Lines before the first symbol are skipped.
    if (line == "Symbol {") out.emplace_back();
    if (out.empty()) continue;
    ReadobjSymbol& s = out.back();
    if (line.rfind("Name: ", 0) == 0) s.name = Value(line);
    else if (line.rfind("Value: ", 0) == 0) s.value = std::stoull(Value(line));
    else if (line.rfind("Section: ", 0) == 0) s.section = Number(Value(line));
    else if (line.rfind("StorageClass: ", 0) == 0) s.storageClass = static_cast<int>(Number(Value(line)));
    else if (line.rfind("AuxSymbolCount: ", 0) == 0) s.aux = std::stoi(Value(line));
    else if (line.rfind("Selection: ", 0) == 0) s.selection = static_cast<int>(Number(Value(line)));
    else if (line.rfind("Linked: ", 0) == 0) s.weakLinked = Number(Value(line));
    else if (line.rfind("Search: ", 0) == 0) s.weakSearch = static_cast<int>(Number(Value(line)));
  }
  return out;
}

class ObjectOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(ObjectOracle, SymbolsMatchLlvmReadobj) {
  if (RunCommand("command -v llvm-readobj-14 >/dev/null").status != 0) GTEST_SKIP() << "llvm-readobj-14 is not installed";
  std::vector<uint8_t> bytes = Fixture(GetParam());
  platform::ByteView v(bytes.data(), bytes.size());
  auto object = coff::ReadCoffObject(v, 0, bytes.size());
  ASSERT_TRUE(object);
  // gtest evaluates the streamed message only when the check fails, so problems[0] is read only
  // when problems is non-empty.
  EXPECT_TRUE(object->problems.empty()) << object->problems[0];
  auto expected = ReadobjSymbols(FixturePath(GetParam()));
  // Entries are compared by position, so the reader's symbol list must hold one entry per primary
  // symbol, as llvm-readobj prints them.
  ASSERT_EQ(object->symbols.size(), expected.size());
  bool sawWeak = false, sawComdat = false;
  int weakSearch = -1;
  for (size_t i = 0; i < expected.size(); ++i) {
    const coff::CoffSymbolEntry& s = object->symbols[i];
    const ReadobjSymbol& e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(s.name, e.name);
    EXPECT_EQ(s.Value, e.value);
    EXPECT_EQ(s.SectionNumber, e.section);
    EXPECT_EQ(s.StorageClass, e.storageClass);
    EXPECT_EQ(s.NumberOfAuxSymbols, e.aux);
    if (e.selection >= 0) {
      ASSERT_EQ(coff::AuxKindOf(s), coff::AuxKind::SectionDefinition);
      // The section-definition aux record is decoded with the header's bigObj flag, since big
      // objects lay it out differently.
      EXPECT_EQ(coff::ReadAuxSection(s.aux[0], object->header.bigObj).Selection, e.selection);
      sawComdat |= e.selection != 0;
    }
    if (e.weakLinked >= 0) {
      ASSERT_EQ(coff::AuxKindOf(s), coff::AuxKind::WeakExternal);
      coff::AuxWeakExternal w = coff::ReadAuxWeakExternal(s.aux[0]);
      EXPECT_EQ(w.TagIndex, static_cast<uint32_t>(e.weakLinked));
      EXPECT_EQ(static_cast<int>(w.Characteristics), e.weakSearch);
      // Keeps the last weak external's search value for the text check at the end.
      weakSearch = e.weakSearch;
      sawWeak = true;
    }
  }
  // Each fixture must contain at least one weak external and one COMDAT symbol (nonzero
  // selection), otherwise these checks fail even when every field matched.
  EXPECT_TRUE(sawWeak);
  EXPECT_TRUE(sawComdat);
  // The symbol table view names every symbol, the COMDAT selection and the weak external's default.
  auto lines = Render(coff::DumpCoffSymbolTable, bytes, 0, bytes.size());
  const std::string text = Joined(lines);
  // Each symbol's row must end in "| name".
  for (const ReadobjSymbol& e : expected) EXPECT_NE(text.find("| " + e.name + "\n"), std::string::npos) << e.name;
  EXPECT_NE(text.find("selection 2 (ANY)"), std::string::npos);
  EXPECT_NE(text.find("Weak external: default"), std::string::npos);
  EXPECT_NE(text.find(", search " + std::to_string(weakSearch) + " ("), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ObjectOracle, ::testing::Values("msvc.obj", "gnu.obj", "big.obj"));

// Beyond the classic layout: a big object's header, 32-bit section numbers and 20-byte records.
TEST(BigObject, HeaderAndSections) {
  std::vector<uint8_t> bytes = Fixture("big.obj");
  auto object = coff::ReadCoffObject(platform::ByteView(bytes.data(), bytes.size()), 0, bytes.size());
  ASSERT_TRUE(object);
  EXPECT_TRUE(object->header.bigObj);
  EXPECT_EQ(object->header.Version, 2);
  EXPECT_EQ(object->header.Machine, 0x8664);
  // Big objects use 20-byte symbol records instead of the classic 18.
  EXPECT_EQ(object->symbolRecordSize, 20u);
  EXPECT_EQ(object->sections.size(), object->header.NumberOfSections);
  EXPECT_EQ(object->sections[0].name, ".text");
  auto lines = Render(coff::DumpCoffObject, bytes, 0, bytes.size());
  EXPECT_EQ(lines[0], "Big COFF Object at 0x00000000");
  EXPECT_TRUE(Has(lines, "    Machine:              0x8664 AMD64"));
}

TEST(CoffObjectDump, SectionsRelocationsAgainstReadobj) {
  if (RunCommand("command -v llvm-readobj-14 >/dev/null").status != 0) GTEST_SKIP() << "llvm-readobj-14 is not installed";
  std::vector<uint8_t> bytes = Fixture("msvc.obj");
  auto object = coff::ReadCoffObject(platform::ByteView(bytes.data(), bytes.size()), 0, bytes.size());
  ASSERT_TRUE(object);
  auto r = RunCommand("llvm-readobj-14 --relocations '" + FixturePath("msvc.obj") + "' 2>/dev/null");
  // "0x4 IMAGE_REL_AMD64_REL32 counter (24)" lines, section by section.
  std::vector<std::string> expected, ours;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    line.erase(0, line.find_first_not_of(' '));
    // Only relocation rows start with "0x" once leading spaces are removed; they come section by
    // section, the same order as the loops below.
    if (line.rfind("0x", 0) == 0) expected.push_back(line);
  }
  for (const coff::CoffSection& s : object->sections)
    for (const coff::CoffRelocation& rel : s.relocations) {
      char text[256];
      // The machine is fixed at AMD64, so this assumes the fixture is an AMD64 object.
      std::snprintf(text, sizeof text, "0x%X %s", rel.VirtualAddress, coff::RelocationTypeName(0x8664, rel.Type));
      ours.push_back(text);
    }
  ASSERT_EQ(ours.size(), expected.size());
  // Ours is compared as a prefix because llvm-readobj adds the symbol name and index after the
  // type.
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(expected[i].rfind(ours[i], 0), 0u) << expected[i];
}

// Spec'd layout: a member without optional header shows its section headers right
// after the file header lines; a symbol with two aux records takes three indexes.
TEST(LongMember, LayoutAndRecordIndexes) {
  // A 20-byte file header and one 40-byte section header. SizeOfOptionalHeader stays 0, so the
  // section headers must follow the file header directly.
  std::vector<uint8_t> obj(20 + 40, 0);
  obj[0] = 0x4C, obj[1] = 0x01, obj[2] = 1;  // i386, one section
  std::memcpy(obj.data() + 20, ".text", 5);
  const uint32_t table = static_cast<uint32_t>(obj.size());
  // PointerToSymbolTable is 60, right after the section header; NumberOfSymbols is 4 records, aux
  // records included.
  Put32(obj, 8, table);
  Put32(obj, 12, 4);
  // Four 18-byte records followed by the string table's 4-byte size field.
  std::vector<uint8_t> sym(18 * 4 + 4, 0);
  std::memcpy(sym.data(), "f", 1);
  // Records 1 and 2 are f's aux records, so g, with storage class 3, lands at record 3, byte 54.
  sym[16] = 2, sym[17] = 2;                              // external, two aux records
  std::memcpy(sym.data() + 54, "g", 1);
  sym[54 + 16] = 3;
  // The size counts its own 4 bytes, so 4 means no strings.
  Put32(sym, 72, 4);                                     // empty string table
  obj.insert(obj.end(), sym.begin(), sym.end());
  ArchiveWriter w;
  uint64_t at = w.Member("m.obj/", obj);
  auto lines = Render(coff::DumpLongMember, w.bytes, at, 0);
  auto chars = std::find(lines.begin(), lines.end(), "    Characteristics:      0x0000");
  ASSERT_NE(chars, lines.end());
  EXPECT_EQ(*(chars + 1), "  Section Header 1:");
  EXPECT_EQ(*(chars + 2), "    Name:                  \".text   \"");
  EXPECT_TRUE(Has(lines, "  Size of strings: 0x00000004"));
  // Four numbered records exist (f, two aux, g), so a fifth must not be printed.
  EXPECT_TRUE(Has(lines, "  COFF Symbol Table 4"));
  EXPECT_FALSE(Has(lines, "  COFF Symbol Table 5"));
  EXPECT_TRUE(Has(lines, "    StorageClass:       0x02 IMAGE_SYM_CLASS_EXTERNAL"));
  EXPECT_TRUE(Has(lines, "    SectionNumber:      0x0000 IMAGE_SYM_UNDEFINED"));
  EXPECT_TRUE(Has(lines, "    SymbolType:         0x0000 IMAGE_SYM_TYPE_NULL IMAGE_SYM_DTYPE_NULL"));
  EXPECT_TRUE(Has(lines, "    TimeDateStamp:      0x00000000"));
  EXPECT_TRUE(Has(lines, "    Machine:              0x014C Intel 386"));
}

// Line numbers and .bf/.ef records, which today's compilers no longer write.
TEST(CoffObjectDump, LineNumbersAndFunctionAux) {
  std::vector<uint8_t> obj(20 + 40, 0);
  obj[0] = 0x4C, obj[1] = 0x01, obj[2] = 1;
  std::memcpy(obj.data() + 20, ".text", 5);
  const uint32_t lines = static_cast<uint32_t>(obj.size());
  // PointerToLinenumbers sits at offset 28 of the section header and NumberOfLinenumbers at 34.
  Put32(obj, 20 + 28, lines);
  obj[20 + 34] = 2;  // two line numbers
  std::vector<uint8_t> l(12, 0);
  Put32(l, 0, 1);          // function: symbol 1
  Put32(l, 6, 0x10);
  l[10] = 7;               // line 7 at 0x10
  obj.insert(obj.end(), l.begin(), l.end());
  const uint32_t table = static_cast<uint32_t>(obj.size());
  Put32(obj, 8, table);
  Put32(obj, 12, 3);
  std::vector<uint8_t> sym(18 * 3 + 4, 0);
  std::memcpy(sym.data(), ".bf", 3);
  // Storage class 101 marks a function-delimiter record like .bf; it has one aux record, whose
  // bytes 4-5 hold the line number.
  sym[16] = 101, sym[17] = 1;
  sym[18 + 4] = 42;                       // .bf line 42
  std::memcpy(sym.data() + 36, "_main", 5);
  // _main is record 2: section 1, type 0x20 (a function, printed as "()"), storage class 2
  // (external).
  sym[36 + 12] = 1;
  sym[36 + 14] = 0x20;
  sym[36 + 16] = 2;
  Put32(sym, 54, 4);
  obj.insert(obj.end(), sym.begin(), sym.end());
  auto out = Render(coff::DumpCoffObject, obj, 0, obj.size());
  EXPECT_TRUE(Has(out, "    Line Numbers:")) << Joined(out);
  // Index 1 is .bf's aux record, which the dump reports as no symbol.
  EXPECT_TRUE(Has(out, "      function 0x00000001 (no symbol)"));
  EXPECT_TRUE(Has(out, "      0x00000010     7"));
  auto table2 = Render(coff::DumpCoffSymbolTable, obj, 0, obj.size());
  EXPECT_TRUE(Has(table2, "        Line: 42, next function 0x00000000")) << Joined(table2);
  EXPECT_TRUE(Has(table2, "  0002 0x00000000 SECT1   0x0020 () EXTERNAL         | _main"));
}

// --- Hostile files ---

TEST(Hostile, MemberSizePastTheEnd) {
  ArchiveWriter w;
  w.Member("/", {0, 0, 0, 0});
  // The size text claims 4000000000 bytes while only 4 follow.
  uint64_t at = w.Member("x.obj/", {0x4C, 0x01, 0, 0}, "4000000000");
  platform::ByteView v(w.bytes.data(), w.bytes.size());
  coff::ArchiveLayout layout = coff::ReadArchive(v);
  // Both members are still recorded; the size problem is reported in layout.problem instead of
  // stopping the read.
  ASSERT_EQ(layout.members.size(), 2u);
  EXPECT_EQ(layout.problem, "a member's size runs past the end of the file");
  auto lines = Render(coff::DumpLongMember, w.bytes, at, 0);
  // 4000000000 is 0xEE6B2800, shown from the header even though the data is short.
  EXPECT_TRUE(Has(lines, "  Size:    4000000000 (0xEE6B2800)"));
  auto whole = Render(coff::DumpArchive, w.bytes, 0, w.bytes.size());
  EXPECT_EQ(whole.back(), "  (a member's size runs past the end of the file)");
}

TEST(Hostile, CountsAndOffsetsThatLie) {
  std::vector<uint8_t> good = Fixture("msvc.obj");
  struct Row {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* problem;
  };
  // Each row damages one field of a copy of the fixture: the symbol count at 12, the section count
  // at 2-3, the symbol table offset at 8, the first symbol's aux count at byte 17 of its record,
  // or the string table size that follows the last record.
  const Row rows[] = {
      {"symbol count past the file", [](auto& b) { Put32(b, 12, 0x7FFFFFFF); },
       "the symbol table runs past the end of the object"},
      {"section count past the file", [](auto& b) { b[2] = 0xFF, b[3] = 0xFF; },
       "the section table runs past the end of the object"},
      {"aux count off the table",
       [](auto& b) {
         uint32_t table = 0, count = 0;
         std::memcpy(&table, b.data() + 8, 4);
         std::memcpy(&count, b.data() + 12, 4);
         b[table + 17] = 255;
       },
       "the last symbol's auxiliary records run past the symbol table"},
      {"string table size out of range",
       [](auto& b) {
         uint32_t table = 0, count = 0;
         std::memcpy(&table, b.data() + 8, 4);
         std::memcpy(&count, b.data() + 12, 4);
         Put32(b, table + 18 * count, 0xFFFFFFF0);
       },
       "the string table's size runs past the end of the object"},
      {"symbol table outside", [](auto& b) { Put32(b, 8, 0xFFFFFF00); }, "the symbol table lies outside the object"},
  };
  for (const Row& r : rows) {
    // Each row starts from an undamaged copy, so only one field is damaged at a time.
    std::vector<uint8_t> b = good;
    r.damage(b);
    auto object = coff::ReadCoffObject(platform::ByteView(b.data(), b.size()), 0, b.size());
    // Damaged input must still give an object, with the fault listed in problems rather than a
    // failed read.
    ASSERT_TRUE(object) << r.what;
    EXPECT_NE(std::find(object->problems.begin(), object->problems.end(), r.problem), object->problems.end())
        << r.what;
    // Both renderers must print the same problem text, indented and in parentheses.
    for (auto render : {coff::DumpCoffObject, coff::DumpCoffSymbolTable}) {
      auto lines = Render(render, b, 0, b.size());
      EXPECT_TRUE(Has(lines, std::string("  (") + r.problem + ")")) << r.what;
    }
    auto archive = ArchiveWriter();
    uint64_t at = archive.Member("m.obj/", b);
    // Wrapping the damaged object in an archive member checks that the member dump also produces
    // output for it.
    EXPECT_FALSE(Render(coff::DumpLongMember, archive.bytes, at, 0).empty());
  }
}

// A long name whose string-table offset lies outside the table.
TEST(Hostile, LongNameOffsetOutOfRange) {
  std::vector<uint8_t> b = Fixture("msvc.obj");
  auto object = coff::ReadCoffObject(platform::ByteView(b.data(), b.size()), 0, b.size());
  ASSERT_TRUE(object);
  // A name longer than 8 characters must live in the string table, so its record holds an offset
  // that can be damaged.
  auto named = std::find_if(object->symbols.begin(), object->symbols.end(), [&](auto& s) { return s.name.size() > 8; });
  ASSERT_NE(named, object->symbols.end());
  // named->index counts records, aux ones included, so it gives the byte position; the vector
  // position used below differs from it whenever earlier symbols have aux records. Bytes 4-7 of
  // the record hold the string-table offset.
  Put32(b, object->symbolTable + 18 * named->index + 4, 0x7FFFFFFF);
  auto damaged = coff::ReadCoffObject(platform::ByteView(b.data(), b.size()), 0, b.size());
  EXPECT_TRUE(damaged->symbols[named - object->symbols.begin()].badName);
  auto lines = Render(coff::DumpCoffSymbolTable, b, 0, b.size());
  EXPECT_NE(Joined(lines).find("| (bad string offset)"), std::string::npos);
}

// --- The tree and the command line ---

TEST(CoffTree, ObjectAndArchiveNodes) {
  struct Row {
    const char* file;
    const char* tree;
  };
  // Nesting shows as three dashes per level; each archive member holds its own object and symbol
  // table nodes.
  const Row rows[] = {
      {"msvc.obj", "COFF Object\nSymbol Table\nFile Image\n"},
      {"big.obj", "COFF Object\nSymbol Table\nFile Image\n"},
      {"objects.lib",
       "Archive\n---1st Linker Member\n---Long Member 1\n------COFF Object\n------Symbol Table\n---Long Member 2\n"
       "------COFF Object\n------Symbol Table\nFile Image\n"},
  };
  for (const Row& r : rows) {
    auto run = RunCli("tree " + FixturePath(r.file));
    EXPECT_EQ(run.status, 0) << r.file;
    EXPECT_EQ(run.out, r.tree) << r.file;
  }
}

TEST(CoffCli, StructureReachesMembersAndObjects) {
  // --node picks a tree node by name; --parent picks among same-named nodes under different
  // archive members.
  auto member = RunCli("structure " + FixturePath("imp64.lib") + " --node 'Short Member 4'");
  EXPECT_EQ(member.status, 0);
  EXPECT_NE(member.out.find("    Import Name:   PlainName\n"), std::string::npos) << member.out;
  auto object = RunCli("structure " + FixturePath("objects.lib") + " --node 'Symbol Table' --parent 'Long Member 2'");
  EXPECT_EQ(object.status, 0);
  EXPECT_NE(object.out.find("| exported_function\n"), std::string::npos) << object.out;
  auto whole = RunCli("structure " + FixturePath("msvc.obj") + " --node 'COFF Object'");
  EXPECT_EQ(whole.status, 0);
  EXPECT_NE(whole.out.find("IMAGE_REL_AMD64_REL32"), std::string::npos);
}

}  // namespace
}  // namespace tarvex
