// The header structure views against python3-pefile on the bundled sample and on
// every corkami file pefile accepts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "DumpFixtures.h"
#include "RunCli.h"
#include "common/LabelText.h"
#include "dumps/Structure.h"

namespace tarvex::test {
namespace {

// file -> view -> label -> value, as the script prints them.
using PeerFields = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;

PeerFields RunPefile(const std::vector<std::string>& paths) {
  std::string command = "/usr/bin/python3 " + std::string(TARVEX_SOURCE_ROOT) + "/tests/dumps/pefile_headers.py";
  for (const std::string& p : paths) command += " '" + p + "'";
  PeerFields fields;
  std::istringstream lines(RunCommand(command).out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cols;
    for (size_t at = 0;;) {
      size_t tab = line.find('\t', at);
      cols.push_back(line.substr(at, tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    if (cols.size() == 4) fields[cols[0]][cols[1]][cols[2]] = cols[3];
  }
  return fields;
}

// label -> value of a view's lines in the "None" style; the data directory lines are
// named after the entry they belong to. Numbers become decimal, names stay quoted.
std::map<std::string, std::string> ParseLines(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> fields;
  std::string entry;
  for (const std::string& line : lines) {
    if (line.rfind("        DataDirectory[", 0) == 0) {
      entry = line.substr(8, line.find(']') - 8 + 1) + ".";
      continue;
    }
    size_t close = line.find(") "), colon = line.find(':', close);
    if (close == std::string::npos || colon == std::string::npos) continue;
    std::string label = line.substr(close + 2, colon - close - 2);
    label.erase(0, label.find_first_not_of(' '));
    std::string value = line.substr(line.find_first_not_of(' ', colon + 1));
    if (value[0] != '"') {
      value.erase(std::remove(value.begin(), value.end(), '\''), value.end());
      value = std::to_string(std::stoull(value, nullptr, 16));
    }
    fields[(label == "VirtualAddress" || label == "Size") && !entry.empty() ? entry + label : label] = value;
  }
  return fields;
}

TEST(Pefile, HeaderFieldsAgree) {
  std::vector<std::string> paths = {std::string(TARVEX_SOURCE_ROOT) + "/data/sample/sample64.dll"};
  for (const auto& entry : std::filesystem::directory_iterator(CorkamiDir()))
    if (entry.is_regular_file() && entry.path().extension() != ".md") paths.push_back(entry.path().string());
  PeerFields peer = RunPefile(paths);
  ASSERT_GT(peer.size(), 100u) << "python3-pefile gave nothing";
  common::NumberFormats none;
  none.ApplyHexStyle(0);
  size_t compared = 0;
  for (const auto& [path, views] : peer) {
    OpenedFile file(path);
    for (const auto& [viewName, peerFields] : views) {
      std::unique_ptr<TestNode> node;
      if (viewName == "dos") node = std::make_unique<TestNode>("DOS Header", 19, 30);
      else if (viewName == "file") node = std::make_unique<TestNode>("File Header", 1, 1);
      else if (viewName == "optional") node = std::make_unique<TestNode>("Optional Header", 2, 2);
      else node = std::make_unique<TestNode>("section", 5, 31, std::stoul(viewName.substr(7)));
      dumps::Structure view(file.source, none);
      ASSERT_TRUE(view.Open(node->get())) << path << " " << viewName << ": " << view.Failure();
      std::map<std::string, std::string> ours = ParseLines(view.Lines());
      for (const auto& [label, value] : peerFields) {
        auto it = ours.find(label);
        if (it == ours.end()) continue;  // past the end of a truncated header
        // Our lines show a name's control bytes escaped; pefile gives them raw.
        EXPECT_EQ(it->second, common::EscapeControlBytes(value)) << path << " " << viewName << " " << label;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 20000u);
}

}  // namespace
}  // namespace tarvex::test
