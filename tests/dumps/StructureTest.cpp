// The Structure view: header renderers in every hex style, the dispatch and its
// failure texts, Find and Find Again, Copy.
#include <gtest/gtest.h>

#include <memory>

#include "DumpFixtures.h"
#include "common/NumberFormats.h"
#include "dumps/DirectoryDumps.h"
#include "dumps/Structure.h"

namespace tarvex::test {
namespace {

using dumps::Structure;
using image::MakeNodeData;

// Indexed by the hex style number handed to ApplyHexStyle, so style 2 names the golden files
// "structure_pe32_pascal.txt" and "structure_pe64_pascal.txt".
const char* const kStyleNames[4] = {"none", "c", "pascal", "suffix"};

// Returns fresh formats with only the hex style set. Style 0 is the "None" style the line tables
// below expect, and style 1 gives the "0x"-prefixed lines that StructureList checks.
common::NumberFormats Style(int style) {
  common::NumberFormats f;
  f.ApplyHexStyle(style);
  return f;
}

// Every header node of a fixture's tree, rendered one after the other.
std::string RenderHeaders(const image::InputSource& source, const common::NumberFormats& f) {
  // The nodes are kept in a fixed order: DOS header (64 bytes), file header (20), optional header
  // (224 for PE32, 240 for PE32+), then one node per section with the section index as its helper.
  // The golden text depends on that order.
  std::vector<std::unique_ptr<TestNode>> nodes;
  nodes.push_back(std::make_unique<TestNode>("DOS Header", 19, 30, 0, 64));
  nodes.push_back(std::make_unique<TestNode>("File Header", 1, 1, 0, 20));
  nodes.push_back(std::make_unique<TestNode>(source.Is64Bit ? "Optional Header64" : "Optional Header", 2, 2, 0,
                                             source.Is64Bit ? 240 : 224));
  for (uint32_t i = 0; i < image::GetNumberOfSections(source.ImageView()); ++i)
    nodes.push_back(std::make_unique<TestNode>(SectionName(source, i), 5, 31, i));
  std::string text;
  for (const auto& node : nodes) {
    Structure view(source, f);
    // The first view that fails replaces the whole text with its failure reason, so the golden
    // comparison shows why instead of a partial rendering.
    if (!view.Open(node->get())) return "failed: " + view.Failure();
    // Each block is the caption, the view's lines and a blank separator line, with "\n" endings
    // unlike the "\r\n" of CopyText.
    text += view.Caption() + "\n";
    for (const std::string& line : view.Lines()) text += line + "\n";
    text += "\n";
  }
  return text;
}

TEST(StructureHeaders, Pe32GoldenInEveryStyle) {
  OpenedFile file("fixture32.dll", Fixture32());
  ASSERT_EQ(file.kind, image::LoadKind::PeImage);
  for (int style = 0; style < 4; ++style)
    ExpectGolden(std::string("structure_pe32_") + kStyleNames[style] + ".txt", RenderHeaders(file.source, Style(style)));
}

TEST(StructureHeaders, Pe64GoldenInEveryStyle) {
  OpenedFile file("fixture64.exe", Fixture64());
  ASSERT_TRUE(file.source.Is64Bit);
  for (int style = 0; style < 4; ++style)
    ExpectGolden(std::string("structure_pe64_") + kStyleNames[style] + ".txt", RenderHeaders(file.source, Style(style)));
}

// Goes through CopyText, so the caption and "\r\n" endings are part of this golden file.
TEST(StructureHeaders, SeparateDebugHeaderGolden) {
  OpenedFile file("fixture.dbg", FixtureDbg());
  ASSERT_EQ(file.kind, image::LoadKind::SeparateDebug);
  TestNode node("Separate Debug Header", 18, 32, 0, 48);
  Structure view(file.source, Style(1));
  ASSERT_TRUE(view.Open(node.get())) << view.Failure();
  ExpectGolden("structure_dbg_c.txt", view.CopyText());
}

// Single lines the renderers must produce, in the "None" style.
struct LineRow {
  const char* what;
  bool pe64;
  uint8_t nodeType, structure;
  // Passed as the node's helper, for example the section index for structure 31 rows.
  uint64_t helper;
  size_t index;  // of the line
  const char* line;
};

TEST(StructureHeaders, KnownLines) {
  const LineRow rows[] = {
      {"e_lfanew example", false, 19, 30, 0, 30, "(+3C) DOS_lfanew:    00000080"},
      {"first DOS line", false, 19, 30, 0, 0, "(+00) DOS_magic:     5A4D"},
      {"signature constant", false, 1, 1, 0, 0, "(+00) IMAGE_NT_SIGNATURE:   00004550"},
      {"machine", true, 1, 1, 0, 1, "(+04) Machine:              8664"},
      {"PE32 BaseOfData", false, 2, 2, 0, 8, "(+18) BaseOfData:                  00002000"},
      {"PE32 subsystem four digits", false, 2, 2, 0, 22, "(+44) Subsystem:                   0002"},
      {"PE32+ no BaseOfData, ImageBase split", true, 2, 2, 0, 8, "(+18) ImageBase:                   00000001'40000000"},
      {"PE32+ subsystem eight digits", true, 2, 2, 0, 21, "(+44) Subsystem:                   00000003"},
      {"PE32+ stack reserve", true, 2, 2, 0, 23, "(+48) SizeOfStackReserve:          00000002'00000000"},
      {"first directory name", false, 2, 2, 0, 30, "        DataDirectory[0] - IMAGE_DIRECTORY_ENTRY_EXPORT"},
      {"directory address", false, 2, 2, 0, 31 + 3 * 6, "(+90)   VirtualAddress: 00002000"},
      {"directory size", true, 2, 2, 0, 29 + 3 * 1 + 2, "(+7C)   Size:           00000028"},
      {"16th entry without a name", true, 2, 2, 0, 29 + 3 * 15, "        DataDirectory[15]"},
      {"entry beyond the count", true, 2, 2, 0, 29 + 3 * 12 + 1, "(+D0)   VirtualAddress: 00002100"},
      {"short name padded", false, 5, 31, 0, 0, "(+00) Name:                  \".text   \""},
      {"eight-byte name", false, 5, 31, 2, 0, "(+00) Name:                  \".textbss\""},
      {"section characteristics", false, 5, 31, 2, 9, "(+24) Characteristics:       C0500080"},
  };
  // Both fixtures are opened once and shared by every row, and the pe64 flag of each row picks
  // one.
  OpenedFile f32("lines32.dll", Fixture32()), f64("lines64.exe", Fixture64());
  const common::NumberFormats none = Style(0);
  for (const LineRow& r : rows) {
    TestNode node("node", r.nodeType, r.structure, r.helper);
    Structure view(r.pe64 ? f64.source : f32.source, none);
    ASSERT_TRUE(view.Open(node.get())) << r.what << ": " << view.Failure();
    // Checking the count first stops the row with a message instead of indexing past the end of
    // the lines.
    ASSERT_LT(r.index, view.Lines().size()) << r.what;
    EXPECT_EQ(view.Lines()[r.index], r.line) << r.what;
  }
}

TEST(StructureHeaders, OptionalHeaderLineCounts) {
  // 30 (PE32) or 29 (PE32+) fields, then always 16 entries of three lines.
  OpenedFile f32("count32.dll", Fixture32()), f64("count64.exe", Fixture64());
  TestNode node("Optional Header", 2, 2);
  Structure v32(f32.source, Style(1)), v64(f64.source, Style(1));
  ASSERT_TRUE(v32.Open(node.get()));
  ASSERT_TRUE(v64.Open(node.get()));
  // 30 or 29 field lines plus 16 entries of three lines; the 78 here is also the full optional
  // header count in the e_lfanew test.
  EXPECT_EQ(v32.Lines().size(), 30u + 48u);
  EXPECT_EQ(v64.Lines().size(), 29u + 48u);
  for (const std::string& line : v64.Lines()) EXPECT_EQ(line.find("BaseOfData"), std::string::npos);
}

TEST(StructureHeaders, SignatureIsShownAsTheConstant) {
  std::vector<uint8_t> bytes = Fixture32();
  // The signature no longer matches, so the file loads only as a DOS header, yet the file header
  // view still opens.
  Put<uint32_t>(bytes, 0x80, 0x00005850);  // "PX\0\0"
  OpenedFile file("badsig.exe", bytes);
  ASSERT_EQ(file.kind, image::LoadKind::DosHeaderOnly);
  TestNode node("File Header", 1, 1);
  Structure view(file.source, Style(0));
  ASSERT_TRUE(view.Open(node.get())) << view.Failure();
  // Eight lines are the signature plus the seven file header fields. The first line shows the
  // expected constant, not the altered bytes.
  ASSERT_EQ(view.Lines().size(), 8u);
  EXPECT_EQ(view.Lines()[0], "(+00) IMAGE_NT_SIGNATURE:   00004550");
}

// Headers cut short by the end of the file: the lines stop with the last whole field.
struct TruncRow {
  const char* what;
  size_t fileSize;
  uint8_t structure;
  size_t lines;
  const char* last;
};

TEST(StructureHeaders, TruncatedHeadersStopAtTheEnd) {
  // Worked cases: the file header starts at 0x80, so 0x80 + 10 holds the signature, Machine and
  // NumberOfSections (8 bytes) but not all of TimeDateStamp, giving 3 lines. The optional header
  // starts at 0x98 = 0x80 + 24. Its directories begin 96 bytes in, so cutting at 96 + 20 keeps
  // entries 0 and 1 and entry 2's VirtualAddress, giving 30 + 3 + 3 + 2 = 38 lines.
  const TruncRow rows[] = {
      {"DOS header of 41 bytes", 41, 30, 20, "(+26) DOS_oeminfo:   0000"},
      {"DOS header without e_lfanew's last byte", 63, 30, 30, "(+3A) DOS_res2(9):   1234"},
      {"file header cut in TimeDateStamp", 0x80 + 10, 1, 3, "(+06) NumberOfSections:     0003"},
      {"only the signature", 0x80 + 4, 1, 1, "(+00) IMAGE_NT_SIGNATURE:   00004550"},
      {"optional header cut in CheckSum", 0x98 + 66, 2, 21, "(+3C) SizeOfHeaders:               00000200"},
      {"optional header cut in directory 2", 0x98 + 96 + 20, 2, 30 + 8, "(+70)   VirtualAddress: 00000000"},
      {"optional header cut after directory 15", 0x98 + 224, 2, 30 + 48, "(+DC)   Size:           00000000"},
  };
  for (const TruncRow& r : rows) {
    std::vector<uint8_t> bytes = Fixture32();
    // Truncates a private copy of the fixture, so every row starts from the full image.
    bytes.resize(r.fileSize);
    OpenedFile file("trunc.dll", bytes);
    // All rows use node type 19; only the structure type selects the renderer.
    TestNode node("node", 19, r.structure);
    Structure view(file.source, Style(0));
    ASSERT_TRUE(view.Open(node.get())) << r.what << ": " << view.Failure();
    ASSERT_EQ(view.Lines().size(), r.lines) << r.what;
    EXPECT_EQ(view.Lines().back(), r.last) << r.what;
  }
}

TEST(StructureHeaders, LfanewOutsideTheFileRendersNothing) {
  // Rows: e_lfanew, and the lines of the NT headers and of the optional header. A
  // negative e_lfanew puts the optional header back inside the DOS header.
  const struct {
    int32_t lfanew;
    size_t ntLines, optionalLines;
  } rows[] = {{0x7FFFFFF0, 0, 0}, {0x10000, 0, 0}, {-4, 0, 78}, {-24, 0, 78}, {-25, 0, 0}};
  for (const auto& r : rows) {
    std::vector<uint8_t> bytes = Fixture32();
    // Written at the real e_lfanew offset as a signed value, so the negative rows store their
    // two's-complement bytes.
    Put<int32_t>(bytes, offsetof(pe::DosHeader, e_lfanew), r.lfanew);
    OpenedFile file("farlfanew.exe", bytes);
    TestNode nt("File Header", 1, 1), optional("Optional Header", 2, 2);
    Structure ntView(file.source, Style(1)), optionalView(file.source, Style(1));
    // Opening succeeds in every row; only the line counts show whether anything was rendered.
    ASSERT_TRUE(ntView.Open(nt.get())) << r.lfanew;
    ASSERT_TRUE(optionalView.Open(optional.get())) << r.lfanew;
    EXPECT_EQ(ntView.Lines().size(), r.ntLines) << r.lfanew;
    EXPECT_EQ(optionalView.Lines().size(), r.optionalLines) << r.lfanew;
  }
}

// The dispatch: what each node gives, failure or success.
struct DispatchRow {
  const char* what;
  // Index into the sources array built below the table.
  int fixture;  // 0 PE32, 1 separate debug file, 2 a file that is no image
  // noNode opens with a null node; noData gives the node a null data pointer.
  bool noNode, noData;
  uint8_t structure;
  uint64_t helper;
  int64_t size;
  // The exact text Failure must return; a null entry means the row must open.
  const char* failure;  // null: opens
};

TEST(StructureDispatch, FailureTexts) {
  const DispatchRow rows[] = {
      {"no node", 0, true, false, 30, 0, -1, "Internal logic error (StructureForm) - MainForm.MainTreeView.Selected is NULL"},
      {"no record", 0, false, true, 30, 0, -1,
       "Internal logic error (StructureForm) - MainForm.MainTreeView.Selected.Data is NULL"},
      {"type 0", 0, false, false, 0, 0, -1, "Internal logic error (StructureForm) - StructureType is not recognized"},
      {"DOS header of a non-MZ file", 2, false, false, 30, 0, -1,
       "Internal logic error (StructureForm) - unable to read DOS Header"},
      {"file header of a non-MZ file", 2, false, false, 1, 0, -1,
       "Internal logic error (StructureForm) - unable to read DOS Header"},
      {"optional header of a non-MZ file", 2, false, false, 2, 0, -1,
       "Internal logic error (StructureForm) - unable to read DOS Header"},
      {"section past the count", 0, false, false, 31, 3, -1,
       "Internal logic error (StructureForm) - section name is invalid"},
      {"section index beyond 32 bits", 0, false, false, 31, 0x100000000ull, -1,
       "Internal logic error (StructureForm) - section name is invalid"},
      {"separate debug header of an image", 0, false, false, 32, 0, 48,
       "Internal logic error (StructureForm) - DataP is NULL"},
      {"export directory outside every section", 0, false, false, 16, 0x9000, 0x28,
       "Internal logic error (StructureForm) - unable to recognize StructureType"},
      {"COM descriptor outside every section", 0, false, false, 36, 0x9000, 0x48,
       "Internal logic error (StructureForm) - unable to recognize StructureType"},
      {"no COFF debug entry", 0, false, false, 35, 0, -1, "Internal logic error (StructureForm) - iddP is NULL"},
      {"no FPO debug entry", 0, false, false, 37, 0, -1, "Internal logic error (StructureForm) - iddP is NULL"},
      {"no OMAP debug entry", 1, false, false, 40, 0, -1, "Internal logic error (StructureForm) - iddP is NULL"},
      {"member without its header", 0, false, false, 44, 0, 100, "Internal logic error (StructureForm) - NodeHelper is 0"},
      {"member of size 0", 0, false, false, 45, 8, 0, "Internal logic error (StructureForm) - Size is 0"},
      {"archive root of size 0", 0, false, false, 41, 0, 0, "Internal logic error (StructureForm) - Size is 0"},
      // Types that locate their data: the directories, debug records and the archive
      // root show lines, an unknown type opens empty.
      {"import directory inside a section", 0, false, false, 17, 0x2000, 0x28, nullptr},
      {"bound imports at a file offset past the end", 0, false, false, 27, 0x100000, 0x10, nullptr},
      {"security directory at a file offset", 0, false, false, 20, 0x600, 0x10, nullptr},
      {"misc. debug entry", 0, false, false, 38, 0, -1, nullptr},
      {"COFF entry of a separate debug file", 1, false, false, 35, 0, -1, nullptr},
      {"archive root at offset 0", 0, false, false, 41, 0, 8, nullptr},
      {"unknown type", 0, false, false, 200, 0, -1, nullptr},
  };
  // The third source is five bytes of text, which is no image and has no MZ header.
  OpenedFile pe32("dispatch.dll", Fixture32()), dbg("dispatch.dbg", FixtureDbg());
  OpenedFile text("dispatch.txt", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
  const image::InputSource* sources[] = {&pe32.source, &dbg.source, &text.source};
  for (const DispatchRow& r : rows) {
    image::NodeData data = MakeNodeData(5, 0, r.structure, r.helper, r.size);
    // The node holds a pointer to this stack data, which lives until the end of the row.
    dumps::ViewNode node{"Node", r.noData ? nullptr : &data};
    Structure view(*sources[r.fixture], Style(1));
    bool opened = view.Open(r.noNode ? nullptr : &node);
    if (r.failure) {
      EXPECT_FALSE(opened) << r.what;
      EXPECT_EQ(view.Failure(), r.failure) << r.what;
      // A failed open must leave no lines behind.
      EXPECT_TRUE(view.Lines().empty()) << r.what;
    } else {
      EXPECT_TRUE(opened) << r.what << ": " << view.Failure();
      EXPECT_EQ(view.Caption(), "Structure for Node") << r.what;
      // Archive structures have renderers of their own, outside the directory table.
      const bool archive = r.structure >= image::StructArchiveSignature && r.structure <= image::StructShortMember;
      // A row that opens shows lines exactly when its type is an archive structure or has a
      // directory renderer. So type 200, which is neither, opens with no lines.
      EXPECT_EQ(view.Lines().empty(), !archive && dumps::DirectoryRendererFor(r.structure) == nullptr) << r.what;
    }
  }
}

TEST(StructureDispatch, ResourceItems) {
  const struct {
    const char* what;
    uint32_t dataRva, dataSize;
    uint64_t index;
    const char* failure;  // null: opens at the data
  } rows[] = {
      {"data inside its section", 0x2058, 0x20, 1, nullptr},
      {"data filling its section", 0x2000, 0x200, 1, nullptr},
      {"no section holds the data", 0x9000, 0x20, 1, "Internal logic error (StructureForm) - ishP is NULL"},
      {"data past the section's end", 0x2100, 0x101, 1, "Internal logic error (StructureForm) - OffsetToData is invalid"},
      {"size that would wrap", 0x2100, 0xFFFFFFFF, 1, "Internal logic error (StructureForm) - OffsetToData is invalid"},
      {"index of the end record", 0x2058, 0x20, 2, "Internal logic error (StructureForm) - p is NULL"},
      {"index far past the list", 0x2058, 0x20, 100000, "Internal logic error (StructureForm) - p is NULL"},
  };
  for (const auto& r : rows) {
    OpenedFile file("resource.exe", FixtureResource(r.dataRva, r.dataSize));
    // The helper is the index of the resource item; index 2 of this fixture is the end record and
    // cannot be opened.
    TestNode node("1", 13, 5, r.index);
    Structure view(file.source, Style(1));
    bool opened = view.Open(node.get());
    if (r.failure) {
      EXPECT_FALSE(opened) << r.what;
      EXPECT_EQ(view.Failure(), r.failure) << r.what;
    } else {
      ASSERT_TRUE(opened) << r.what << ": " << view.Failure();
      // On success the view is placed at the item's data: its location is the data RVA and its
      // size is the data size.
      EXPECT_EQ(view.Location(), r.dataRva) << r.what;
      EXPECT_EQ(view.Size(), r.dataSize) << r.what;
    }
  }
  // An image without resources fails the same way as an index past the list.
  OpenedFile none("noresource.dll", Fixture32());
  TestNode node("1", 13, 5, 1);
  Structure view(none.source, Style(1));
  EXPECT_FALSE(view.Open(node.get()));
  EXPECT_EQ(view.Failure(), "Internal logic error (StructureForm) - p is NULL");
}

TEST(StructureDispatch, DebugRecordStartsAtItsRawData) {
  OpenedFile file("debugrec.dll", Fixture32());
  TestNode node("Misc.", 15, 38);
  Structure view(file.source, Style(1));
  ASSERT_TRUE(view.Open(node.get())) << view.Failure();
  // The view is placed at the raw data of the miscellaneous debug entry in the PE32 fixture, not
  // at the directory entry itself.
  EXPECT_EQ(view.Location(), 0x540u);
  EXPECT_EQ(view.Size(), 0x110u);
}

// The text list: line requests, Find and Find Again, Copy.
class StructureList : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(view.Open(node.get())) << view.Failure();
    // In the "C" style, the DOS header renders as 31 lines, which later line numbers rely on.
    ASSERT_EQ(view.Lines().size(), 31u);
  }
  // Members are built in declaration order, so the file and formats exist before the view that is
  // constructed from them.
  OpenedFile file{"list.dll", Fixture32()};
  common::NumberFormats formats = Style(1);
  TestNode node{"DOS Header", 19, 30, 0, 64};
  Structure view{file.source, formats};
};

TEST_F(StructureList, LineRequests) {
  EXPECT_EQ(view.Line(0), "(+0x00) DOS_magic:     0x5A4D");
  // A request one past the last line returns a single space rather than failing, and so does any
  // request after Close.
  EXPECT_EQ(view.Line(31), " ");
  view.Close();
  EXPECT_EQ(view.Line(0), " ");
}

TEST_F(StructureList, CopyText) {
  std::string expected = "Structure for DOS Header\r\n";
  for (const std::string& line : view.Lines()) expected += line + "\r\n";
  EXPECT_EQ(view.CopyText(), expected);
  // 57 characters are the 26 of the caption with its "\r\n" plus the 31 of the first field line
  // with its "\r\n".
  EXPECT_EQ(view.CopyText().substr(0, 57), "Structure for DOS Header\r\n(+0x00) DOS_magic:     0x5A4D\r\n");
}

// One step of a find session: Find with its options, or Find Again.
struct FindStep {
  bool again;
  const char* text;
  bool matchCase, wholeWord;
  bool found;
  size_t line;
  // FindPosition after the step: the matched line on a hit, 0 after a miss.
  long position;
  const char* status;
};

TEST_F(StructureList, FindAndFindAgain) {
  const FindStep steps[] = {
      {false, "dos_res(", false, false, true, 14, 14, ""},
      {true, nullptr, false, false, true, 15, 15, ""},
      {true, nullptr, false, false, true, 16, 16, ""},
      {true, nullptr, false, false, true, 17, 17, ""},
      {true, nullptr, false, false, false, 0, 0, "The text \"dos_res(\" was not found."},
      // After a miss the next search starts again at the top.
      {true, nullptr, false, false, true, 14, 14, ""},
      {false, "dos_res(", true, false, false, 0, 0, "The text \"dos_res(\" was not found."},
      {false, "DOS_lfanew:", true, false, true, 30, 30, ""},
      {true, nullptr, true, false, false, 0, 0, "The text \"DOS_lfanew:\" was not found."},
      // Whole words: the text with a space on each side, the line too.
      {false, "0x0000", false, true, true, 3, 3, ""},
      {false, "DOS_cs", false, true, false, 0, 0, "The text \"DOS_cs\" was not found."},
      {false, "DOS_cs:", false, true, true, 11, 11, ""},
      {false, "0x00000080", false, true, true, 30, 30, ""},
      {false, "(+0x00)", false, true, true, 0, 0, ""},
  };
  // Before any Find there is no position and nothing to repeat.
  EXPECT_EQ(view.FindPosition(), -1);
  EXPECT_FALSE(view.CanFindAgain());
  int i = 0;
  for (const FindStep& s : steps) {
    // FindAgain reuses the text and options of the last Find and continues below the previous hit.
    Structure::FindResult r = s.again ? view.FindAgain() : view.Find(s.text, s.matchCase, s.wholeWord);
    EXPECT_EQ(r.found, s.found) << "step " << i;
    // The line is only meaningful on a hit; misses are checked through the position and status.
    if (s.found) {
      EXPECT_EQ(r.line, s.line) << "step " << i;
    }
    EXPECT_EQ(view.FindPosition(), s.position) << "step " << i;
    EXPECT_EQ(r.status, s.status) << "step " << i;
    // A miss still allows Find Again, which starts over from the top, as the step after the first
    // miss shows.
    EXPECT_TRUE(view.CanFindAgain());
    ++i;
  }
}

}  // namespace
}  // namespace tarvex::test
