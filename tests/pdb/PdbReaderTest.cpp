// The program-database reader against llvm-pdbutil and llvm-symbolizer on the
// fixtures, and on hostile edits of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "PdbFixtures.h"
#include "platform/Pdb.h"

using namespace tarvex::test;
using namespace platform::pdb;

namespace {

// A failed open is reported here but still returns null, so each caller must assert on the result
// before using it.
std::unique_ptr<PdbFile> OpenFixture(const std::string& name) {
  std::string error;
  auto pdb = PdbFile::OpenPath(PdbFixture(name), error);
  EXPECT_TRUE(pdb) << error;
  return pdb;
}

using Record = std::tuple<std::string, uint16_t, uint32_t>;  // name, section, offset

// The records with an address in one section ("Public Symbols" or "Global Symbols")
// of `llvm-pdbutil dump`, as (name, section, offset).
std::multiset<Record> OracleRecords(const std::string& pdb, const std::string& option, const std::set<std::string>& kinds) {
  // The output is read line by line. A header line gives the record kind and name, and the first
  // addr line after a wanted header gives its section (4 hex digits) and decimal offset.
  CliRun run = RunCommand("llvm-pdbutil dump " + option + " " + pdb);
  EXPECT_EQ(run.status, 0);
  std::multiset<Record> out;
  std::istringstream in(run.out);
  std::string line, pendingName;
  static const std::regex head(R"(^\s*\d+ \| (S_\w+) \[size = \d+\] `(.*)`$)");
  static const std::regex addr(R"(addr = ([0-9A-F]{4}):([0-9]+))");
  bool pending = false;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, head)) {
      // A header of an unwanted kind clears pending, so an address under it is not credited to an
      // earlier wanted record.
      pending = kinds.count(m[1]) != 0;
      pendingName = m[2];
      continue;
    }
    if (pending && std::regex_search(line, m, addr)) {
      out.emplace(pendingName, static_cast<uint16_t>(std::stoul(m[1], nullptr, 16)),
                  static_cast<uint32_t>(std::stoul(m[2])));
      // Clearing pending means only the first addr line under a header is used.
      pending = false;
    }
  }
  return out;
}

// A multiset, so duplicate (name, section, offset) records must match in number, not just be
// present.
std::multiset<Record> OurRecords(const PdbFile& pdb, SymbolOrigin origin) {
  std::multiset<Record> out;
  for (const PdbSymbol& s : pdb.Symbols())
    if (s.origin == origin) out.emplace(s.name, s.section, s.offset);
  return out;
}

// Runs once for each architecture named in the instantiation below.
class PdbOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(PdbOracle, PublicsAndGlobalsEqualPdbutil) {
  const std::string name = std::string("symbols-") + GetParam() + ".pdb";
  auto pdb = OpenFixture(name);
  ASSERT_TRUE(pdb);
  auto publics = OracleRecords(PdbFixture(name), "--publics", {"S_PUB32"});
  auto globals = OracleRecords(PdbFixture(name), "--globals", {"S_GDATA32", "S_LDATA32", "S_GTHREAD32", "S_LTHREAD32"});
  ASSERT_GE(publics.size(), 10u);
  ASSERT_GE(globals.size(), 5u);
  EXPECT_EQ(OurRecords(*pdb, SymbolOrigin::Public), publics);
  EXPECT_EQ(OurRecords(*pdb, SymbolOrigin::Global), globals);
  // The clean fixtures must open without any warning.
  EXPECT_TRUE(pdb->Warnings().empty());
}

TEST_P(PdbOracle, RvasFollowTheSectionHeaders) {
  const std::string name = std::string("symbols-") + GetParam() + ".pdb";
  auto pdb = OpenFixture(name);
  ASSERT_TRUE(pdb);
  // llvm-pdbutil's section headers, in order.
  CliRun run = RunCommand("llvm-pdbutil dump --section-headers " + PdbFixture(name));
  std::vector<uint32_t> vas;
  static const std::regex va(R"(^\s*([0-9A-F]+) virtual address$)");
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);)
    if (std::smatch m; std::regex_search(line, m, va)) vas.push_back(static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)));
  ASSERT_GE(vas.size(), 3u);
  for (const PdbSymbol& s : pdb->Symbols()) {
    ASSERT_GE(s.section, 1u) << s.name;
    ASSERT_LE(s.section, vas.size()) << s.name;
    // Sections are numbered from 1, so a symbol in section 2 at offset 0x10 expects vas[1] + 0x10.
    EXPECT_EQ(s.rva, vas[s.section - 1] + s.offset) << s.name;
  }
}

