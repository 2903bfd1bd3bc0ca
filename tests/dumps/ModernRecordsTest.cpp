// The structures of current PE files: the CodeView record, the debug entry types
// after 9, the Rich header and the overlay. Built fixtures with every named type,
// goldens in two hex styles, real files against python3-pefile and an independent
// Rich decode, and hostile records.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "../tree/TreeFixtures.h"
#include "RunCli.h"
#include "Golden.h"
#include "Samples.h"
#include "common/NumberFormats.h"
#include "dumps/DetailView.h"
#include "dumps/DirectoryDumps.h"
#include "dumps/Structure.h"
#include "image/NodeData.h"
#include "image/Overlay.h"
#include "image/RichHeader.h"
#include "symbols/CodeViewRecord.h"
#include "symbols/DebugDirectory.h"

namespace tarvex::test {
namespace {

namespace pe = platform::pe;

// The words that bound a Rich block: WriteRich stores kDans XORed with the key as the first word,
// and stores kRich unmasked just before the key.
constexpr uint32_t kDans = 0x536E6144, kRich = 0x68636952;

// Rotates left by n modulo 32, so a row's count or a byte's file offset can be any size. When n is
// 0, v comes back unchanged instead of being shifted right by 32, which would be undefined.
uint32_t Rol(uint32_t v, uint32_t n) {
  n %= 32;
  return n ? v << n | v >> (32 - n) : v;
}

// One Rich pair: product and build share the first word (product in the high 16 bits, build in the
// low 16), and count is the second word.
struct RichRow {
  uint16_t product, build;
  uint32_t count;
};

// The linker's checksum, written here from its published description so that the
// code under test is checked against something it does not share.
uint32_t LinkerChecksum(const std::vector<uint8_t>& f, size_t start, const std::vector<RichRow>& rows) {
  // The sum starts at the block's own offset. Each byte before the block is added rotated by its
  // offset, except bytes 0x3C to 0x3F, the e_lfanew field that DecodeRichPlainly reads. For
  // example, a byte 0x4D at offset 0 adds 0x4D, and the same byte at offset 1 adds 0x9A. All sums
  // wrap modulo 2^32.
  uint32_t sum = static_cast<uint32_t>(start);
  for (size_t i = 0; i < start; ++i)
    if (i < 0x3C || i > 0x3F) sum += Rol(f[i], static_cast<uint32_t>(i));
  // Each row adds its product/build word rotated by its count. For {0x0104, 30795, 10}, that is
  // Rol(0x0104784B, 10), since 30795 is 0x784B.
  for (const RichRow& r : rows) sum += Rol(static_cast<uint32_t>(r.product) << 16 | r.build, r.count);
  return sum;
}

// Writes a masked block at start; returns its end. key 0 means "the right checksum".
size_t WriteRich(std::vector<uint8_t>& f, size_t start, const std::vector<RichRow>& rows, uint32_t key = 0) {
  // The checksum reads only bytes before start, so writing the block afterwards cannot change it.
  // A nonzero key replaces it, which lets HostileRichBlocks write a block that decodes but does
  // not match.
  if (key == 0) key = LinkerChecksum(f, start, rows);
  // Layout: masked DanS, three key words, the masked pairs, "Rich", then the key. With four rows
  // that is 16 + 32 + 8 = 56 bytes, so a block at 0x80 has "Rich" at 0xB0 and its key at 0xB4.
  size_t at = start;
  auto word = [&](uint32_t v) {
    Put<uint32_t>(f, at, v);
    at += 4;
  };
  word(kDans ^ key);
  // The three words after DanS are zero padding XORed with the key, which equals the key itself.
  // This puts the first pair at start + 16, the "(+0x0010)" offset that RecordLines expects.
  for (int i = 0; i < 3; ++i) word(key);
  for (const RichRow& r : rows) {
    word((static_cast<uint32_t>(r.product) << 16 | r.build) ^ key);
    word(r.count ^ key);
  }
  word(kRich);
  word(key);
  return at;
}

// Four pairs, written in this order. The last one sits at +0x10 + 3 * 8 = +0x28, the offset on its
// expected Structure line.
const std::vector<RichRow> kRows = {{0x0104, 30795, 10}, {0x0103, 30795, 5}, {0x0101, 30795, 3}, {0x00FF, 30795, 1}};
// GUID bytes as stored. The first three fields are little-endian, so 78 56 34 12 is shown as
// 12345678, and the last eight bytes are shown in order.
const uint8_t kGuid[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
// File offset of .rdata in FixtureModern; each entry's PointerToRawData is this plus its dataAt.
constexpr uint32_t kRdataRaw = 0x600;
// Length of the bytes appended after the last section, which the tree must report as the overlay.
constexpr size_t kOverlaySize = 0x30;

// One debug directory entry to build. Its type goes into the entry, and its bytes are copied into
// .rdata at dataAt. With dataAt 0, both addresses and the size (the data is empty) are written as
// zero.
struct EntrySpec {
  uint32_t type;
  uint32_t dataAt;  // offset in .rdata; 0: no data
  std::vector<uint8_t> data;
};

// Encodes each word little-endian as four bytes, so Bytes({3}) is 03 00 00 00.
std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}
// Takes the left side by value, so chained + expressions build one record left to right.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Tag copies the characters without a terminator (for signatures); Text includes the NUL, so
// Text("old.pdb") is 8 bytes.
std::vector<uint8_t> Tag(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }
std::vector<uint8_t> Text(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s) + 1); }
// n bytes counting up from first, wrapping past 0xFF; Counting(0xA0, 0x20) gives A0 through BF.
std::vector<uint8_t> Counting(uint8_t first, size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

// One debug entry of every named type after 9 and of two unnamed ones, an RSDS and an
// NB10 CodeView record, a Rich block of four entries in the stub and an overlay.
// .rdata lies at RVA 0x2000, file offset 0x600; the debug directory starts it.
std::vector<EntrySpec> ModernEntries() {
  // The thirteen entries take 13 * 28 = 0x16C bytes at the start of .rdata, and every data block
  // lies between 0x200 and 0x400 without overlap. RSDS is 41 bytes ending at 0x229. POGO names are
  // padded to four bytes (".text$mn" plus NUL is 9, plus 3), so its contributions start at +0x04,
  // +0x18 and +0x28. EX_DLLCHARACTERISTICS 0x141 sets two named bits plus 0x100, which must be
  // reported as unknown.
  return {
      {2, 0x200, Tag("RSDS") + std::vector<uint8_t>(kGuid, kGuid + 16) + Bytes({3}) + Text("C:\\build\\app.pdb")},
      {12, 0x240, Bytes({1, 0x2A, 0x29, 0, 7})},
      {13, 0x260,
       Bytes({0x4C544347, 0x1000, 0x120}) + Text(".text$mn") + std::vector<uint8_t>(3, 0) +
           Bytes({0x2000, 0x40}) + Text(".rdata") + std::vector<uint8_t>(1, 0) + Bytes({0x2100, 8}) +
           Text(".00cfg") + std::vector<uint8_t>(1, 0)},
      {14, 0, {}},
      {16, 0x2E0, Bytes({0x20}) + Counting(0xA0, 0x20)},
      {17, 0x310, Bytes({0x4244504D, 0x1234}) + Counting(0x78, 8)},
      {19, 0x320, Text("SHA256") + Counting(0x10, 32)},
      {20, 0x350, Bytes({0x141})},
      {10, 0, {}},
      {11, 0x360, Counting(0x30, 16)},
      {15, 0, {}},
      {99, 0, {}},
      {2, 0x370, Tag("NB10") + Bytes({0, 0x5F5E1000, 2}) + Text("old.pdb")},
  };
}

std::vector<uint8_t> FixtureModern(bool pe64) {
  PeBuilder b = pe64 ? PeBuilder::Pe64() : PeBuilder::Pe32();
  // e_lfanew 0x100 leaves 0x40 to 0xFF free for the stub text at 0x4E and the 56-byte Rich block
  // at 0x80.
  b.lfanew = 0x100;
  const auto entries = ModernEntries();
  std::vector<uint8_t> rdata(0x400, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    const EntrySpec& e = entries[i];
    const uint32_t size = static_cast<uint32_t>(e.data.size());
    // For RSDS, dataAt 0x200 gives RVA 0x2200 and file offset 0x800. Entries without data get size
    // 0 and both addresses 0.
    pe::DebugDirectory d{0, 0x5F5E1000, 0, 0, e.type, size, e.dataAt ? 0x2000 + e.dataAt : 0,
                         e.dataAt ? kRdataRaw + e.dataAt : 0};
    // Entries are packed at a 28-byte stride from the start of .rdata, RVA 0x2000, which is where
    // the debug directory points.
    Put(rdata, 28 * i, d);
    if (e.dataAt) std::memcpy(rdata.data() + e.dataAt, e.data.data(), e.data.size());
  }
  // The directory size covers exactly the entries written: 28 * 13 = 364 bytes.
  b.directories[pe::kDirDebug] = {0x2000, static_cast<uint32_t>(28 * entries.size())};
  // .rdata's raw data spans 0x600 to 0xA00 and is the last section, so the appended bytes start at
  // 0xA00. EveryDebugTypeIsNamedWithItsRenderer expects exactly that offset.
  b.sections = {{".text", 0x1000, 0x200, 0x60000020, std::vector<uint8_t>(0x200, 0xCC), 0, 0x400},
                {".rdata", 0x2000, 0x400, 0x40000040, rdata, 0, kRdataRaw}};
  std::vector<uint8_t> f = b.Build();
  const char stub[] = "This program cannot be run in DOS mode.\r\r\n$";
  // The stub text is 43 bytes without its NUL, ending at 0x79 before the Rich block at 0x80. It
  // must be copied before WriteRich, because the checksum covers every byte before the block.
  std::memcpy(f.data() + 0x4E, stub, sizeof stub - 1);
  WriteRich(f, 0x80, kRows);
  // A 48-byte overlay cycling E0 to EF, so a dump of it starts "E0 E1 E2 E3".
  for (size_t i = 0; i < kOverlaySize; ++i) f.push_back(static_cast<uint8_t>(0xE0 + i % 16));
  return f;
}

// Style indices 0 to 3 pick the hex style; Goldens pairs 1 with C, 3 with suffix, 0 with none and
// 2 with pascal.
common::NumberFormats Style(int style) {
  common::NumberFormats f;
  f.ApplyHexStyle(style);
  return f;
}

// A node counts if its node type or its structure type falls within an inclusive enum range, so
// membership depends on the enums' declared order.
bool IsModern(const image::TreeNode& n) {
  return (n.Data.NodeType >= image::NodeCodeViewRecord && n.Data.NodeType <= image::NodeOverlay) ||
         (n.Data.StructureType >= image::StructCodeView && n.Data.StructureType <= image::StructRichHeader);
}

// Every new node with its Structure and Detail views, in tree order.
std::string RenderModern(OpenedBytes& file, int style) {
  const common::NumberFormats f = Style(style);
  std::string text;
  // Next descends into children, so CodeView records under debug entries are rendered too, in tree
  // order.
  for (image::TreeNode* n = file.Tree().Tree().First(); n; n = n->Next()) {
    if (!IsModern(*n)) continue;
    text += "== " + n->Text() + " (" + image::NodeTypeName(n->Data.NodeType) + ")\n";
    dumps::ViewNode node{n->Text(), &n->Data};
    // A failed Open writes its failure text into the output, so a golden also fixes the failure
    // wording.
    if (n->Data.Offers(image::ViewStructure) && n->Data.StructureType) {
      dumps::Structure s(file.Doc().source, f);
      if (s.Open(&node)) {
        text += s.Caption() + "\n";
        for (const auto& line : s.Lines()) text += line + "\n";
      } else {
        text += s.Failure() + "\n";
      }
    }
    // Plain debug entries get only their Structure view here. Every other modern node uses the
    // detail builder registered for its node type.
    if (n->Data.Offers(image::ViewDetail) && n->Data.NodeType != image::NodeDebugEntry) {
      dumps::DetailView d = dumps::DetailBuilderFor(n->Data.NodeType)(file.Doc().source, &node, dumps::NumberMode{f});
      if (!d.Ok()) text += d.failure + "\n";
      for (const auto& field : d.fields) text += field.label + " " + field.text + "\n";
    }
    text += "\n";
  }
  return text;
}

image::TreeNode* TopLevel(OpenedBytes& f, const std::string& text) {
  // NextSkippingChildren stays at the top level, so a child with the same text is never returned;
  // nullptr if none matches.
  for (image::TreeNode* n = f.Tree().Tree().First(); n; n = n->NextSkippingChildren())
    if (n->Text() == text) return n;
  return nullptr;
}

// Style 1 is the C hex style used by the expected lines in RecordLines. EXPECT rather than ASSERT,
// since a fatal gtest assertion cannot sit in a function that returns a value.
std::vector<std::string> StructureLines(OpenedBytes& f, const image::TreeNode* n, int style = 1) {
  dumps::ViewNode node{n->Text(), &n->Data};
  dumps::Structure s(f.Doc().source, Style(style));
  EXPECT_TRUE(s.Open(&node)) << s.Failure();
  return s.Lines();
}

// Matches whole lines only, so spacing and offsets in the expected text must be exact.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ModernRecords, EveryDebugTypeIsNamedWithItsRenderer) {
  OpenedBytes f(FixtureModern(false), "modern32.dll");
  ASSERT_TRUE(f.Result().treeBuilt);
  image::TreeNode* debug = TopLevel(f, "Debug");
  ASSERT_NE(debug, nullptr);
  struct Row {
    const char* text;
    uint8_t structure;
    const char* child;  // the CodeView record node, or ""
  };
  // Rows follow ModernEntries order. A CodeView entry has no structure of its own and one record
  // child. Types 10, 11 and 14 are named without a renderer, while 15 and 99 show their number.
  const Row rows[] = {{"CodeView", 0, "RSDS"},
                      {"VC_FEATURE", image::StructDebugVcFeature, ""},
                      {"POGO", image::StructDebugPogo, ""},
                      {"ILTCG", 0, ""},
                      {"REPRO", image::StructDebugRepro, ""},
                      {"Embedded Portable PDB", image::StructDebugEmbeddedPdb, ""},
                      {"PDB checksum", image::StructDebugPdbChecksum, ""},
                      {"EX_DLLCHARACTERISTICS", image::StructDebugExDllCharacteristics, ""},
                      {"Reserved", 0, ""},
                      {"CLSID", 0, ""},
                      {"Unknown (15)", 0, ""},
                      {"Unknown (99)", 0, ""},
                      {"CodeView", 0, "NB10"}};
  // Thirteen children, one per entry, with none dropped or merged.
  ASSERT_EQ(debug->ChildCount(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const image::TreeNode* c = debug->Child(i);
    SCOPED_TRACE(rows[i].text);
    EXPECT_EQ(c->Text(), rows[i].text);
    EXPECT_EQ(c->Data.NodeType, image::NodeDebugEntry);
    EXPECT_EQ(c->Data.StructureType, rows[i].structure);
    if (*rows[i].child) {
      ASSERT_EQ(c->ChildCount(), 1u);
      EXPECT_EQ(c->Child(0)->Text(), rows[i].child);
      EXPECT_EQ(c->Child(0)->Data.NodeType, image::NodeCodeViewRecord);
      EXPECT_EQ(c->Child(0)->Data.StructureType, image::StructCodeView);
    } else {
      EXPECT_EQ(c->ChildCount(), 0u);
    }
  }
  // The Rich header follows the DOS header; the overlay is a top-level node.
  image::TreeNode* first = f.Tree().Tree().First();
  // The second top-level node is the Rich header, placed right after the DOS header.
  ASSERT_NE(first->NextSkippingChildren(), nullptr);
  EXPECT_EQ(first->NextSkippingChildren()->Text(), "Rich Header");
  image::TreeNode* overlay = TopLevel(f, "Overlay");
  ASSERT_NE(overlay, nullptr);
  // NodeHelper holds the overlay's file offset, 0xA00 (the end of .rdata), and ItemSize its 0x30
  // bytes.
  EXPECT_EQ(overlay->Data.NodeHelper, 0xA00u);
  EXPECT_EQ(overlay->Data.ItemSize, static_cast<int64_t>(kOverlaySize));
}

// The lines that carry each record's meaning, in the C hex style.
TEST(ModernRecords, RecordLines) {
  // The PE32+ layout here, while Goldens covers both widths. Offsets are relative to each record:
  // the RSDS GUID at +0x04 after the signature, the age at +0x14 (4 + 16), and the path at +0x18.
  OpenedBytes f(FixtureModern(true), "modern64.dll");
  ASSERT_TRUE(f.Result().treeBuilt);
  struct Row {
    const char* node;
    const char* line;
  };
  const Row rows[] = {
      {"RSDS", "(+0x04)  Guid:                   {12345678-9ABC-DEF0-0123-456789ABCDEF}"},
      {"RSDS", "(+0x14)  Age:                    0x00000003 (3)"},
      {"RSDS", "(+0x18)  PdbFileName:            C:\\build\\app.pdb"},
      {"NB10", "(+0x0C)  Age:                    0x00000002 (2)"},
      {"NB10", "(+0x10)  PdbFileName:            old.pdb"},
      {"VC_FEATURE", "(+0x00)  Pre-VC++ 11.00:         0x00000001 (1)"},
      {"VC_FEATURE", "(+0x10)  guardN:                 0x00000007 (7)"},
      {"POGO", "(+0x00)  Signature:              0x4C544347 (LTCG)"},
      {"POGO", "(+0x04)  0x00001000  0x00000120  .text$mn"},
      {"POGO", "(+0x18)  0x00002000  0x00000040  .rdata"},
      {"POGO", "(+0x28)  0x00002100  0x00000008  .00cfg"},
      {"REPRO", "(+0x04)  Hash:                   A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF"},
      {"Embedded Portable PDB", "(+0x04)  UncompressedSize:       0x00001234 (4660)"},
      {"PDB checksum", "(+0x00)  Algorithm:              SHA256"},
      {"EX_DLLCHARACTERISTICS", "                                 CET_COMPAT"},
      {"EX_DLLCHARACTERISTICS", "                                 FORWARD_CFI_COMPAT"},
      {"EX_DLLCHARACTERISTICS", "                                 unknown bits 0x00000100"},
      {"Rich Header", "(+0x0010)  0x0104    30795   10"},
      {"Rich Header", "(+0x0028)  0x00FF    30795   1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.node);
    image::TreeNode* n = f.Find(r.node);
    ASSERT_NE(n, nullptr);
    auto lines = StructureLines(f, n);
    EXPECT_TRUE(Has(lines, r.line)) << r.line << "\n" << ::testing::PrintToString(lines);
  }
  // The Rich block's last line compares the computed checksum with the stored key.
  auto rich = StructureLines(f, f.Find("Rich Header"));
  ASSERT_FALSE(rich.empty());
  EXPECT_NE(rich.back().find("computed, matches the key"), std::string::npos) << rich.back();
}

TEST(ModernRecords, Goldens) {
  OpenedBytes f32(FixtureModern(false), "modern32.dll");
  OpenedBytes f64(FixtureModern(true), "modern64.dll");
  // Four goldens, each hex style once, split over both widths.
  ExpectGolden("structure_modern_pe32_c.txt", RenderModern(f32, 1));
  ExpectGolden("structure_modern_pe32_suffix.txt", RenderModern(f32, 3));
  ExpectGolden("structure_modern_pe64_none.txt", RenderModern(f64, 0));
  ExpectGolden("structure_modern_pe64_pascal.txt", RenderModern(f64, 2));
}

// --- Hostile records ---

// A file with one debug entry of type with these bytes as its data (at .rdata +0x100),
// declaring size bytes of data.
std::vector<uint8_t> OneEntry(uint32_t type, const std::vector<uint8_t>& data, uint32_t size) {
  // Default PE32 header with no stub text or Rich block, so only the debug entry varies.
  PeBuilder b = PeBuilder::Pe32();
  std::vector<uint8_t> rdata(0x200, 0);
  // The data lies at RVA 0x2100, file offset 0x700. The declared size is independent of the bytes
  // copied, so it can overstate or cut them.
  Put(rdata, 0, pe::DebugDirectory{0, 0, 0, 0, type, size, 0x2100, 0x600 + 0x100});
  // At most 0x100 bytes fit between 0x100 and the end of the 0x200-byte .rdata buffer.
  if (!data.empty()) std::memcpy(rdata.data() + 0x100, data.data(), std::min<size_t>(data.size(), 0x100));
  b.directories[pe::kDirDebug] = {0x2000, 28};
  b.sections = {{".text", 0x1000, 0x200, 0x60000020, std::vector<uint8_t>(0x200, 0xCC), 0, 0x400},
                {".rdata", 0x2000, 0x200, 0x40000040, rdata, 0, 0x600}};
  return b.Build();
}

TEST(ModernRecords, HostileRecordsSayWhatIsWrong) {
  // An RSDS header of 24 fixed bytes (signature, GUID, age) with no path yet.
  const auto rsds = Tag("RSDS") + std::vector<uint8_t>(kGuid, kGuid + 16) + Bytes({1});
  struct Row {
    const char* name;
    std::vector<uint8_t> file;
    const char* node;
    const char* line;  // the last line
  };
  // 24 + 0xE8 = 0x100 bytes fill .rdata to its end with no NUL. A declared size of 0x10000 then
  // lets the path scan reach the file's end rather than the data's.
  std::vector<uint8_t> pathToEof = OneEntry(2, rsds + std::vector<uint8_t>(0xE8, 'a'), 0x10000);
  // Each row cuts one length. A size of 24 + 8 leaves eight path bytes and no NUL. A POGO size of
  // 16 cuts "abcdefgh" after four bytes. A HashLength of 0x1000 exceeds 12 bytes. Three VC_FEATURE
  // words stop before /sdl:. A size of 6 drops the NUL after "SHA256".
  const Row rows[] = {
      {"path past the data", OneEntry(2, rsds + std::vector<uint8_t>(0x20, 'p'), 24 + 8), "RSDS",
       "  (the PDB path runs past the end of the CodeView data)"},
      {"path past the file", pathToEof, "RSDS", "  (the PDB path runs past the end of the file)"},
      {"POGO name past the data", OneEntry(13, Bytes({0x50475500, 0x1000, 4}) + Text("abcdefgh"), 16), "POGO",
       "  (a contribution's name runs past the end of the POGO data)"},
      {"POGO of huge size", OneEntry(13, Bytes({0x50474900, 0x1000, 4}) + Text("abc"), 0xFFFFFFF0), "POGO",
       dumps::kPastEnd},
      {"REPRO hash longer than the data", OneEntry(16, Bytes({0x1000}) + Counting(0, 8), 12), "REPRO",
       "  (HashLength runs past the entry's data)"},
      {"VC_FEATURE cut short", OneEntry(12, Bytes({1, 2, 3}), 12), "VC_FEATURE",
       "  (the entry's data ends before /sdl:)"},
      {"PDB checksum name unterminated", OneEntry(19, Text("SHA256"), 6), "PDB checksum",
       "  (the algorithm name runs past the entry's data)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    OpenedBytes f(r.file, "hostile.dll");
    ASSERT_TRUE(f.Result().treeBuilt);
    image::TreeNode* n = f.Find(r.node);
    ASSERT_NE(n, nullptr);
    auto lines = StructureLines(f, n);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), r.line) << ::testing::PrintToString(lines);
    // Caps the line count so that a bounds error cannot pass by producing huge output.
    EXPECT_LT(lines.size(), 100000u);
  }
}

TEST(ModernRecords, CodeViewReaderBounds) {
  // 4 + 16 + 4 + 6 = 30 bytes, the path "x.pdb" with its NUL at +0x18.
  const auto rsds = Tag("RSDS") + std::vector<uint8_t>(kGuid, kGuid + 16) + Bytes({7}) + Text("x.pdb");
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t size;
    bool record;
    const char* problem;
  };
  // A size of 26 keeps the fixed fields but only two path bytes, so a record is returned with a
  // problem. A size of 12 is below the 24 fixed bytes, so no record is returned. With 12 real
  // bytes but a size of 0x100, the failure is reported against the file, not the data.
  const Row rows[] = {
      {"whole", rsds, rsds.size(), true, ""},
      {"size cuts the path", rsds, 26, true, "the PDB path runs past the end of the CodeView data"},
      {"size cuts the GUID", rsds, 12, false, "the CodeView data is shorter than its fixed fields"},
      {"bytes end in the GUID", std::vector<uint8_t>(rsds.begin(), rsds.begin() + 12), 0x100, false,
       "the CodeView data runs past the end of the file"},
      {"other signature", Tag("NB09") + Bytes({0, 0, 0}), 16, false, "the CodeView signature is neither RSDS nor NB10"},
      {"empty", {}, 0, false, "the CodeView data is shorter than its signature"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto read = symbols::ReadCodeViewRecord(platform::ByteView(r.bytes.data(), r.bytes.size()), 0, r.size);
    EXPECT_EQ(read.record.has_value(), r.record);
    EXPECT_EQ(read.problem, r.problem);
    // Field values are checked only on a clean read; partial records are judged by their problem
    // text alone.
    if (read.record && read.problem.empty()) {
      EXPECT_EQ(symbols::GuidText(read.record->guid), "{12345678-9ABC-DEF0-0123-456789ABCDEF}");
      EXPECT_EQ(read.record->age, 7u);
      EXPECT_EQ(read.record->path, "x.pdb");
    }
  }
}

TEST(ModernRecords, HostileRichBlocks) {
  const std::vector<uint8_t> base = FixtureModern(false);
  struct Row {
    const char* name;
    void (*mutate)(std::vector<uint8_t>&);
    bool node;
    const char* last;
  };
  const Row rows[] = {
      {"the right key", [](std::vector<uint8_t>&) {}, true, "computed, matches the key"},
      {"a wrong key that still decodes",
       [](std::vector<uint8_t>& f) {
         // Rewrites the whole block masked by an explicit key: it still unmasks DanS, but the key
         // differs from the checksum.
         WriteRich(f, 0x80, kRows, 0x11223344);
       },
       true, "computed, does not match the key"},
      {"no Rich end", [](std::vector<uint8_t>& f) { Put<uint32_t>(f, 0x80 + 16 + 32, 0); }, true,
       "  (the block has no \"Rich\" end marker)"},
      {"a key that decodes nothing", [](std::vector<uint8_t>& f) { Put<uint32_t>(f, 0x80 + 16 + 32 + 4, 0x0BADF00D); },
       true, "  (the key after \"Rich\" does not unmask a \"DanS\" start)"},
      {"no block at all", [](std::vector<uint8_t>& f) { std::fill(f.begin() + 0x80, f.begin() + 0x100, 0); }, false,
       ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<uint8_t> bytes = base;
    r.mutate(bytes);
    OpenedBytes f(bytes, "rich.dll");
    ASSERT_TRUE(f.Result().treeBuilt);
    image::TreeNode* n = TopLevel(f, "Rich Header");
    ASSERT_EQ(n != nullptr, r.node);
    if (!n) continue;
    auto lines = StructureLines(f, n);
    ASSERT_FALSE(lines.empty());
    // A substring match, since the last line can carry text before the expected words.
    EXPECT_NE(lines.back().find(r.last), std::string::npos) << ::testing::PrintToString(lines);
  }
}

TEST(ModernRecords, HugeDebugDirectoryStaysBounded) {
  std::vector<uint8_t> bytes = OneEntry(99, {}, 0);
  // Size 0xFFFFFFFF over a section of random types: at most one node per entry in the file.
  Put<uint32_t>(bytes, 0x80 + 24 + 96 + 8 * pe::kDirDebug + 4, 0xFFFFFFFF);
  // After the one real entry, every word to the end of the file gets a value derived from its
  // offset, so entries carry arbitrary types, sizes and addresses.
  for (size_t at = 0x600 + 28; at + 4 <= bytes.size(); at += 4) Put<uint32_t>(bytes, at, static_cast<uint32_t>(at * 2654435761u));
  OpenedBytes f(bytes, "huge-debug.dll");
  ASSERT_TRUE(f.Result().treeBuilt);
  image::TreeNode* debug = TopLevel(f, "Debug");
  ASSERT_NE(debug, nullptr);
  // Only whole entries present in the file become nodes: a file ending at 0x800 would give 0x200 /
  // 28 = 18, and the partial entry is dropped.
  EXPECT_EQ(debug->ChildCount(), (bytes.size() - 0x600) / 28);
  for (size_t i = 0; i < debug->ChildCount(); ++i) {
    const image::TreeNode* c = debug->Child(i);
    EXPECT_FALSE(c->Text().empty());
    if (!c->Data.StructureType) continue;
    dumps::ViewNode node{c->Text(), &c->Data};
    dumps::Structure s(f.Doc().source, Style(1));
    if (s.Open(&node)) {
      // Lines may exceed kMaxStructureLines by one, but no more.
      EXPECT_LE(s.Lines().size(), dumps::kMaxStructureLines + 1);
    }
  }
}

TEST(ModernRecords, OverlayPlacement) {
  // Sections end at 0x800 in each case; the certificate table is where the row says.
  struct Row {
    const char* name;
    size_t fileSize;
    uint32_t certAt, certSize;
    uint64_t offset, size;  // size 0: no overlay
  };
  // The sections end at 0x800 (.data at 0x600 plus 0x200). A certificate table ending the file is
  // not an overlay, but data after it or before it is. For example, a table at 0x8C0 leaves 0x800
  // to 0x8C0 as an overlay of 0xC0 bytes.
  const Row rows[] = {
      {"nothing after the sections", 0x800, 0, 0, 0, 0},
      {"bytes after the sections", 0x840, 0, 0, 0x800, 0x40},
      {"only a certificate table", 0x900, 0x800, 0x100, 0, 0},
      {"data after the certificate table", 0x980, 0x800, 0x100, 0x900, 0x80},
      {"data before a certificate table that ends the file", 0x9C0, 0x8C0, 0x100, 0x800, 0xC0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PeBuilder b = PeBuilder::Pe32();
    b.directories[pe::kDirSecurity] = {r.certAt, r.certSize};
    b.sections = {{".text", 0x1000, 0x200, 0x60000020, std::vector<uint8_t>(0x200, 0xCC), 0, 0x400},
                  {".data", 0x2000, 0x200, 0xC0000040, std::vector<uint8_t>(0x200, 1), 0, 0x600}};
    std::vector<uint8_t> f = b.Build();
    // Grows the built file to the row's size with filler, so the certificate bytes are filler too;
    // only the security directory places them.
    f.resize(r.fileSize, 0x5A);
    auto overlay = image::FindOverlay(platform::ByteView(f.data(), f.size()));
    ASSERT_EQ(overlay.has_value(), r.size != 0);
    if (!overlay) continue;
    EXPECT_EQ(overlay->offset, r.offset);
    EXPECT_EQ(overlay->size, r.size);
  }
}

// Every corkami file: the new nodes that the tree makes open their Structure and
// Detail views, or fail with their text, within the line cap.
TEST(ModernRecords, CorkamiNodesOpen) {
  const common::Settings settings = TestSettings();
  // Counts modern nodes per node type over the whole corpus, checked against minimums after the
  // loop.
  std::map<uint8_t, int> seen;
  for (const auto& entry : std::filesystem::directory_iterator(CorkamiDir())) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    image::ImageDocument doc(settings);
    doc.Open(entry.path().string());
    for (image::TreeNode* n = doc.tree.Tree().First(); n; n = n->Next()) {
      if (!IsModern(*n)) continue;
      ++seen[n->Data.NodeType];
      dumps::ViewNode node{n->Text(), &n->Data};
      if (n->Data.StructureType) {
        dumps::Structure s(doc.source, Style(1));
        if (s.Open(&node)) {
          EXPECT_LE(s.Lines().size(), dumps::kMaxStructureLines + 1);
        } else {
          // rfind with position 0 tests for the prefix: the only failure accepted is the internal
          // logic error form.
          EXPECT_EQ(s.Failure().rfind("Internal logic error (StructureForm) - ", 0), 0u);
        }
      }
      // DetailBuilderFor returns a callable that is empty for node types without a detail view.
      if (dumps::DetailBuilder build = dumps::DetailBuilderFor(n->Data.NodeType)) {
        const common::NumberFormats f = Style(1);
        dumps::DetailView d = build(doc.source, &node, dumps::NumberMode{f});
        EXPECT_TRUE(d.Ok() || !d.failure.empty());
      }
    }
  }
  // The corpus is hand-made: one RSDS record (debug.exe) and a few overlays of tiny files.
  EXPECT_GE(seen[image::NodeCodeViewRecord], 1);
  EXPECT_GE(seen[image::NodeOverlay], 5);
}

// tarvex structure, detail and dump reach every new node.
TEST(ModernRecords, CliReachesTheNodes) {
  const std::string path = WriteTempFile("modern-cli.dll", FixtureModern(false));
  struct Row {
    const char* args;
    const char* text;
  };
  const Row rows[] = {
      {"structure --node RSDS", "(+0x04)  Guid:                   {12345678-9ABC-DEF0-0123-456789ABCDEF}\n"},
      {"detail --node RSDS", "Guid: {12345678-9ABC-DEF0-0123-456789ABCDEF}\n"},
      {"detail --node NB10", "PdbFileName: old.pdb\n"},
      {"structure --node POGO", ".text$mn\n"},
      {"structure --node 'Rich Header'", "computed, matches the key\n"},
      {"dump --node 'Rich Header'", "0x00000080  5B BF C2 D0"},
      {"detail --node Overlay", "FileOffset: 0x00000A00\nSize: 0x00000030\n"},
      {"dump --node Overlay", "E0 E1 E2 E3"},
      {"dump --node RSDS", "RSDS"},
      {"structure --node EX_DLLCHARACTERISTICS", "CET_COMPAT\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args);
    // Rebuilds the arguments as the subcommand, the quoted path, then the rest from the first
    // space. For example: structure '<path>' --node RSDS.
    CliRun run = RunCli(std::string(r.args).substr(0, std::string(r.args).find(' ')) + " '" + path + "'" +
                        std::string(r.args).substr(std::string(r.args).find(' ')));
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(r.text), std::string::npos) << run.out;
  }
}

// --- Real files ---

const char* const kSamples[] = {
    "electron-winstaller/vendor/signtool.exe",   "electron-winstaller/vendor/WriteZipToSetup.exe",
    "electron-winstaller/vendor/Setup.exe",      "electron-winstaller/vendor/StubExecutable.exe",
    "electron-winstaller/vendor/winterop.dll",   "electron-winstaller/vendor/7z-arm64.dll",
    "electron-winstaller/vendor/wix.dll",        "electron-winstaller/vendor/Microsoft.Deployment.WindowsInstaller.dll",
    "vscode-vsce-sign-win32-x64/bin/vsce-sign.exe", "7zip-bin/win/arm64/7za.exe",
    "electron-winstaller/vendor/rcedit.exe",     "7zip-bin/win/x64/7za.exe"};

// Uppercase two-digit hex per byte, so PDB paths with any bytes compare as plain text with the
// script's output. b holds two digits and the NUL.
std::string HexOf(const std::string& s) {
  std::string out;
  char b[3];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

// The debug entries, CodeView records and overlay of every sample against python3-pefile.
TEST(ModernRecords, RealFilesAgreeWithPefile) {
  std::vector<std::string> paths;
  for (const char* s : kSamples) paths.push_back(SamplePath(s));
  // Debian's mingw DLLs: no debug directory, their COFF symbols after the sections.
  paths.push_back("/usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll");
  // Each directory under the mingw gcc tree is checked for both DLLs, and only the ones that exist
  // are added.
  for (const auto& dir : std::filesystem::directory_iterator("/usr/lib/gcc/x86_64-w64-mingw32"))
    for (const char* dll : {"libatomic-1.dll", "libssp-0.dll"})
      if (std::filesystem::is_regular_file(dir.path() / dll)) paths.push_back((dir.path() / dll).string());
  // The script prints lines of the form path, tab, record for every file given, in the same line
  // formats that are built below.
  std::string command = "/usr/bin/python3 " + std::string(TARVEX_SOURCE_ROOT) + "/tests/dumps/pefile_debugrec.py";
  for (const auto& p : paths) command += " '" + p + "'";
  std::map<std::string, std::vector<std::string>> peer;
  std::istringstream out(RunCommand(command).out);
  for (std::string line; std::getline(out, line);) {
    size_t tab = line.find('\t');
    // Lines without a tab are ignored; the others are grouped by path in output order.
    if (tab != std::string::npos) peer[line.substr(0, tab)].push_back(line.substr(tab + 1));
  }
  int codeViews = 0;
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    // Every file yields at least its overlay line, so an empty list means the script failed on
    // that file.
    ASSERT_FALSE(peer[path].empty()) << "pefile read nothing";
    OpenedBytes f(ReadFileBytes(path), "sample.bin");
    ASSERT_TRUE(f.Result().treeBuilt);
    std::vector<std::string> ours;
    const platform::ByteView image = f.Doc().source.ImageView();
    size_t k = 0;
    // k numbers the entries from 1, as the script does.
    for (const pe::DebugDirectory& e : symbols::DebugDirectoryEntries(image, true, 4096)) {
      ++k;
      ours.push_back("debug " + std::to_string(k) + " " + std::to_string(e.Type) + " " + std::to_string(e.SizeOfData) +
                     " " + std::to_string(e.AddressOfRawData) + " " + std::to_string(e.PointerToRawData));
      // Only type 2 entries are read as CodeView records; all other types are compared by their
      // directory fields alone.
      if (e.Type != 2) continue;
      auto read = symbols::ReadCodeViewRecord(image, e.PointerToRawData, e.SizeOfData);
      ASSERT_TRUE(read.record) << read.problem;
      ++codeViews;
      const auto& cv = *read.record;
      if (cv.format == symbols::CodeViewFormat::Rsds)
        ours.push_back("rsds " + std::to_string(k) + " " + symbols::GuidText(cv.guid) + " " + std::to_string(cv.age) +
                       " " + HexOf(cv.path));
      else
        ours.push_back("nb10 " + std::to_string(k) + " " + std::to_string(cv.signature) + " " +
                       std::to_string(cv.age) + " " + HexOf(cv.path));
    }
    auto overlay = image::FindOverlay(image);
    // The overlay line comes last, and the vectors are compared in order, so the line order must
    // match the script exactly.
    ours.push_back("overlay " + (overlay ? std::to_string(overlay->offset) + " " + std::to_string(overlay->size)
                                         : std::string("none")));
    EXPECT_EQ(ours, peer[path]);
  }
  // The samples must contain at least six CodeView records in all, so the record comparison is not
  // vacuous.
  EXPECT_GE(codeViews, 6);
}

// An independent decode: find "Rich", take the key after it, walk back to the masked
// "DanS", unmask the pairs in between.
struct PlainRich {
  size_t start = 0;
  uint32_t key = 0;
  std::vector<RichRow> rows;
};
std::optional<PlainRich> DecodeRichPlainly(const std::vector<uint8_t>& f) {
  uint32_t lfanew;
  // Reads e_lfanew; the whole search stays between the DOS header and the PE header.
  std::memcpy(&lfanew, f.data() + 0x3C, 4);
  auto word = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, f.data() + at, 4);
    return v;
  };
  // Steps by four from 0x40. The condition rich + 8 <= lfanew keeps both "Rich" and its key word
  // before the PE header. Only the first "Rich" found is decoded.
  for (size_t rich = 0x40; rich + 8 <= lfanew; rich += 4) {
    if (word(rich) != kRich) continue;
    PlainRich p;
    p.key = word(rich + 4);
    // Walks back from just before "Rich". Offsets stay multiples of four, so the loop ends at 0x3C
    // without unsigned underflow.
    for (size_t at = rich - 4; at >= 0x40; at -= 4)
      if ((word(at) ^ p.key) == kDans) {
        p.start = at;
        break;
      }
    // The walk never tests offsets below 0x40, so a start of 0 means no masked DanS was found.
    if (!p.start) return std::nullopt;
    // Pairs run from after DanS and its three padding words up to "Rich". In FixtureModern that is
    // 0x90 to 0xAF, four pairs.
    for (size_t at = p.start + 16; at < rich; at += 8) {
      uint32_t id = word(at) ^ p.key;
      p.rows.push_back({static_cast<uint16_t>(id >> 16), static_cast<uint16_t>(id), word(at + 4) ^ p.key});
    }
    return p;
  }
  return std::nullopt;
}

