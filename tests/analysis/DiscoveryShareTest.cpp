// How much of a real compiler's output the discovery finds without debug symbols: the
// share of the PDB's function symbols in the subroutine list, and for PE32+ the share
// of the function-table entries that the code scan alone reaches. The fixtures are
// clang-cl builds with their PDBs (fixtures/build.sh); the shares are printed so that
// a change shows in the test log, and bounded below where they stand today.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "analysis/Subroutines.h"
#include "common/Settings.h"
#include "image/ImageDocument.h"
#include "image/ImageHeaders.h"
#include "image/PeRead.h"

namespace tarvex::test {
namespace {

const std::string kFixtures = std::string(TARVEX_SOURCE_ROOT) + "/tests/analysis/fixtures/";

std::vector<uint32_t> PdbFunctions(const std::string& name) {
  std::vector<uint32_t> rvas;
  std::ifstream in(kFixtures + name);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) rvas.push_back(static_cast<uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16)));
  return rvas;
}

double Share(const std::vector<uint32_t>& wanted, const std::set<uint32_t>& found) {
  size_t hit = 0;
  for (uint32_t r : wanted) hit += found.count(r);
  return wanted.empty() ? 0 : static_cast<double>(hit) / static_cast<double>(wanted.size());
}

TEST(DiscoveryShare, PdbFunctionsFoundWithoutSymbols) {
  const struct {
    const char* dll;
    const char* functions;
    double floor;
  } images[] = {{"flow32.dll", "flow32.functions", 0.78}, {"flow64.dll", "flow64.functions", 0.90}};
  for (const auto& image : images) {
    SCOPED_TRACE(image.dll);
    common::Settings settings;
    image::ImageDocument doc(settings);
    ASSERT_TRUE(doc.Open(kFixtures + image.dll).treeBuilt);
    analysis::SubroutineList::Options options;
    options.suppressSymbols = true;
    analysis::SubroutineList list(doc.source, settings.formats, options);
    std::set<uint32_t> found;
    for (const analysis::Subroutine& s : list.Entries()) found.insert(s.rva);
    const std::vector<uint32_t> functions = PdbFunctions(image.functions);
    ASSERT_GT(functions.size(), 100u);
    const double share = Share(functions, found);
    std::printf("%s: %.1f %% of %zu PDB functions in the subroutine list\n", image.dll, 100 * share, functions.size());
    RecordProperty(std::string(image.dll) + "_share_permille", static_cast<int>(share * 1000));
    EXPECT_GE(share, image.floor);
  }
}

TEST(DiscoveryShare, FunctionTableEntriesReachedByTheCodeScan) {
  common::Settings settings;
  image::ImageDocument doc(settings);
  ASSERT_TRUE(doc.Open(kFixtures + "flow64.dll").treeBuilt);
  const uint64_t base = doc.source.LoadAddress;
  std::set<uint32_t> scanned;
  for (const image::CodeReference& r : doc.source.codeReferences) scanned.insert(static_cast<uint32_t>(r.target - base));
  std::vector<uint32_t> entries;
  auto dir = image::DirectoryAt(doc.source.ImageView(), 3);
  ASSERT_TRUE(dir && dir->Size >= 12);
  for (uint32_t at = dir->VirtualAddress; at + 12 <= dir->VirtualAddress + dir->Size; at += 12) {
    const uint8_t* entry = image::RvaToPointer(doc.source.ImageView(), doc.source.SectionMapped, at);
    ASSERT_NE(entry, nullptr);
    uint32_t begin = 0;
    std::memcpy(&begin, entry, 4);
    entries.push_back(begin);
  }
  ASSERT_GT(entries.size(), 100u);
  const double share = Share(entries, scanned);
  std::printf("flow64.dll: %.1f %% of %zu function-table entries reached by the code scan\n", 100 * share,
              entries.size());
  RecordProperty("flow64_function_table_share_permille", static_cast<int>(share * 1000));
  EXPECT_GE(share, 0.75);
}

}  // namespace
}  // namespace tarvex::test
