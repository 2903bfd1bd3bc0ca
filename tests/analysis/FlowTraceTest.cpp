// The flow tracer on small built images: what it reaches, why its runs end, and that
// hostile flow ends in bounded time.
#include <gtest/gtest.h>

#include "PeBuilder.h"
#include "analysis/CodeMap.h"
#include "analysis/FlowTrace.h"
#include "common/Settings.h"
#include "image/ImageDocument.h"

namespace tarvex::test {
namespace {

using analysis::FlowAnalysis;
using analysis::TraceRequest;

struct Traced {
  std::vector<uint64_t> visited;  // addresses of visited statements, in order
  std::array<uint32_t, 11> stops{};
  std::vector<analysis::JumpPair> links;
  bool truncated = false;
};

// .text at 0x401000 holds code; .rdata at 0x402000 holds data.
Traced Trace(const std::vector<uint8_t>& code, const std::vector<uint8_t>& data, TraceRequest request,
             const std::string& name) {
  PeBuilder b = PeBuilder::Pe32();
  b.sections.push_back({".text", 0x1000, 0, 0x60000020, code});
  if (!data.empty()) b.sections.push_back({".rdata", 0x2000, 0, 0x40000040, data});
  common::Settings settings;
  image::ImageDocument doc(settings);
  doc.Open(WriteTempFile(name, b.Build()));
  analysis::CodeMap map(doc.source);
  FlowAnalysis a;
  if (!request.start) request.start = 0x401000;
  analysis::TraceFlow(map, request, a);
  Traced t;
  for (const analysis::FlowRecord* r : a.Records())
    if (r->visitedMark == analysis::kVisitedMark) t.visited.push_back(r->address);
  t.stops = a.StopCounts();
  t.links = a.Links();
  t.truncated = a.Truncated();
  return t;
}

std::vector<uint8_t> At(std::vector<uint8_t> code, size_t offset, std::initializer_list<uint8_t> bytes) {
  if (code.size() < offset + bytes.size()) code.resize(offset + bytes.size(), 0xCC);
  std::copy(bytes.begin(), bytes.end(), code.begin() + static_cast<long>(offset));
  return code;
}

TEST(FlowTrace, FollowsBranchesAndNamesWhyRunsEnd) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code, data;
    bool tolerant;
    std::vector<uint64_t> visited;
    std::vector<std::pair<int, uint32_t>> stops;  // reason, count
  };
  std::vector<uint8_t> branches = At({}, 0, {0x85, 0xC0, 0x74, 0x02, 0x40, 0xC3, 0x48, 0xC3});  // test; jz +2; inc; ret; dec; ret
  std::vector<uint8_t> thunk = At(At({}, 0, {0xE9, 0x0B, 0x00, 0x00, 0x00}), 0x10, {0xC3});     // jmp 401010 ... ret
  // push -1; push 402000; ret, with the scope table {-1, 401020, 401030} and code there.
  std::vector<uint8_t> scope = At(At(At({}, 0, {0x6A, 0xFF, 0x68, 0x00, 0x20, 0x40, 0x00, 0xC3}), 0x20, {0xC3}), 0x30, {0x90, 0xC3});
  std::vector<uint8_t> scopeData = {0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0x10, 0x40, 0x00, 0x30, 0x10, 0x40, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  // jmp [402000 + eax*4] with entries 401020, 401030 and one into .rdata that ends the table.
  std::vector<uint8_t> table = At(At(At({}, 0, {0xFF, 0x24, 0x85, 0x00, 0x20, 0x40, 0x00}), 0x20, {0xC3}), 0x30, {0xC3});
  std::vector<uint8_t> tableData = {0x20, 0x10, 0x40, 0x00, 0x30, 0x10, 0x40, 0x00, 0x00, 0x20, 0x40, 0x00};
  // cmp eax,1; ja 40100C; jmp [402000+eax*4]: the range check allows two of the three entries.
  std::vector<uint8_t> bounded = At(At(At(At(At({}, 0, {0x83, 0xF8, 0x01, 0x77, 0x07, 0xFF, 0x24, 0x85, 0x00, 0x20, 0x40, 0x00, 0xC3}),
                                             0x20, {0xC3}), 0x30, {0xC3}), 0x40, {0xC3}), 0x41, {});
  std::vector<uint8_t> boundedData = {0x20, 0x10, 0x40, 0x00, 0x30, 0x10, 0x40, 0x00, 0x40, 0x10, 0x40, 0x00};
  std::vector<uint8_t> int3s = At({}, 0, {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x90, 0xC3});
  const Case cases[] = {
      {"branches", branches, {}, false, {0x401000, 0x401002, 0x401004, 0x401005, 0x401006, 0x401007}, {{5, 2}}},
      {"incremental-link jump", thunk, {}, false, {0x401000, 0x401010}, {{6, 1}, {5, 1}}},
      {"handler table", scope, scopeData, false, {0x401000, 0x401002, 0x401007, 0x401020, 0x401030, 0x401031}, {{5, 3}}},
      {"jump table", table, tableData, false, {0x401000, 0x401020, 0x401030}, {{4, 1}, {5, 2}}},
      {"jump table after its range check", bounded, boundedData, false,
       {0x401000, 0x401003, 0x401005, 0x40100C, 0x401020, 0x401030}, {{4, 1}, {5, 3}}},
      {"six int3", int3s, {}, false, {0x401000, 0x401001, 0x401002, 0x401003, 0x401004, 0x401005}, {{2, 1}}},
      {"six int3, tolerant", int3s, {}, true,
       {0x401000, 0x401001, 0x401002, 0x401003, 0x401004, 0x401005, 0x401006, 0x401007, 0x401008}, {{5, 1}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TraceRequest r;
    r.tolerant = c.tolerant;
    Traced t = Trace(c.code, c.data, r, "flow-" + std::to_string(n++) + ".exe");
    EXPECT_EQ(c.visited, t.visited);
    std::array<uint32_t, 11> stops{};
    for (auto [reason, count] : c.stops) stops[reason] = count;
    EXPECT_EQ(stops, t.stops);
  }
}

TEST(FlowTrace, TableEntriesBecomeLinksAndPredecessorsChain) {
  std::vector<uint8_t> table = At(At(At({}, 0, {0xFF, 0x24, 0x85, 0x00, 0x20, 0x40, 0x00}), 0x20, {0x90, 0xC3}), 0x30, {0xC3});
  Traced t = Trace(table, {0x20, 0x10, 0x40, 0x00, 0x30, 0x10, 0x40, 0x00}, {}, "flow-links.exe");
  ASSERT_EQ(2u, t.links.size());
  EXPECT_EQ(0x401000u, t.links[0].source);
  EXPECT_EQ(0x401020u, t.links[0].target);
  EXPECT_EQ(0x401030u, t.links[1].target);

  // The predecessor chain of the ret at 401021 leads back to the jmp through its table slot.
  PeBuilder b = PeBuilder::Pe32();
  b.sections.push_back({".text", 0x1000, 0, 0x60000020, table});
  b.sections.push_back({".rdata", 0x2000, 0, 0x40000040, {0x20, 0x10, 0x40, 0x00, 0x30, 0x10, 0x40, 0x00}});
  common::Settings settings;
  image::ImageDocument doc(settings);
  doc.Open(WriteTempFile("flow-chain.exe", b.Build()));
  analysis::CodeMap map(doc.source);
  FlowAnalysis a;
  TraceRequest request;
  request.start = 0x401000;
  analysis::TraceFlow(map, request, a);
  const analysis::FlowRecord* ret = a.FindStatement(0x401021);
  ASSERT_NE(nullptr, ret);
  std::vector<uint64_t> chain;
  for (const analysis::FlowRecord* r = ret; r && chain.size() < 10; r = r->predecessor) chain.push_back(r->address);
  EXPECT_EQ((std::vector<uint64_t>{0x401021, 0x401020, 0x402000, 0x401000}), chain);
  EXPECT_TRUE(a.IsVisited(0x401020));
  EXPECT_FALSE(a.IsVisited(0x402000));  // a table slot is a target-only record
  // An address between two records at most 10 bytes apart finds the first; farther
  // apart, or past the last, nothing.
  ASSERT_NE(nullptr, a.FindStatement(0x402002));
  EXPECT_EQ(0x402000u, a.FindStatement(0x402002)->address);
  EXPECT_EQ(nullptr, a.FindStatement(0x401003));
  EXPECT_EQ(nullptr, a.FindStatement(0x402010));
}

TEST(FlowTrace, HostileFlowEndsBounded) {
  // A jump to itself; two thunks that jump to each other; a table that covers the
  // whole section with entries that all point back into it.
  std::vector<uint8_t> self = At({}, 0, {0xEB, 0xFE});
  std::vector<uint8_t> loop = At({}, 0, {0xE9, 0x00, 0x00, 0x00, 0x00, 0xE9, 0xF6, 0xFF, 0xFF, 0xFF});
  std::vector<uint8_t> whole(0x4000, 0x90);
  whole = At(whole, 0, {0xFF, 0x24, 0x85, 0x00, 0x10, 0x40, 0x00});
  for (size_t i = 8; i + 4 <= whole.size(); i += 4) {
    const uint32_t entry = 0x401000 + static_cast<uint32_t>(i);
    std::memcpy(whole.data() + i, &entry, 4);
  }
  for (const auto& [name, code] : {std::pair{"self", self}, std::pair{"loop", loop}, std::pair{"whole", whole}}) {
    SCOPED_TRACE(name);
    TraceRequest r;
    r.extended = true;
    Traced t = Trace(code, {}, r, std::string("flow-hostile-") + name + ".exe");
    EXPECT_FALSE(t.visited.empty());
    EXPECT_LE(t.visited.size(), code.size());
  }
}

}  // namespace
}  // namespace tarvex::test