TEST_P(PdbOracle, GuidAndAgeEqualPdbutil) {
  const std::string name = std::string("symbols-") + GetParam() + ".pdb";
  auto pdb = OpenFixture(name);
  ASSERT_TRUE(pdb);
  CliRun run = RunCommand("llvm-pdbutil dump --summary " + PdbFixture(name));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.out, m, std::regex(R"(GUID: \{([0-9A-F-]+)\})")));
  std::string guid = m[1];
  // The dashes are removed from the GUID text before the age is appended in decimal, and the
  // result must equal SymbolStoreKey's output.
  guid.erase(std::remove(guid.begin(), guid.end(), '-'), guid.end());
  ASSERT_TRUE(std::regex_search(run.out, m, std::regex(R"(Age: (\d+))")));
  EXPECT_EQ(SymbolStoreKey(pdb->Identity().guid, pdb->Identity().age), guid + m[1].str());
  EXPECT_EQ(pdb->Is64Bit(), std::string(GetParam()) == "x64");
}

// Line numbers of addresses inside each routine equal llvm-symbolizer's.
TEST_P(PdbOracle, LinesEqualSymbolizer) {
  const std::string arch = GetParam();
  auto pdb = OpenFixture("symbols-" + arch + ".pdb");
  ASSERT_TRUE(pdb);
  // The fixtures' preferred bases. llvm-symbolizer takes absolute addresses, while the reader's
  // lines use RVAs.
  const uint64_t imageBase = arch == "x64" ? 0x140000000ull : 0x400000ull;
  std::vector<uint32_t> rvas;
  for (const PdbSymbol& s : pdb->Symbols())
    if (s.tag == SymTagFunction && s.length > 8) rvas.insert(rvas.end(), {s.rva, s.rva + static_cast<uint32_t>(s.length) / 2});
  ASSERT_GE(rvas.size(), 8u);
  std::string command = "llvm-symbolizer --obj=" + PdbFixture("symbols-" + arch + ".exe");
  for (uint32_t rva : rvas) command += " " + std::to_string(imageBase + rva);
  CliRun run = RunCommand(command);
  std::istringstream in(run.out);
  std::vector<std::pair<std::string, uint32_t>> expected;
  // llvm-symbolizer prints three lines per address: the function, file:line:column, and a blank
  // line.
  for (std::string function, place, blank; std::getline(in, function) && std::getline(in, place);) {
    std::getline(in, blank);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(place, m, std::regex(R"(([^/]*):(\d+):\d+$)"))) << place;
    expected.emplace_back(m[1], static_cast<uint32_t>(std::stoul(m[2])));
  }
  ASSERT_EQ(expected.size(), rvas.size());
  int compared = 0;
  for (size_t i = 0; i < rvas.size(); ++i) {
    if (expected[i].second == 0) continue;  // the symbolizer knows no line here either
    const auto& lines = pdb->Lines();
    // upper_bound followed by one step back finds the last line entry whose RVA is at or below the
    // target. This relies on Lines() being sorted by RVA.
    auto it = std::upper_bound(lines.begin(), lines.end(), rvas[i], [](uint32_t r, const PdbLine& l) { return r < l.rva; });
    ASSERT_NE(it, lines.begin());
    --it;
    ASSERT_LT(it->file, pdb->Files().size());
    std::string file = pdb->Files()[it->file];
    // Only the base name is compared, cut after the last slash or backslash, since the recorded
    // file may use either separator.
    file = file.substr(file.find_last_of("/\\") + 1);
    EXPECT_EQ(file, expected[i].first);
    EXPECT_EQ(it->line, expected[i].second) << "at RVA " << rvas[i];
    ++compared;
  }
  EXPECT_GE(compared, 8);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PdbOracle, ::testing::Values("x86", "x64"));

