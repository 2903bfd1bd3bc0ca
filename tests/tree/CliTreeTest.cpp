// `tarvex tree` as a user runs it: goldens of the bundled sample and exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "PeerCompare.h"

namespace tarvex::test {
namespace {

struct CommandResult {
  int status;
  std::string out;
};

// Runs the CLI with test-controlled arguments.
CommandResult Tarvex(const std::string& args) {
  CommandResult r{-1, {}};
  FILE* p = ::popen(("TZ=UTC " + std::string(TARVEX_CLI) + " " + args + " 2>/dev/null").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) r.out.append(buffer.data(), n);
  int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string Golden(const std::string& name) {
  std::ifstream in(std::string(TARVEX_SOURCE_ROOT) + "/tests/golden/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Sample() { return std::string(TARVEX_SOURCE_ROOT) + "/data/sample/sample64.dll"; }
// PE32, clang-cl and lld-link: decorated names, an ordinal import, a delay import.
std::string Msvc32() { return std::string(TARVEX_SOURCE_ROOT) + "/tests/tree/fixtures/msvc32.dll"; }

struct GoldenRow {
  std::string args;
  std::string golden;
};

TEST(CliTree, SampleGoldens) {
  const GoldenRow rows[] = {
      {"tree " + Sample() + " --fill", "tree_sample64.txt"},
      {"tree " + Sample() + " --fill --sort address", "tree_sample64_address.txt"},
      {"tree " + Sample(), "tree_sample64_unfilled.txt"},
      {"--hex-style pascal tree " + Sample() + " --fill --sort none", "tree_sample64_pascal_unsorted.txt"},
      {"tree " + Msvc32() + " --fill", "tree_msvc32.txt"},
  };
  for (const GoldenRow& r : rows) {
    CommandResult c = Tarvex(r.args);
    EXPECT_EQ(c.status, 0) << r.args;
    EXPECT_EQ(c.out, Golden(r.golden)) << r.args;
  }
}

struct ExitRow {
  std::string args;
  int status;
};

TEST(CliTree, ExitCodes) {
  const ExitRow rows[] = {
      {"tree", 1},
      {"tree /nonexistent/x.dll", 2},
      {"tree " + Sample() + " --sort sideways", 1},
      {"tree " + Sample() + " --bogus", 1},
      {"tree " + Sample() + " " + Sample(), 1},
      {"tree " + Sample() + " --decorated", 0},
  };
  for (const ExitRow& r : rows) EXPECT_EQ(Tarvex(r.args).status, r.status) << r.args;
}

// The exports (ordinals, names, the forwarder) and imports (by name and ordinal,
// and the delay-loaded ones) of the images we build, as python3-pefile reads them.
TEST(CliTree, BuiltImagesAgreeWithPefile) {
  struct Row {
    std::string path;
    size_t exports, imports, delay;
  };
  const Row rows[] = {{Sample(), 7, 1, 1}, {Msvc32(), 10, 2, 1}};
  std::map<std::string, PeerView> peer = RunPefile({Sample(), Msvc32()});
  for (const Row& r : rows) {
    const PeerView& p = peer[r.path];
    ASSERT_FALSE(p.error) << r.path;
    EXPECT_EQ(p.exports.size(), r.exports) << r.path;
    EXPECT_EQ(p.imports.size(), r.imports) << r.path;
    EXPECT_EQ(p.delay.size(), r.delay) << r.path;
    EXPECT_EQ(Compare(BuildTreeView(r.path), p), "") << r.path;
  }
}

}  // namespace
}  // namespace tarvex::test
