// The listing's edge cases on the PE32 fixture and the commands on the core class.
#include <gtest/gtest.h>

#include <algorithm>

#include "ListingFixtures.h"

namespace tarvex::test {
namespace {

using analysis::Disassembly;

// Maps an address to the line that starts there; FindLine signals "no such line" with a negative
// index, which becomes nullptr so tests can assert that a line is absent.
const analysis::ListingLine* LineAt(const Disassembly& d, uint64_t address) {
  int i = d.FindLine(address);
  return i < 0 ? nullptr : &d.Line(static_cast<size_t>(i));
}

// Returns an empty string when no line starts at the address, so a later find() on the text simply
// reports npos instead of indexing with -1.
std::string TextAt(const analysis::Disassembly& d, uint64_t address) {
  int i = d.FindLine(address);
  return i < 0 ? std::string() : d.LineText(static_cast<size_t>(i));
}

// Opens at the address, then sets noiseBytes and the requested count before Build, because Build
// produces the lines from them. A count of 0 leaves the listing's own count untouched.
std::unique_ptr<Disassembly> Listing(OpenListing& o, uint64_t at, bool noise = false, int count = 0) {
  auto d = o.Make();
  EXPECT_TRUE(d->OpenAddress(at)) << d->Failure();
  d->Options().noiseBytes = noise;
  if (count) d->SetRequestedCount(count);
  d->Build();
  return d;
}

TEST(Disassembly, StartInsideIatSkipsWithOneSeparator) {
  OpenListing o(FixturePath(), PlainSettings());
  auto d = Listing(o, kIat, false, 5);
  ASSERT_GE(d->LineCount(), 3u);
  // The first row is a blank comment: ";" followed by 80 spaces, 81 characters, the same width as
  // the separator below it.
  EXPECT_EQ(";" + std::string(80, ' '), d->LineText(0));
  // rfind(prefix, 0) only tries a match at index 0, so a result of 0 means the text starts with
  // the prefix.
  EXPECT_EQ(0u, d->LineText(1).rfind(";= = = ", 0));
  EXPECT_EQ(81u, d->LineText(1).size());
  // The IAT, the lookup table and the descriptors are one skip: no second separator.
  EXPECT_NE(0u, d->LineText(2).rfind(";= ", 0)) << d->LineText(2);
}

// Each row starts a listing of 30 lines at kTableTarget1. With noise off, neither 0x401022 nor
// kNoiseRun gets a line; with noise on, both do. kTableTarget2 has a line either way.
TEST(Disassembly, NoiseBytesOnAndOff) {
  const struct {
    bool noise;
    bool int3Lines;
  } rows[] = {{false, false}, {true, true}};
  for (const auto& r : rows) {
    // Each row opens the fixture anew, so the listings of the two rows share nothing.
    OpenListing o(FixturePath(), PlainSettings());
    auto d = Listing(o, kTableTarget1, r.noise, 30);
    EXPECT_EQ(r.int3Lines, LineAt(*d, 0x401022) != nullptr) << r.noise;
    EXPECT_EQ(r.int3Lines, LineAt(*d, kNoiseRun) != nullptr) << r.noise;
    EXPECT_NE(nullptr, LineAt(*d, kTableTarget2));
    // Without noise the next statement after the run is the thunk.
    if (!r.noise) {
      EXPECT_NE(nullptr, LineAt(*d, kThunk));
    }
  }
}

// The zero byte at kZeroAtF gets no line, yet the listing goes on past it to kTableTarget1.
TEST(Disassembly, ZeroByteAtAddressEndingInF) {
  OpenListing o(FixturePath(), PlainSettings());
  auto d = Listing(o, kEntry);
  EXPECT_EQ(nullptr, LineAt(*d, kZeroAtF));
  EXPECT_NE(nullptr, LineAt(*d, kTableTarget1));
  // Zeros at an address not ending in F are decoded (here as noise statements).
  OpenListing o2(FixturePath(), PlainSettings());
  // Noise is on and only three lines are asked for, so the listing starts right at the zero bytes.
  auto e = Listing(o2, kIat + 0x38, true, 3);  // 00 00 in .idata after the descriptors
  EXPECT_NE(nullptr, LineAt(*e, kIat + 0x38));
}

// The listing is built once; each pass flips hideOffsets and hands the options back through
// ApplyOptions. The text of the table row at 0x401012 must change, but its targets must not.
TEST(Disassembly, JumpTableShowsEveryEntryWithOffsets) {
  OpenListing o(FixturePath(), PlainSettings());
  auto d = Listing(o, kEntry, false, 40);
  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide);
    d->Options().hideOffsets = hide;
    d->ApplyOptions(d->Options());
    const int row = d->FindLine(0x401012);
    ASSERT_GE(row, 0);
    const std::string text = d->LineText(row);
    // Each offset is the target minus the row's address: 0x401020 - 0x401012 = 0xE and 0x401024 -
    // 0x401012 = 0x12.
    EXPECT_EQ(!hide, text.find("0x00401020(*+0xE) ,0x00401024(*+0x12)") != std::string::npos) << text;
    EXPECT_EQ(!hide, text.find("(*+") != std::string::npos) << text;
    // BranchTargets comes from the table itself, so it gives two targets with kTableTarget1 first
    // in both passes.
    const auto targets = d->BranchTargets(row);
    ASSERT_EQ(2u, targets.size());
    EXPECT_EQ(kTableTarget1, targets[0].address);
    EXPECT_EQ(1, targets[0].flag);
  }
}

