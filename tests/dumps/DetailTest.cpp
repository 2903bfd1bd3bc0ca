// The seven header detail views: fields, flag lists and copy texts in hex and
// decimal mode, and their failure texts.
#include <gtest/gtest.h>

#include <algorithm>

#include "DumpFixtures.h"
#include "common/NumberFormats.h"
#include "dumps/DetailView.h"

namespace tarvex::test {
namespace {

using dumps::DetailView;
using dumps::NumberMode;
using dumps::ViewNode;
using Builder = DetailView (*)(const image::InputSource&, const ViewNode*, const NumberMode&);

// Golden file suffixes, indexed by the number given to ApplyHexStyle.
const char* const kStyleNames[4] = {"none", "c", "pascal", "suffix"};

common::NumberFormats Style(int style) {
  common::NumberFormats f;
  f.ApplyHexStyle(style);
  return f;
}

// The copy text followed by the flag list, as a golden holds a view.
std::string Shown(const DetailView& v) {
  // A failed view becomes one line. A built view is its copy text, then one [flag] line per flag,
  // then an empty line, so views in a golden are separated by a blank line.
  if (!v.Ok()) return "failed: " + v.failure + "\r\n";
  std::string text = v.CopyText();
  for (const std::string& flag : v.flags) text += "[flag] " + flag + "\r\n";
  return text + "\r\n";
}

// The header views of a fixture: DOS header, file header, optional header, sections.
std::string HeaderDetails(const image::InputSource& source, const NumberMode& mode) {
  std::string text;
  // The type and structure numbers are the ones the other tests pair with these texts. Each
  // builder rejects a wrong type, as FailureTexts shows.
  TestNode dos("DOS Header", 19, 30), file("File Header", 1, 1), optional("Optional Header", 2, 2);
  text += Shown(dumps::BuildDOSHeaderDetail(source, dos.get(), mode));
  text += Shown(dumps::BuildFileHeaderDetail(source, file.get(), mode));
  text += Shown(dumps::BuildOptionalHeaderDetail(source, optional.get(), mode));
  // Gives one node per section counted in the headers, with the section index as helper.
  for (uint32_t i = 0; i < image::GetNumberOfSections(source.ImageView()); ++i) {
    TestNode section(SectionName(source, i), 5, 31, i);
    text += Shown(dumps::BuildSectionHeaderDetail(source, section.get(), mode));
  }
  return text;
}

void ExpectHeaderGoldens(const std::string& prefix, const image::InputSource& source) {
  // Four hex styles in hex mode plus one decimal run give five goldens per prefix, from
  // detail_pe32_none.txt up to detail_pe32_decimal.txt.
  for (int style = 0; style < 4; ++style) {
    common::NumberFormats f = Style(style);
    ExpectGolden(prefix + kStyleNames[style] + ".txt", HeaderDetails(source, NumberMode{f, false}));
  }
  // The decimal golden uses c style for the fields that stay hex in decimal mode.
  common::NumberFormats c = Style(1);
  ExpectGolden(prefix + "decimal.txt", HeaderDetails(source, NumberMode{c, true}));
}

TEST(DetailViews, Pe32Goldens) {
  OpenedFile file("detail32.dll", Fixture32());
  ExpectHeaderGoldens("detail_pe32_", file.source);
}

TEST(DetailViews, Pe64Goldens) {
  OpenedFile file("detail64.exe", Fixture64());
  // Makes sure the fixture really opened as PE32+ before comparing goldens.
  ASSERT_TRUE(file.source.Is64Bit);
  ExpectHeaderGoldens("detail_pe64_", file.source);
}

TEST(DetailViews, DebugExportAndSeparateDebugGoldens) {
  OpenedFile pe32("detailmisc.dll", Fixture32()), dbg("detailmisc.dbg", FixtureDbg());
  // The helper picks the debug entry type or the export entry point. The PE32 fixture supplies the
  // CodeView entry, and the .dbg file supplies the COFF one.
  TestNode codeView("CodeView", 15, 0, 2), coff("COFF", 15, 0, 1), export5("Foo (5) (0x00401010)", 10, 0, 0x1010);
  TestNode header("Separate Debug Header", 18, 32);
  // Both modes use c style, and each writes its own golden of all four views.
  for (bool decimal : {false, true}) {
    common::NumberFormats f = Style(1);
    NumberMode mode{f, decimal};
    std::string text = Shown(dumps::BuildDebugTypeDetail(pe32.source, codeView.get(), mode));
    text += Shown(dumps::BuildDebugTypeDetail(dbg.source, coff.get(), mode));
    text += Shown(dumps::BuildExportFunctionDetail(pe32.source, export5.get(), mode));
    text += Shown(dumps::BuildSeparateDebugDetail(dbg.source, header.get(), mode));
    ExpectGolden(decimal ? "detail_misc_decimal.txt" : "detail_misc_c.txt", text);
  }
}

// One field of one view, as shown.
struct FieldRow {
  const char* what;
  int fixture;  // 0 PE32, 1 PE32+
  bool decimal;
  Builder build;
  uint8_t nodeType;
  // Becomes the node's helper: a section index, debug type or export entry point, as the rows use
  // it.
  uint64_t helper;
  // Matched exactly against a field's copy label, the colon and space included.
  const char* copyLabel;
  const char* text;
};

TEST(DetailViews, Fields) {
  // In decimal mode, "section address stays hex" and "export entry point" keep hex, and the export
  // view accepts node type 8 as well as 10. Helper 2 is .textbss, whose raw characteristics
  // FlagLists turns into four flags.
  const FieldRow rows[] = {
      {"magic stays characters", 0, true, dumps::BuildDOSHeaderDetail, 19, 0, "Magic: ", "MZ"},
      {"DOS field in decimal", 0, true, dumps::BuildDOSHeaderDetail, 19, 0, "BytesOnLastPage: ", "144"},
      {"DOS field in hex", 0, false, dumps::BuildDOSHeaderDetail, 19, 0, "BytesOnLastPage: ", "0x0090"},
      {"reserved words joined", 0, false, dumps::BuildDOSHeaderDetail, 19, 0, "Reserved1: ",
       "0x0000 0x0000 0x0000 0xABCD"},
      {"new header address", 0, true, dumps::BuildDOSHeaderDetail, 19, 0, "NewAddr: ", "128"},
      {"image type", 0, false, dumps::BuildFileHeaderDetail, 1, 0, "ImageType: ", "NT"},
      {"machine", 1, false, dumps::BuildFileHeaderDetail, 1, 0, "Machine: ", "AMD64 (K8)"},
      {"sections in decimal", 0, false, dumps::BuildFileHeaderDetail, 1, 0, "NumberOfSections: ", "3"},
      {"time stamp", 0, false, dumps::BuildFileHeaderDetail, 1, 0, "FileTimeDateStamp: ",
       "0x5F5E1000 (Sun Sep 13 12:26:40 2020)"},
      {"raw characteristics", 0, true, dumps::BuildFileHeaderDetail, 1, 0, "FileCharacteristicsRaw: ", "0x2102"},
      {"optional header size", 1, true, dumps::BuildFileHeaderDetail, 1, 0, "SizeOfOptionalHeader: ", "240"},
      {"PE32 image base", 0, false, dumps::BuildOptionalHeaderDetail, 2, 0, "ImageBase: ", "0x00400000"},
      {"PE32+ image base", 1, true, dumps::BuildOptionalHeaderDetail, 2, 0, "ImageBase: ", "0x00000001'40000000"},
      {"PE32 base of data", 0, false, dumps::BuildOptionalHeaderDetail, 2, 0, "BaseOfData: ", "0x00002000"},
      {"PE32+ stack in hex", 1, false, dumps::BuildOptionalHeaderDetail, 2, 0, "StackReserve: ", "0x00000002'00000000"},
      {"PE32+ stack in decimal", 1, true, dumps::BuildOptionalHeaderDetail, 2, 0, "StackReserve: ", "8589934592"},
      {"PE32 stack in decimal", 0, true, dumps::BuildOptionalHeaderDetail, 2, 0, "StackReserve: ", "1048576"},
      {"subsystem text", 1, false, dumps::BuildOptionalHeaderDetail, 2, 0, "Subsystem: ", "Windows character subsystem."},
      {"count of directories", 1, false, dumps::BuildOptionalHeaderDetail, 2, 0, "NumberOfRVAsAndSizes: ", "10"},
      {"linker version", 0, false, dumps::BuildOptionalHeaderDetail, 2, 0, "MinorLinkerVersion: ", "29"},
      {"checksum in decimal", 0, true, dumps::BuildOptionalHeaderDetail, 2, 0, "Checksum: ", "107187"},
      {"section raw size in decimal", 0, true, dumps::BuildSectionHeaderDetail, 5, 0, "SizeOfRawData: ", "512"},
      {"section address stays hex", 0, true, dumps::BuildSectionHeaderDetail, 5, 1, "VirtualAddress: ", "0x00002000"},
      {"section characteristics raw", 0, false, dumps::BuildSectionHeaderDetail, 5, 2, "SectionCharacteristics: ",
       "0xC0500080"},
      {"export entry point", 0, true, dumps::BuildExportFunctionDetail, 10, 0x401010, "EntryPoint: ", "0x00401010"},
      {"export view takes any node", 0, false, dumps::BuildExportFunctionDetail, 8, 0x1234, "EntryPoint: ",
       "0x00001234"},
      {"debug size in decimal", 0, true, dumps::BuildDebugTypeDetail, 15, 4, "DebugSizeOfData: ", "272"},
      {"debug version", 0, false, dumps::BuildDebugTypeDetail, 15, 2, "DebugMinor: ", "2"},
  };
  // Both fixtures are opened once and shared by all rows.
  OpenedFile f32("fields32.dll", Fixture32()), f64("fields64.exe", Fixture64());
  const common::NumberFormats c = Style(1);
  // c style throughout, so hex values carry 0x as in the expected texts.
  for (const FieldRow& r : rows) {
    TestNode node("node", r.nodeType, 0, r.helper);
    DetailView v = r.build(r.fixture ? f64.source : f32.source, node.get(), NumberMode{c, r.decimal});
    ASSERT_TRUE(v.Ok()) << r.what << ": " << v.failure;
    // Takes the first field with the row's copy label. A missing label fails the row instead of
    // comparing text.
    auto it = std::find_if(v.fields.begin(), v.fields.end(), [&](const auto& f) { return f.copyLabel == r.copyLabel; });
    ASSERT_NE(it, v.fields.end()) << r.what;
    EXPECT_EQ(it->text, r.text) << r.what;
  }
}

TEST(DetailViews, Pe64BaseOfDataIsEmptyAndNotCopied) {
  OpenedFile file("nobase.exe", Fixture64());
  TestNode node("Optional Header64", 2, 2);
  common::NumberFormats c = Style(1);
  DetailView v = dumps::BuildOptionalHeaderDetail(file.source, node.get(), NumberMode{c, false});
  ASSERT_TRUE(v.Ok());
  // Found by display label because the copy label is absent from the copy text. PE32+ has no
  // BaseOfData, so the view keeps an empty, uncopied row.
  auto it = std::find_if(v.fields.begin(), v.fields.end(), [](const auto& f) { return f.label == "Base Of Data:"; });
  ASSERT_NE(it, v.fields.end());
  EXPECT_EQ(it->text, "");
  EXPECT_FALSE(it->copied);
  // CopyText leaves the field out entirely, label included.
  EXPECT_EQ(v.CopyText().find("BaseOfData"), std::string::npos);
}

TEST(DetailViews, SubsystemWithoutTextCopiesTheLabelAlone) {
  std::vector<uint8_t> bytes = Fixture32();
  // 0x98 is the optional header: NewAddr 0x80 (128, per Fields) plus the 4-byte signature and the
  // 20-byte file header. Subsystem 4 has no text, so its copy line holds only the label.
  Put<uint16_t>(bytes, 0x98 + offsetof(pe::OptionalHeader32, Subsystem), 4);
  OpenedFile file("subsys4.exe", bytes);
  TestNode node("Optional Header", 2, 2);
  common::NumberFormats c = Style(1);
  DetailView v = dumps::BuildOptionalHeaderDetail(file.source, node.get(), NumberMode{c, false});
  ASSERT_TRUE(v.Ok());
  // The label is followed straight by CRLF and the next field, with no value in between.
  EXPECT_NE(v.CopyText().find("\r\nSubsystem: \r\nFileAlignment: "), std::string::npos);
}

TEST(DetailViews, FlagLists) {
  OpenedFile file("flags.dll", Fixture32());
  common::NumberFormats c = Style(1);
  TestNode header("File Header", 1, 1), text(".text", 5, 31, 0), textbss(".textbss", 5, 31, 2);
  // Raw characteristics 0x2102, listed low bit first: 0x0002 executable, 0x0100 32-bit word
  // machine, 0x2000 DLL.
  EXPECT_EQ(dumps::BuildFileHeaderDetail(file.source, header.get(), NumberMode{c, false}).flags,
            (std::vector<std::string>{"File is executable.", "32 bit word machine.", "File is a DLL."}));
  EXPECT_EQ(dumps::BuildSectionHeaderDetail(file.source, text.get(), NumberMode{c, false}).flags,
            (std::vector<std::string>{"Contains code", "Executable", "Readable"}));
  // .textbss (index 2) has 0xC0500080: 0x80 uninitialized data, 0x00500000 16-byte alignment,
  // 0x40000000 readable, 0x80000000 writeable, listed low bit first.
  EXPECT_EQ(dumps::BuildSectionHeaderDetail(file.source, textbss.get(), NumberMode{c, false}).flags,
            (std::vector<std::string>{"Contains uninitialized data", "16 bytes aligned", "Readable", "Writeable"}));
}

TEST(DetailViews, FileHeaderWithoutNtHeadersShowsOnlyTheImageType) {
  std::vector<uint8_t> bytes = Fixture32();
  // Overwrites the four bytes at NewAddr, where the PE signature sits, so the image has no NT
  // headers and only ImageType is filled.
  Put<uint32_t>(bytes, 0x80, 0x00005850);
  OpenedFile file("nont.exe", bytes);
  TestNode node("File Header", 1, 1);
  common::NumberFormats c = Style(1);
  DetailView v = dumps::BuildFileHeaderDetail(file.source, node.get(), NumberMode{c, false});
  ASSERT_TRUE(v.Ok());
  // Each missing field still contributes its label and CRLF.
  EXPECT_EQ(v.CopyText(),
            "File Header Details for " + dumps::detail::BaseName(file.source.FileName) +
                "\r\nImageType: DOS\r\nMachine: \r\nNumberOfSections: \r\nPointerToSymbolTable: \r\n"
                "NumberOfSymbols: \r\nFileTimeDateStamp: \r\nFileCharacteristicsRaw: \r\nSizeOfOptionalHeader: \r\n");
  // An image without NT headers yields no flags.
  EXPECT_TRUE(v.flags.empty());
}

TEST(DetailViews, TruncatedDosHeaderLeavesTheMissingFieldsEmpty) {
  std::vector<uint8_t> bytes = Fixture32();
  // 44 bytes cut the 64-byte DOS header inside Reserved2, which starts at 40. Its first two words
  // survive, and the rest, along with NewAddr at 60, read as missing.
  bytes.resize(44);
  OpenedFile file("short.exe", bytes);
  TestNode node("DOS Header", 19, 30);
  // Style 0 prints hex with no prefix, hence 0000.
  common::NumberFormats f = Style(0);
  DetailView v = dumps::BuildDOSHeaderDetail(file.source, node.get(), NumberMode{f, false});
  ASSERT_TRUE(v.Ok());
  std::string copy = v.CopyText();
  EXPECT_NE(copy.find("\r\nOEMInfo: 0000\r\nReserved2: 0000 0000\r\nNewAddr: \r\n"), std::string::npos) << copy;
}

// The failure texts of each view.
struct FailRow {
  const char* what;
  Builder build;
  // noNode passes a null node, and noData passes a node whose record is null.
  bool noNode, noData;
  uint8_t nodeType;
  uint64_t helper;
  int fixture;  // 0 PE32, 1 a text file
  const char* failure;
};

TEST(DetailViews, FailureTexts) {
  // The section view reports a missing record as an invalid index, and reports both an index past
  // the count and a non-image file as an invalid header name. Helper 0x100000002 shares its low 32
  // bits with the CodeView type 2 that succeeds in the misc test, so the view must not drop the
  // high bits.
  const FailRow rows[] = {
      {"DOS: no node", dumps::BuildDOSHeaderDetail, true, false, 19, 0, 0,
       "Internal logic error (DOSHeaderForm) - MainForm.MainTreeView.Selected is NULL"},
      {"DOS: no record", dumps::BuildDOSHeaderDetail, false, true, 19, 0, 0,
       "Internal logic error (DOSHeaderForm) - MainForm.MainTreeView.Selected.Data is NULL"},
      {"DOS: wrong type", dumps::BuildDOSHeaderDetail, false, false, 1, 0, 0,
       "Internal logic error (DOSHeaderForm) - Invalid NodeType"},
      {"file: wrong type", dumps::BuildFileHeaderDetail, false, false, 19, 0, 0,
       "Internal logic error (FileHeaderForm) - Invalid NodeType"},
      {"file: no record", dumps::BuildFileHeaderDetail, false, true, 1, 0, 0,
       "Internal logic error (FileHeaderForm) - MainForm.MainTreeView.Selected.Data is NULL"},
      {"optional: wrong type", dumps::BuildOptionalHeaderDetail, false, false, 1, 0, 0,
       "Internal logic error (OptionalHeaderForm) - Invalid NodeType"},
      {"optional: not a PE image", dumps::BuildOptionalHeaderDetail, false, false, 2, 0, 1,
       "Internal logic error (OptionalHeaderForm) - optional header is invalid"},
      {"optional: no node", dumps::BuildOptionalHeaderDetail, true, false, 2, 0, 0,
       "Internal logic error (OptionalHeaderForm) - MainForm.MainTreeView.Selected is NULL"},
      {"section: no record", dumps::BuildSectionHeaderDetail, false, true, 5, 0, 0,
       "Internal logic error (SectionHeaderForm) - invalid index"},
      {"section: wrong type", dumps::BuildSectionHeaderDetail, false, false, 4, 0, 0,
       "Internal logic error (SectionHeaderForm) - Invalid NodeType"},
      {"section: past the count", dumps::BuildSectionHeaderDetail, false, false, 5, 3, 0,
       "Internal logic error (SectionHeaderForm) - invalid header name"},
      {"section: not an image", dumps::BuildSectionHeaderDetail, false, false, 5, 0, 1,
       "Internal logic error (SectionHeaderForm) - invalid header name"},
      {"debug: wrong type", dumps::BuildDebugTypeDetail, false, false, 14, 2, 0,
       "Internal logic error (DebugTypeDetailForm) - Invalid NodeType"},
      {"debug: no entry of the type", dumps::BuildDebugTypeDetail, false, false, 15, 7, 0,
       "Internal logic error - ImageDebugDirectoryP is NULL"},
      {"debug: type beyond 32 bits", dumps::BuildDebugTypeDetail, false, false, 15, 0x100000002ull, 0,
       "Internal logic error - ImageDebugDirectoryP is NULL"},
      {"export: no node", dumps::BuildExportFunctionDetail, true, false, 10, 0, 0,
       "Internal logic error (ExportFunctionDetailForm) - MainForm.MainTreeView.Selected is NULL"},
      {"export: no record", dumps::BuildExportFunctionDetail, false, true, 10, 0, 0,
       "Internal logic error (ExportFunctionDetailForm) - MainForm.MainTreeView.Selected.Data is NULL"},
      {"separate debug: wrong type", dumps::BuildSeparateDebugDetail, false, false, 19, 0, 0,
       "Internal logic error (SeparateDebugForm) - Invalid NodeType"},
      {"separate debug: no node", dumps::BuildSeparateDebugDetail, true, false, 18, 0, 0,
       "Internal logic error (SeparateDebugForm) - MainForm.MainTreeView.Selected is NULL"},
  };
  // The text fixture is 100 bytes of 'x', with no headers at all.
  OpenedFile pe32("fail.dll", Fixture32()), text("fail.txt", std::vector<uint8_t>(100, 'x'));
  common::NumberFormats c = Style(1);
  for (const FailRow& r : rows) {
    // The record is built even for noData rows but is not handed over then.
    image::NodeData data = image::MakeNodeData(r.nodeType, 0, 0, r.helper);
    ViewNode node{"node", r.noData ? nullptr : &data};
    // Every row uses hex mode in c style, since only the failure text is checked.
    DetailView v = r.build(r.fixture ? text.source : pe32.source, r.noNode ? nullptr : &node, NumberMode{c, false});
    EXPECT_FALSE(v.Ok()) << r.what;
    EXPECT_EQ(v.failure, r.failure) << r.what;
    // A failed view carries no fields.
    EXPECT_TRUE(v.fields.empty()) << r.what;
  }
}

}  // namespace
}  // namespace tarvex::test
