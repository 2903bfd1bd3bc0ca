// The raw metadata dump: its header and table lines, heap walks, and the lines that end
// a dump of metadata that lies.
#include <gtest/gtest.h>

#include <algorithm>

#include "Golden.h"
#include "MetadataBuilder.h"
#include "RunCli.h"
#include "dotnet/DotNetRawDump.h"
#include "platform/metadata/MetadataTables.h"

namespace tarvex::test {
namespace {

using namespace platform::metadata;

// Builds the in-process dump of a metadata root from raw bytes. `style` uses the same index the
// CLI tests map to names, so the default 1 is the one they call "c".
std::vector<std::string> Dump(const Bytes& blob, int style = 1) {
  common::NumberFormats f;
  f.ApplyHexStyle(style);
  return dotnet::BuildRawMetadataDumpOfRoot(platform::ByteView(blob.data(), blob.size()), f);
}

// Matches a whole line exactly, leading spaces included, so each expected string must carry the
// dump's indentation.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The lines from the first equal to `from` up to (not including) the first starting with `stop` after it.
std::vector<std::string> Between(const std::vector<std::string>& lines, const std::string& from, const std::string& stop) {
  // When `from` is absent the result is empty. When no later line starts with `stop`, the span
  // runs to the last line. rfind at position 0 is a prefix test.
  auto b = std::find(lines.begin(), lines.end(), from);
  if (b == lines.end()) return {};
  auto e = std::find_if(b + 1, lines.end(), [&](const std::string& l) { return l.rfind(stop, 0) == 0; });
  return {b + 1, e};
}

TEST(RawDump, HeapSizeLines) {
  // Any of the low three bits gives all three heaps 4-byte offsets: 0x07 sets them, while 0x00 and
  // 0xA0 leave them at 2 bytes. Only 0xA0 adds the two flag lines.
  for (uint8_t sizes : {uint8_t{0x00}, uint8_t{0x07}, uint8_t{0xA0}}) {
    auto lines = Dump(MetadataBlob({{"#~", TableStream({}, sizes)}}));
    const char* width = (sizes & 7) ? "4 byte offset" : "2 byte offset";
    EXPECT_TRUE(Has(lines, std::string("        String: ") + width)) << int(sizes);
    EXPECT_TRUE(Has(lines, std::string("        GUID:   ") + width)) << int(sizes);
    EXPECT_TRUE(Has(lines, std::string("        Blob:   ") + width)) << int(sizes);
    EXPECT_EQ(Has(lines, "        Only Edit and Continue Changes"), sizes == 0xA0);
    EXPECT_EQ(Has(lines, "        Contains Items Marked For Deletion"), sizes == 0xA0);
  }
}

TEST(RawDump, TablesInMaskOrderWithTheirCounts) {
  std::map<unsigned, TableRows> rows = {{kModule, ZeroRows(1, 10)},   {kTypeRef, ZeroRows(2, 6)},
                                        {kTypeDef, ZeroRows(3, 14)},  {kField, ZeroRows(4, 6)},
                                        {kMethod, ZeroRows(5, 14)},   {kMemberRef, ZeroRows(6, 6)},
                                        {kAssembly, ZeroRows(7, 22)}};
  // The third argument marks only TypeDef, and the expected lines call TypeDef's records sorted
  // and Assembly's plain. The slice after the ValidTables line must hold exactly the seven
  // Record(s) lines in mask order before SortedTables.
  auto lines = Dump(MetadataBlob({{"#~", TableStream(rows, 0, uint64_t{1} << kTypeDef)}}));
  EXPECT_EQ(Between(lines, "      ValidTables:        0000000100000457 (Count: 7)", "      SortedTables"),
            (std::vector<std::string>{"        Module - 1 Record(s)", "        TypeRef - 2 Record(s)",
                                      "        TypeDef - 3 Record(s)", "        Field - 4 Record(s)",
                                      "        Method - 5 Record(s)", "        MemberRef - 6 Record(s)",
                                      "        Assembly - 7 Record(s)"}));
  EXPECT_TRUE(Has(lines, "        TypeDef - 0x02000000 (3 sorted records)"));
  EXPECT_TRUE(Has(lines, "        Assembly - 0x20000000 (7 records)"));
  EXPECT_TRUE(Has(lines, "          (+0x00000076) 1 Flags: 0x00000000 Name: 0x0000 NameSpace: 0x0000 Extends: 0x0000 "
                         "FieldList: 0x0000 MethodList: 0x0000"))
      << "the first TypeDef row, after Module (10 bytes) and TypeRef (2 x 6) from the rows at 0x60 (stream at 0x2C, 24 + 7 x 4 header bytes)";

  // A table given alone still gets its count line, and for these two the table line is expected to
  // say none in place of a token base.
  for (unsigned only : {unsigned{kImplMap}, unsigned{kFieldRva}}) {
    auto one = Dump(MetadataBlob({{"#~", TableStream({{only, ZeroRows(1, 8)}})}}));
    std::string name = only == kImplMap ? "ImplMap" : "FieldRVA";
    EXPECT_TRUE(Has(one, "        " + name + " - 1 Record(s)"));
    EXPECT_TRUE(Has(one, "        " + name + " - none (1 records)"));
  }
}

TEST(RawDump, HeapsAndTheirEntries) {
  Bytes us = {0};
  us.push_back(0x80);  // a 0x100-byte entry: the two-byte length form
  us.push_back(0xFF);
  // The 0x7F pairs of 'a' and 0 are 254 bytes of UTF-16, read back as 0x7F letters in the expected
  // line.
  for (int i = 0; i < 0x7F; ++i) {
    us.push_back('a');
    us.push_back(0);
  }
  us.push_back(1);  // the final flag byte
  us.push_back(0x03);
  us.push_back('z');
  us.push_back(0);
  us.push_back(0);
  Bytes strings = {0, 'A', 'b', 0, 0, 'C', 0};
  Bytes guid = {0x78, 0x56, 0x34, 0x12, 0x34, 0x12, 0x78, 0x56, 1, 2, 3, 4, 5, 6, 7, 0xAB};
  Bytes blob = {0, 1, 0xAA, 2, 0xBB, 0xCC};
  auto lines = Dump(MetadataBlob(
      {{"#~", TableStream({})}, {"#Strings", strings}, {"#US", us}, {"#GUID", guid}, {"#Blob", blob}}));
  auto s = Between(lines, "  #Strings:", "  #");
  // The empty string at offset 4 gets no line, so only the entries at offsets 1 and 5 remain.
  ASSERT_EQ(s.size(), 2u);
  // Comparing from the first ')' leaves the start of each line out of the check.
  EXPECT_EQ(s[0].substr(s[0].find(')')), ") 0x00000001 Ab");
  EXPECT_EQ(s[1].substr(s[1].find(')')), ") 0x00000005 C");
  auto u = Between(lines, "  #US:", "  #");
  ASSERT_EQ(u.size(), 2u) << "the one-byte entry of 'z' is stepped over";
  EXPECT_EQ(u[0].substr(u[0].find(')')), ") 0x00000001 " + std::string(0x7F, 'a'));
  auto g = Between(lines, "  #GUID:", "  #");
  ASSERT_EQ(g.size(), 1u);
  // The expected text writes the first three GUID groups from bytes stored low byte first, and the
  // last eight bytes in stored order.
  EXPECT_EQ(g[0].substr(g[0].find(')')), ") 0x00000000 12345678-1234-5678-01020304050607AB");
  // The blob at offset 1 holds one data byte and is skipped. The one at offset 3 holds two and is
  // the only line.
  auto b = Between(lines, "  #Blob:", "  #");
  ASSERT_EQ(b.size(), 1u) << "only entries of two bytes or more";
  EXPECT_EQ(b[0].substr(b[0].find(')')), ") 0x00000003");
}

TEST(RawDump, LiesEndTheDumpWithALine) {
  // A row count of 0xFFFFFFFF is still printed in the table line before the dump stops at rows
  // that cannot fit in the 64 bytes given.
  auto rows = Dump(MetadataBlob({{"#~", TableStream({{kTypeDef, {0xFFFFFFFF, Bytes(64, 0)}}})}}));
  EXPECT_TRUE(Has(rows, "        TypeDef - 0x02000000 (4294967295 records)"));
  EXPECT_TRUE(Has(rows, "      ***the rows of TypeDef run past the table stream***"));
  // "ab" has no terminating zero before the heap ends.
  auto strings = Dump(MetadataBlob({{"#~", TableStream({})}, {"#Strings", Bytes{0, 'a', 'b'}}}));
  EXPECT_TRUE(Has(strings, "      ***the #Strings heap ends inside a string***"));
  // The entry at 1 declares 9 bytes while only one byte follows.
  auto blob = Dump(MetadataBlob({{"#~", TableStream({})}, {"#Blob", Bytes{0, 0x09, 1}}}));
  EXPECT_TRUE(Has(blob, "      ***the entry at 0x00000001 runs past the heap***"));
  Bytes unknownBit = TableStream({{kModule, ZeroRows(1, 10)}});
  unknownBit[8 + 5] = 0x20;  // bit 0x2D of the valid mask, with no row count to match
  auto unknown = Dump(MetadataBlob({{"#~", unknownBit}}));
  EXPECT_TRUE(Has(unknown, "        ***Unknown***"));
  // With this stream's header reaching past the metadata, the complaint must be the dump's final
  // line.
  auto past = Dump(MetadataBlob({{"#~", TableStream({}), 0x10000, -1}}));
  EXPECT_EQ(past.back(), "      ***stream #~ runs past the metadata***");
  // Without the signature nothing else is dumped, and the result is this single line.
  EXPECT_EQ(Dump(Bytes(32, 0)), (std::vector<std::string>{"No .NET metadata: no metadata signature (BSJB)"}));
}

TEST(RawDump, FixtureGoldenThroughTheCli) {
  std::string fixture = std::string(TARVEX_SOURCE_ROOT) + "/tests/dotnet/fixtures/Sample.exe";
  // The raw dump through the CLI must match the stored golden byte for byte.
  CliRun r = RunCli("metadata " + fixture + " --raw");
  ASSERT_EQ(r.status, 0);
  ExpectGolden("metadata_raw_sample_c.txt", r.out);
  // Pascal style writes hex with a leading '$', as the expected signature line shows.
  CliRun pascal = RunCli("--hex-style pascal metadata " + fixture + " --raw");
  EXPECT_NE(pascal.out.find("  Signature:     $424A5342\n"), std::string::npos);
  EXPECT_EQ(RunCli("metadata --raw").status, 1) << "no file";
  std::string native = std::string(TARVEX_SOURCE_ROOT) + "/tests/tree/fixtures/msvc64.dll";
  CliRun none = RunCli("metadata " + native + " --raw");
  // For a native image the message is expected on stdout.
  EXPECT_EQ(none.out, "No .NET metadata: the image has no CLR header\n");
}

}  // namespace
}  // namespace tarvex::test
