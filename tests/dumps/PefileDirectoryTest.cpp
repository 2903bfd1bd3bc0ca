// The TLS, load configuration, debug directory and delay-import views against
// python3-pefile, on the bundled images, the built directory fixtures and every
// corkami file pefile accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "DumpFixtures.h"
#include "RunCli.h"
#include "Samples.h"
#include "dumps/Structure.h"
#include "image/NodeData.h"

namespace tarvex::test {

// Built in DirectoryTest.cpp.
std::vector<uint8_t> FixtureDirectoriesForPeers(bool pe64);

namespace {

// file -> view -> label -> value.
using Fields = std::map<std::string, std::map<std::string, std::map<std::string, uint64_t>>>;

Fields RunPefile(const std::vector<std::string>& paths) {
  std::string command = "/usr/bin/python3 " + std::string(TARVEX_SOURCE_ROOT) + "/tests/dumps/pefile_directories.py";
  for (const std::string& p : paths) command += " '" + p + "'";
  Fields fields;
  std::istringstream lines(RunCommand(command).out);
  for (std::string line; std::getline(lines, line);) {
    size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
    if (c == std::string::npos) continue;
    fields[line.substr(0, a)][line.substr(a + 1, b - a - 1)][line.substr(b + 1, c - b - 1)] =
        std::stoull(line.substr(c + 1));
  }
  return fields;
}

// A value as the view prints it in the "None" style: hex ("0x" for pointers, "'" in
// split 64-bit values), or decimal for the two decimal fields.
uint64_t ValueOf(const std::string& label, std::string text) {
  text = text.substr(0, text.find(' '));
  text.erase(std::remove(text.begin(), text.end(), '\''), text.end());
  if (label == "SizeOfZeroFill" || label == "_Type") return static_cast<uint64_t>(std::stoll(text)) & 0xFFFFFFFFu;
  if (text.rfind("0x", 0) == 0) text = text.substr(2);
  return std::stoull(text, nullptr, 16);
}

// label -> value of one view's field lines; the tables of the debug and delay-import
// views become views of their own ("Debug1", "Delay1", ...).
void ParseView(const std::vector<std::string>& lines, const std::string& view,
               std::map<std::string, std::map<std::string, uint64_t>>& out) {
  std::string current = view;
  for (const std::string& line : lines) {
    if (line.rfind("Table ", 0) == 0) current = "Debug" + line.substr(6, line.find(':') - 6);
    if (line.rfind("       Table", 0) == 0) current = "Delay" + line.substr(12);
    if (line.rfind("(+", 0) != 0) continue;
    // The debug directory's labels follow the offset without a parenthesis.
    size_t labelAt = line.find(view == "Debug" ? "  " : ") ");
    size_t colon = line.find(':', labelAt);
    if (labelAt == std::string::npos || colon == std::string::npos) continue;
    std::string label = line.substr(labelAt + 2, colon - labelAt - 2);
    label.erase(0, label.find_first_not_of(' '));
    out[current][label] = ValueOf(label, line.substr(line.find_first_not_of(' ', colon + 1)));
  }
}

TEST(Pefile, DirectoryFieldsAgree) {
  std::vector<std::string> paths = {SamplePath(), std::string(TARVEX_SOURCE_ROOT) + "/tests/tree/fixtures/msvc32.dll",
                                    WriteFixture("peer32.dll", FixtureDirectoriesForPeers(false)),
                                    WriteFixture("peer64.dll", FixtureDirectoriesForPeers(true))};
  for (const auto& entry : std::filesystem::directory_iterator(CorkamiDir()))
    if (entry.is_regular_file() && entry.path().extension() != ".md") paths.push_back(entry.path().string());
  // Real files: npm samples (x86 and x64 MSVC, delay imports, TLS), Debian's mingw DLLs
  // (TLS) and the current-layout load configuration fixtures.
  for (const char* sample :
       {"electron-winstaller/vendor/Setup.exe", "electron-winstaller/vendor/signtool.exe",
        "electron-winstaller/vendor/WriteZipToSetup.exe", "electron-winstaller/vendor/winterop.dll",
        "electron-winstaller/vendor/7z-arm64.dll", "vscode-vsce-sign-win32-x64/bin/vsce-sign.exe",
        "7zip-bin/win/arm64/7za.exe"})
    paths.push_back(SamplePath(std::string(sample)));
  for (const char* dll : {"/usr/lib/gcc/x86_64-w64-mingw32/12-win32/libgcc_s_seh-1.dll",
                          "/usr/lib/gcc/x86_64-w64-mingw32/12-win32/libstdc++-6.dll",
                          "/usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll"})
    paths.push_back(dll);
  for (const char* fixture : {"lc32.dll", "lc64.dll"})
    paths.push_back(std::string(TARVEX_SOURCE_ROOT) + "/tests/dumps/fixtures/" + fixture);
  Fields peer = RunPefile(paths);
  ASSERT_GT(peer.size(), 10u) << "python3-pefile gave nothing";
  common::NumberFormats none;
  none.ApplyHexStyle(0);
  std::map<std::string, size_t> compared;  // per kind of view
  for (const auto& [path, views] : peer) {
    OpenedFile file(path);
    auto h = platform::ReadPeHeaders(file.source.ImageView());
    ASSERT_TRUE(h) << path;
    std::map<std::string, std::map<std::string, uint64_t>> ours;
    const struct {
      int directory;
      const char* view;
    } kinds[] = {{pe::kDirTls, "TLS"}, {pe::kDirLoadConfig, "LoadConfig"}, {pe::kDirDebug, "Debug"},
                 {pe::kDirDelayImport, "Delay"}, {pe::kDirLoadConfig, "LoadConfigLayout"}};
    for (const auto& kind : kinds) {
      const pe::DataDirectory* d = platform::DataDirectoryOf(file.source.ImageView(), *h, kind.directory);
      if (!d || d->VirtualAddress == 0) continue;
      const bool layout = std::string(kind.view) == "LoadConfigLayout";
      TestNode node(kind.view, layout ? uint8_t{image::NodeLoadConfigLayout} : uint8_t{image::NodeDataDirectory},
                    layout ? uint8_t{image::StructLoadConfigLayout} : image::DirectoryStructureType(kind.directory),
                    d->VirtualAddress, d->Size);
      dumps::Structure view(file.source, none);
      if (!view.Open(node.get())) continue;
      ParseView(view.Lines(), kind.view, ours);
    }
    for (const auto& [viewName, peerFields] : views) {
      auto it = ours.find(viewName);
      // pefile reads a load configuration by its own Size field and may read entries
      // the view leaves out; what both show must agree.
      if (it == ours.end()) continue;
      for (const auto& [label, value] : peerFields) {
        auto field = it->second.find(label);
        if (field == it->second.end()) continue;
        EXPECT_EQ(field->second, value) << path << " " << viewName << " " << label;
        ++compared[viewName.substr(0, viewName.find_first_of("0123456789"))];
      }
    }
  }
  // Every kind must really have been compared, on more than one file.
  EXPECT_GT(compared["TLS"], 20u);
  EXPECT_GT(compared["LoadConfig"], 20u);
  EXPECT_GT(compared["LoadConfigLayout"], 150u);
  EXPECT_GT(compared["Debug"], 10u);
  EXPECT_GT(compared["Delay"], 10u);
  for (const auto& [kind, n] : compared) std::printf("%s fields compared: %zu\n", kind.c_str(), n);
}

}  // namespace
}  // namespace tarvex::test