// With embedSymbols off, both the call at 0x40100D and the thunk it reaches carry the import's EXT
// annotation. The import list then starts with ExitProcess.
TEST(Disassembly, CallToImportThunkShowsExt) {
  common::Settings s = PlainSettings();
  s.embedSymbols = false;
  OpenListing o(FixturePath(), s);
  auto d = Listing(o, kEntry);
  const auto* line = LineAt(*d, 0x40100D);
  ASSERT_NE(nullptr, line);
  EXPECT_NE(std::string::npos, TextAt(*d, 0x40100D).find("EXT:KERNEL32.DLL!ExitProcess")) << TextAt(*d, 0x40100D);
  const auto* thunk = LineAt(*d, kThunk);
  ASSERT_NE(nullptr, thunk);
  EXPECT_NE(std::string::npos, TextAt(*d, kThunk).find("EXT:KERNEL32.DLL!ExitProcess")) << TextAt(*d, kThunk);
  ASSERT_FALSE(d->ApiItems().empty());
  EXPECT_EQ("ExitProcess", d->ApiItems().front().name);
}

// With embedSymbols off, the comment names the status. With it on, the comment holds the raw
// 0xC0000005 and the name appears as the second operand, "eax,STATUS_ACCESS_VIOLATION", never
// followed by a comma.
TEST(Disassembly, ErrorCodeAnnotation) {
  const struct {
    bool embed;
    const char* expected;
  } rows[] = {
      {false, "; ERR:STATUS_ACCESS_VIOLATION"},
      {true, "; ERR:0xC0000005"},
  };
  for (const auto& r : rows) {
    common::Settings s = PlainSettings();
    s.upperCase = false;
    s.embedSymbols = r.embed;
    OpenListing o(FixturePath(), s);
    auto d = Listing(o, kEntry);
    const auto* line = LineAt(*d, 0x401008);
    ASSERT_NE(nullptr, line);
    EXPECT_NE(std::string::npos, TextAt(*d, 0x401008).find(r.expected)) << TextAt(*d, 0x401008);
    EXPECT_EQ(r.embed, TextAt(*d, 0x401008).find("STATUS_ACCESS_VIOLATION,") == std::string::npos &&
                           TextAt(*d, 0x401008).find("eax,STATUS_ACCESS_VIOLATION") != std::string::npos)
        << TextAt(*d, 0x401008);
  }
}

// Two branches in the entry code are expected to read as jz and je. The spaces around each name
// make find match a whole mnemonic.
TEST(Disassembly, ZeroTestNames) {
  common::Settings s = PlainSettings();
  s.upperCase = false;
  OpenListing o(FixturePath(), s);
  auto d = Listing(o, kEntry);
  const struct {
    uint64_t address;
    const char* mnemonic;
  } rows[] = {{0x401002, " jz "}, {0x401006, " je "}};
  for (const auto& r : rows) {
    const auto* line = LineAt(*d, r.address);
    ASSERT_NE(nullptr, line);
    EXPECT_NE(std::string::npos, TextAt(*d, r.address).find(r.mnemonic)) << TextAt(*d, r.address);
  }
}

