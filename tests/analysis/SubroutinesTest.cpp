// The subroutine list over a small built image and the bundled sample: grouping by
// target, the caller counts and labels, the three sorts, Find, the caption, the saved
// text and the PE32+ function-table entries.
#include <gtest/gtest.h>

#include "PeBuilder.h"
#include "RunCli.h"
#include "analysis/Subroutines.h"
#include "common/Settings.h"
#include "image/ImageDocument.h"

namespace tarvex::test {
namespace {

using analysis::SubroutineList;
using analysis::SubroutineSort;

std::string CallsImage() {
  // 401000 call 401020; 401005 call 401020; 40100A call 401030; 40100F ret;
  // 401020 ret; 401030 ret. The entry point is 401000.
  std::vector<uint8_t> code = {0xE8, 0x1B, 0x00, 0x00, 0x00, 0xE8, 0x16, 0x00, 0x00, 0x00,
                               0xE8, 0x21, 0x00, 0x00, 0x00, 0xC3};
  code.resize(0x20, 0xCC);
  code.push_back(0xC3);
  code.resize(0x30, 0xCC);
  code.push_back(0xC3);
  PeBuilder b = PeBuilder::Pe32();
  b.sections.push_back({".text", 0x1000, 0, 0x60000020, code});
  return WriteTempFile("subroutines32.exe", b.Build());
}

TEST(Subroutines, GroupsReferencesByTargetWithTheirCallers) {
  common::Settings settings;
  image::ImageDocument doc(settings);
  doc.Open(CallsImage());
  SubroutineList::Options options;
  SubroutineList list(doc.source, settings.formats, options);
  EXPECT_EQ(3u, list.Statements());
  const std::string expected =
      "Image Entrypoint (0x00401000 (.text))\n"
      "{0x00401020 [.text]} - called from 2 locations\n"
      "----{0x00401000 [.text]} (0x00401000)\n"
      "----{0x00401005 [.text]} (0x00401005)\n"
      "{0x00401030 [.text]} - called from 1 location\n"
      "----{0x0040100A [.text]} (0x0040100A)\n";
  EXPECT_EQ(expected, list.SaveText());
  EXPECT_EQ(" 3 Subroutines Discovered By 3 Statements and 0 Debug Symbols", list.Caption());
  // Images: the entry point's category is a call (1), the targets' a return (1).
  EXPECT_EQ(1, list.Rows()[0].image);

  // By count: most callers first.
  options.sort = SubroutineSort::Count;
  SubroutineList byCount(doc.source, settings.formats, options);
  EXPECT_EQ(0x1020u, byCount.Rows()[0].rva);
  EXPECT_EQ(0x1030u, byCount.Rows()[3].rva);
  EXPECT_EQ(0x1000u, byCount.Rows()[5].rva);

  // Find in subroutines, in callers, or in both, after the given row.
  struct Case {
    const char* text;
    int scope, after, row;
  };
  const Case cases[] = {{"401005", 0, -1, -1}, {"401005", 1, -1, 3}, {"401005", 2, -1, 3},
                        {"ENTRYPOINT", 0, -1, 0}, {"entrypoint", 2, 0, -1}, {"called from", 0, 1, 4}};
  for (const Case& c : cases) EXPECT_EQ(c.row, list.Find(c.text, c.scope, c.after)) << c.text << " " << c.scope;
}

TEST(Subroutines, ExportsAndTheFunctionTableOfThePe32PlusSample) {
  common::Settings settings;
  image::ImageDocument doc(settings);
  doc.Open(std::string(TARVEX_SOURCE_ROOT) + "/data/sample/sample64.dll");
  SubroutineList::Options options;
  SubroutineList plain(doc.source, settings.formats, options);
  options.includeExports = true;
  SubroutineList withExports(doc.source, settings.formats, options);
  EXPECT_NE(std::string::npos, withExports.Caption().find(" and Export Symbols"));
  EXPECT_EQ(std::string::npos, plain.Caption().find(" and Export Symbols"));
  // Every routine is found once, labelled by how it was found first: the exports
  // take the names that the function table alone leaves as "Function Table Entry".
  auto count = [](const SubroutineList& l, const std::string& part) {
    size_t n = 0;
    for (const auto& e : l.Entries()) n += e.label.find(part) != std::string::npos;
    return n;
  };
  EXPECT_EQ(0u, count(plain, "SampleTicks (19) {"));
  EXPECT_EQ(1u, count(withExports, "SampleTicks (19) {"));
  EXPECT_GT(count(plain, "Function Table Entry ("), count(withExports, "Function Table Entry ("));
  EXPECT_GT(count(withExports, "Function Table Entry ("), 0u);
  // No RVA appears twice.
  std::vector<uint32_t> rvas;
  for (const auto& e : withExports.Entries()) rvas.push_back(e.rva);
  std::sort(rvas.begin(), rvas.end());
  EXPECT_EQ(rvas.end(), std::adjacent_find(rvas.begin(), rvas.end()));
}

// The command line prints what the window saves, with the caption on request.
TEST(Subroutines, CommandLineRowsAndStatus) {
  const std::string path = CallsImage();
  common::Settings settings;
  image::ImageDocument doc(settings);
  doc.Open(path);
  SubroutineList::Options options;
  options.sort = SubroutineSort::Name;
  SubroutineList list(doc.source, settings.formats, options);
  CliRun run = RunCli("--caption subroutines '" + path + "' --sort name");
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(list.Caption() + "\n" + list.SaveText(), run.out);
  const struct {
    std::string args;
    int status;
  } rows[] = {{"subroutines '" + path + "' --sort size", 1},
              {"subroutines '" + path + "' --sort", 1},
              {"subroutines", 1},
              {"subroutines /nonexistent/file.exe", 2},
              {"subroutines '" + path + "' --exports --sort count", 0}};
  for (const auto& r : rows) EXPECT_EQ(r.status, RunCli(r.args).status) << r.args;
}

}  // namespace
}  // namespace tarvex::test

namespace tarvex::test {
namespace {

// A call into a jump thunk: the subroutine is named after the thunk's target, with the
// thunk's own name in parentheses.
TEST(Subroutines, CallIntoAThunkCarriesTheTargetsName) {
  // 401000 call 401020; ret; 401020 jmp 401030 (the thunk); 401030 ret.
  std::vector<uint8_t> code = {0xE8, 0x1B, 0x00, 0x00, 0x00, 0xC3};
  code.resize(0x20, 0xCC);
  code.insert(code.end(), {0xE9, 0x0B, 0x00, 0x00, 0x00});
  code.resize(0x30, 0xCC);
  code.push_back(0xC3);
  PeBuilder b = PeBuilder::Pe32();
  b.sections.push_back({".text", 0x1000, 0, 0x60000020, code});
  common::Settings settings;
  image::ImageDocument doc(settings);
  doc.Open(WriteTempFile("subroutines-thunk.exe", b.Build()));
  analysis::SubroutineSymbols symbols;
  symbols.at = [](uint64_t va) -> std::optional<std::string> {
    if (va == 0x401020) return "j_Worker";
    if (va == 0x401030) return "Worker";
    return std::nullopt;
  };
  SubroutineList list(doc.source, settings.formats, {}, symbols);
  EXPECT_NE(list.SaveText().find("Worker (j_Worker) {0x00401020 [.text]} - called from 1 location\n"), std::string::npos)
      << list.SaveText();
}

}  // namespace
}  // namespace tarvex::test
