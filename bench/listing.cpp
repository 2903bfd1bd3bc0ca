// Whole-section listing (maximum mode) of the largest code section at hand, to be set
// against `objdump -d --no-show-raw-insn` of the same section in the same run.
// TARVEX_LISTING_IMAGE names another PE file; the bundled sample is the fallback.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "analysis/Disassembly.h"
#include "image/ImageDocument.h"

namespace {

std::string ImagePath() {
  const char* env = std::getenv("TARVEX_LISTING_IMAGE");
  return env && *env ? env : std::string(TARVEX_SOURCE_ROOT) + "/data/sample/sample64.dll";
}

void BM_WholeSectionListing(benchmark::State& state) {
  tarvex::common::Settings settings;
  tarvex::image::ImageDocument doc(settings);
  doc.Open(ImagePath());
  tarvex::tools::ErrorTable errors;
  errors.LoadResource(true);
  tarvex::analysis::RemarkList remarks;
  tarvex::image::NodeSelector sel;
  sel.text = ".text";
  tarvex::image::TreeNode* node = doc.tree.SelectNode(sel);
  if (!node) {
    state.SkipWithError("no .text section");
    return;
  }
  size_t lines = 0;
  for (auto _ : state) {
    tarvex::analysis::Disassembly d(doc.source, settings, &errors, &remarks);
    d.OpenNode(node);
    d.Build();
    lines = d.LineCount();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_WholeSectionListing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
