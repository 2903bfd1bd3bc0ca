// `tarvex structure` and `tarvex detail` as a user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "DumpFixtures.h"
#include "dumps/DetailView.h"
#include "dumps/Structure.h"
#include "image/NodeData.h"

namespace tarvex::test {
namespace {

// Holds the outcome of one CLI run. status is -1 when the pipe cannot be opened or the child did
// not exit normally.
struct CliRun {
  int status;
  std::string out, err;
};

// Runs tarvex with test-controlled arguments; stderr goes to a file of its own.
CliRun Tarvex(const std::string& args) {
  // WriteFixture with no bytes leaves an empty stderr.txt before each run, so a run that writes
  // nothing to stderr reads back as empty rather than the previous run's text.
  std::string errPath = WriteFixture("stderr.txt", {});
  // TZ=UTC keeps printed time stamps the same on every machine. Only stdout comes back through the
  // pipe.
  std::string command = "TZ=UTC " + std::string(TARVEX_CLI) + " " + args + " 2>" + errPath;
  CliRun r{-1, {}, {}};
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buffer;
  // Reads stdout to end of file before pclose, so the child cannot block on a full pipe.
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0;) r.out.append(buffer.data(), n);
  int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // stderr is read only after pclose has waited for the child.
  r.err = ReadText(errPath);
  return r;
}

// The two fixture files are written once for the whole suite, and their paths stay alive until
// TearDownTestSuite frees them. Tests reach them through *pe32 and *pe64.
class CliViews : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pe32 = new std::string(WriteFixture("cli32.dll", Fixture32()));
    pe64 = new std::string(WriteFixture("cli64.exe", Fixture64()));
  }
  static void TearDownTestSuite() {
    delete pe32;
    delete pe64;
  }
  static std::string* pe32;
  static std::string* pe64;
};
std::string* CliViews::pe32 = nullptr;
std::string* CliViews::pe64 = nullptr;

// The view's own lines, as the CLI must print them.
std::string StructureText(const std::string& path, const std::string& text, uint8_t type, uint8_t structure,
                          uint64_t helper, int style, bool caption) {
  OpenedFile file(path);
  TestNode node(text, type, structure, helper);
  common::NumberFormats f;
  f.ApplyHexStyle(style);
  dumps::Structure view(file.source, f);
  if (!view.Open(node.get())) return view.Failure();
  std::string out = caption ? view.Caption() + "\n" : "";
  for (const std::string& line : view.Lines()) out += line + "\n";
  return out;
}

TEST_F(CliViews, StructurePrintsTheViewLines) {
  const struct {
    const std::string* file;
    const char* args;
    const char* text;
    uint8_t type, structure;
    uint64_t helper;
    int style;
    bool caption;
  } rows[] = {
      {pe32, "--node 'DOS Header'", "DOS Header", 19, 30, 0, 1, false},
      {pe32, "--node 'File Header'", "File Header", 1, 1, 0, 0, false},
      {pe64, "--node 'Optional Header64'", "Optional Header64", 2, 2, 0, 3, false},
      {pe32, "--node .textbss", ".textbss", 5, 31, 2, 2, true},
      {pe64, "--node .data --node-type 5", ".data", 5, 31, 1, 1, true},
  };
  // Indexed by each row's style, the same number StructureText passes to ApplyHexStyle, so names
  // and numbers must stay in this order.
  const char* const styles[] = {"none", "c", "pascal", "suffix"};
  for (const auto& r : rows) {
    std::string options = std::string("--hex-style ") + styles[r.style] + (r.caption ? " --caption" : "");
    CliRun run = Tarvex(options + " structure '" + *r.file + "' " + r.args);
    EXPECT_EQ(run.status, 0) << r.args << run.err;
    std::string expected = StructureText(*r.file, r.text, r.type, r.structure, r.helper, r.style, r.caption);
    // A lower bound on the expected text keeps two empty outputs from passing as equal.
    EXPECT_GT(expected.size(), 100u);
    EXPECT_EQ(run.out, expected) << r.args;
  }
}