// The reference at 0x401019 is expected to show the .rdata string with a '|' between its two
// words, and its line is categorised as a reference.
TEST(Disassembly, StringReferenceWithControlCharacters) {
  common::Settings s = PlainSettings();
  s.embedSymbols = false;
  OpenListing o(FixturePath(), s);
  auto d = Listing(o, kEntry);
  const auto* line = LineAt(*d, 0x401019);
  ASSERT_NE(nullptr, line);
  const std::string text = d->LineText(d->FindLine(0x401019));
  EXPECT_NE(std::string::npos, text.find(".rdata:Hello|World")) << text;
  EXPECT_EQ(analysis::LineReference, line->category);
}

// DisplayText keeps the full 255 characters. DrawText keeps the first 249 and appends the 7
// characters of " (more)", for 256 in all.
TEST(Disassembly, LongLineIsCutWhenDrawn) {
  common::Settings s = PlainSettings();
  s.embedSymbols = false;
  OpenListing o(FixturePath(), s);
  auto d = Listing(o, kLongLine, false, 1);
  int i = d->FindLine(kLongLine);
  ASSERT_GE(i, 0);
  EXPECT_EQ(255u, d->DisplayText(i).size());
  std::string drawn = d->DrawText(i);
  EXPECT_EQ(249u + 7u, drawn.size());
  EXPECT_EQ(" (more)", drawn.substr(249));
  EXPECT_EQ(d->DisplayText(i).substr(0, 249), drawn.substr(0, 249));
}

// OpenAddress still succeeds at 0x409000 (Listing expects it to). The build, however, yields a
// single message row and leaves Built false.
TEST(Disassembly, InvalidAddressRow) {
  OpenListing o(FixturePath(), PlainSettings());
  auto d = Listing(o, 0x409000);
  ASSERT_EQ(1u, d->LineCount());
  EXPECT_FALSE(d->Built());
  // The address appears as 0x followed by eight hex digits.
  EXPECT_EQ("***Unable to disassemble the invalid address: 0x00409000***", d->DrawText(0));
}

// Each failed open replaces the Failure text: a null node, a zero address, and a DOS header node
// each give their own message.
TEST(Disassembly, OpenFailures) {
  OpenListing o(FixturePath(), PlainSettings());
  auto d = o.Make();
  EXPECT_FALSE(d->OpenNode(nullptr));
  EXPECT_EQ("Internal logic error (DisassemblyForm) - MainForm.MainTreeView.Selected is NULL", d->Failure());
  EXPECT_FALSE(d->OpenAddress(0));
  EXPECT_EQ("Internal logic error (DisassemblyForm) - DisplayStartingAddr = 0", d->Failure());
  image::TreeNode* fileImage = nullptr;
  // The loop walks the whole tree and keeps the last DOS header node it meets.
  for (image::TreeNode* n = o.doc.tree.Tree().First(); n; n = n->Next())
    if (n->Data.NodeType == image::NodeDosHeader) fileImage = n;
  ASSERT_NE(nullptr, fileImage);
  EXPECT_FALSE(d->OpenNode(fileImage));
  EXPECT_EQ("Internal logic error (DisassemblyForm) - NodeType is not recognized.", d->Failure());
}

// Moving up by one byte from kEntry is refused: the status panel says so, and both the text and
// the start address stay as they were.
TEST(Disassembly, AdjustUpAtFirstByteIsRefused) {
  OpenListing o(FixturePath(), PlainSettings());
  auto d = Listing(o, kEntry);
  std::string before = OpenListing::Text(*d);
  auto r = d->Adjust(-1);
  EXPECT_EQ(analysis::CommandResult::Refused, r.kind);
  EXPECT_EQ("Outside of address range.", d->PanelText(5));
  EXPECT_EQ(before, OpenListing::Text(*d));
  EXPECT_EQ(kEntry, d->StartAddress());
  // Down by one byte rebuilds from 1001.
  EXPECT_EQ(analysis::CommandResult::Rebuilt, d->Adjust(1).kind);
  EXPECT_EQ(kEntry + 1, d->StartAddress());
}