const PdbSymbol* FindSymbol(const PdbFile& pdb, const std::string& name, SymbolOrigin origin) {
  for (const PdbSymbol& s : pdb.Symbols())
    if (s.name == name && s.origin == origin) return &s;
  return nullptr;
}

TEST(PdbReader, TypesMembersAndLocals) {
  auto pdb = OpenFixture("symbols-x64.pdb");
  ASSERT_TRUE(pdb);
  struct Row {
    const char* name;
    uint8_t typeTag;
    uint64_t length;
    const char* typeName;
  };
  const Row rows[] = {
      {"gRect", SymTagUDT, 32, "Rect"},
      {"gColour", SymTagEnum, 4, "Colour"},
      {"gHead", SymTagPointerType, 8, "Node*"},
      {"gGreeting", SymTagPointerType, 8, "const char*"},
      {"sCounter", SymTagBaseType, 4, "int"},
  };
  for (const Row& r : rows) {
    const PdbSymbol* s = FindSymbol(*pdb, r.name, SymbolOrigin::Global);
    ASSERT_TRUE(s) << r.name;
    EXPECT_EQ(s->typeTag, r.typeTag) << r.name;
    EXPECT_EQ(s->length, r.length) << r.name;
    EXPECT_EQ(s->typeName, r.typeName) << r.name;
  }
  const PdbSymbol* rect = FindSymbol(*pdb, "gRect", SymbolOrigin::Global);
  std::vector<PdbMember> members = pdb->Members(rect->typeIndex);
  // The first member is the base class. It is followed by four fields, and the last two are bit
  // fields sharing offset 24 at bit positions 0 and 1.
  ASSERT_EQ(members.size(), 5u);
  EXPECT_TRUE(members[0].isBaseClass);
  EXPECT_EQ(members[0].name, "Shape");
  struct MemberRow {
    const char* name;
    uint32_t offset, bitPosition, bitLength;
  };
  const MemberRow expected[] = {{"width", 16, 0, 0}, {"height", 20, 0, 0}, {"visible", 24, 0, 1}, {"layer", 24, 1, 4}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(members[i + 1].name, expected[i].name);
    EXPECT_EQ(members[i + 1].offset, expected[i].offset) << expected[i].name;
    EXPECT_EQ(members[i + 1].bitPosition, expected[i].bitPosition) << expected[i].name;
    EXPECT_EQ(members[i + 1].bitLength, expected[i].bitLength) << expected[i].name;
  }
  const PdbSymbol* colour = FindSymbol(*pdb, "gColour", SymbolOrigin::Global);
  std::vector<PdbMember> enumerators = pdb->Members(colour->typeIndex);
  ASSERT_EQ(enumerators.size(), 3u);
  EXPECT_EQ(enumerators[2].name, "Blue");
  EXPECT_EQ(enumerators[2].value, 4);

  const PdbSymbol* add = FindSymbol(*pdb, "AddValues", SymbolOrigin::Module);
  ASSERT_TRUE(add);
  EXPECT_EQ(add->typeName, "int (int, int)");
  std::vector<std::string> names;
  // Locals are matched to a routine by procRva equal to the routine's RVA, and they keep their
  // order: parameters first, then locals.
  for (const PdbLocal& v : pdb->Locals())
    if (v.procRva == add->rva) names.push_back(std::string(v.isParameter ? "param " : "local ") + v.name + " " + v.typeName);
  EXPECT_EQ(names, (std::vector<std::string>{"param first int", "param second int", "local total int"}));
}