// Every data directory node of the real images, reached by its tree text.
TEST(CliDirectories, StructureReachesEveryDirectoryNode) {
  const std::string msvc = std::string(TARVEX_SOURCE_ROOT) + "/tests/tree/fixtures/msvc32.dll";
  const struct {
    const std::string file;
    const char* text;
    int directory;
  } rows[] = {
      {msvc, "Export", pe::kDirExport},          {msvc, "Import", pe::kDirImport},
      {msvc, "Base Relocations", pe::kDirBaseReloc}, {msvc, "IAT", pe::kDirIat},
      {msvc, "Delay Import", pe::kDirDelayImport}, {SamplePath(), "Exception", pe::kDirException},
      {SamplePath(), "Debug", pe::kDirDebug},    {SamplePath(), "Import", pe::kDirImport},
  };
  for (const auto& r : rows) {
    // --hex-style none matches the ApplyHexStyle(0) used for the expected lines below.
    CliRun run = Tarvex("--hex-style none structure '" + r.file + "' --node '" + r.text + "'");
    EXPECT_EQ(run.status, 0) << r.text << run.err;
    OpenedFile file(r.file);
    auto h = platform::ReadPeHeaders(file.source.ImageView());
    ASSERT_TRUE(h);
    const pe::DataDirectory* d = platform::DataDirectoryOf(file.source.ImageView(), *h, r.directory);
    ASSERT_TRUE(d);
    // Built the way the corpus test's HeaderNodes builds directory nodes, with the directory's
    // address and size read from the image itself. The CLI's lookup by text must land on the same
    // data.
    TestNode node(r.text, 3, image::DirectoryStructureType(r.directory), d->VirtualAddress, d->Size);
    common::NumberFormats none;
    none.ApplyHexStyle(0);
    dumps::Structure view(file.source, none);
    ASSERT_TRUE(view.Open(node.get())) << view.Failure();
    std::string expected;
    for (const std::string& line : view.Lines()) expected += line + "\n";
    // At least two lines are required, so a view that opened but showed almost nothing does not
    // pass.
    EXPECT_GE(view.Lines().size(), 2u) << r.text;
    EXPECT_EQ(run.out, expected) << r.text;
  }
}

TEST_F(CliViews, DetailPrintsTheCopyText) {
  const struct {
    const std::string* file;
    const char* args;
    dumps::DetailBuilder build;
    const char* text;
    uint8_t type;
    uint64_t helper;
    bool decimal;
  } rows[] = {
      {pe32, "--node 'DOS Header' --decimal", dumps::BuildDOSHeaderDetail, "DOS Header", 19, 0, true},
      {pe32, "--node 'File Header'", dumps::BuildFileHeaderDetail, "File Header", 1, 0, false},
      {pe64, "--node 'Optional Header64'", dumps::BuildOptionalHeaderDetail, "Optional Header64", 2, 0, false},
      {pe64, "--decimal --node 'Optional Header64'", dumps::BuildOptionalHeaderDetail, "Optional Header64", 2, 0, true},
      {pe32, "--node .text", dumps::BuildSectionHeaderDetail, ".text", 5, 0, false},
  };
  for (const auto& r : rows) {
    CliRun run = Tarvex("detail '" + *r.file + "' " + r.args);
    EXPECT_EQ(run.status, 0) << r.args << run.err;
    OpenedFile file(*r.file);
    TestNode node(r.text, r.type, 0, r.helper);
    common::NumberFormats c;
    // The expected text comes from the same builder the row names, with default number formats and
    // the row's decimal flag.
    std::string expected = r.build(file.source, node.get(), dumps::NumberMode{c, r.decimal}).CopyText();
    // CopyText ends lines with CRLF. Erasing the CR of each pair gives the LF lines the CLI
    // writes.
    for (size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.erase(at, 1);
    EXPECT_GT(expected.size(), 50u);
    EXPECT_EQ(run.out, expected) << r.args;
  }
}

TEST_F(CliViews, ExitStatusAndMessages) {
  const struct {
    std::string args;
    int status;
    const char* err;  // the start of stderr, or null to ignore it
  } rows[] = {
      {"structure '" + *pe32 + "' --node Sections", 3,
       "Internal logic error (StructureForm) - StructureType is not recognized\n"},
      {"structure '" + *pe32 + "' --node 'No such node'", 2, nullptr},
      {"detail '" + *pe32 + "' --node 'No such node'", 2, nullptr},
      // A folder offers no Detail: refused as a view the node does not offer.
      {"detail '" + *pe32 + "' --node Sections", 3,
       "Internal logic error (ExportFunctionDetailForm) - Invalid NodeType\n"},
      {"structure /nonexistent/file.dll --node 'DOS Header'", 2, nullptr},
      {"structure '" + *pe32 + "'", 1, nullptr},
      {"detail '" + *pe32 + "' --node", 1, nullptr},
      {"structure '" + *pe32 + "' extra --node 'DOS Header'", 1, nullptr},
  };
  // Per the rows, usage errors exit 1, an unknown node or file exits 2, and a view the node cannot
  // give exits 3. In every case stdout stays empty.
  for (const auto& r : rows) {
    CliRun run = Tarvex(r.args);
    EXPECT_EQ(run.status, r.status) << r.args;
    if (r.err) {
      EXPECT_EQ(run.err, r.err) << r.args;
    }
    EXPECT_EQ(run.out, "") << r.args;
  }
}

}  // namespace
}  // namespace tarvex::test