// A target inside the listing only moves the selection and pushes one history entry, whose caption
// names the old start. Back restores the selection and empties the history.
TEST(Disassembly, BackAfterNavigatingInsideTheListing) {
  OpenListing o(FixturePath(), PlainSettings());
  auto d = Listing(o, kEntry);
  int start = d->SelectedIndex();
  auto r = d->Navigate(kThunk);
  EXPECT_EQ(analysis::CommandResult::Selected, r.kind);
  EXPECT_EQ(d->FindLine(kThunk), d->SelectedIndex());
  ASSERT_EQ(1u, d->History().size());
  EXPECT_EQ("Back to 0x00401000", d->BackCaption());
  d->Back();
  EXPECT_EQ(start, d->SelectedIndex());
  EXPECT_TRUE(d->History().empty());
  // Outside the listing: a rebuild at the target, Back rebuilds at the start.
  d->SetRequestedCount(3);
  d->Build();
  EXPECT_EQ(analysis::CommandResult::Rebuilt, d->Navigate(kThunk).kind);
  EXPECT_EQ(kThunk, d->StartAddress());
  EXPECT_EQ("Disassembly of 0x00401040", d->Caption());
  EXPECT_EQ(analysis::CommandResult::Rebuilt, d->Back().kind);
  EXPECT_EQ(kEntry, d->StartAddress());
  // Not code: the question, or unavailable.
  EXPECT_EQ(analysis::CommandResult::AskDumpInstead, d->Navigate(0x403000).kind);
  EXPECT_EQ(analysis::CommandResult::Unavailable, d->Navigate(0x409000).kind);
  EXPECT_EQ("Address 0x00409000 is unavailable!", d->PanelText(5));
}

// Once pinned, Navigate leaves this listing's text unchanged and hands the target address back for
// a new listing.
TEST(Disassembly, PinnedOpensNewListing) {
  OpenListing o(FixturePath(), PlainSettings());
  auto d = Listing(o, kEntry, false, 3);
  d->TogglePin();
  EXPECT_EQ("PINNED", d->PanelText(1));
  std::string before = OpenListing::Text(*d);
  auto r = d->Navigate(kThunk);
  EXPECT_EQ(analysis::CommandResult::OpenListing, r.kind);
  EXPECT_EQ(kThunk, r.address);
  EXPECT_EQ(before, OpenListing::Text(*d));
}

// Refresh(-1) switches panel 2 from LINEAR to MAX. The listing then reaches 0x401055 although only
// three lines were requested.
TEST(Disassembly, RefreshMinusOneIsMaximumMode) {
  OpenListing o(FixturePath(), PlainSettings());
  auto d = Listing(o, kEntry, false, 3);
  EXPECT_EQ("LINEAR", d->PanelText(2));
  d->Refresh(-1);
  EXPECT_EQ("MAX", d->PanelText(2));
  EXPECT_TRUE(d->MaximumMode());
  // The whole section: the last statement is the long push's ret at 1055.
  EXPECT_NE(nullptr, LineAt(*d, 0x401055));
}

// A line takes one remark only, so the second AddRemark fails. Removing the remark keeps its text
// as LastRemark.
TEST(Disassembly, RemarksAddOnceAndRemoveWithQuestion) {
  OpenListing o(FixturePath(), PlainSettings());
  auto d = Listing(o, kEntry, false, 5);
  int i = d->FindLine(kEntry);
  EXPECT_EQ("Enter remark at 0x00401000:", d->RemarkPrompt(i));
  EXPECT_TRUE(d->AddRemark(i, "entry"));
  EXPECT_FALSE(d->CanAddRemark(i));
  EXPECT_FALSE(d->AddRemark(i, "again"));
  EXPECT_NE(std::string::npos, d->DisplayText(i).find("; REM:entry"));
  EXPECT_EQ("Do you wish to delete this remark?  entry", d->RemoveRemarkQuestion(i));
  EXPECT_TRUE(d->RemoveRemark(i));
  EXPECT_EQ("entry", d->LastRemark());
  EXPECT_EQ(std::string::npos, d->DisplayText(i).find("REM:"));
}

