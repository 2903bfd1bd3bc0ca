// `tarvex decode`: the output lines and exit codes of its three forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>

#include "Samples.h"

namespace {

// Captured stdout and exit status of one run; code stays -1 when popen fails or the child did not
// exit normally.
struct CliRun {
  std::string out;
  int code = -1;
};

CliRun Tarvex(const std::string& args) {
  CliRun r;
  std::string command = std::string(TARVEX_CLI) + " " + args + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
  int status = pclose(p);
  // A child killed by a signal maps to -1, which no row expects, so a crash fails the test instead
  // of matching an exit code.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The temporary ofstream is destroyed at the end of its full expression, so the file is flushed
// and closed before its path is returned. Binary mode keeps every byte as given.
std::string WriteFile(const std::string& name, const std::string& bytes) {
  std::string path = testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// push ebp / mov ebp,esp / sub esp,8 / ret / an invalid row.
const std::string kBlob("\x55\x8b\xec\x83\xec\x08\xc3\x82", 8);
// A header line, then five rows in the vector-file columns. The tsv row of kRows checks the
// decoder's own results, not the expected column: "90" in mode 16 comes out as (bad) with length
// 0, and "48 90" in mode 64 as xchg rax,rax.
const std::string kTsv =
    "hex\tmode\texpected\tsource\tip\texact\n"
    "8b 45 08\t32\tmov\tx\t\t1\n"
    "82 00\t32\t(bad)\tx\t\t1\n"
    "0f 04\t32\t(bad)\tx\t\t1\n"
    "90\t16\tnop\tx\t\t1\n"
    "48 90\t64\tnop\tx\t\t1\n";

// One invocation: argument text, exit code and the whole of stdout. Rows that exit 1 or 2 expect
// empty stdout, because their messages go to the discarded stderr.
struct CliRow {
  const char* args;  // {BLOB} and {TSV} name the files written above
  int code;
  const char* out;
};

// clang-format off
const CliRow kRows[] = {
  {"--hex-style none decode --hex \"8b 45 08\"", 0, "3\tmov\teax,dword ptr [ebp+08]\t21\t0\n"},
  {"--hex-style c decode --hex \"8b 45 08\"", 0, "3\tmov\teax,dword ptr [ebp+0x08]\t21\t0\n"},
  {"--hex-style none decode --hex \"8b 44 24 0c\" --upper", 0, "4\tMOV\tEAX,DWORD PTR [ESP+0C]\t21\t0\n"},
  {"--hex-style none decode --hex \"83 c0 01\" --suppress-zeros", 0, "3\tadd\teax,1\t13\t0\n"},
  {"--hex-style none decode --hex \"0f 28 45 f0\" --ptr", 0, "4\tmovaps\txmm0,xmmword ptr [ebp-10]\t0\t0\n"},
  {"--hex-style none decode --hex \"74 fe\" --zero-flags --address 0x401000", 0, "2\tjz\t00401000\t10\t0\n"},
  {"--hex-style none decode --hex \"f3 a5\" --dumpbin", 0, "2\trep movs\tdword ptr [edi],dword ptr [esi]\t21\t0\n"},
  {"--hex-style none decode --hex \"e8 fb ff ff ff\" --mode 64 --address 0x140001000", 0, "5\tcall\t0000000140001000\t9\t0\n"},
  {"--hex-style none decode --hex \"f0 f0 90\"", 0, "0\tnop\t\t0\t2\n"},
  {"--hex-style none decode --blob {BLOB} --address 0x401000", 0,
   "401000\t1\tpush\tebp\n401001\t2\tmov\tebp,esp\n401003\t3\tsub\tesp,08\n401006\t1\tret\t\n401007\t1\t???\t\n"},
  {"--hex-style none decode --blob {BLOB} --address 0x401000 --quick", 0,
   "401000\t1\t4\n401001\t2\t21\n401003\t3\t14\n401006\t1\t8\n401007\t1\t0\n"},
  {"--hex-style none decode --blob {BLOB} --offset 1 --size 2", 0, "1\t2\tmov\tebp,esp\n"},
  {"--hex-style none decode --tsv {TSV}", 0,
   "8b 45 08\t32\t3\tmov\teax,dword ptr [ebp+08]\n82 00\t32\t0\t(bad)\t\n0f 04\t32\t0\t(bad)\t\n"
   "90\t16\t0\t(bad)\t\n48 90\t64\t2\txchg\trax,rax\n"},
  {"decode", 1, ""},
  {"decode --hex \"8b 4\"", 1, ""},
  {"decode --hex \"90\" --mode 16", 1, ""},
  {"decode --blob /nonexistent/file", 2, ""},
};
// clang-format on

std::string Expand(std::string args) {
  // Static locals, so both files are written once on the first call and then shared by every row
  // and test.
  static const std::string blob = WriteFile("decode_blob.bin", kBlob), tsv = WriteFile("decode_rows.tsv", kTsv);
  // Only the first occurrence of each placeholder is replaced. For example, "decode --blob {BLOB}"
  // becomes "decode --blob " plus the temp path of decode_blob.bin.
  for (auto [key, value] : {std::pair<std::string, std::string>{"{BLOB}", blob}, {"{TSV}", tsv}})
    if (auto at = args.find(key); at != std::string::npos) args.replace(at, key.size(), value);
  return args;
}

class DecodeCommand : public testing::TestWithParam<CliRow> {};

// A rejected instruction still exits 0: "f0 f0 90" prints a line ending in 2. Only bad arguments
// give 1, and an unreadable file gives 2.
TEST_P(DecodeCommand, PrintsItsLines) {
  CliRun r = Tarvex(Expand(GetParam().args));
  EXPECT_EQ(r.code, GetParam().code);
  EXPECT_EQ(r.out, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Table, DecodeCommand, testing::ValuesIn(kRows));

// The summary counts every instruction and the invalid ones; its checksum covers the texts.
TEST(DecodeCommand, SummaryCountsAndChecksums) {
  CliRun text = Tarvex(Expand("--hex-style none decode --blob {BLOB} --summary"));
  CliRun quick = Tarvex(Expand("--hex-style none decode --blob {BLOB} --summary --quick"));
  CliRun styled = Tarvex(Expand("--hex-style c decode --blob {BLOB} --summary"));
  // regex_match must cover the whole output: the count 5, the count 1 (the trailing 82), 16
  // lower-case hex digits, and exactly one newline.
  std::regex line("5\t1\t[0-9a-f]{16}\n");
  EXPECT_TRUE(std::regex_match(text.out, line)) << text.out;
  EXPECT_TRUE(std::regex_match(quick.out, line)) << quick.out;
  EXPECT_NE(text.out, quick.out);   // lengths and categories only
  EXPECT_NE(text.out, styled.out);  // "sub esp,0x08" differs from "sub esp,08"
}

// An ARM64 image is not read as x86: the listing is one line that says why, the command
// exits 3 with it, and the views that do not decode code still work.
TEST(DisasmCommand, ForeignMachineIsNotDecodedAsX86) {
  // Both nodes of both samples must print exactly this line.
  const std::string kLine =
      "No disassembly: the code of this image is ARM64 (machine AA64), and the disassembler decodes only x86 and x64 "
      "code.\n";
  for (const char* sample : {"7zip-bin/win/arm64/7za.exe", "electron-winstaller/vendor/7z-arm64.dll"}) {
    const std::string file = tarvex::test::SamplePath(sample);
    for (const char* node : {"Optional Header64", ".text"}) {
      CliRun r = Tarvex("disasm " + file + " --node \"" + node + "\"");
      EXPECT_EQ(r.code, 3) << sample << " " << node;
      EXPECT_EQ(r.out, kLine) << sample << " " << node;
    }
    CliRun tree = Tarvex("tree " + file);
    EXPECT_EQ(tree.code, 0);
    EXPECT_NE(tree.out.find("---.text\n"), std::string::npos) << tree.out;
    CliRun dump = Tarvex("dump " + file + " --node \"File Header\"");
    EXPECT_EQ(dump.code, 0);
    // The dump must hold the four signature bytes followed by the machine value AA64 from kLine,
    // stored little-endian as 64 AA.
    EXPECT_NE(dump.out.find("50 45 00 00 64 AA"), std::string::npos) << dump.out;
  }
  // The same command on an x64 image lists instructions.
  CliRun x64 = Tarvex("disasm " + tarvex::test::SamplePath("electron-winstaller/vendor/7z-x64.dll") +
                      " --node .text --count 3");
  EXPECT_EQ(x64.code, 0);
  // With --count 3, the number of newlines equals the number of listed instructions.
  EXPECT_EQ(std::count(x64.out.begin(), x64.out.end(), '\n'), 3) << x64.out;
  EXPECT_EQ(x64.out.find("No disassembly"), std::string::npos);
}

}  // namespace
