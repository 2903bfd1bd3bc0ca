// Frame variables, register notes and the shortest path of analyze-mode listings, on
// small built images: what a user sees in the lines and in the variable panel.
#include <gtest/gtest.h>

#include "ListingFixtures.h"
#include "FrameFixture.h"
#include "RunCli.h"
#include "analysis/Variables.h"

namespace tarvex::test {
namespace {

using analysis::FindFrameOperand;
using analysis::X64Frame;

TEST(FrameOperand, FindsTheFrameSlotInEveryHexStyle) {
  struct Case {
    const char* text;
    int style;
    bool x64;
    bool found;
    int kind;
    int64_t offset;
    const char* written;
  };
  // x64 frame: push rbx; sub rsp,40h (0x48 below the entry), rbp set 8 below the entry.
  const X64Frame frame{0x48, 5, 0x8};
  const Case cases[] = {
      {"DWORD PTR [EBP+0x8]", 1, false, true, analysis::VariableArgument, 8, "0x8"},
      {"[ebp-0Ch],eax", 3, false, true, analysis::VariableLocal, -12, "0Ch"},
      {"eax,[EBP-$10]", 2, false, true, analysis::VariableLocal, -16, "$10"},
      {"eax,[ebp-10]", 0, false, true, analysis::VariableLocal, -16, "10"},
      // An index register is no displacement, even where it starts with hex letters.
      {"[EBP+EAX*4]", 0, false, false, 0, 0, ""},
      {"[EBP]", 1, false, false, 0, 0, ""},
      {"[REBP+0x8]", 1, false, false, 0, 0, ""},
      {"qword ptr [rsp+0x20],rcx", 1, true, true, analysis::VariableLocal, -0x28, "0x20"},
      {"qword ptr [rsp+0x50],rcx", 1, true, true, analysis::VariableArgument, 8, "0x50"},
      {"rax,[rsp+0x48]", 1, true, false, 0, 0, ""},  // the return address
      {"eax,[rbp-0x10]", 1, true, true, analysis::VariableLocal, -0x18, "0x10"},
      {"eax,[RBP+0x10]", 1, true, true, analysis::VariableArgument, 8, "0x10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto op = FindFrameOperand(c.text, c.style, c.x64 ? &frame : nullptr);
    ASSERT_EQ(op.has_value(), c.found);
    if (!op) continue;
    EXPECT_EQ(op->kind, c.kind);
    EXPECT_EQ(op->offset, c.offset);
    EXPECT_EQ(op->written, c.written);
  }
}

TEST(FrameOperand, X64FrameFromUnwindCodes) {
  // push rbp; sub rsp,20h; lea rbp,[rsp+20h]: the codes list the last operation first.
  const uint8_t withFrame[] = {0x0A, 0x03, 0x05, 0x32, 0x01, 0x50};
  auto f = analysis::ParseX64Frame(withFrame, 3, 5, 2);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->depth, 0x28u);
  EXPECT_EQ(f->frameDepth, 0x08u);
  // sub rsp,1000h as a large allocation whose size slot follows.
  const uint8_t large[] = {0x07, 0x01, 0x00, 0x02};
  f = analysis::ParseX64Frame(large, 2, 0, 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->depth, 0x1000u);
  // A count that cuts the size slot off, an unknown code, a frame above the allocation.
  EXPECT_FALSE(analysis::ParseX64Frame(large, 1, 0, 0));
  const uint8_t unknown[] = {0x01, 0x0B};
  EXPECT_FALSE(analysis::ParseX64Frame(unknown, 1, 0, 0));
  const uint8_t noRoom[] = {0x01, 0x03};
  EXPECT_FALSE(analysis::ParseX64Frame(noRoom, 1, 5, 15));
}

TEST(VariableRenames, KeyedByRoutineAndOffset) {
  analysis::VariableRenames r;
  r.Set(0x401000, -8, "count");
  r.Set(0x402000, -8, "other");
  r.Set(0x401000, -8, "total");
  ASSERT_NE(r.Find(0x401000, -8), nullptr);
  EXPECT_EQ(*r.Find(0x401000, -8), "total");
  EXPECT_EQ(*r.Find(0x402000, -8), "other");
  EXPECT_EQ(r.Find(0x401000, 8), nullptr);
  r.Set(0x401000, -8, "");
  EXPECT_EQ(r.Find(0x401000, -8), nullptr);
  r.Set(1, 1, std::string(400, 'n'));
  EXPECT_EQ(r.Find(1, 1)->size(), analysis::VariableRenames::kNameMax);
}

const std::string& FramePath() {
  static const std::string path = WriteTempFile("frame32.exe", FrameFixture());
  return path;
}

common::Settings AnalyzeSettings(bool zeroRegisters) {
  common::Settings s = PlainSettings();
  s.analyzeMode = true;
  s.enableZeroReg = zeroRegisters;
  s.embedSymbols = false;
  s.upperCase = false;
  s.objCode = false;
  return s;
}

std::string TextAt(const analysis::Disassembly& d, uint64_t address) {
  const int i = d.FindLine(address);
  return i < 0 ? std::string("<no line>") : d.DisplayText(static_cast<size_t>(i));
}

TEST(AnalyzeNotes, ZeroRegisterKeptUntilACallAndImportSourceNamed) {
  OpenListing o(FramePath(), AnalyzeSettings(true));
  auto d = o.Make();
  ASSERT_TRUE(d->OpenAddress(0x401000));
  d->Build();
  ASSERT_TRUE(d->Built());
  EXPECT_NE(TextAt(*d, 0x40100E).find("[ebp-0x8],eax_is_zero"), std::string::npos) << TextAt(*d, 0x40100E);
  // After the call eax holds the callee's result.
  EXPECT_EQ(TextAt(*d, 0x401016).find("_is_zero"), std::string::npos) << TextAt(*d, 0x401016);
  EXPECT_NE(TextAt(*d, 0x401016).find("[ebp-0x8],eax"), std::string::npos);
  // The xor itself and a line that overwrites eax keep their names.
  EXPECT_EQ(TextAt(*d, 0x40100C).find("_is_zero"), std::string::npos);
  EXPECT_NE(TextAt(*d, 0x40101F).find("call        esi_is_KERNEL32.DLL!ExitProcess"), std::string::npos)
      << TextAt(*d, 0x40101F);

  // The setting off, and extended mode: no zero notes.
  OpenListing off(FramePath(), AnalyzeSettings(false));
  auto plain = off.Make();
  ASSERT_TRUE(plain->OpenAddress(0x401000));
  plain->Build();
  EXPECT_EQ(TextAt(*plain, 0x40100E).find("_is_zero"), std::string::npos);
  auto extended = o.Make();
  ASSERT_TRUE(extended->OpenAddress(0x401000));
  extended->Options().extendedAnalyze = true;
  extended->Build();
  EXPECT_EQ(TextAt(*extended, 0x40100E).find("_is_zero"), std::string::npos);
  EXPECT_EQ(TextAt(*extended, 0x40100E).find("VAR:"), std::string::npos);
}

TEST(AnalyzeVariables, NamesRenamesAndThePanel) {
  OpenListing o(FramePath(), AnalyzeSettings(false));
  analysis::VariableRenames renames;
  auto d = o.Make();
  d->SetVariableRenames(&renames);
  ASSERT_TRUE(d->OpenAddress(0x401000));
  d->Build();
  ASSERT_TRUE(d->FrameRoutine());
  EXPECT_NE(TextAt(*d, 0x401006).find("; ARG:0x8"), std::string::npos) << TextAt(*d, 0x401006);
  EXPECT_NE(TextAt(*d, 0x401009).find("; VAR:0x4"), std::string::npos);
  EXPECT_NE(TextAt(*d, 0x40100E).find("; VAR:0x8"), std::string::npos);

  std::vector<analysis::VariableRow> rows = d->VariableRows();
  ASSERT_EQ(rows.size(), 3u);
  // Sorted by name; the references list every line that names the slot.
  EXPECT_EQ(rows[0].name, "ARG:0x8");
  EXPECT_EQ(rows[2].name, "VAR:0x8");
  EXPECT_EQ(rows[2].references, "0x0040100E, 0x00401016");
  EXPECT_EQ(rows[2].characteristics, "(+0x08) ");

  ASSERT_TRUE(d->RenameVariable(rows[2], "count"));
  ASSERT_NE(renames.Find(0x401000, -8), nullptr);
  // Every line of the routine that names the slot shows the new name.
  EXPECT_NE(TextAt(*d, 0x40100E).find("; VAR:count"), std::string::npos) << TextAt(*d, 0x40100E);
  EXPECT_NE(TextAt(*d, 0x401016).find("; VAR:count"), std::string::npos);
  EXPECT_EQ(TextAt(*d, 0x401009).find("count"), std::string::npos);
  rows = d->VariableRows();
  auto renamed = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.name.rfind("count", 0) == 0; });
  ASSERT_NE(renamed, rows.end());
  EXPECT_EQ(renamed->name, "count (EBP-8)");
  // Embedded symbols put the name in the operand and keep the number in the note.
  d->Options().embedSymbols = true;
  d->Build();
  EXPECT_NE(TextAt(*d, 0x40100E).find("[ebp-count]"), std::string::npos) << TextAt(*d, 0x40100E);
  EXPECT_NE(TextAt(*d, 0x40100E).find("; VAR:0x8"), std::string::npos);