TEST(Disassembly, FindAndCopy) {
  OpenListing o(FixturePath(), PlainSettings());
  auto d = Listing(o, kEntry, false, 5);
  d->SetCaption("cap");
  // The first search lands on 0x401004. Repeating it finds no further match, returns -1 and
  // reports this in panel 5.
  int hit = d->Find("CMP", false, true);
  EXPECT_EQ(d->FindLine(0x401004), hit);
  EXPECT_EQ(-1, d->Find("CMP", false, true));
  EXPECT_EQ("The text \"CMP\" was not found.", d->PanelText(5));
  std::string all = d->CopyText();
  EXPECT_EQ(0u, all.rfind("cap\r\n", 0));
  // The copy is the caption followed by every line, each ending in CRLF, so it holds LineCount + 1
  // newlines.
  EXPECT_EQ(d->LineCount() + 1, static_cast<size_t>(std::count(all.begin(), all.end(), '\n')));
  std::string one = d->CopyText({hit});
  EXPECT_EQ("cap\r\n" + d->LineText(hit) + "\r\n", one);
}

// value_or("") turns a missing caption into an empty string, so the comparison fails instead of
// throwing.
TEST(Disassembly, PopupMenuEntries) {
  OpenListing o(FixturePath(), PlainSettings());
  auto d = Listing(o, kEntry);
  int call = d->FindLine(0x40100D);
  EXPECT_EQ("Disassemble 0x00401040", d->GoToCodeCaption(call).value_or(""));
  EXPECT_EQ("Dump 0x00401040", d->GoToDataCaption(call).value_or(""));
  EXPECT_EQ(Disassembly::DoubleClick::Navigate, d->DoubleClickAction(call));
  int thunk = d->FindLine(kThunk);
  EXPECT_EQ("&TarvexPro KERNEL32.DLL!ExitProcess", d->LaunchCaption(thunk).value_or(""));
  int target = d->FindLine(0x401008);
  // Both 0x401002 and 0x401006 branch to 0x401008, so both appear as sources.
  EXPECT_EQ(std::vector<uint64_t>({0x401002, 0x401006}), d->DisassembleFromSources(target));
  // The arguments are the path, four "0" strings, and the second element of the pair in
  // parentheses.
  EXPECT_EQ((std::vector<std::string>{"/x/K.DLL", "0", "0", "0", "0", "(12)"}),
            Disassembly::LaunchArguments("/x/K.DLL", {"K.DLL", "12"}));
}

// The foreground colour comes from the line's kind: jump, call, return or test. Background colour
// appears only once a highlight applies to the line.
TEST(Disassembly, ColoursAsData) {
  common::Settings s = PlainSettings();
  OpenListing o(FixturePath(), s);
  auto d = Listing(o, kEntry);
  EXPECT_EQ(s.jumpColor, d->Colours(d->FindLine(0x401002)).foreground.value_or(0));
  EXPECT_EQ(s.callColor, d->Colours(d->FindLine(0x40100D)).foreground.value_or(0));
  EXPECT_EQ(s.returnColor, d->Colours(d->FindLine(0x40101E)).foreground.value_or(0));
  EXPECT_EQ(s.testColor, d->Colours(d->FindLine(0x401004)).foreground.value_or(0));
  EXPECT_FALSE(d->Colours(d->FindLine(0x401008)).background.has_value());
  d->SetRegisterHighlight(analysis::RegEax);
  EXPECT_EQ(s.registerColor, d->Colours(d->FindLine(0x401008)).background.value_or(0));
  // With the register highlight cleared (0) and passive targets on, 0x401008 takes the jump-target
  // colour, since branches reach it.
  d->Options().highlightPassiveTargets = true;
  d->SetRegisterHighlight(0);
  EXPECT_EQ(s.jumpTargetHiliteColor, d->Colours(d->FindLine(0x401008)).background.value_or(0));
}

// "no hash", the empty line and "BAD#zz" are dropped, leaving B (0x10L, so 16), A (2) and C (16).
// The L suffix and the 0x prefix are both accepted.
TEST(ErrorTable, ValueRulesAndLookup) {
  tools::ErrorTable t;
  t.Load("B#0x10L\r\nno hash\r\n\r\nA#2L\r\nBAD#zz\r\nC#16\r\n", false);
  ASSERT_EQ(3u, t.Rows().size());
  EXPECT_EQ("B", t.Rows()[0].name);
  EXPECT_EQ("B", t.Find(16)->name);  // resource order: the first of equal values
  EXPECT_EQ(nullptr, t.Find(3));
  // With the flag set, A comes before B although it follows it in the text.
  t.Load("B#0x10L\r\nA#2L\r\n", true);
  EXPECT_EQ("A", t.Rows()[0].name);
  tools::ErrorTable real;
  // The built-in table holds over 4000 rows and maps both a Win32 code (2) and an NTSTATUS code
  // (0xC0000005) to their names.
  real.LoadResource(true);
  EXPECT_GT(real.Rows().size(), 4000u);
  EXPECT_EQ("ERROR_FILE_NOT_FOUND", real.Find(2)->name);
  EXPECT_EQ("STATUS_ACCESS_VIOLATION", real.Find(0xC0000005)->name);
}

}  // namespace
}  // namespace tarvex::test

