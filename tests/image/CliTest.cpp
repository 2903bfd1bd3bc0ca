// `tarvex kind` and `tarvex relocs` as a user runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "Fixtures.h"
#include "RunCli.h"

namespace tarvex::test {
namespace {

using CommandResult = CliRun;

// Shell runs a whole command line, which lets the tests below add redirections such as 2>&1 after
// the tool's path; Tarvex takes only the words after the program name.
CommandResult Shell(const std::string& command) { return RunCommand(command); }

CommandResult Tarvex(const std::string& args) { return RunCli(args); }

// Runs kind on every regular file of the corkami corpus and expects exit 0 and the signature line,
// "4550 PE" unless the file is one of the two listed exceptions.
TEST(CliKind, EveryCorkamiFile) {
  // Every file of the corpus is a PE image but for these two.
  const std::map<std::string, std::string> exceptions = {{"exe2pe.exe", "454E NE"}, {"dosZMXP.exe", "0000"}};
  int checked = 0;
  // std::filesystem::directory_iterator throws when the corpus directory is missing, which fails
  // the test instead of letting it check nothing.
  for (const auto& entry : std::filesystem::directory_iterator(std::string(TARVEX_SHARED_ROOT) + "/corkami-pe")) {
    std::string name = entry.path().filename();
    // Subdirectories and the README are not images, so they are skipped and do not add to checked.
    if (!entry.is_regular_file() || name == "README.md") continue;
    auto it = exceptions.find(name);
    CommandResult r = Tarvex("kind '" + entry.path().string() + "'");
    EXPECT_EQ(r.status, 0) << name;
    // The line is the signature as four hex digits, a space and its letters, or 0000 alone for no
    // known kind; the exit status is 0 either way.
    EXPECT_EQ(r.out, (it == exceptions.end() ? "4550 PE" : it->second) + "\n") << name;
    ++checked;
  }
  // More than 100 checked files keeps an empty or renamed corpus from passing vacuously.
  EXPECT_GT(checked, 100);
}

TEST(CliKind, FixturesOfEachKind) {
  // Builds a 0x100-byte file with 0x5A4D at offset 0 and e_lfanew at 0x3C, then writes at's
  // characters at e_lfanew. With at empty the bytes there stay zero, so mz(0x40, "") carries no
  // second signature and reports 5A4D MZ.
  auto mz = [](int32_t lfanew, std::string at) {
    std::vector<uint8_t> b(0x100, 0);
    Put<uint16_t>(b, 0, 0x5A4D);
    Put<int32_t>(b, 0x3C, lfanew);
    for (size_t i = 0; i < at.size(); ++i) b[lfanew + i] = static_cast<uint8_t>(at[i]);
    return b;
  };
  // Forty-eight zero bytes led by 'D' (0x44) and 'I' (0x49); read as a little-endian 16-bit value
  // they give 0x4944, the number printed before DI.
  std::vector<uint8_t> di(48, 0);
  di[0] = 'D';
  di[1] = 'I';
  // Garbage still exits 0: an unknown kind is an answer, and only unreadable files and bad usage
  // change the status, as the next test checks.
  const std::vector<std::pair<std::vector<uint8_t>, std::string>> rows = {
      {SmallPe32().Build(), "4550 PE"},     {PeBuilder::Pe64().Build(), "4550 PE"}, {mz(0x40, ""), "5A4D MZ"},
      {mz(0x80, "NE"), "454E NE"},          {mz(0x80, "LE"), "454C LE"},             {di, "4944 DI"},
      {{'g', 'a', 'r', 'b', 'a', 'g', 'e'}, "0000"},
  };
  // i gives each row its own temporary file name.
  int i = 0;
  for (const auto& [bytes, expected] : rows) {
    std::string path = WriteTempFile("kind" + std::to_string(i++), bytes);
    CommandResult r = Tarvex("kind " + path);
    EXPECT_EQ(r.status, 0) << expected;
    EXPECT_EQ(r.out, expected + "\n");
    std::remove(path.c_str());
  }
  // An e_lfanew of 0x7FFFFFF0 lies far past the 0x100 bytes, and the kind is then 0000, not MZ: an
  // offset outside the file disqualifies even the DOS signature, unlike the in-file offset 0x40
  // above.
  std::vector<uint8_t> far = mz(0x40, "");
  Put<int32_t>(far, 0x3C, 0x7FFFFFF0);
  std::string path = WriteTempFile("far", far);
  EXPECT_EQ(Tarvex("kind " + path).out, "0000\n") << "e_lfanew beyond the end of the file";
  std::remove(path.c_str());
}

// An empty file, a directory and a path below it that does not exist each exit 2 with a single
// cannot-open line; usage errors exit 1 instead.
TEST(CliKind, FilesThatCannotBeMapped) {
  std::string empty = WriteTempFile("empty", {});
  // The placeholder file only reserves a unique temporary path; it is removed and a directory is
  // made at that path.
  std::string dir = WriteTempFile("dir-placeholder", {1});
  std::remove(dir.c_str());
  ::mkdir(dir.c_str(), 0700);
  for (const std::string& path : {empty, dir, dir + "/missing"}) {
    // The reason is written to stderr, so 2>&1 sends it into the captured output where its text
    // and line count can be checked.
    CommandResult r = Shell(std::string(TARVEX_CLI) + " kind " + path + " 2>&1");
    EXPECT_EQ(r.status, 2) << path;
    EXPECT_NE(r.out.find("cannot open"), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << "one line of reason";
  }
  // kind without a path and an unknown command are usage errors, status 1, distinct from the 2 of
  // a file that cannot be opened.
  EXPECT_EQ(Tarvex("kind").status, 1);
  EXPECT_EQ(Tarvex("nosuchcommand x").status, 1);
  std::remove(empty.c_str());
  ::rmdir(dir.c_str());
}

// The relocation list equals what python3-pefile reads, in the list's order.
TEST(CliRelocs, MatchesPefile) {
  // Sixteen dwords at eight-byte steps in .data hold 0x401000 + (i * 7919) % 0x300, an unordered
  // set: i = 1 gives 0x4010EF, i = 2 gives 0x4011DE, i = 4 drops back to 0x4010BC. Both tools must
  // therefore agree on the list's sort order, not just its contents.
  PeBuilder b = SmallPe32();
  b.sections[1].data = std::vector<uint8_t>(0x200, 0);
  for (uint32_t i = 0; i < 16; ++i) Put<uint32_t>(b.sections[1].data, i * 8, 0x401000 + (i * 7919) % 0x300);
  std::vector<uint8_t> reloc(0x200, 0);
  Put<uint32_t>(reloc, 0, 0x2000);
  // SizeOfBlock counts 18 entries, 8 + 18 * 2 = 44 bytes, but only 16 are written; the last two
  // stay zero from the buffer's fill, so both readers must treat zero entries alike.
  Put<uint32_t>(reloc, 4, 8 + 18 * 2);
  // Each entry keeps its type in the high four bits and in the low twelve the offset from the
  // block's VirtualAddress 0x2000, so entry i names the dword at RVA 0x2000 + i * 8.
  for (uint32_t i = 0; i < 16; ++i) Put<uint16_t>(reloc, 8 + i * 2, static_cast<uint16_t>(0x3000 | (i * 8)));
  b.sections.push_back({".reloc", 0x3000, 0, 0x42000040, reloc});
  // The directory spans exactly the one 44-byte block at the .reloc section's RVA.
  b.directories[platform::pe::kDirBaseReloc] = {0x3000, 8 + 18 * 2};
  std::string pe32 = WriteTempFile("relocs32", b.Build());
  // The shipped sample covers a real PE32+ file and the built image a PE32 one.
  for (const std::string& path : {SamplePath(), pe32}) {
    CommandResult ours = Tarvex("relocs " + path);
    CommandResult peer = Shell("/usr/bin/python3 " + std::string(TARVEX_SOURCE_ROOT) + "/tests/image/pefile_relocs.py " + path);
    // ASSERT stops the test when the peer script fails, so a missing python3-pefile shows as a
    // setup failure rather than as a mismatch.
    ASSERT_EQ(peer.status, 0) << "python3-pefile is needed";
    EXPECT_EQ(ours.status, 0);
    // Non-empty output keeps two empty lists from passing as equal.
    EXPECT_FALSE(ours.out.empty()) << path;
    EXPECT_EQ(ours.out, peer.out) << path;
  }
  std::remove(pe32.c_str());
}

}  // namespace
}  // namespace tarvex::test

namespace tarvex::test {
namespace {

// Each section node of a separate debug file shows its own header, not the first one.
TEST(CliSeparateDebug, SectionNodesShowTheirOwnHeader) {
  // A separate debug file: a 48-byte header led by 0x4944, then two 40-byte section headers at 48
  // and 88, each with its name at offset 0 and its VirtualAddress at offset 12.
  std::vector<uint8_t> dbg(48 + 2 * 40, 0);
  Put<uint16_t>(dbg, 0, 0x4944);
  Put<uint32_t>(dbg, 0x18, 2);  // NumberOfSections
  std::memcpy(dbg.data() + 48, ".text", 5);
  Put<uint32_t>(dbg, 48 + 12, 0x1000);
  std::memcpy(dbg.data() + 88, ".data", 5);
  Put<uint32_t>(dbg, 88 + 12, 0x2000);
  std::string path = WriteTempFile("sep.dbg", dbg);
  // Asking for the second section is what tells a lookup by node apart from one that always shows
  // the first header.
  CommandResult r = Tarvex("structure " + path + " --node .data");
  EXPECT_EQ(r.status, 0);
  // The name appears quoted and padded to eight characters.
  EXPECT_NE(r.out.find("\".data   \""), std::string::npos) << r.out;
  // 0x2000 as eight hex digits belongs to .data; the first header would show 00001000.
  EXPECT_NE(r.out.find("00002000"), std::string::npos) << r.out;
  std::remove(path.c_str());
}

}  // namespace
}  // namespace tarvex::test

namespace tarvex::test {
namespace {

// A command on a node that does not offer its view fails as the view's window would
// had the command not been disabled: its failure text on stderr, nothing on stdout,
// exit 3. The same command on a node that offers the view succeeds.
TEST(CliViewFlags, CommandsKeepToTheNodesViewFlags) {
  PeBuilder image = SmallPe32();
  // push ebp; mov ebp,esp; pop ebp; ret, over and over: code that lists.
  for (size_t i = 0; i < image.sections[0].data.size(); ++i)
    image.sections[0].data[i] = std::array<uint8_t, 5>{0x55, 0x8B, 0xEC, 0x5D, 0xC3}[i % 5];
  // Both files come from one builder and differ only in the COM descriptor entry set on the next
  // line, so every difference between their rows follows from that entry.
  std::string native = WriteTempFile("native.exe", image.Build());
  image.directories[platform::pe::kDirComDescriptor] = {0x2000, 0x48};  // a .NET image: code sections lose Disassembly
  std::string net = WriteTempFile("managed.exe", image.Build());
  // The texts are compared exactly, punctuation included: the disassembly text ends with a period,
  // the other two do not.
  const std::string kNotRecognized = "Internal logic error (DisassemblyForm) - NodeType is not recognized.";
  const std::string kNoStructure = "Internal logic error (StructureForm) - StructureType is not recognized";
  const std::string kNoDump = "Internal logic error (MemoryDumpForm) - NodeType is not recognized";
  struct Row {
    std::string file, command, node;
    std::string failure;  // empty: the node offers the view
  };
  // The rows isolate each flag: the managed .text refuses disasm alone while the native .text
  // accepts it; Sections offers no view; CLR Header and File Image offer only the dump among the
  // commands tried.
  const Row rows[] = {
      {net, "disasm", ".text", kNotRecognized},
      {net, "structure", ".text", ""},
      {net, "dump", ".text", ""},
      {net, "detail", ".text", ""},
      {native, "disasm", ".text", ""},
      {net, "disasm", "Sections", kNotRecognized},
      {net, "structure", "Sections", kNoStructure},
      {net, "dump", "Sections", kNoDump},
      {net, "detail", "Sections", "Internal logic error (ExportFunctionDetailForm) - Invalid NodeType"},
      {net, "disasm", "CLR Header", kNotRecognized},
      {net, "dump", "CLR Header", ""},
      {net, "detail", "CLR Header", "Internal logic error (ExportFunctionDetailForm) - Invalid NodeType"},
      {net, "structure", "File Image", kNoStructure},
      {net, "detail", "File Image", "Internal logic error (ExportFunctionDetailForm) - Invalid NodeType"},
      {net, "dump", "File Image", ""},
      {native, "detail", "DOS Header", ""},
  };
  for (const Row& row : rows) {
    // The node is quoted because names such as CLR Header and DOS Header contain a space.
    std::string args = row.command + " " + row.file + " --node '" + row.node + "'";
    CommandResult out = Tarvex(args);
    // This second run keeps only stderr: 2>&1 first points stderr at the captured pipe, then
    // >/dev/null discards stdout; in the opposite order both would be lost.
    CommandResult err = Shell(std::string(TARVEX_CLI) + " " + args + " 2>&1 >/dev/null");
    if (row.failure.empty()) {
      EXPECT_EQ(out.status, 0) << args << "\n" << err.out;
      EXPECT_FALSE(out.out.empty()) << args;
    } else {
      // A refused view must print nothing at all to stdout and exit 3.
      EXPECT_EQ(out.status, 3) << args;
      EXPECT_EQ(out.out, "") << args;
      EXPECT_EQ(err.out, row.failure + "\n") << args;
    }
  }
  std::remove(net.c_str());
  std::remove(native.c_str());
}

}  // namespace
}  // namespace tarvex::test