  // The panel's filters and the highlight.
  d->Options().embedSymbols = false;
  d->Options().variables.locals = false;
  d->Build();
  rows = d->VariableRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "ARG:0x8");
  d->HighlightVariable(rows[0]);
  EXPECT_TRUE(d->Colours(static_cast<size_t>(d->FindLine(0x401006))).background.has_value());
  d->Options().variables.none = true;
  EXPECT_TRUE(d->VariableRows().empty());
}

TEST(AnalyzeVariables, NonFrameRoutineNamesOnlyWhenForced) {
  OpenListing o(FramePath(), AnalyzeSettings(false));
  auto d = o.Make();
  ASSERT_TRUE(d->OpenAddress(0x401006));  // past the prologue: no standard frame here
  d->Build();
  ASSERT_FALSE(d->FrameRoutine());
  EXPECT_EQ(TextAt(*d, 0x401006).find("ARG:"), std::string::npos) << TextAt(*d, 0x401006);
  d->Options().forceVariables = true;
  d->Build();
  EXPECT_NE(TextAt(*d, 0x401006).find("; ARG:ebp+0x8"), std::string::npos) << TextAt(*d, 0x401006);
}

TEST(AnalyzePath, ShortestPathTakesTheBranchAndLocateFindsTheReturn) {
  OpenListing o(FramePath(), AnalyzeSettings(false));
  auto d = o.Make();
  ASSERT_TRUE(d->OpenAddress(0x401000));
  d->Build();
  const int target = d->FindLine(0x40102B);
  ASSERT_GE(target, 0);
  std::vector<uint64_t> path;
  for (int i : d->PathTo(target)) path.push_back(d->Line(static_cast<size_t>(i)).address);
  ASSERT_GE(path.size(), 3u);
  EXPECT_EQ(path.front(), 0x401000u);
  // Through the jz, not through the six nops the tracer met first.
  EXPECT_EQ(path[path.size() - 2], 0x401023u);
  EXPECT_EQ(path.back(), 0x40102Bu);

  EXPECT_TRUE(d->ToggleShortestPath(target));
  EXPECT_EQ(d->ShortestPathCaption(), "Display Shortest Execution Path to 0x0040102B");
  EXPECT_EQ(d->DisplayText(static_cast<size_t>(d->FindLine(0x401023))).rfind(" + ", 0), 0u);
  EXPECT_EQ(d->DisplayText(static_cast<size_t>(d->FindLine(0x401025))).rfind(" + ", 0), std::string::npos);
  EXPECT_EQ(d->DisplayText(static_cast<size_t>(target)).rfind(" + ", 0), std::string::npos);
  // Navigating resets it.
  d->Navigate(0x401006);
  EXPECT_FALSE(d->ShortestPathShown());
  EXPECT_EQ(d->ShortestPathCaption(), "Display Shortest Execution Path");

  // Blocks end at the jz and at the ret.
  ASSERT_EQ(d->Blocks().size(), 2u);
  EXPECT_EQ(d->Blocks()[0].first, 0x401000u);
  EXPECT_EQ(d->Blocks()[0].last, 0x401023u);
  EXPECT_EQ(d->Blocks()[0].lastCategory, CategoryConditionalJump);
  EXPECT_EQ(d->Blocks()[1].first, 0x401025u);
  EXPECT_EQ(d->Blocks()[1].last, 0x40102Eu);
  EXPECT_EQ(d->Blocks()[1].lastCategory, CategoryReturn);

  const int ret = d->LocateReturn(0);
  ASSERT_GE(ret, 0);
  EXPECT_EQ(d->Line(static_cast<size_t>(ret)).address, 0x40102Eu);
  EXPECT_EQ(d->LocateStartingAddress(), d->FindLine(0x401000));
}

