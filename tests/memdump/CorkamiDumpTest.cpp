// Every kind of node that offers Dump, on every file of the corkami corpus: the dump
// opens or fails with its own text, and every line it shows has its fixed width.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "MemDumpFixtures.h"

namespace tarvex::test {
namespace {

using memdump::Grouping;
using memdump::MemoryDump;

constexpr int kNodesPerKind = 8;   // every kind, not every one of 65535 sections
constexpr uint64_t kEdgeRows = 48;  // rows read at each end of a region

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(std::string(TARVEX_SHARED_ROOT) + "/corkami-pe"))
    if (e.is_regular_file() && e.path().extension() != ".md") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// The rows at both ends in every grouping: each exactly as wide as its formatter, but
// for a last row left empty by a shift down; the row after the last is blank.
void CheckRows(MemoryDump& d, const std::string& where) {
  for (int g = 0; g < 4; ++g) {
    d.SetGrouping(static_cast<Grouping>(g));
    size_t width = memdump::HexLineWidth(d.GetGrouping(), d.Pe64());
    uint64_t rows = d.LineCount();
    for (uint64_t row = 0; row < rows; row = row + 1 == kEdgeRows && rows > 2 * kEdgeRows ? rows - kEdgeRows : row + 1) {
      std::string line = d.LineRequest(row);
      if (line.empty() && d.Adjust() < 0 && row + 1 == rows) continue;  // shifted past the region's end
      ASSERT_EQ(width, line.size()) << where << " row " << row << ": " << line;
    }
    EXPECT_EQ(" ", d.LineRequest(rows)) << where;
  }
}

TEST(CorkamiDump, EveryKindOfDumpNodeOnEveryFile) {
  std::vector<std::string> files = CorpusFiles();
  ASSERT_GT(files.size(), 100u);
  const std::string failurePrefix = "Internal logic error (MemoryDumpForm) - ";
  size_t opened = 0;
  for (const std::string& path : files) {
    OpenFile f(path);
    std::map<uint8_t, int> tried;
    std::vector<image::TreeNode*> nodes;
    f.doc->tree.Tree().ForEach([&](image::TreeNode* n) {
      if (n->Data.Offers(image::ViewDump) && tried[n->Data.NodeType]++ < kNodesPerKind) nodes.push_back(n);
      return true;
    });
    for (image::TreeNode* n : nodes) {
      std::string where = std::filesystem::path(path).filename().string() + " " + n->Text();
      MemoryDump d(f.settings);
      if (!d.OpenNode(f.Source(), n)) {
        EXPECT_EQ(0u, d.Failure().find(failurePrefix)) << where << ": " << d.Failure();
        continue;
      }
      ++opened;
      ASSERT_NO_FATAL_FAILURE(CheckRows(d, where));
      d.SetAdjust(5);
      ASSERT_NO_FATAL_FAILURE(CheckRows(d, where + " adjust 5"));
      d.SetAdjust(-5);
      ASSERT_NO_FATAL_FAILURE(CheckRows(d, where + " adjust -5"));
      d.ContextEntries(0);
    }
    // The whole file, to the last byte of the mapping.
    image::TreeNode* file = f.Node("File Image");
    ASSERT_NE(nullptr, file) << path;
    MemoryDump all(f.settings);
    ASSERT_TRUE(all.OpenNode(f.Source(), file)) << path;
    uint64_t size = f.doc->source.file.size;
    ASSERT_EQ((size + 15) / 16, all.LineCount()) << path;
    for (uint64_t row = 0; row < all.LineCount(); ++row) ASSERT_EQ(memdump::HexLineWidth(Grouping::Byte, all.Pe64()), all.LineRequest(row).size()) << path;
  }
  EXPECT_GT(opened, 4 * files.size());
}

}  // namespace
}  // namespace tarvex::test
