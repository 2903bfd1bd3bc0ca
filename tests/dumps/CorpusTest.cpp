// Every header node of every corkami file: its structure and detail views build
// without crash, hang or sanitizer report, and the header views show what they must.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <map>

#include "DumpFixtures.h"
#include "common/LabelText.h"
#include "dumps/DetailView.h"
#include "dumps/DirectoryDumps.h"
#include "dumps/Structure.h"

namespace tarvex::test {
namespace {

struct Outcome {
  int views = 0;
  int directoryViews = 0;  // directory and debug record views that showed lines
  size_t mostLines = 0;
  std::vector<std::string> failures;  // header views that could not be built
};

// The header nodes as the tree builder makes them, with the directory, debug entry
// export and resource nodes whose views locate their data from the headers.
std::vector<std::unique_ptr<TestNode>> HeaderNodes(const image::InputSource& source, image::LoadKind kind) {
  std::vector<std::unique_ptr<TestNode>> nodes;
  auto add = [&](std::string text, uint8_t type, uint8_t structure, uint64_t helper = 0, int64_t size = -1) {
    nodes.push_back(std::make_unique<TestNode>(std::move(text), type, structure, helper, size));
  };
  platform::ByteView image = source.ImageView();
  if (kind == image::LoadKind::SeparateDebug) {
    add("Separate Debug Header", 18, 32, 0, 48);
    const auto* d = image.At<pe::SeparateDebugHeader>(0);
    for (uint32_t i = 0; d && i < std::min<uint32_t>(d->NumberOfSections, 1000); ++i) add("section", 5, 31, i);
  }
  if (kind == image::LoadKind::DosHeaderOnly) add("DOS Header", 19, 30, 0, 64);
  if (kind == image::LoadKind::PeImage) {
    add("DOS Header", 19, 30, 0, 64);
    add("File Header", 1, 1, 0, 20);
    add("Optional Header", 2, 2, 0, source.Is64Bit ? 240 : 224);
    auto h = platform::ReadPeHeaders(image);
    // As in the tree, only sections whose header lies inside the file get a node.
    for (uint32_t i = 0; h && i < h->numberOfSections; ++i)
      if (platform::SectionOf(image, *h, i)) add(SectionName(source, i), 5, 31, i);
    for (int i = 0; h && i < 15; ++i)
      if (const pe::DataDirectory* dir = platform::DataDirectoryOf(image, *h, i))
        add("directory", 3, image::DirectoryStructureType(i), dir->VirtualAddress, dir->Size);
    add("Export", 10, 0, image::GetEntryPointRva(image));
    for (uint64_t i = 0; i < 40; ++i) add("resource", 13, 5, i);
  }
  static const uint8_t kDebugStructures[10] = {0, 35, 0, 37, 38, 0, 0, 39, 40, 0};
  for (uint8_t type = 0; type < 10; ++type) add("debug", 15, kDebugStructures[type], type, 28);
  return nodes;
}

bool IsHeader(const image::NodeData& d) {
  return d.NodeType == 19 || d.NodeType == 1 || d.NodeType == 2 || d.NodeType == 5 || d.NodeType == 18;
}

Outcome OpenEveryView(const std::string& path) {
  Outcome out;
  OpenedFile file(path);
  common::NumberFormats formats;
  for (const auto& node : HeaderNodes(file.source, file.kind)) {
    const image::NodeData& d = node->data;
    if (d.StructureType != 0) {
      dumps::Structure view(file.source, formats);
      ++out.views;
      if (!view.Open(&node->view)) {
        EXPECT_EQ(view.Failure().rfind("Internal logic error (StructureForm) - ", 0), 0u) << view.Failure();
        if (IsHeader(d)) out.failures.push_back(node->view.text + ": " + view.Failure());
      } else if (std::any_of(view.Lines().begin(), view.Lines().end(), common::HasControlByte)) {
        out.failures.push_back(node->view.text + ": a line holds a raw control byte");
      } else if (IsHeader(d) && view.Lines().empty()) {
        out.failures.push_back(node->view.text + ": no lines");
      } else if (dumps::DirectoryRendererFor(d.StructureType) && !view.Lines().empty()) {
        ++out.directoryViews;
        out.mostLines = std::max(out.mostLines, view.Lines().size());
      }
    }
    if (dumps::DetailBuilder build = dumps::DetailBuilderFor(d.NodeType)) {
      ++out.views;
      for (bool decimal : {false, true}) {
        dumps::DetailView v = build(file.source, &node->view, dumps::NumberMode{formats, decimal});
        if (!v.Ok() && IsHeader(d)) out.failures.push_back(node->view.text + " (detail): " + v.failure);
      }
    }
  }
  return out;
}

TEST(Corpus, EveryHeaderViewBuilds) {
  // Files whose header views cannot all be built, and why. A file that starts
  // passing must leave this list.
  const std::map<std::string, std::string> knownShortfalls = {};
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(CorkamiDir()))
    if (entry.is_regular_file() && entry.path().extension() != ".md") paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  ASSERT_GT(paths.size(), 100u);
  int views = 0, directoryViews = 0;
  for (const std::string& path : paths) {
    std::string name = std::filesystem::path(path).filename().string();
    Outcome o = OpenEveryView(path);
    views += o.views;
    directoryViews += o.directoryViews;
    // Hostile counts end at the cap (one more line: the relocation count on top).
    EXPECT_LE(o.mostLines, dumps::kMaxStructureLines + 1) << name;
    if (knownShortfalls.count(name)) {
      EXPECT_FALSE(o.failures.empty()) << name << " now passes: take it off the list";
      continue;
    }
    for (const std::string& f : o.failures) ADD_FAILURE() << name << ": " << f;
  }
  EXPECT_GT(views, 10 * 100);
  EXPECT_GT(directoryViews, 400) << "the directory renderers show nothing on the corpus";
  std::printf("directory and debug record views with lines: %d\n", directoryViews);
}

}  // namespace
}  // namespace tarvex::test
