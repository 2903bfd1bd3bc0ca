// `tarvex --help` and `--version`, and that the help, the manual page and the desktop
// files describe the same program: every command, every file type, the version.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RunCli.h"

namespace tarvex::test {
namespace {

std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(TARVEX_SOURCE_ROOT) + "/" + relative);
  EXPECT_TRUE(in) << relative;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> out;
  std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1].str());
  }
  return out;
}

// The commands that tarvex runs, as its usage message (stderr, exit 1) lists them.
std::vector<std::string> Commands() {
  CliRun r = RunCommand(std::string(TARVEX_CLI) + " 2>&1");
  EXPECT_EQ(r.status, 1);
  auto at = r.out.find("commands:");
  EXPECT_NE(at, std::string::npos) << r.out;
  std::vector<std::string> names;
  std::istringstream words(r.out.substr(at + 9));
  for (std::string w; words >> w;) names.push_back(w);
  return names;
}

TEST(CliOptions, HelpVersionAndOtherOptions) {
  struct Row {
    std::string args;
    int status;
    std::string firstLine;  // of stdout
  };
  const std::vector<Row> rows = {
      {"--version", 0, "tarvex (Tarvex Professional) " TARVEX_PROJECT_VERSION},
      {"--help", 0, "usage: tarvex [--hex-style none|c|pascal|suffix] [--settings FILE] [--caption] COMMAND FILE [options]"},
      // Global options still come first; --help after them is still help.
      {"--caption --hex-style pascal --help", 0, "usage: tarvex [--hex-style none|c|pascal|suffix] [--settings FILE] [--caption] COMMAND FILE [options]"},
      {"--versions", 1, ""},
      {"--hex-style octal --version", 1, ""},
      {"", 1, ""},
  };
  for (const Row& row : rows) {
    CliRun r = RunCli(row.args);
    EXPECT_EQ(r.status, row.status) << row.args;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), row.firstLine) << row.args;
  }
}

TEST(CliOptions, HelpDescribesEveryCommand) {
  CliRun help = RunCli("--help");
  ASSERT_EQ(help.status, 0);
  const std::vector<std::string> commands = Commands();
  ASSERT_GE(commands.size(), 20u);
  for (const std::string& name : commands) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(help.out, m, std::regex("\n  " + name + " +(\\S[^\n]*)\n"))) << name;
    EXPECT_GT(m[1].length(), 10) << name << " has no summary";
  }
}

TEST(ManualPage, DocumentsEveryCommandAndOption) {
  const std::string page = ReadSource("packaging/tarvex.1");
  const std::vector<std::string> documented = Matches(page, "\n\\.BI ([a-z]+) ");
  const std::set<std::string> inPage(documented.begin(), documented.end());
  for (const std::string& name : Commands()) EXPECT_TRUE(inPage.count(name)) << name << " is missing from tarvex.1";
  // The global options that --help lists, each an entry of OPTIONS.
  const std::string help = RunCli("--help").out;
  const std::string options = help.substr(help.find("options:"), help.find("commands:") - help.find("options:"));
  const std::vector<std::string> names = Matches(options, "\n  (--[a-z-]+)");
  ASSERT_EQ(names.size(), 5u) << options;
  for (const std::string& name : names) {
    std::string escaped = std::regex_replace(name, std::regex("-"), "\\-");
    EXPECT_TRUE(page.find("\n.BI " + escaped + " ") != std::string::npos ||
                page.find("\n.B " + escaped + "\n") != std::string::npos)
        << name;
  }
}

TEST(DesktopFiles, AgreeOnTypesAndVersion) {
  const std::string desktop = ReadSource("packaging/tarvexpro.desktop");
  const std::string metainfo = ReadSource("packaging/org.tarvex.TarvexPro.metainfo.xml");
  const std::string mime = ReadSource("packaging/tarvexpro-mime.xml");

  std::smatch m;
  ASSERT_TRUE(std::regex_search(desktop, m, std::regex("\nMimeType=([^\n]*)\n")));
  std::set<std::string> desktopTypes;
  std::istringstream list(m[1].str());
  for (std::string t; std::getline(list, t, ';');) desktopTypes.insert(t);
  const std::vector<std::string> mediaTypes = Matches(metainfo, "<mediatype>([^<]+)</mediatype>");
  const std::set<std::string> metainfoTypes(mediaTypes.begin(), mediaTypes.end());

  // Every type the package defines, and the system's type of .exe files, is offered.
  std::vector<std::string> defined = Matches(mime, "<mime-type type=\"([^\"]+)\"");
  ASSERT_EQ(defined.size(), 3u);
  defined.push_back("application/x-ms-dos-executable");
  for (const std::string& type : defined) {
    EXPECT_TRUE(desktopTypes.count(type)) << type << " is not in the desktop entry";
    EXPECT_TRUE(metainfoTypes.count(type)) << type << " is not in the metainfo";
  }
  // Each extension the file manager must offer the program for has its glob.
  for (const char* ext : {"dll", "sys", "ocx", "tlb", "txs"}) {
    EXPECT_NE(mime.find("<glob pattern=\"*." + std::string(ext) + "\"/>"), std::string::npos) << ext;
  }
  // The newest release the metainfo lists is this version.
  const std::vector<std::string> releases = Matches(metainfo, "<release version=\"([^\"]+)\"");
  ASSERT_FALSE(releases.empty());
  EXPECT_EQ(releases.front(), TARVEX_PROJECT_VERSION);
  EXPECT_NE(desktop.find("\nExec=tarvexpro %f\n"), std::string::npos);
  EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">tarvexpro.desktop</launchable>"), std::string::npos);
}

}  // namespace
}  // namespace tarvex::test
