// Whole listings against golden files, tarvex disasm, and real images: the whole-
// section listing against the decoder's linear sweep, EXT: names against the imports,
// and every corkami file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "ListingFixtures.h"
#include "RunCli.h"
#include "image/ImageTree.h"

namespace tarvex::test {
namespace {

// Listing settings for one golden render; every field defaults to the value Render copies into the
// settings, so a row changes only the fields it names.
struct Options {
  int hexStyle = 1;
  bool dumpbin = false, upper = true, embed = true, noise = true, zeroSuppress = true, hideOffsets = false;
  bool analyze = false, extended = false, zeroRegisters = false;
  analysis::ObjectCode objectCode = analysis::ObjectCode::Display;
};

// Opens the file with these settings, then opens either the named tree node or, when node is
// empty, the address at, and builds the listing; the result is the trimmed caption, a newline and
// every displayed line. A count of zero keeps the listing's own count.
std::string Render(const std::string& path, const std::string& node, uint64_t at, const Options& opt, int count = 0) {
  common::Settings s;
  s.ApplyHexStyle(opt.hexStyle);
  s.dumpbinMode = opt.dumpbin;
  s.upperCase = opt.upper;
  s.embedSymbols = opt.embed;
  s.noiseBytes = opt.noise;
  s.zeroSuppress = opt.zeroSuppress;
  s.hideOffsets = opt.hideOffsets;
  s.analyzeMode = opt.analyze;
  s.enableZeroReg = opt.zeroRegisters;
  // The settings are taken when the listing is made, so every Settings field must be set before
  // this line.
  OpenListing o(path, s);
  auto d = o.Make();
  bool opened = false;
  if (!node.empty()) {
    image::NodeSelector sel;
    sel.text = node;
    opened = d->OpenNode(o.doc.tree.SelectNode(sel));
  } else {
    opened = d->OpenAddress(at);
  }
  // A failed open is reported with the listing's failure text, but the build still runs, so the
  // golden comparison shows what was drawn.
  EXPECT_TRUE(opened) << d->Failure();
  // The object-code style and extended analysis are listing options, set after the open and before
  // Build so that Build uses them.
  d->Options().objectCode = opt.objectCode;
  d->Options().extendedAnalyze = opt.extended;
  if (count) d->SetRequestedCount(count);
  d->Build();
  // The fixture's temporary name is in the caption: show it without the file name.
  std::string caption = d->Caption();
  // Example: a caption "/tmp/listing32.exe Entry Point ..." has cut at the space before "Entry";
  // erasing cut + 1 characters leaves "Entry Point ...". A whole-section caption is cut at "
  // Section " instead.
  size_t cut = caption.find(" Entry Point");
  if (cut == std::string::npos) cut = caption.find(" Section ");
  if (cut != std::string::npos) caption.erase(0, cut + 1);
  return caption + "\n" + OpenListing::Text(*d);
}

TEST(ListingGolden, Pe32AndPe64) {
  Options dflt;
  Options plainLower;
  // The comma operator chains the assignments into one statement; each sets one field of
  // plainLower.
  plainLower.hexStyle = 0, plainLower.upper = false, plainLower.embed = false, plainLower.noise = false,
  plainLower.zeroSuppress = false, plainLower.objectCode = analysis::ObjectCode::WithSpace;
  Options pascal;
  pascal.hexStyle = 2, pascal.objectCode = analysis::ObjectCode::None, pascal.hideOffsets = true;
  Options suffix;
  suffix.hexStyle = 3, suffix.embed = false, suffix.zeroSuppress = false;
  Options dumpbin;
  dumpbin.dumpbin = true, dumpbin.embed = false;
  Options analyze;
  analyze.analyze = true;
  // Starts from analyze, so the extended row differs from the analyze row only in extended
  // analysis and hex style 3.
  Options extended = analyze;
  extended.extended = true, extended.hexStyle = 3;
  const struct {
    std::string path, node;
    uint64_t at;
    Options options;
    int count;
    const char* golden;
  } rows[] = {
      {FixturePath(), "Optional Header", 0, dflt, 0, "disasm_pe32_entry_c.txt"},
      {FixturePath(), "Optional Header", 0, plainLower, 0, "disasm_pe32_entry_none_spaced.txt"},
      {FixturePath(), "Optional Header", 0, pascal, 0, "disasm_pe32_entry_pascal.txt"},
      {FixturePath(), "Optional Header", 0, suffix, 0, "disasm_pe32_entry_suffix.txt"},
      {FixturePath(), "Optional Header", 0, dumpbin, 0, "disasm_pe32_entry_dumpbin.txt"},
      {FixturePath(), ".text", 0, plainLower, 0, "disasm_pe32_section_text.txt"},
      {FixturePath(), "", kIat, dflt, 6, "disasm_pe32_iat.txt"},
      {SamplePath(), "Optional Header64", 0, dflt, 0, "disasm_pe64_entry_c.txt"},
      {SamplePath(), "Optional Header64", 0, dumpbin, 40, "disasm_pe64_entry_dumpbin.txt"},
      {SamplePath(), "Optional Header64", 0, suffix, 40, "disasm_pe64_entry_suffix.txt"},
      {SamplePath(), ".text", 0, plainLower, 0, "disasm_pe64_section_text.txt"},
      {FixturePath(), "Optional Header", 0, analyze, 0, "disasm_pe32_entry_analyze.txt"},
      {FixturePath(), "Optional Header", 0, extended, 0, "disasm_pe32_entry_extended.txt"},
      {SamplePath(), "Optional Header64", 0, analyze, 0, "disasm_pe64_entry_analyze.txt"},
      {SamplePath(), "Optional Header64", 0, extended, 0, "disasm_pe64_entry_extended.txt"},
  };
  // Each row is rendered and compared with its own golden file.
  for (const auto& r : rows) {
    // Names the golden file in any failure from this row.
    SCOPED_TRACE(r.golden);
    ExpectGolden(r.golden, Render(r.path, r.node, r.at, r.options, r.count));
  }
}

// A clang-cl routine with a frame, a switch compiled to a jump table and a loop
// (fixtures/flow.c), in analyze and extended mode on both machines.
TEST(ListingGolden, AnalyzedRoutineWithJumpTableAndLoop) {
  // The flow DLLs are read from the source tree, not built at run time.
  const std::string dir = std::string(TARVEX_SOURCE_ROOT) + "/tests/analysis/fixtures/";
  Options analyze;
  analyze.analyze = true, analyze.zeroRegisters = true, analyze.upper = false;
  Options extended = analyze;
  extended.extended = true;
  ExpectGolden("disasm_flow32_classify_analyze.txt", Render(dir + "flow32.dll", "", 0x10001000, analyze));
  ExpectGolden("disasm_flow32_classify_extended.txt", Render(dir + "flow32.dll", "", 0x10001000, extended));
  ExpectGolden("disasm_flow64_classify_analyze.txt", Render(dir + "flow64.dll", "", 0x180001000, analyze));
  ExpectGolden("disasm_flow64_classify_extended.txt", Render(dir + "flow64.dll", "", 0x180001000, extended));
}

// A mingw-built DLL of AVX2, FMA and SSE4 code (data/simd), whole .text in two number styles.
TEST(ListingGolden, VexCodeOfMingwFixture) {
  const std::string path = std::string(TARVEX_SOURCE_ROOT) + "/data/simd/simd64.dll";
  Options c;
  Options suffix;
  suffix.hexStyle = 3, suffix.upper = false, suffix.zeroSuppress = false;
  ExpectGolden("disasm_simd64_text_c.txt", Render(path, ".text", 0, c));
  ExpectGolden("disasm_simd64_text_suffix.txt", Render(path, ".text", 0, suffix));
}

TEST(CmdDisasm, GoldenOutputAndStatus) {
  // Single quotes keep a path with spaces as one shell word for RunCli.
  const std::string sample = "'" + SamplePath() + "'";
  CliRun run = RunCli("--caption --hex-style pascal disasm " + sample +
                   " --node 'SampleJump (18) ($0000000000001033)' --count 12 --objcode spaced --no-remarks");
  EXPECT_EQ(0, run.status);
  ExpectGolden("disasm_cli_sample64_jump.txt", run.out);
  // Each command's exit status alone is checked; the rows are ordered by status.
  const struct {
    std::string args;
    int status;
  } rows[] = {
      {"disasm " + sample, 1},
      {"disasm " + sample + " --at 0x180001000 --objcode wide", 1},
      {"disasm " + sample + " --at 0x180001000 --max --count 3", 1},
      {"disasm " + sample + " --at zz", 1},
      {"disasm " + sample + " --node Nope", 2},
      {"disasm /nonexistent/file.dll --at 0x1000", 2},
      {"disasm " + sample + " --at 0x190000000", 2},
      {"disasm " + sample + " --node 'File Header'", 3},
      {"disasm " + sample + " --at 0x180001000 --count 2", 0},
  };
  for (const auto& r : rows) EXPECT_EQ(r.status, RunCli(r.args).status) << r.args;
}

// The whole-section listing puts its instructions where the decoder's linear sweep
// does; the sweep restarts wherever the listing skipped (a separator between two
// lines, or the single 00 at an address ending in F).
TEST(ListingRealImage, WholeSectionFollowsTheLinearSweep) {
  // Runs on the 64-bit sample and on the 32-bit fixture.
  for (const std::string& path : {SamplePath(), FixturePath()}) {
    SCOPED_TRACE(path);
    common::Settings s;
    s.noiseBytes = true;
    OpenListing o(path, s);
    auto d = o.Make();
    image::NodeSelector sel;
    sel.text = ".text";
    ASSERT_TRUE(d->OpenNode(o.doc.tree.SelectNode(sel))) << d->Failure();
    d->Build();
    // The check below needs the listing built in maximum mode over the whole section.
    ASSERT_TRUE(d->MaximumMode());
    analysis::Disassembler sweep;
    // The sweep decodes in long mode only for a 64-bit image.
    const uint32_t mode = o.doc.source.Is64Bit ? OptLongMode : 0;
    uint64_t expected = 0;
    // Starts true so that the first instruction line sets expected without being compared.
    bool skipped = true;
    size_t instructions = 0;
    for (size_t i = 0; i < d->LineCount(); ++i) {
      const auto& line = d->Line(i);
      if (!line.instructionLine) {
        // A line starting with ";= " is a separator; the next instruction may start anywhere.
        if (d->LineText(i).rfind(";= ", 0) == 0) skipped = true;
        continue;
      }
      // Apart from a separator, the only gap allowed is one byte that ends in F. Example: expected
      // 0x40101F and the next line at 0x401020, as at kZeroAtF in the fixture.
      if (!skipped && line.address != expected) {
        EXPECT_EQ(expected + 1, line.address) << std::hex << expected;
        EXPECT_EQ(0xFu, expected & 0xF);
      }
      // The address less the image base is the offset Decode reads at; the decoded length must
      // match the listing's length for that line.
      sweep.Decode(o.doc.source, line.address - d->ImageBase(), line.address, 3, 0, mode);
      EXPECT_EQ(sweep.Record().Length, line.length) << std::hex << line.address;
      // The next instruction should begin right after this one.
      expected = line.address + line.length;
      skipped = false;
      ++instructions;
    }
    // Guards against a listing that passes only because it holds few instructions.
    EXPECT_GT(instructions, 20u);
  }
}

// With embedded symbols off, names of imports appear as EXT: references in the text.
TEST(ListingRealImage, EveryExtNameIsAnImport) {
  common::Settings s;
  s.embedSymbols = false;
  OpenListing o(SamplePath(), s);
  auto d = o.Make();
  image::NodeSelector sel;
  sel.text = ".text";
  ASSERT_TRUE(d->OpenNode(o.doc.tree.SelectNode(sel)));
  d->Build();
  std::set<std::string> imports;
  // Each import is keyed as "module!name", the form expected after EXT:.
  for (const auto& m : o.doc.source.importAddressList.modules)
    for (const auto& item : m.Items) imports.insert(m.ModuleName + "!" + item.Name);
  size_t ext = 0;
  for (size_t i = 0; i < d->LineCount(); ++i) {
    const std::string text = d->LineText(i);
    // Every occurrence on a line is checked, not only the first.
    for (size_t at = text.find("EXT:"); at != std::string::npos; at = text.find("EXT:", at + 1)) {
      size_t end = text.find_first_of(" ;", at);
      // Example: "call EXT:KERNEL32.dll!ExitProcess ;x" gives "KERNEL32.dll!ExitProcess"; the name
      // runs to the next space or semicolon, or to the end of the line if there is neither.
      std::string name = text.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
      EXPECT_TRUE(imports.count(name)) << name;
      ++ext;
    }
  }
  // At least one reference must be found, or the loop proves nothing.
  EXPECT_GT(ext, 0u);
}

// Every corkami file: the entry point and every section listing build without crash.
TEST(ListingRealImage, CorkamiCorpus) {
  const std::string dir = CorkamiDir();
  // The corpus is optional; without its folder the test is skipped rather than failed.
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << dir;
  size_t built = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    common::Settings s;
    s.noiseBytes = true;
    OpenListing o(entry.path().string(), s);
    // Files that do not open as an image are passed over.
    if (!o.doc.source.Image) continue;
    auto d = o.Make();  // one listing per file, reopened on each node
    // Walks every tree node; only optional-header and section nodes are opened.
    for (image::TreeNode* n = o.doc.tree.Tree().First(); n; n = n->Next()) {
      const uint8_t t = n->Data.NodeType;
      if (t != image::NodeOptionalHeader && t != image::NodeSection) continue;
      // A node that will not open is skipped, and only crashes count as failures here.
      if (!d->OpenNode(n)) continue;
      // Limits each listing to 300 statements to keep the corpus run short.
      d->SetRequestedCount(300);
      d->Build();
      // Draws every line so that the drawing code is exercised too; the text itself is not
      // checked.
      for (size_t i = 0; i < d->LineCount(); ++i) (void)d->DrawText(i);
      ++built;
    }
  }
  // More than 100 built listings shows that the corpus was in fact read.
  EXPECT_GT(built, 100u);
}

}  // namespace
}  // namespace tarvex::test
