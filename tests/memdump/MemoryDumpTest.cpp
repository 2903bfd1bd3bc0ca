// The memory dump view: regions by node, failures, lines, commands and golden dumps.
#include <gtest/gtest.h>

#include "MemDumpFixtures.h"
#include "memdump/MemoryDump.h"

namespace tarvex::test {
namespace {

using memdump::Grouping;
using memdump::MemoryDump;

// Every failure text checked in this file starts with this prefix; the rows and checks append only
// the reason, while a failure text supplied by a service is expected verbatim without it.
const std::string kFail = "Internal logic error (MemoryDumpForm) - ";

// Shares one opened 32-bit and one 64-bit fixture image across the whole suite, so each file is
// written, opened and its lazy nodes filled only once.
class DumpTest : public ::testing::Test {
 protected:
  // Runs once before the first DumpTest; the files live behind static pointers because they must
  // outlive each test object, and TearDownTestSuite frees them after the last test.
  static void SetUpTestSuite() {
    pe32_ = new OpenFile(FixturePath(false));
    pe64_ = new OpenFile(FixturePath(true));
  }
  static void TearDownTestSuite() {
    delete pe32_;
    delete pe64_;
  }
  // Opens a dump on the first node with that text; EXPECT rather than ASSERT lets the test go on
  // and report d.Failure() when the open fails, and the dump is returned by value.
  static MemoryDump Open(const OpenFile& f, const std::string& text) {
    MemoryDump d(f.settings);
    image::TreeNode* node = f.Node(text);
    EXPECT_NE(nullptr, node) << text;
    EXPECT_TRUE(d.OpenNode(f.Source(), node)) << d.Failure();
    return d;
  }
  // Opens a dump on an address and byte count with no tree node behind it; the rows then start at
  // that address.
  static MemoryDump At(const OpenFile& f, uint64_t address, uint64_t size) {
    MemoryDump d(f.settings);
    memdump::DumpRequest r;
    r.address = address;
    r.size = size;
    EXPECT_TRUE(d.OpenAddress(f.Source(), r)) << d.Failure();
    return d;
  }
  static OpenFile* pe32_;
  static OpenFile* pe64_;
};
OpenFile* DumpTest::pe32_ = nullptr;
OpenFile* DumpTest::pe64_ = nullptr;

// --- Golden dumps of every grouping ---

TEST_F(DumpTest, GoldenGroupings) {
  // The names index the loop counter that is cast to Grouping, so the golden file names assume
  // Grouping values 0 to 3 run Byte, Word, DWord, QWord, as DumpAt's alignment rows also cast
  // them.
  const char* names[] = {"byte", "word", "dword", "qword"};
  for (bool pe64 : {false, true}) {
    const OpenFile& f = pe64 ? *pe64_ : *pe32_;
    for (int g = 0; g < 4; ++g) {
      std::string text;
      // Each golden file holds two dumps: a header node, and .data whose VirtualSize of 0x2B ends
      // on a partial row in every grouping.
      for (const char* node : {"File Header", ".data"}) {
        MemoryDump d = Open(f, node);
        d.SetGrouping(static_cast<Grouping>(g));
        text += d.Caption() + "\n" + d.HeaderText() + "\n" + AllLines(d);
      }
      // Two bitnesses times four groupings give eight golden files; any change to the caption,
      // header or row format changes all of them.
      ExpectGolden(std::string("dump_") + (pe64 ? "pe64_" : "pe32_") + names[g] + ".txt", text);
    }
  }
}

// --- Regions by node ---

struct NodeRow {
  // True for rows opened in the 64-bit fixture; the loop also checks the dump reports the same
  // bitness.
  bool pe64;
  const char* text;
  std::string caption;
  // region is the file offset of the first dumped byte, size the byte count, first the address
  // printed on row 0.
  uint64_t region, size, first;
};

// Taken from the 32-bit file because the only "File Image" row uses that fixture.
TEST_F(DumpTest, RegionsOfTreeNodes) {
  uint64_t fileSize = pe32_->doc->source.file.size;
  // Header regions follow each other: File Header at 0x80 for 24 bytes, so Optional Header at 0x80
  // + 0x18 = 0x98 (224 bytes in PE32, 240 in PE32+); .data is raw 0x400 shown at 0x400000 +
  // 0x2000; Debug is the 28-byte directory at RVA 0x3000, raw 0x600; Security's entry holds raw
  // offset 0x400 and is shown at 0x400000 + 0x400.
  const NodeRow rows[] = {
      {false, "DOS Header", "Dump of DOS Header", 0, 0x80, 0x400000},
      {false, "File Header", "Dump of File Header", 0x80, 24, 0x400080},
      {false, "Optional Header", "Dump of Optional Header", 0x98, 224, 0x400098},
      {true, "Optional Header64", "Dump of Optional Header64", 0x98, 240, 0x140000098},
      {false, ".data", "Dump of .data", kDataRaw, kDataSize, 0x402000},
      {true, ".rdata", "Dump of .rdata", kRdataRaw, 0x200, 0x140003000},
      {false, "Debug", "Dump of Debug", kRdataRaw, 28, 0x403000},
      {false, "Security", "Dump of Security", kDataRaw, 0x10, 0x400000 + kDataRaw},
      {false, "File Image", "Dump of File Image", 0, fileSize, 0},
  };
  // Every row gets a fresh dump so no grouping or adjustment carries over between nodes.
  for (const NodeRow& r : rows) {
    MemoryDump d = Open(r.pe64 ? *pe64_ : *pe32_, r.text);
    EXPECT_EQ(r.caption, d.Caption());
    EXPECT_EQ(r.region, d.RegionOffset()) << r.text;
    EXPECT_EQ(r.size, d.Size()) << r.text;
    EXPECT_EQ(r.first, d.FirstAddress()) << r.text;
    EXPECT_EQ(r.pe64, d.Pe64());
  }
}

// Nodes of kinds the fixture's tree does not build, and every failure text.
struct ManualRow {
  // The node's text; some kinds prefix the caption with the parent's text, as in "Dump of
  // Debug:CodeView".
  const char* name;
  uint8_t type;
  uint8_t structure;
  // Its use depends on the node type: the rows pass an RVA, a raw offset or a debug type here.
  uint64_t helper;
  // -1 appears only in rows whose successful opens dump 256 bytes.
  int64_t size;
  std::string expected;  // the caption, or the failure text
  // Checked only when the open succeeds; failure rows leave them zero.
  uint64_t region = 0, dumpSize = 0, first = 0;
};

// CodeView with helper 2 matches the fixture's type 2 debug entry and dumps its 0x20 bytes at raw
// 0x640, address 0x403040; with helper 4 the same kind fails, and the fixture holds only the type
// 2 entry. Export RVA 0x1000 maps to raw 0x200 and 0x2004 to 0x404, while 0x9000 lies past the
// image and 0x10 in the headers, and both fail.
TEST_F(DumpTest, ManualNodesAndFailures) {
  const ManualRow rows[] = {
      {"CodeView", 15, 0, 2, 28, "Dump of Debug:CodeView", kRdataRaw + 0x40, 0x20, 0x403040},
      {"Misc", 15, 0, 4, 28, kFail + "iddP is NULL."},
      {"Export", 10, 0, 0x1000, -1, "Dump of Export", kTextRaw, 256, 0x401000},
      {"Symbol", 17, 0, 0x2004, -1, "Dump of Symbol", kDataRaw + 4, 256, 0x402004},
      {"Member", 24, 0, 0x1000, -1, "Dump of Debug:Member", kTextRaw, 256, 0x401000},
      {"Delayed", 8, 0, 0x3000, -1, "Dump of Debug:Delayed", kRdataRaw, 256, 0x403000},
      {"Member 1", 36, 45, 0x10, 0x20, "Dump of Member 1", 0x10, 0x20, 0},
      {"DI", 18, 32, 0, 48, "Dump of DI", 0, 48, 0},
      {"Far export", 10, 0, 0x9000, -1, kFail + "RealStartingAddressP is NULL."},
      {"Header export", 10, 0, 0x10, -1, kFail + "RealStartingAddressP is NULL."},
      {"Bad directory", 3, 22, 0x9000, 16, kFail + "Invalid StructureType."},
      {"Far security", 3, 20, 0x100000, 16, kFail + "RealStartingAddressP is NULL or SizeOfObject = 0."},
      {"No section", 5, 31, 7, 16, kFail + "Invalid section name."},
      {"Empty section", 5, 31, 0, 0, kFail + "Invalid SizeOfRawData."},
      {"Resource", 13, 0, 0, -1, kFail + "p is NULL."},
      {"Sections", 4, 0, 0, -1, kFail + "NodeType is not recognized"},
      {"Imports", 6, 0, 0, -1, kFail + "NodeType is not recognized"},
      {"Definition", 32, 0, 0, -1, kFail + "NodeType is not recognized"},
      {"VB Callbacks", 25, 0, 0, -1, kFail + "RealStartingAddressP is NULL or SizeOfObject = 0."},
      {"Empty image", 21, 0, 0, 0, kFail + "RealStartingAddressP is NULL or SizeOfObject = 0."},
  };
  // A standalone tree: OpenNode sees only each node's own data and its "Debug" parent, never the
  // document's tree.
  image::NodeTree tree;
  image::TreeNode* debug = tree.Add(nullptr, "Debug", image::MakeNodeData(14));
  for (const ManualRow& r : rows) {
    // Every row hangs under the same parent, so a caption with a parent prefix always reads
    // "Debug:".
    image::TreeNode* node = tree.Add(debug, r.name, image::MakeNodeData(r.type, 0x02, r.structure, r.helper, r.size));
    // A fresh dump per row keeps one row's failure text from showing in the next.
    MemoryDump d(pe32_->settings);
    bool ok = d.OpenNode(pe32_->Source(), node);
    EXPECT_EQ(r.expected, ok ? d.Caption() : d.Failure()) << r.name;
    if (!ok) continue;
    EXPECT_EQ(r.region, d.RegionOffset()) << r.name;
    EXPECT_EQ(r.dumpSize, d.Size()) << r.name;
    EXPECT_EQ(r.first, d.FirstAddress()) << r.name;
  }
  MemoryDump d(pe32_->settings);
  // A null source is refused before the node is looked at.
  EXPECT_FALSE(d.OpenNode(nullptr, debug));
  EXPECT_EQ(kFail + "InputSourceP = Nil", d.Failure());
  // A null node is refused with its own text, distinct from the null-source one.
  EXPECT_FALSE(d.OpenNode(pe32_->Source(), nullptr));
  EXPECT_EQ(kFail + "MainForm.MainTreeView.Selected is NULL.", d.Failure());
}

// The platform's translation reaches the raw bytes while the program's own section
// rule (the virtual size, when the raw size runs past the file) holds no section.
TEST(DumpNoSection, TranslatedButOutsideEverySection) {
  // The section's virtual size 0x10 ends at RVA 0x1010, so export RVA 0x1020 lies 0x10 past it,
  // while the raw size of 0x20000 runs past the file.
  PeBuilder b = PeBuilder::Pe32();
  PeSection odd{".odd", 0x1000, 0x10, 0x40000040, std::vector<uint8_t>(0x100, 0x11)};
  odd.rawSize = 0x20000;
  b.sections = {odd};
  OpenFile f(WriteTempFile("nosection.exe", b.Build()));
  image::NodeTree tree;
  image::TreeNode* node = tree.Add(nullptr, "Export", image::MakeNodeData(10, 0x02, 0, 0x1020));
  MemoryDump d(f.settings);
  EXPECT_FALSE(d.OpenNode(f.Source(), node));
  EXPECT_EQ(kFail + "ishP is NULL.", d.Failure());
}

// The definition service supplies the region: RVA 0x2000 maps to .data's raw 0x400, and with no
// body size the dump takes 256 bytes.
TEST_F(DumpTest, DefinitionRegionFromTheMetadataEngine) {
  image::NodeTree tree;
  image::TreeNode* node = tree.Add(nullptr, "Main", image::MakeNodeData(32));
  memdump::DumpServices services;
  services.definitionRegion = [](const image::TreeNode&) { return memdump::DumpServices::DefinitionRegion{0x2000, 0, {}}; };
  MemoryDump d(pe32_->settings, services);
  ASSERT_TRUE(d.OpenNode(pe32_->Source(), node)) << d.Failure();
  EXPECT_EQ("Dump of Main", d.Caption());
  EXPECT_EQ(uint64_t{256}, d.Size());  // DumpMax when no body size is known
  EXPECT_EQ(kDataRaw, d.RegionOffset());

  // With no RVA the open fails and Failure() returns the service's message verbatim, without the
  // kFail prefix.
  services.definitionRegion = [](const image::TreeNode&) {
    return memdump::DumpServices::DefinitionRegion{std::nullopt, 0, "RVA = 0.  Exiting."};
  };
  MemoryDump failed(pe32_->settings, services);
  EXPECT_FALSE(failed.OpenNode(pe32_->Source(), node));
  EXPECT_EQ("RVA = 0.  Exiting.", failed.Failure());
}

struct AddressRow {
  // nullopt stands for a request made without any address.
  std::optional<uint64_t> address;
  uint64_t size;
  std::string expected;  // caption or failure
  uint64_t lines = 0;
};

// Twenty bytes need two rows (16 + 4) and 256 need sixteen; 0x409000 lies past the image and
// 0x300000 below its base, both failing, and a size of 0 fails even at a valid address.
TEST_F(DumpTest, OpenedAtAnAddress) {
  const AddressRow rows[] = {
      {0x402000, 20, "0x00402000 - 20 byte(s)", 2},
      {0x401008, 256, "0x00401008 - 256 byte(s)", 16},
      {std::nullopt, 16, kFail + "Invalid MemoryDumpRVA"},
      {0x409000, 16, kFail + "Invalid RealStartingAddressP"},
      {0x300000, 16, kFail + "Invalid RealStartingAddressP"},
      {0x402000, 0, kFail + "RealStartingAddressP is NULL or SizeOfObject = 0."},
  };
  for (const AddressRow& r : rows) {
    MemoryDump d(pe32_->settings);
    memdump::DumpRequest req;
    req.address = r.address;
    req.size = r.size;
    bool ok = d.OpenAddress(pe32_->Source(), req);
    EXPECT_EQ(r.expected, ok ? d.Caption() : d.Failure());
    if (ok) {
      EXPECT_EQ(r.lines, d.LineCount());
    }
  }
  // A file that is neither an image nor a separate debug file.
  OpenFile text(WriteTempFile("memdump.txt", std::vector<uint8_t>(64, 'a')));
  // Sixty-four 'a' bytes carry no image signature, so the dump has no image type to work from.
  MemoryDump d(text.settings);
  memdump::DumpRequest req;
  req.address = 0;
  req.size = 16;
  EXPECT_FALSE(d.OpenAddress(text.Source(), req));
  EXPECT_EQ(kFail + "Invalid ImageFileType", d.Failure());
}

// The sample DLL, against the values python3-pefile reads from it.
TEST(DumpSample, RegionsAgreeWithPefile) {
  // SAMPLEDATA lies 0x158 into the resource region at raw 0x1A00, so 0x1B58 and address
  // 0x18000A158; the SampleCount export at RVA 0x1004 maps to raw 0x404 and, with no size, dumps
  // 256 bytes.
  const NodeRow rows[] = {
      {true, "DOS Header", "Dump of DOS Header", 0, 0x80, 0x180000000},
      {true, "Optional Header64", "Dump of Optional Header64", 0x98, 240, 0x180000098},
      {true, ".rdata", "Dump of .rdata", 0xE00, 0xD0, 0x180003000},
      {true, "Resource", "Dump of Resource", 0x1A00, 0x2C0, 0x18000A000},
      {true, "SAMPLEDATA", "Dump of RCDATA:SAMPLEDATA", 0x1A00 + 0x158, 13, 0x18000A158},
      {true, "SampleCount (15) (0x0000000000001004)", "Dump of SampleCount (15) (0x0000000000001004)", 0x404, 256,
       0x180001004},
  };
  OpenFile f(SamplePath());
  for (const NodeRow& r : rows) {
    MemoryDump d(f.settings);
    image::TreeNode* node = f.Node(r.text);
    ASSERT_NE(nullptr, node) << r.text;
    ASSERT_TRUE(d.OpenNode(f.Source(), node)) << d.Failure();
    EXPECT_EQ(r.caption, d.Caption());
    EXPECT_EQ(r.region, d.RegionOffset()) << r.text;
    EXPECT_EQ(r.size, d.Size()) << r.text;
    EXPECT_EQ(r.first, d.FirstAddress()) << r.text;
  }
}

// --- Lines ---

TEST_F(DumpTest, RegionOfTwentyBytes) {
  // Row 1 holds the four bytes 0x402010-0x402013, "Hell" of the "Hello" at offset 0x10: 12 address
  // chars, 12 hex chars, 36 blanks for the twelve missing bytes, one blank for the mid-row gap,
  // then one blank, four characters and twelve blanks.
  MemoryDump d = At(*pe32_, 0x402000, 20);
  ASSERT_EQ(2u, d.LineCount());
  std::string row0 = d.LineRequest(0), row1 = d.LineRequest(1);
  EXPECT_EQ("0x00402010  48 65 6C 6C " + std::string(36, ' ') + " " + " Hell" + std::string(12, ' '), row1);
  EXPECT_EQ(row0.size(), row1.size());
  // The character column starts in the same column in both rows.
  EXPECT_EQ(row0.find("MZ"), row1.find("Hell"));
  // A row past the last one reads as a single blank.
  EXPECT_EQ(" ", d.LineRequest(2));
}

TEST_F(DumpTest, AdjustOneShowsTheByteBeforeAndShiftsTheHeader) {
  MemoryDump d = Open(*pe32_, ".data");
  std::string header = d.HeaderText();
  ASSERT_TRUE(d.AdjustBy(1, true));
  EXPECT_EQ(1, d.Adjust());
  EXPECT_EQ(0u, d.LineRequest(0).find("0x00401FFF  ?? 4D 5A "));
  // Index 62 is 12 address chars plus 49 hex chars plus one blank: the first character cell.
  EXPECT_EQ(' ', d.LineRequest(0)[62]);  // the "??" byte's character
  // The column header relabels from the low nibble of the new start, so its first column names F.
  EXPECT_EQ(std::string(13, ' ') + "F  0  1", d.HeaderText().substr(0, 20));
  EXPECT_NE(header, d.HeaderText());
  // The tail moves onto one more row instead of dropping out of view.
  EXPECT_EQ(3u, d.LineCount());
  // A negative adjustment starts the rows one byte later, at 0x402001.
  d.SetAdjust(-1);
  EXPECT_EQ(0u, d.LineRequest(0).find("0x00402001  5A "));
}

struct AdjustRow {
  Grouping g;
  int afterOneDown, afterFourDown;
  const char* caption1;
  const char* caption4;
};

// Adjust counts bytes: one step is the grouping's width and four more steps add four widths, so
// Byte 1 + 4 = 5, Word 2 + 8 = 10, DWord 4 + 16 = 20; stepping up by the same amounts returns to
// 0. Under QWord, Adjust stays at 0 while the captions name DWords.
TEST_F(DumpTest, AdjustStepsByGrouping) {
  const AdjustRow rows[] = {
      {Grouping::Byte, 1, 5, "1 Byte", "4 Bytes"},
      {Grouping::Word, 2, 10, "1 Word", "4 Words"},
      {Grouping::DWord, 4, 20, "1 DWord", "4 DWords"},
      {Grouping::QWord, 0, 0, "1 DWord", "4 DWords"},
  };
  for (const AdjustRow& r : rows) {
    MemoryDump d = Open(*pe32_, ".data");
    d.SetGrouping(r.g);
    d.AdjustBy(1, true);
    EXPECT_EQ(r.afterOneDown, d.Adjust());
    d.AdjustBy(4, true);
    EXPECT_EQ(r.afterFourDown, d.Adjust());
    d.AdjustBy(1, false);
    d.AdjustBy(4, false);
    EXPECT_EQ(0, d.Adjust());
    EXPECT_EQ(r.caption1, d.AdjustItemCaption(1));
    EXPECT_EQ(r.caption4, d.AdjustItemCaption(4));
  }
}

// The image base 0x10000 puts the DOS header dump at 0x10000, where adjusting is refused; .text at
// 0x11000 may be adjusted.
TEST(DumpAdjust, RefusedJustAboveTheLowestApplicationAddress) {
  PeBuilder b = PeBuilder::Pe32();
  b.imageBase = 0x10000;
  b.sections = {{".text", 0x1000, 0x40, 0x60000020, std::vector<uint8_t>(0x200, 0x90)}};
  OpenFile f(WriteTempFile("lowbase.exe", b.Build()));
  MemoryDump low(f.settings);
  ASSERT_TRUE(low.OpenNode(f.Source(), f.Node("DOS Header")));
  EXPECT_EQ(uint64_t{0x10000}, low.StartAddress());
  EXPECT_FALSE(low.CanAdjust());
  EXPECT_FALSE(low.AdjustBy(1, true));
  EXPECT_EQ(0, low.Adjust());
  MemoryDump section(f.settings);
  ASSERT_TRUE(section.OpenNode(f.Source(), f.Node(".text")));
  EXPECT_TRUE(section.AdjustBy(1, true));
  MemoryDump raw(f.settings);  // start address 0 may always be adjusted
  ASSERT_TRUE(raw.OpenNode(f.Source(), f.Node("File Image")));
  EXPECT_TRUE(raw.AdjustBy(1, true));
}

// The word 0x5A4D is 'M','Z' read little-endian; index 54 is 12 + 8 words of 5 chars + 1 gap + 1
// blank, and the characters follow the word's printed order.
TEST_F(DumpTest, WordGroupingOfMZ) {
  MemoryDump d = Open(*pe32_, ".data");
  d.SetGrouping(Grouping::Word);
  std::string row = d.LineRequest(0);
  EXPECT_EQ(0u, row.find("0x00402000  5A4D "));
  EXPECT_EQ("ZM", row.substr(54, 2));
}

// 0x80 bytes are eight rows; marking row 3 gives each row the signed hex distance (row - 3) *
// 0x10, so row 0 gets -30 and row 7 +40, and row 3 no suffix.
TEST_F(DumpTest, ZeroOffsetOnRowThree) {
  MemoryDump d = At(*pe32_, 0x401000, 0x80);
  size_t width = d.LineRequest(0).size();
  d.ToggleZeroOffset(3);
  EXPECT_EQ("ZERO OFFSET", d.PanelText(2));
  const struct {
    uint64_t row;
    std::string suffix;
  } rows[] = {{0, " -30"}, {2, " -10"}, {3, ""}, {4, " +10"}, {7, " +40"}};
  for (const auto& r : rows) EXPECT_EQ(r.suffix, d.LineRequest(r.row).substr(width)) << r.row;
  // A second toggle turns the marker off, even though it names row 0, and rows lose their suffix.
  d.ToggleZeroOffset(0);
  EXPECT_EQ("", d.PanelText(2));
  EXPECT_EQ(width, d.LineRequest(4).size());
  // Turned on at the top with no shift, row 0 is offset 0.
  d.ToggleZeroOffset(0);
  EXPECT_EQ(width, d.LineRequest(0).size());
  EXPECT_EQ(" +10", d.LineRequest(1).substr(width));
}

struct FileOffsetRow {
  const char* node;
  uint64_t opened, fileOffset;
};

// The file offset view swaps each address for its raw offset, e.g. .data 0x402000 to 0x400, and
// toggling again restores it.
TEST_F(DumpTest, FileOffsetStartAddress) {
  const FileOffsetRow rows[] = {
      {".data", 0x402000, kDataRaw},
      {".rdata", 0x403000, kRdataRaw},
      {"DOS Header", 0x400000, 0},
      {"File Header", 0x400080, 0x80},
  };
  for (const FileOffsetRow& r : rows) {
    MemoryDump d = Open(*pe32_, r.node);
    EXPECT_TRUE(d.FileOffsetOffered());
    EXPECT_EQ(r.opened, d.StartAddress());
    d.ToggleFileOffset();
    EXPECT_EQ(r.fileOffset, d.StartAddress()) << r.node;
    EXPECT_EQ("FILE OFFSET", d.PanelText(1));
    EXPECT_EQ(0u, d.LineRequest(0).find(pe32_->settings.formats.Hex8(r.fileOffset) + "  ")) << r.node;
    d.ToggleFileOffset();
    EXPECT_EQ(r.opened, d.StartAddress());
    EXPECT_EQ("", d.PanelText(1));
  }
  // The whole-file dump does not offer the file offset view.
  EXPECT_FALSE(Open(*pe32_, "File Image").FileOffsetOffered());
}

TEST_F(DumpTest, RegionAtTheVeryEndOfTheMapping) {
  // .rdata claims 0x200 bytes but the file ends 0x13B bytes into it.
  std::vector<uint8_t> bytes = DumpFixture(false);
  // The file now ends at 0x600 + 0x13B = 0x73B.
  bytes.resize(kRdataRaw + 0x13B);
  OpenFile f(WriteTempFile("truncated.exe", bytes));
  MemoryDump d = Open(f, ".rdata");
  EXPECT_EQ(0x200u, d.Size());
  // 0x13B = 315 readable bytes of .rdata need ceil(315 / 16) = 20 rows, though Size() still
  // reports the claimed 0x200.
  ASSERT_EQ(20u, d.LineCount());
  EXPECT_EQ(0u, d.LineRequest(19).find("0x00403130  00 00 00 00 00 00 00 00  00 00 00 ?? ?? ?? ?? ??  "));
  EXPECT_EQ(" ", d.LineRequest(20));
  // The whole file: the last row is partial and blank past the end.
  MemoryDump all = Open(f, "File Image");
  EXPECT_EQ((bytes.size() + 15) / 16, all.LineCount());
  EXPECT_EQ("0x00000730  00 00 00 00 00 00 00 00  00 00 00 " + std::string(15, ' ') + " ..........." +
                std::string(5, ' '),
            all.LineRequest(all.LineCount() - 1));
}

// Eight bytes of a byte-grouped row ("11 11 ... 11 "); "??" for unreadable ones.
std::string Eight(const std::string& b) {
  std::string s;
  for (int i = 0; i < 8; ++i) s += b + " ";
  return s;
}

// A region that runs past a section's raw data reads zeros, as the loaded image has
// them, never the bytes the file holds next (.rdata's 0x22); where no section lies,
// bytes are "??" and the rows end.
TEST(DumpVirtualTail, ReadsZerosNeverTheNextSection) {
  // .data claims 0x800 virtual bytes over 0x200 raw, so 0x402200-0x4027FF read as zeros, and
  // 0x402800-0x402FFF lies in no section.
  PeBuilder b = PeBuilder::Pe32();
  b.sections = {
      {".text", 0x1000, 0, 0x60000020, std::vector<uint8_t>(0x200, 0xCC)},
      {".data", 0x2000, 0x800, 0xC0000040, std::vector<uint8_t>(0x200, 0x11)},
      {".rdata", 0x3000, 0, 0x40000040, std::vector<uint8_t>(0x200, 0x22)},
      // The file outgrows .data's 0x800, as the own section lookup asks.
      {".pad", 0x4000, 0, 0x40000040, std::vector<uint8_t>(0x600, 0x33)},
  };
  OpenFile f(WriteTempFile("tail.exe", b.Build()));
  const std::string ones = Eight("11"), zeros = Eight("00"), unknown = Eight("??");
  struct Row {
    uint64_t address, size;
    std::vector<std::string> rows;  // the hex part of each row; none: the dump fails
  };
  // Row 1 starts 0x402200: the raw 0x11 bytes end and zeros follow. At 0x4027F8, eight zeros
  // precede eight bytes in no section; at 0x402800 the open fails.
  const Row rows[] = {
      {0x4021F0, 0x20, {ones + " " + ones, zeros + " " + zeros}},
      {0x402400, 0x20, {zeros + " " + zeros, zeros + " " + zeros}},
      {0x4027F8, 0x10, {zeros + " " + unknown}},
      {0x4027F0, 0x20, {zeros + " " + zeros}},  // the second row would start where no section lies
      {0x402800, 0x10, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.address);
    MemoryDump d(f.settings);
    memdump::DumpRequest req;
    req.address = r.address;
    req.size = r.size;
    bool opened = d.OpenAddress(f.Source(), req);
    ASSERT_EQ(opened, !r.rows.empty()) << d.Failure();
    if (!opened) {
      EXPECT_EQ(kFail + "Invalid RealStartingAddressP", d.Failure());
      continue;
    }
    ASSERT_EQ(d.LineCount(), r.rows.size());
    for (size_t i = 0; i < r.rows.size(); ++i) EXPECT_EQ(d.LineRequest(i).substr(12, 49), r.rows[i]) << i;
    // A duplicate reads its bytes the same way, so its rows match.
    EXPECT_EQ(AllLines(d.Duplicate()), AllLines(d));
  }
  // An export in the tail dumps its zeros; Find sees them and never the next section.
  image::NodeTree tree;
  // An export at RVA 0x2400 lies in the zero tail and dumps 256 bytes, sixteen rows of zeros.
  image::TreeNode* node = tree.Add(nullptr, "Ticks", image::MakeNodeData(image::NodeExportFunction, 0x03, 0, 0x2400));
  MemoryDump e(f.settings);
  ASSERT_TRUE(e.OpenNode(f.Source(), node)) << e.Failure();
  ASSERT_EQ(e.LineCount(), 16u);
  EXPECT_EQ(e.LineRequest(15).substr(12, 49), zeros + " " + zeros);
  MemoryDump wide(f.settings);
  memdump::DumpRequest req;
  req.address = 0x402000;
  req.size = 0x800;
  ASSERT_TRUE(wide.OpenAddress(f.Source(), req));
  // The search covers the 0x800 bytes read with the zero tail, so .rdata's 0x22 never appears, and
  // 0x11 then 0x00 first meet at offset 0x1FF, row 0x1FF / 16 = 0x1F.
  EXPECT_EQ(wide.Find({0x22}, 0), std::nullopt);
  EXPECT_EQ(wide.Find({0x11, 0x00}, 0), std::optional<uint64_t>(0x1F));  // the row of byte 0x1FF
}

TEST_F(DumpTest, HintHighlightsAndClosing) {
  MemoryDump d = At(*pe32_, 0x401000, 0x80);
  EXPECT_FALSE(d.IsHighlighted(0));
  d.ToggleHintHighlights();
  // With hints on, every fourth row, 0 and 4, is highlighted.
  for (uint64_t row = 0; row < 8; ++row) EXPECT_EQ(row % 4 == 0, d.IsHighlighted(row)) << row;
  // After Close every row reads as the blank past-the-end row.
  d.Close();
  EXPECT_EQ(" ", d.LineRequest(0));
}

TEST_F(DumpTest, DefaultGroupingFromTheSettings) {
  // A private file lets the test change its settings without touching the shared fixtures.
  OpenFile f(FixturePath(false));
  // Alignment 2 gives DWord as the default grouping; a request's grouping overrides it.
  f.settings.memoryAlignment = 2;
  MemoryDump d(f.settings);
  ASSERT_TRUE(d.OpenNode(f.Source(), f.Node(".data")));
  EXPECT_EQ(Grouping::DWord, d.GetGrouping());
  memdump::DumpRequest r;
  r.address = 0x402000;
  r.size = 16;
  r.grouping = Grouping::Word;
  MemoryDump w(f.settings);
  ASSERT_TRUE(w.OpenAddress(f.Source(), r));
  EXPECT_EQ(Grouping::Word, w.GetGrouping());
}

// --- Commands ---

TEST_F(DumpTest, CopyAppendsEachRowsOffset) {
  // CopyText puts the caption first, then each row with " +" and its hex offset, every line ending
  // in CR LF; 0x2B bytes make three rows.
  MemoryDump d = Open(*pe32_, ".data");
  std::string expected = "Dump of .data\r\n";
  for (uint64_t row = 0; row < 3; ++row)
    expected += d.LineRequest(row) + " +" + (row == 0 ? "00" : row == 1 ? "10" : "20") + "\r\n";
  EXPECT_EQ(expected, d.CopyText());
}

TEST(DumpCopy, LargerThanTheLimitEndsOnAWholeLine) {
  // A 1 MiB file makes 65536 rows, far more than kCopyLimit holds.
  std::vector<uint8_t> bytes(1 << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  OpenFile f(WriteTempFile("big.bin", bytes));
  MemoryDump d(f.settings);
  ASSERT_TRUE(d.OpenNode(f.Source(), f.Node("File Image")));
  std::string text = d.CopyText();
  ASSERT_LE(text.size(), memdump::kCopyLimit);
  ASSERT_EQ("\r\n", text.substr(text.size() - 2));
  // Count the rows copied, and check the last one is whole.
  uint64_t rows = 0;
  // Starts after the caption's CR LF, so the count covers dump rows only.
  for (size_t at = text.find("\r\n") + 2; at < text.size(); at = text.find("\r\n", at) + 2) ++rows;
  ASSERT_LT(rows, d.LineCount());
  std::string last = d.LineRequest(rows - 1) + " +" + common::NumberFormats::Format("%x", 16 * (rows - 1)) + "\r\n";
  EXPECT_EQ(last, text.substr(text.size() - last.size()));
  // The next row would not have fitted.
  std::string next = d.LineRequest(rows) + " +" + common::NumberFormats::Format("%x", 16 * rows) + "\r\n";
  EXPECT_GT(text.size() + next.size(), memdump::kCopyLimit);
}

TEST_F(DumpTest, GoTo) {
  MemoryDump d = Open(*pe32_, ".data");
  // The range ends at 0x402000 + 0x2B - 1 = 0x40202A.
  EXPECT_EQ("from 0x00402000 to 0x0040202A:", d.GoToHint());
  // GoTo accepts an address inside the image though outside .data and returns a request keeping
  // the current 43-byte size; 0x500000 is refused with a panel message.
  auto inside = d.GoTo(0x401010);
  ASSERT_TRUE(inside);
  EXPECT_EQ(uint64_t{0x401010}, inside->address);
  EXPECT_EQ(uint64_t{kDataSize}, inside->size);
  EXPECT_EQ("", d.PanelText(3));
  EXPECT_FALSE(d.GoTo(0x500000));
  EXPECT_EQ("Address not found!", d.PanelText(3));
  MemoryDump opened(pe32_->settings);
  ASSERT_TRUE(opened.OpenAddress(pe32_->Source(), *inside));
  EXPECT_EQ(0u, opened.LineRequest(0).find("0x00401010  CC CC"));
}

TEST_F(DumpTest, DuplicateShowsTheSameLines) {
  MemoryDump d = Open(*pe32_, ".data");
  d.SetGrouping(Grouping::DWord);
  // The copy's caption becomes address form, "0x00402000 - 43 byte(s)" for 0x2B bytes, and it
  // keeps the grouping; SetCaption on it leaves the original's caption.
  MemoryDump copy = d.Duplicate();
  EXPECT_EQ(AllLines(d), AllLines(copy));
  EXPECT_EQ(Grouping::DWord, copy.GetGrouping());
  EXPECT_EQ("0x00402000 - 43 byte(s)", copy.Caption());
  copy.SetCaption("Mine");  // New Caption
  EXPECT_EQ("Mine", copy.Caption());
  EXPECT_EQ("Dump of .data", d.Caption());
}

TEST_F(DumpTest, ContextEntriesForAddressesInsideTheImage) {
  // Row 0 of .text holds four dwords: 0x402000 and 0x401010 lie in the image, each giving a Dump
  // and a Disassemble entry, while 0x12345678 and 0x409000 give none.
  MemoryDump d = At(*pe32_, 0x401000, 16);
  std::vector<std::string> texts;
  for (const auto& e : d.ContextEntries(0)) texts.push_back(e.text);
  EXPECT_EQ((std::vector<std::string>{"Dump 0x00402000", "Disassemble 0x00402000", "Dump 0x00401010",
                                      "Disassemble 0x00401010"}),
            texts);
  // Only the values wholly inside the region count, and symbols name them.
  memdump::DumpServices services;
  services.symbolAt = [](uint64_t a) -> std::optional<std::string> {
    if (a == 0x402000) return std::string("g_Data");
    return std::nullopt;
  };
  MemoryDump shortDump(pe32_->settings, services);
  memdump::DumpRequest r;
  r.address = 0x401000;
  // With 11 bytes only the dwords at 0 and 4 are whole, so only 0x402000 counts, and symbolAt
  // names it.
  r.size = 11;
  ASSERT_TRUE(shortDump.OpenAddress(pe32_->Source(), r));
  auto entries = shortDump.ContextEntries(0);
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("Dump g_Data (0x00402000)", entries[0].text);
  EXPECT_EQ(memdump::ContextEntry::Disassemble, entries[1].action);
  EXPECT_EQ(uint64_t{0x402000}, entries[1].address);
}

TEST_F(DumpTest, FindScrollsTheMatchToTheTop) {
  MemoryDump d = Open(*pe32_, ".data");
  // Find returns the row of the match, offset / 16: "dump" at 0x17 is row 1, and that row then
  // starts at the match.
  auto top = d.Find({'d', 'u', 'm', 'p'}, 0);
  ASSERT_TRUE(top);
  EXPECT_EQ(1u, *top);
  EXPECT_EQ(0u, d.LineRequest(1).find("0x00402017  64 75 6D 70 "));
  // Repeated: each 'l' of "Hello", then nothing more in the region.
  ASSERT_EQ(std::optional<uint64_t>(1), d.Find({0x6C}, 0));
  EXPECT_EQ(0u, d.LineRequest(1).find("0x00402012  6C 6C "));
  ASSERT_EQ(std::optional<uint64_t>(1), d.FindAgain());
  EXPECT_EQ(0u, d.LineRequest(1).find("0x00402013  6C "));
  EXPECT_FALSE(d.FindAgain());
  EXPECT_EQ("Item not found!", d.PanelText(3));
  // From a later row on, earlier bytes are not found.
  MemoryDump later = Open(*pe32_, ".data");
  // Searching from row 1 skips offset 0, so "MZ" is missed; a later hit clears the message.
  EXPECT_FALSE(later.Find({0x4D, 0x5A}, 1));
  EXPECT_EQ("Item not found!", later.PanelText(3));
  EXPECT_TRUE(later.Find({0x4D, 0x5A}, 0));
  EXPECT_EQ("", later.PanelText(3));
}

struct DumpAtRow {
  int alignment;
  const char* prompt;
  const char* checkBox;
  Grouping switched;
};

TEST(DumpAt, PromptAndCheckBoxByDefaultGrouping) {
  // The prompt counts 256 bytes in the default unit; only the BYTE and DWORD defaults offer the
  // switch, which swaps them when checked.
  const DumpAtRow rows[] = {
      {0, "Dump 256 BYTEs At:", "As 64 DWORDs?", Grouping::DWord},
      {1, "Dump 128 WORDs At:", "", Grouping::Word},
      {2, "Dump 64 DWORDs At:", "As 256 BYTEs?", Grouping::Byte},
      {3, "Dump 32 QWORDs At:", "", Grouping::QWord},
  };
  for (const DumpAtRow& r : rows) {
    common::Settings s;
    s.memoryAlignment = r.alignment;
    EXPECT_EQ(r.prompt, memdump::DumpAtPrompt(s));
    EXPECT_EQ(r.checkBox, memdump::DumpAtCheckBox(s));
    auto req = memdump::DumpAtRequest(s, 0x401000, true);
    EXPECT_EQ(uint64_t{256}, req.size);
    // value_or covers a request that leaves the grouping unset, comparing it with the default.
    EXPECT_EQ(r.switched, req.grouping.value_or(static_cast<Grouping>(r.alignment)));
  }
}

TEST_F(DumpTest, DumpAtRejectsAddressesOutsideEverySection) {
  const auto& f = pe32_->settings.formats;
  // 0x402010 lies in .data and is accepted; 0x400010 in the headers and 0x500000 past the image
  // are refused.
  EXPECT_EQ(std::nullopt, memdump::DumpAtRejection(*pe32_->Source(), f, 0x402010));
  EXPECT_EQ(std::optional<std::string>("Address 0x00400010 is not valid."),
            memdump::DumpAtRejection(*pe32_->Source(), f, 0x400010));
  EXPECT_EQ(std::optional<std::string>("Address 0x00500000 is not valid."),
            memdump::DumpAtRejection(*pe32_->Source(), f, 0x500000));
}

}  // namespace
}  // namespace tarvex::test
