// The routine analyses at the sizes the windows must stay interactive for: the global
// cross-references over an image with about a million relocations, and the call tree
// of a real program's entry point at depth 5.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "../tests/support/PeBuilder.cpp"
#include "analysis/CallTree.h"
#include "analysis/DisassemblyLinks.h"
#include "analysis/FlowGraph.h"
#include "analysis/GlobalXref.h"
#include "image/ImageDocument.h"

namespace {

using namespace tarvex;

// 1,048,576 relocated dwords in .data, holding 131,072 distinct code addresses
// (eight places each), in 1,024 relocation blocks of one page.
const std::string& MillionRelocationImage() {
  // The image is built and written once, on the first call. Later calls return the same path.
  static const std::string path = [] {
    constexpr uint32_t kPlaces = 1u << 20;
    std::vector<uint8_t> data(size_t{kPlaces} * 4);
    // Place i holds 0x401000 + (i mod 131072) × 4. Example: place 5 holds 0x401014, and place
    // 131,077 holds the same value, which gives the eight places per address.
    for (uint32_t i = 0; i < kPlaces; ++i) test::Put<uint32_t>(data, size_t{i} * 4, 0x401000 + (i % 131072) * 4);
    std::vector<uint8_t> reloc;
    // One block per 4 KiB page: 1,048,576 places × 4 bytes ÷ 4096 = 1,024 blocks.
    for (uint32_t page = 0; page < kPlaces / 1024; ++page) {
      const size_t at = reloc.size();
      // The block header holds the page RVA, counting from .data at 0x2000, followed by the block
      // size.
      test::Put<uint32_t>(reloc, at, 0x2000 + page * 0x1000);
      // The size is 8 header bytes plus 1,024 two-byte entries, which is 2,056 bytes.
      test::Put<uint32_t>(reloc, at + 4, 8 + 2 * 1024);
      // Each entry is type 3 (HIGHLOW) in its top four bits with the dword's offset in the page
      // below. k = 1023 gives 0x3FFC.
      for (uint32_t k = 0; k < 1024; ++k) test::Put<uint16_t>(reloc, at + 8 + 2 * k, static_cast<uint16_t>(0x3000 | (k * 4)));
    }
    test::PeBuilder b = test::PeBuilder::Pe32();
    b.sizeOfCode = 0x1000000;
    b.sections.push_back({".text", 0x1000, 0x1000, 0x60000020, std::vector<uint8_t>(0x1000, 0xC3)});
    // .reloc starts right after the 4 MiB of .data, at RVA 0x402000.
    const uint32_t relocRva = 0x2000 + static_cast<uint32_t>(data.size());
    b.sections.push_back({".data", 0x2000, 0, 0xC0000040, data});
    b.sections.push_back({".reloc", relocRva, 0, 0x42000040, reloc});
    // Directory 5 is the base relocation table.
    b.directories[5] = {relocRva, static_cast<uint32_t>(reloc.size())};
    return test::WriteTempFile("bench-relocs.exe", b.Build());
  }();
  return path;
}

void BM_GlobalXrefMillionRelocations(benchmark::State& state) {
  common::Settings settings;
  image::ImageDocument doc(settings);
  doc.Open(MillionRelocationImage());
  // Unless every one of the 2^20 relocations was read, the timing would measure a smaller job, so
  // the run stops here.
  if (doc.source.relocationTargets.size() != (1u << 20)) {
    state.SkipWithError("the relocations were not read");
    return;
  }
  analysis::GlobalXref xref(doc.source, settings);
  for (auto _ : state) {
    // The same xref object is rebuilt on every iteration, with an empty argument.
    xref.Build({});
    benchmark::DoNotOptimize(xref.Rows().size());
  }
  state.counters["groups"] = static_cast<double>(xref.Groups().size());
  state.counters["references"] = static_cast<double>(xref.References());
}
BENCHMARK(BM_GlobalXrefMillionRelocations)->Unit(benchmark::kMillisecond);

void BM_CallTreeDepth5(benchmark::State& state, const char* sample) {
  common::Settings settings;
  image::ImageDocument doc(settings);
  doc.Open(std::string(TARVEX_SAMPLES_DIR) + "/" + sample);
  // A null Image means the sample file was not found.
  if (!doc.source.Image) {
    state.SkipWithError("sample missing: run scripts/fetch-samples");
    return;
  }
  const uint64_t entry = doc.source.LoadAddress + image::GetEntryPointRva(doc.source.ImageView());
  analysis::CallTree::Options options;
  options.depth = 5;
  size_t statements = 0;
  for (auto _ : state) {
    // The tree, and the export symbols passed to it, are created inside the timed loop, so each
    // build starts empty and the symbol lookup is part of the time.
    analysis::CallTree tree(doc.source, settings, analysis::ExportSymbols(doc.source));
    tree.Build(entry, options);
    statements = tree.CallStatements();
    benchmark::DoNotOptimize(tree.Rows().size());
  }
  state.counters["calls"] = static_cast<double>(statements);
}
BENCHMARK_CAPTURE(BM_CallTreeDepth5, signtool, "electron-winstaller/vendor/signtool.exe")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CallTreeDepth5, sevenzip, "electron-winstaller/vendor/7z-x64.exe")->Unit(benchmark::kMillisecond);

// A routine of n diamonds (test eax,eax; jz over; inc eax), two blocks each, laid out by dot.
void BM_FlowGraphLayout(benchmark::State& state) {
  const int diamonds = static_cast<int>(state.range(0));
  std::vector<uint8_t> code;
  // Each diamond is five bytes: 85 C0 (test eax,eax), 74 01 (jz over the next byte), 40 (inc eax).
  // With the final C3, 100 diamonds make 501 bytes.
  for (int i = 0; i < diamonds; ++i) code.insert(code.end(), {0x85, 0xC0, 0x74, 0x01, 0x40});
  code.push_back(0xC3);
  test::PeBuilder b = test::PeBuilder::Pe32();
  b.sections.push_back({".text", 0x1000, 0, 0x60000020, code});
  common::Settings settings;
  image::ImageDocument doc(settings);
  doc.Open(test::WriteTempFile("bench-diamonds-" + std::to_string(diamonds) + ".exe", b.Build()));
  analysis::DisassemblyLinks links(doc.source, settings);
  // The links are built once, outside the loop, so only graph.Layout() is timed.
  links.Build(0x401000, 0, false, "Links");
  analysis::FlowGraph graph(links);
  for (auto _ : state) {
    const platform::GraphLayout layout = graph.Layout();
    benchmark::DoNotOptimize(layout.nodes.size());
  }
  state.counters["blocks"] = static_cast<double>(graph.Nodes().size());
}
// Each size is laid out exactly once.
BENCHMARK(BM_FlowGraphLayout)->Arg(100)->Arg(375)->Arg(749)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
