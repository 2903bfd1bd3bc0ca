// tarvex dump: its output against golden files and its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "MemDumpFixtures.h"
#include "RunCli.h"

namespace tarvex::test {
namespace {

// Each row puts global options before dump and node or address options after it, must exit 0, and
// must print exactly its golden file.
TEST(CmdDump, GoldenOutput) {
  // Single quotes keep a sample path that has spaces as one shell word.
  const std::string sample = "'" + SamplePath() + "'";
  const struct {
    std::string args;
    const char* golden;
  } rows[] = {
      {"--caption dump " + sample + " --node 'DOS Header' --header", "dump_cli_sample64_dos.txt"},
      {"dump " + sample + " --at 0x180001000 --size 20 --unit word --adjust 1 --header", "dump_cli_sample64_at.txt"},
      {"--hex-style pascal dump " + sample + " --node .rsrc --file-offset --unit dword", "dump_cli_sample64_rsrc.txt"},
  };
  for (const auto& r : rows) {
    CliRun run = RunCli(r.args);
    EXPECT_EQ(0, run.status) << r.args;
    ExpectGolden(r.golden, run.out);
  }
}

// Rows group by status: 1 for option sets the command refuses (no node or address, both, an
// unknown unit, a size alone, an unparsable address, file offset on the whole image), 2 for an
// address, node or file not found, 3 for the Resources node, 0 for the whole file image.
TEST(CmdDump, ExitStatus) {
  const std::string sample = "'" + SamplePath() + "'";
  const struct {
    std::string args;
    int status;
  } rows[] = {
      {"dump " + sample, 1},
      {"dump " + sample + " --node 'DOS Header' --at 0x180001000", 1},
      {"dump " + sample + " --node 'DOS Header' --unit nibble", 1},
      {"dump " + sample + " --size 16", 1},
      {"dump " + sample + " --at zz", 1},
      {"dump " + sample + " --node 'File Image' --file-offset", 1},
      {"dump " + sample + " --at 0x180000010", 2},
      {"dump " + sample + " --node Nope", 2},
      {"dump /nonexistent/file.dll --at 0x1000", 2},
      {"dump " + sample + " --node Resources", 3},
      {"dump " + sample + " --node 'File Image'", 0},
  };
  for (const auto& r : rows) EXPECT_EQ(r.status, RunCli(r.args).status) << r.args;
}

}  // namespace
}  // namespace tarvex::test