namespace tarvex::test {
namespace {

// A section whose header claims far more than the file holds: the listing of the whole
// section reserves its lines from the bytes that can be read, not from the claim.
TEST(Disassembly, SectionClaimingMoreThanTheFileHoldsReservesFromItsBytes) {
  // Both claims dwarf the 0x400 bytes of code. 0xFFFFFFF0 plus the section address 0x1000 no
  // longer fits in 32 bits.
  const uint32_t claims[] = {0xFFFFFFF0u, 0x10001000u};
  for (uint32_t claim : claims) {
    PeBuilder b = PeBuilder::Pe32();
    std::vector<uint8_t> code(0x400, 0x40);  // inc eax ... ret
    code.back() = 0xC3;
    // The section is given as name, RVA, virtual size, characteristics (code, execute, read) and
    // raw bytes. The third field is the claimed size.
    b.sections.push_back({".text", 0x1000, claim, 0x60000020, code});
    const std::vector<uint8_t> file = b.Build();
    // The file name carries the claim, so each pass writes its own file.
    OpenListing o(WriteTempFile("claims-" + std::to_string(claim) + ".exe", file), PlainSettings());
    image::NodeSelector sel;
    sel.text = ".text";
    image::TreeNode* node = o.doc.tree.SelectNode(sel);
    ASSERT_NE(nullptr, node) << claim;
    auto d = o.Make();
    ASSERT_TRUE(d->OpenNode(node)) << d->Failure();
    EXPECT_TRUE(d->MaximumMode());
    d->Build();
    EXPECT_TRUE(d->Built()) << claim;
    // Each of the 0x400 bytes is a one-byte statement (inc eax, then the final ret), so the
    // statement count equals the byte count.
    EXPECT_EQ(code.size(), d->StatementCount()) << claim;
    // One line per byte here at most, and the reservation of a third of the bytes
    // (plus slack) grew at most to twice the lines it holds.
    EXPECT_LE(d->Lines().capacity(), 2 * file.size()) << claim;
  }
}

// The ret after the rejected byte pins down the rejected statement's length: it must be one byte,
// or RET would not start at at + 1.
TEST(Disassembly, RejectedStatementsShowNoInstruction) {
  // One-byte rows that 64-bit code does not have: the engine reads the row (pop es,
  // push ds, salc) before it rejects the statement.
  for (uint8_t op : {0x07, 0x1E, 0xD6}) {
    PeBuilder b = PeBuilder::Pe64();
    std::vector<uint8_t> code = {op, 0xC3};
    // The code is padded with int3 to 0x20 bytes, so the listing has bytes to read past the ret.
    code.resize(0x20, 0xCC);
    b.sections.push_back({".text", 0x1000, 0, 0x60000020, code});
    OpenListing o(WriteTempFile("rejected.exe", b.Build()), PlainSettings());
    auto d = o.Make();
    // Sections are placed by RVA, so the code starts at the image base plus 0x1000.
    const uint64_t at = b.imageBase + 0x1000;
    ASSERT_TRUE(d->OpenAddress(at)) << d->Failure();
    d->Options().noiseBytes = true;
    d->SetRequestedCount(2);
    d->Build();
    const std::string text = TextAt(*d, at);
    EXPECT_NE(std::string::npos, text.find(" ??? ")) << text;
    for (const char* name : {"POP", "PUSH", "SALC"}) EXPECT_EQ(std::string::npos, text.find(name)) << text;
    EXPECT_NE(std::string::npos, TextAt(*d, at + 1).find("RET")) << OpenListing::Text(*d);
  }
}

}  // namespace
}  // namespace tarvex::test