// A start inside a routine is traced from the routine's start; where that does not
// reach it, from the start itself.
TEST(AnalyzePath, StartUnreachableFromItsRoutineIsTracedItself) {
  // 401000 ret; 401020 nop; ret. The symbol "f" holds both.
  PeBuilder b = PeBuilder::Pe32();
  std::vector<uint8_t> code = {0xC3};
  code.resize(0x20, 0xCC);
  code.insert(code.end(), {0x90, 0xC3});
  b.sections.push_back({".text", 0x1000, 0x200, 0x60000020, code});
  OpenListing o(WriteTempFile("unreached.exe", b.Build()), AnalyzeSettings(false));
  analysis::ListingServices services;
  services.symbolAt = [](uint64_t va) -> std::optional<analysis::SymbolMatch> {
    if (va < 0x401000 || va >= 0x401030) return std::nullopt;
    return analysis::SymbolMatch{"f", va - 0x401000};
  };
  auto d = o.Make(services);
  ASSERT_TRUE(d->OpenAddress(0x401020));
  d->Build();
  ASSERT_TRUE(d->Built());
  EXPECT_LT(d->FindLine(0x401000), 0);
  EXPECT_GE(d->FindLine(0x401020), 0);
  EXPECT_GE(d->FindLine(0x401021), 0);
  // Reached from the routine's start, the routine is listed from there.
  auto from = o.Make(services);
  ASSERT_TRUE(from->OpenAddress(0x401000));
  from->Build();
  EXPECT_GE(from->FindLine(0x401000), 0);
}