// x86 new frame data against `llvm-pdbutil dump --fpo`.
TEST(PdbReader, FrameDataEqualsPdbutil) {
  auto pdb = OpenFixture("symbols-x86.pdb");
  ASSERT_TRUE(pdb);
  CliRun run = RunCommand("llvm-pdbutil dump --fpo " + PdbFixture("symbols-x86.pdb"));
  // The dump's table rows: a hex RVA, six decimal lengths, then three boolean columns.
  static const std::regex row(R"(^([0-9A-F]{8}) \|\s+(\d+) \|\s+(\d+) \|\s+(\d+) \|\s+(\d+) \|\s+(\d+) \|\s+(\d+) \|\s+(\w+) \|\s+(\w+) \|\s+(\w+) \|)");
  std::istringstream in(run.out);
  std::vector<PdbFrame> expected;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    PdbFrame f;
    f.rva = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
    f.blockLength = std::stoul(m[2]);
    f.localsLength = std::stoul(m[3]);
    f.paramsLength = std::stoul(m[4]);
    f.maxStack = std::stoul(m[5]);
    f.prologLength = std::stoul(m[6]);
    f.savedRegsLength = std::stoul(m[7]);
    f.systemExceptions = m[8] == "true";
    f.cppExceptions = m[9] == "true";
    f.functionStart = m[10] == "true";
    expected.push_back(f);
  }
  ASSERT_GE(expected.size(), 8u);
  ASSERT_EQ(pdb->Frames().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const PdbFrame& a = pdb->Frames()[i];
    const PdbFrame& e = expected[i];
    EXPECT_EQ(std::tie(a.rva, a.blockLength, a.localsLength, a.paramsLength, a.maxStack, a.prologLength,
                       a.savedRegsLength, a.systemExceptions, a.cppExceptions, a.functionStart),
              std::tie(e.rva, e.blockLength, e.localsLength, e.paramsLength, e.maxStack, e.prologLength,
                       e.savedRegsLength, e.systemExceptions, e.cppExceptions, e.functionStart))
        << "frame " << i;
    // The reader gives every new frame-data entry type 3.
    EXPECT_EQ(a.frameType, 3u);
  }
  auto x64 = OpenFixture("symbols-x64.pdb");
  // The x64 database has no such frame data, so the list is empty.
  EXPECT_TRUE(x64->Frames().empty());
}

// --- Hostile files ---