TEST(ModernRecords, RealRichHeadersAgreeWithAPlainDecode) {
  const char* const msvc[] = {"electron-winstaller/vendor/WriteZipToSetup.exe", "electron-winstaller/vendor/signtool.exe",
                              "vscode-vsce-sign-win32-x64/bin/vsce-sign.exe",  "electron-winstaller/vendor/Setup.exe",
                              "electron-winstaller/vendor/7z-x64.dll",         "7zip-bin/win/arm64/7za.exe"};
  for (const char* s : msvc) {
    SCOPED_TRACE(s);
    std::vector<uint8_t> bytes = ReadFileBytes(SamplePath(s));
    // Each sample must be larger than 0x400 bytes, which also keeps the reads at 0x3C and within
    // the header area inside the buffer.
    ASSERT_GT(bytes.size(), 0x400u);
    auto plain = DecodeRichPlainly(bytes);
    ASSERT_TRUE(plain);
    auto rich = image::ReadRichHeader(platform::ByteView(bytes.data(), bytes.size()));
    ASSERT_TRUE(rich);
    // The library's block offset, key and every row must equal the plain decode.
    EXPECT_EQ(rich->start, plain->start);
    EXPECT_EQ(rich->key, plain->key);
    ASSERT_EQ(rich->entries.size(), plain->rows.size());
    for (size_t i = 0; i < plain->rows.size(); ++i) {
      EXPECT_EQ(rich->entries[i].productId, plain->rows[i].product);
      EXPECT_EQ(rich->entries[i].build, plain->rows[i].build);
      EXPECT_EQ(rich->entries[i].count, plain->rows[i].count);
    }
    // Linker output that nobody edited: the key is the checksum.
    EXPECT_EQ(rich->computedChecksum, LinkerChecksum(bytes, plain->start, plain->rows));
    // The stored key must also match the computed checksum, with no problem reported.
    EXPECT_TRUE(rich->ChecksumMatches());
    EXPECT_TRUE(rich->problem.empty()) << rich->problem;
  }
}

}  // namespace
}  // namespace tarvex::test