TEST(AnalyzePath, CommandLinePrintsThePathOrSaysItIsNotReached) {
  CliRun run = RunCli("--caption path " + FramePath() + " --from 0x401000 --to 0x40102E");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("Display Shortest Execution Path to ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find(" + 0x401023:"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("0x401025:"), std::string::npos);
  EXPECT_NE(run.out.find("\n0x40102E:"), std::string::npos);
  EXPECT_EQ(RunCli("path " + FramePath() + " --from 0x401000 --to 0x401041").status, 3);
  EXPECT_EQ(RunCli("path " + FramePath() + " --from 0x401000").status, 1);
}

// An x64 routine whose unwind codes give its frame: push rbx; sub rsp,40h.
TEST(AnalyzeVariables, X64RoutineNamesRspSlotsFromItsUnwindInfo) {
  PeBuilder b = PeBuilder::Pe64();
  std::vector<uint8_t> text(0x200, 0xCC);
  const std::vector<uint8_t> code = {
      0x53, 0x48, 0x83, 0xEC, 0x40,              // 1000 push rbx; sub rsp,40h
      0x48, 0x89, 0x4C, 0x24, 0x50,              // 1005 mov [rsp+50h],rcx: the caller's home slot
      0x48, 0x8B, 0x44, 0x24, 0x20,              // 100A mov rax,[rsp+20h]: a local
      0x48, 0x83, 0xC4, 0x40, 0x5B, 0xC3,        // 100F add rsp,40h; pop rbx; ret
  };
  std::copy(code.begin(), code.end(), text.begin());
  b.sections.push_back({".text", 0x1000, 0x200, 0x60000020, text});
  std::vector<uint8_t> rdata(0x200, 0);
  const uint8_t unwind[] = {0x01, 0x05, 0x02, 0x00, 0x05, 0x72, 0x01, 0x30};
  std::copy(std::begin(unwind), std::end(unwind), rdata.begin());
  b.sections.push_back({".rdata", 0x2000, 0x200, 0x40000040, rdata});
  std::vector<uint8_t> pdata(0x200, 0);
  Put<uint32_t>(pdata, 0, 0x1000);
  Put<uint32_t>(pdata, 4, 0x1015);
  Put<uint32_t>(pdata, 8, 0x2000);
  b.sections.push_back({".pdata", 0x3000, 0x200, 0x40000040, pdata});
  b.directories[3] = {0x3000, 12};
  OpenListing o(WriteTempFile("frame64.dll", b.Build()), AnalyzeSettings(false));
  analysis::VariableRenames renames;
  auto d = o.Make();
  d->SetVariableRenames(&renames);
  const uint64_t base = b.imageBase;
  ASSERT_TRUE(d->OpenAddress(base + 0x100A));  // inside the routine: its entry gives the frame
  d->Build();
  EXPECT_NE(TextAt(*d, base + 0x1005).find("; ARG:0x50"), std::string::npos) << TextAt(*d, base + 0x1005);
  EXPECT_NE(TextAt(*d, base + 0x100A).find("; VAR:0x20"), std::string::npos) << TextAt(*d, base + 0x100A);
  std::vector<analysis::VariableRow> rows = d->VariableRows();
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_TRUE(d->RenameVariable(rows[1], "buffer"));
  EXPECT_NE(renames.Find(base + 0x1000, -0x28), nullptr);
  EXPECT_NE(TextAt(*d, base + 0x100A).find("; VAR:buffer"), std::string::npos);
  rows = d->VariableRows();
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.name == "buffer (rsp+0x20)"; }));
}

}  // namespace
}  // namespace tarvex::test