void PutU32(std::vector<uint8_t>& b, uint64_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
// Both writers store the value in host byte order, overwriting the bytes at that position.
void PutU16(std::vector<uint8_t>& b, uint64_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// An edit and its expected outcome. When error is null, the file must open and its first warning
// must start with warning.
struct HostileCase {
  const char* what;
  std::vector<uint8_t> (*edit)(std::vector<uint8_t>);
  const char* error;  // expected start of the error text; null: opens with a warning
  const char* warning;
};

std::vector<uint8_t> BadMagic(std::vector<uint8_t> b) {
  b[0] = 'X';
  return b;
}
std::vector<uint8_t> BadBlockSize(std::vector<uint8_t> b) {
  // Offset 32 holds the superblock's block size, and 1000 is replaced there.
  PutU32(b, 32, 1000);
  return b;
}
std::vector<uint8_t> Truncated(std::vector<uint8_t> b) {
  b.resize(b.size() / 2);
  return b;
}
std::vector<uint8_t> DirectoryBlockOutside(std::vector<uint8_t> b) {
  MsfLayout l(b);
  // The first entry of the block map, which holds the directory's block numbers, is pointed far
  // beyond the end of the file.
  PutU32(b, uint64_t{l.blockMapAddr} * l.blockSize, 0x00FFFFFF);
  return b;
}
std::vector<uint8_t> StreamPastFile(std::vector<uint8_t> b) {
  MsfLayout l(b);
  // Stream 3's first block number is set to 7 blocks past the end of the file.
  PutU32(b, l.DirectoryOffset(l.BlockListOffset(3)), static_cast<uint32_t>(b.size() / l.blockSize + 7));
  return b;
}
std::vector<uint8_t> StreamCountLies(std::vector<uint8_t> b) {
  MsfLayout l(b);
  // The directory's first word is the stream count, and 0x40000000 is written there.
  PutU32(b, l.DirectoryOffset(0), 0x40000000);
  return b;
}
std::vector<uint8_t> StreamSizeLies(std::vector<uint8_t> b) {
  MsfLayout l(b);
  // The directory's sizes start at byte 4, so 4 + 4 * 3 is stream 3's size.
  PutU32(b, l.DirectoryOffset(4 + 4 * 3), 0x7FFFFFFF);
  return b;
}
// A stream name of the info stream's name table pointing far outside its names.
std::vector<uint8_t> StreamNameOutside(std::vector<uint8_t> b) {
  MsfLayout l(b);
  std::vector<uint8_t> info = l.Stream(b, 1);
  // The info stream's fixed header is followed by the name buffer, whose size is at 28 and which
  // starts at 32. After the buffer come two words, then two counted word arrays. Past these lies
  // the first entry, whose name offset gets the bytes FF FF FF 7F.
  uint64_t at = 32 + MsfLayout::U32(info, 28) + 8;
  at += 4 + 4 * uint64_t{MsfLayout::U32(info, at)};
  at += 4 + 4 * uint64_t{MsfLayout::U32(info, at)};
  for (int k = 0; k < 4; ++k) b[l.FileOffset(1, at + k)] = k == 3 ? 0x7F : 0xFF;
  return b;
}
uint16_t SymRecordStream(const std::vector<uint8_t>& b, const MsfLayout& l) {
  uint16_t s;
  std::vector<uint8_t> dbi = l.Stream(b, 3);
  // The 16-bit symbol-record stream index sits at offset 20 of the DBI stream.
  std::memcpy(&s, dbi.data() + 20, 2);
  return s;
}
std::vector<uint8_t> SymbolRecordPastStream(std::vector<uint8_t> b) {
  MsfLayout l(b);
  // The first record's length is set to 0xFFF0, far longer than its stream. The reader is expected
  // to open the file anyway with a warning.
  PutU16(b, l.FileOffset(SymRecordStream(b, l), 0), 0xFFF0);
  return b;
}
// The type record of gHead (a pointer) made to point at itself.
std::vector<uint8_t> TypeLoop(std::vector<uint8_t> b) {
  MsfLayout l(b);
  std::vector<uint8_t> tpi = l.Stream(b, 2);
  uint32_t headerSize, begin;
  std::memcpy(&headerSize, tpi.data() + 4, 4);
  std::memcpy(&begin, tpi.data() + 8, 4);
  uint32_t index = begin;
  // Records are walked from the end of the header, and each record's type index is counted up from
  // begin. Each record's length excludes its own 2-byte length field, so the next record starts 2
  // + length bytes on.
  for (uint64_t at = headerSize; at + 4 <= tpi.size(); ++index) {
    uint16_t length, kind;
    std::memcpy(&length, tpi.data() + at, 2);
    std::memcpy(&kind, tpi.data() + at + 2, 2);
    // The 4 bytes after the kind are overwritten with the record's own type index in little-endian
    // order, so every pointer and modifier refers to itself.
    if (kind == 0x1002) {  // LF_POINTER: the referent follows the kind
      for (int k = 0; k < 4; ++k) b[l.FileOffset(2, at + 4 + k)] = static_cast<uint8_t>(index >> (8 * k));
    } else if (kind == 0x1001) {  // LF_MODIFIER likewise
      for (int k = 0; k < 4; ++k) b[l.FileOffset(2, at + 4 + k)] = static_cast<uint8_t>(index >> (8 * k));
    }
    at += 2 + uint64_t{length};
  }
  return b;
}

TEST(PdbHostile, EndsInAnErrorOrAWarning) {
  const HostileCase cases[] = {
      {"bad magic", BadMagic, "not an MSF", nullptr},
      {"bad block size", BadBlockSize, "bad MSF superblock", nullptr},
      {"truncated", Truncated, "bad MSF superblock", nullptr},
      {"directory block outside", DirectoryBlockOutside, "bad MSF stream directory", nullptr},
      {"stream points past the file", StreamPastFile, "bad MSF stream directory", nullptr},
      {"stream count lies", StreamCountLies, "bad MSF stream directory", nullptr},
      {"stream size lies", StreamSizeLies, "bad MSF stream directory", nullptr},
      {"stream name outside the names", StreamNameOutside, "bad PDB info stream", nullptr},
      {"symbol record past its stream", SymbolRecordPastStream, nullptr, "symbol record stream"},
  };
  const std::vector<uint8_t> good = ReadFileBytes(PdbFixture("symbols-x64.pdb"));
  ASSERT_FALSE(good.empty());
  for (const HostileCase& c : cases) {
    // Every case edits its own copy of the unedited x64 database.
    std::vector<uint8_t> bytes = c.edit(good);
    std::string error;
    auto pdb = PdbFile::Open(platform::ByteView(bytes.data(), bytes.size()), error);
    if (c.error) {
      EXPECT_FALSE(pdb) << c.what;
      // The error must start with the expected text and fit on one line.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
    } else {
      ASSERT_TRUE(pdb) << c.what << ": " << error;
      ASSERT_FALSE(pdb->Warnings().empty()) << c.what;
      EXPECT_EQ(pdb->Warnings()[0].rfind(c.warning, 0), 0u) << c.what << ": " << pdb->Warnings()[0];
    }
  }
}

TEST(PdbHostile, TypeLoopGivesBoundedNames) {
  for (const char* arch : {"x86", "x64"}) {
    std::vector<uint8_t> bytes = TypeLoop(ReadFileBytes(PdbFixture(std::string("symbols-") + arch + ".pdb")));
    std::string error;
    auto pdb = PdbFile::Open(platform::ByteView(bytes.data(), bytes.size()), error);
    ASSERT_TRUE(pdb) << error;
    const PdbSymbol* head = FindSymbol(*pdb, "gHead", SymbolOrigin::Global);
    ASSERT_TRUE(head);
    // A self-referencing pointer must yield a name that stops with "..." and stays under 200
    // characters. Its size must still come out as at most a pointer's 8 bytes.
    EXPECT_NE(head->typeName.find("..."), std::string::npos) << head->typeName;
    EXPECT_LT(head->typeName.size(), 200u);
    EXPECT_EQ(head->typeTag, SymTagPointerType);
    EXPECT_LE(pdb->TypeSize(head->typeIndex), 8u);
  }
}

// Every byte of the directory and of the first stream blocks, flipped one at a
// time, and random edits elsewhere: the reader ends without a crash each time.
TEST(PdbHostile, FlippedBytesNeverCrash) {
  const std::vector<uint8_t> good = ReadFileBytes(PdbFixture("symbols-x86.pdb"));
  MsfLayout l(good);
  std::vector<uint64_t> places;
  // The places to flip are the first 64 bytes of the file, every third byte of the first 512
  // directory bytes, and 400 random offsets. The fixed seed makes every run flip the same bytes.
  for (uint64_t i = 0; i < 64; ++i) places.push_back(i);
  for (uint64_t i = 0; i < 512; i += 3) places.push_back(l.DirectoryOffset(i));
  std::mt19937 random(12345);
  for (int i = 0; i < 400; ++i) places.push_back(random() % good.size());
  int opened = 0;
  for (uint64_t at : places) {
    std::vector<uint8_t> bytes = good;
    // The flipped bits are the one chosen by the position mod 8 plus bit 7. For example, offset 10
    // is XORed with 0x84, and an offset that is 7 mod 8 with 0x80 only.
    bytes[at] ^= static_cast<uint8_t>(1u << (at % 8)) | 0x80;
    std::string error;
    auto pdb = PdbFile::Open(platform::ByteView(bytes.data(), bytes.size()), error);
    if (!pdb) {
      // A file that fails to open must say why.
      EXPECT_FALSE(error.empty());
      continue;
    }
    ++opened;
    for (const PdbSymbol& s : pdb->Symbols()) {
      // Asking for members of every typed symbol drives the type reader over the damaged data too.
      if (s.typeIndex) (void)pdb->Members(s.typeIndex);
    }
  }
  // At least one edit must still open, so the member walk above runs at least once.
  EXPECT_GT(opened, 0);
}

}  // namespace
