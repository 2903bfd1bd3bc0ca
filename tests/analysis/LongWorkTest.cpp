// Long listings: the written listing (no records kept, drawn on two threads) equals
// the window's lines; the build and Find report progress and stop when cancelled.
#include <gtest/gtest.h>

#include <cctype>

#include "ListingFixtures.h"

namespace tarvex::test {
namespace {

using analysis::Disassembly;

std::string Written(Disassembly& d) {
  std::string out;
  d.BuildAndWrite([&](std::string_view text) { out += text; });
  return out;
}

std::unique_ptr<Disassembly> OpenSection(OpenListing& o, const std::string& section) {
  image::NodeSelector sel;
  sel.text = section;
  auto d = o.Make();
  EXPECT_TRUE(d->OpenNode(o.doc.tree.SelectNode(sel))) << d->Failure();
  return d;
}

// A PE32 image whose .text holds `count` one-byte statements (inc eax), with
// `dec eax` at the given statement indexes.
std::string LongCodeImage(const std::string& name, size_t count, const std::vector<size_t>& decs = {}) {
  PeBuilder b = PeBuilder::Pe32();
  std::vector<uint8_t> code(count, 0x40);
  for (size_t i : decs) code[i] = 0x48;
  b.sections.push_back({".text", 0x1000, 0, 0x60000020, code});
  return WriteTempFile(name, b.Build());
}

// The code section of an image file, read from its section table.
std::vector<uint8_t> CodeSectionOf(const std::string& path) {
  const std::vector<uint8_t> file = ReadFileBytes(path);
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(file.at(at) | file.at(at + 1) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  const size_t pe = u32(0x3C), count = u16(pe + 6), table = pe + 24 + u16(pe + 20);
  for (size_t i = 0; i < count; ++i) {
    const size_t h = table + 40 * i;
    if (std::string(reinterpret_cast<const char*>(&file.at(h)), 5) != ".text") continue;
    const size_t at = u32(h + 20), size = u32(h + 16);
    return std::vector<uint8_t>(file.begin() + at, file.begin() + at + size);
  }
  return {};
}

// The sample's compiled code (jumps across copies, tables, padding) repeated to at
// least `bytes`, with a stray byte after each copy so that copies start out of step.
std::vector<uint8_t> RepeatedSampleCode(size_t bytes) {
  const std::vector<uint8_t> donor = CodeSectionOf(SamplePath());
  EXPECT_GT(donor.size(), 1000u);
  std::vector<uint8_t> code;
  while (code.size() < bytes && !donor.empty()) {
    code.insert(code.end(), donor.begin(), donor.end());
    code.push_back(0x0F);
  }
  return code;
}

std::string CodeImage(const std::string& name, const std::vector<uint8_t>& code, bool is64) {
  PeBuilder b = is64 ? PeBuilder::Pe64() : PeBuilder::Pe32();
  b.sections.push_back({".text", 0x1000, 0, 0x60000020, code});
  return WriteTempFile(name, b.Build());
}

TEST(ListingWrite, EqualsTheWindowsLinesUnderEveryOptionSet) {
  struct Row {
    const char* name;
    std::string path, section;
    int hexStyle;
    analysis::ObjectCode objectCode;
    bool upper, noise, embed, noRemarks, hideOffsets;
  };
  const Row rows[] = {
      {"sample plain", SamplePath(), ".text", 1, analysis::ObjectCode::None, false, false, false, false, false},
      {"sample spaced upper", SamplePath(), ".text", 3, analysis::ObjectCode::WithSpace, true, false, false, false, false},
      {"sample embedded noise", SamplePath(), ".text", 2, analysis::ObjectCode::Display, false, true, true, false, false},
      {"sample hidden offsets", SamplePath(), ".text", 0, analysis::ObjectCode::Display, true, true, false, false, true},
      {"sample no remarks", SamplePath(), ".text", 1, analysis::ObjectCode::Display, false, false, false, true, false},
      {"fixture", FixturePath(), ".text", 1, analysis::ObjectCode::Display, true, true, true, false, false},
      // More lines than one drawing block, so both threads draw.
      {"long code", LongCodeImage("long-write.exe", 70000, {5, 40000}), ".text", 1, analysis::ObjectCode::Display, true,
       false, false, false, false},
      {"long compiled code", CodeImage("long-compiled.dll", RepeatedSampleCode(300000), true), ".text", 1,
       analysis::ObjectCode::Display, false, false, false, false, false},
  };
  for (const Row& r : rows) {
    OpenListing o(r.path, PlainSettings(r.hexStyle));
    auto apply = [&](Disassembly& d) {
      analysis::ListingOptions& opt = d.Options();
      opt.objectCode = r.objectCode;
      opt.upperCase = r.upper;
      opt.noiseBytes = r.noise;
      opt.embedSymbols = r.embed;
      opt.hideOffsets = r.hideOffsets;
      if (r.noRemarks) opt.includeRemarks = false, opt.embedSymbols = false;
    };
    auto window = OpenSection(o, r.section);
    apply(*window);
    window->Build();
    ASSERT_TRUE(window->Built()) << r.name;
    // A remark of the user's is drawn after its line.
    for (size_t i = 0; i < window->LineCount(); ++i)
      if (window->Line(i).instructionLine && i > 3) {
        o.remarks.Add(window->Line(i).address, "a remark");
        break;
      }
    ASSERT_NE(std::string::npos, OpenListing::Text(*window).find("; REM:a remark")) << r.name;
    // Save and Copy draw the same lines, each with its remark (on two threads for the
    // long listings).
    std::string saved, copied;
    for (size_t i = 0; i < window->LineCount(); ++i) {
      const std::string* remark = window->Line(i).instructionLine ? o.remarks.Find(window->Line(i).address) : nullptr;
      saved += window->LineText(i) + (remark ? ";" + *remark : "") + "\n";
      copied += window->LineText(i) + (remark ? "; " + *remark : "") + "\r\n";
    }
    EXPECT_EQ(saved, window->SaveText()) << r.name;
    const std::string copy = window->CopyText();
    EXPECT_EQ(copied, copy.substr(copy.find("\r\n") + 2)) << r.name;
    auto written = OpenSection(o, r.section);
    apply(*written);
    const std::string text = Written(*written);
    EXPECT_EQ(OpenListing::Text(*window), text) << r.name;
    EXPECT_GT(window->LineCount(), 10u) << r.name;
    // Nothing per line is kept once the text is out.
    EXPECT_EQ(0u, written->LineCount()) << r.name;
  }
}

// A sink that asks for a cancel once it has seen `after` progress positions.
struct CancellingSink : image::StatusSink {
  explicit CancellingSink(int after) : after(after) {}
  void ShowProgress(int max) override { shown = max; }
  void SetProgress(int) override { ++positions; }
  void SetProgressText(const std::string& text) override { lastText = text; }
  void HideProgress() override { ++hidden; }
  bool CancelRequested() override { return positions >= after; }
  int after, positions = 0, shown = -1, hidden = 0;
  std::string lastText;
};

// A section of more than 4 MB is written from pieces of a megabyte built on two
// threads, each piece joining the next where both reach the same statement; a build
// that reports progress stays in one piece. Real compiler output (jumps across copies,
// tables, padding) repeated, with a stray byte so that the pieces start out of step;
// and five-byte statements that never fall into step (B8 B8 B8 B8 B8: mov eax, imm32
// from any byte), where a piece finds no join and builds on to the end.
TEST(ListingWrite, PiecesWriteWhatOnePassWrites) {
  const std::vector<uint8_t> compiled = RepeatedSampleCode(size_t{9} << 19);
  const struct {
    const char* name;
    std::vector<uint8_t> code;
    bool is64;
  } rows[] = {
      {"compiled code", compiled, true},
      {"never in step", std::vector<uint8_t>((size_t{9} << 19) + 3, 0xB8), false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    OpenListing o(CodeImage(std::string("pieces-") + (r.is64 ? "64" : "32") + ".dll", r.code, r.is64), PlainSettings());
    auto split = OpenSection(o, ".text");
    auto whole = OpenSection(o, ".text");
    ASSERT_TRUE(split->MaximumMode());
    CancellingSink never(INT32_MAX);
    whole->SetProgressSink(&never);
    const std::string one = Written(*whole), two = Written(*split);
    EXPECT_GT(never.positions, 0);
    ASSERT_GT(one.size(), r.code.size());
    if (one != two) {
      size_t at = 0;
      while (at < one.size() && at < two.size() && one[at] == two[at]) ++at;
      const size_t line = one.rfind('\n', at) == std::string::npos ? 0 : one.rfind('\n', at) + 1;
      ADD_FAILURE() << "first difference in the line: " << one.substr(line, 120) << "\nwritten in pieces: "
                    << two.substr(line, 120);
    }
  }
}

TEST(ListingWrite, InvalidStartWritesTheWindowsRow) {
  OpenListing o(FixturePath(), PlainSettings());
  auto d = o.Make();
  ASSERT_TRUE(d->OpenAddress(0x900000));
  EXPECT_EQ("***Unable to disassemble the invalid address: 0x00900000***\n", Written(*d));
}

TEST(ListingCancel, CancelledBuildKeepsAShorterUsableListing) {
  const size_t statements = 100000;
  OpenListing o(LongCodeImage("long-cancel.exe", statements, {1000}), PlainSettings());
  auto d = OpenSection(o, ".text");
  d->Options().upperCase = true;
  ASSERT_TRUE(d->MaximumMode());
  CancellingSink sink(2);
  d->SetProgressSink(&sink);
  d->Build();
  // Progress is shown for a whole section too, with the section's bytes as the bar.
  EXPECT_EQ(static_cast<int>(statements), sink.shown);
  EXPECT_EQ(2, sink.positions);
  EXPECT_EQ(1, sink.hidden);
  EXPECT_EQ(0u, sink.lastText.rfind("Disassembling 0x", 0)) << sink.lastText;
  EXPECT_TRUE(d->Cancelled());
  ASSERT_TRUE(d->Built());
  EXPECT_GT(d->StatementCount(), 0);
  EXPECT_LT(d->StatementCount(), static_cast<int>(statements));
  EXPECT_EQ("Cancelled after " + std::to_string(d->StatementCount()) + " statements.", d->PanelText(5));
  // The lines kept are whole and in order, and the commands work on them.
  const size_t last = d->LineCount() - 1;
  EXPECT_EQ(0x401000u + d->StatementCount() - 1, d->Line(last).address);
  EXPECT_NE(std::string::npos, d->LineText(last).find("INC"));
  EXPECT_EQ(static_cast<int>(last), d->FindLine(d->Line(last).address));
  EXPECT_EQ(d->FindLine(0x401000 + 1000), d->Find("DEC", false, true));
  EXPECT_EQ(-1, d->Find("DEC", false, true));
  // The next build, not cancelled, is whole.
  sink.after = 1 << 30;
  d->Build();
  EXPECT_FALSE(d->Cancelled());
  EXPECT_EQ(static_cast<int>(statements), d->StatementCount());
}

TEST(ListingFind, FirstHitAcrossBothHalvesOfABlockAndCancel) {
  // The two hits lie in the two halves of the first search block.
  OpenListing o(LongCodeImage("long-find.exe", 70000, {20000, 10000, 60000}), PlainSettings());
  auto d = OpenSection(o, ".text");
  d->Options().upperCase = true;
  d->Build();
  ASSERT_EQ(70000, d->StatementCount());
  EXPECT_EQ(d->FindLine(0x401000 + 10000), d->Find("dec", false, true));
  EXPECT_EQ(d->FindLine(0x401000 + 20000), d->Find("dec", false, true));
  EXPECT_EQ(d->FindLine(0x401000 + 60000), d->Find("dec", false, true));
  EXPECT_EQ(-1, d->Find("dec", false, true));
  EXPECT_EQ(-1, d->Find("dec", true, true));  // the lines are upper case
  EXPECT_EQ("The text \"dec\" was not found.", d->PanelText(5));
  // A cancel between blocks stops the search; Find Again goes on from there.
  CancellingSink sink(1);
  d->SetProgressSink(&sink);
  EXPECT_EQ(d->FindLine(0x401000 + 10000), d->Find("DEC", false, true));
  EXPECT_FALSE(d->Cancelled());
  EXPECT_EQ(-1, d->Find("DEC", false, true));
  EXPECT_TRUE(d->Cancelled());
  EXPECT_EQ("Find cancelled.", d->PanelText(5));
  sink.after = 1 << 30;
  EXPECT_EQ(d->FindLine(0x401000 + 20000), d->Find("DEC", false, true));
}


// Every hit of a text from the top, found by drawing each line: what Find must give
// with or without its index.
std::vector<int> DrawnHits(const Disassembly& d, std::string needle, bool matchCase, bool wholeWord) {
  auto fold = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  if (!matchCase) needle = fold(needle);
  std::vector<int> hits;
  for (size_t i = 0; i < d.LineCount(); ++i) {
    std::string line = matchCase ? d.DisplayText(i) : fold(d.DisplayText(i));
    for (size_t at = line.find(needle); at != std::string::npos; at = line.find(needle, at + 1)) {
      bool whole = (at == 0 || !word(line[at - 1])) && (at + needle.size() >= line.size() || !word(line[at + needle.size()]));
      if (!wholeWord || whole) {
        hits.push_back(static_cast<int>(i));
        break;
      }
    }
  }
  return hits;
}

std::vector<int> FoundHits(Disassembly& d, const std::string& needle, bool matchCase, bool wholeWord) {
  std::vector<int> hits;
  for (int hit; hits.size() <= 20 && (hit = d.Find(needle, matchCase, wholeWord)) >= 0;) hits.push_back(hit);
  return hits;
}

TEST(ListingFind, TheIndexSkipsOnlyBlocksThatCannotHoldTheText) {
  // 70,000 statements: inc eax, with a few others spread over many index blocks.
  PeBuilder b = PeBuilder::Pe32();
  std::vector<uint8_t> code(70000, 0x40);
  for (size_t i : {5u, 30000u, 69999u}) code[i] = 0x53;  // push ebx
  for (size_t i : {1500u, 40000u}) code[i] = 0x4B;         // dec ebx
  b.sections.push_back({".text", 0x1000, 0, 0x60000020, code});
  OpenListing o(WriteTempFile("long-index.exe", b.Build()), PlainSettings());
  o.remarks.Add(0x401000 + 50000, "Marker_In_A_Remark");
  auto d = OpenSection(o, ".text");
  d->Build();
  ASSERT_EQ(70000, d->StatementCount());
  struct Case {
    const char* text;
    bool matchCase, wholeWord;
  };
  const Case cases[] = {
      {"ebx", false, false},     {"EBX", false, false}, {"EBX", true, false},  {"push", false, true},
      {"ush eb", false, false},  {"marker_in", false, false}, {"Marker_In_A_Remark", true, true},
      {"REM:", true, false},     {"zq", false, false},  {"dec", false, true},  {"de", false, true},
      {"q", false, false},       {"Q", true, false},
  };
  // First without an index (Find draws and leaves signatures behind), then with the
  // signatures of every block, then with a background pass stopped half-way.
  for (int pass = 0; pass < 3; ++pass) {
    if (pass == 2) {
      d->Build();
      d->IndexInBackground();
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + " pass " + std::to_string(pass));
      std::vector<int> expected = DrawnHits(*d, c.text, c.matchCase, c.wholeWord);
      ASSERT_LE(expected.size(), 20u);
      EXPECT_EQ(expected, FoundHits(*d, c.text, c.matchCase, c.wholeWord));
    }
  }
  // A remark added after the index was made is found in a block the index rules out.
  o.remarks.Add(0x401000 + 60000, "Zq_Late");
  EXPECT_EQ(std::vector<int>{d->FindLine(0x401000 + 60000)}, FoundHits(*d, "zq_late", false, false));
}

}  // namespace
}  // namespace tarvex::test
