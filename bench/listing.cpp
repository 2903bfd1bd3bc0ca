// Whole-section listing (maximum mode) of the largest code section at hand, to be set
// against `objdump -d --no-show-raw-insn` of the same section in the same run.
// TARVEX_LISTING_IMAGE names another PE file; the bundled sample is the fallback.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "analysis/Disassembly.h"
#include "image/ImageDocument.h"
#include "image/ImageHeaders.h"
#include "image/PeRead.h"

namespace {

std::string ImagePath() {
  const char* env = std::getenv("TARVEX_LISTING_IMAGE");
  return env && *env ? env : std::string(TARVEX_SOURCE_ROOT) + "/data/sample/sample64.dll";
}

struct Fixture {
  tarvex::common::Settings settings;
  tarvex::image::ImageDocument doc{settings};
  tarvex::tools::ErrorTable errors;
  tarvex::analysis::RemarkList remarks;
  tarvex::image::TreeNode* text = nullptr;

  Fixture() {
    doc.Open(ImagePath());
    errors.LoadResource(true);
    tarvex::image::NodeSelector sel;
    sel.text = ".text";
    text = doc.tree.SelectNode(sel);
  }
};

// Opening a window on the section: the lines it can show, ready to draw.
void BM_WholeSectionListing(benchmark::State& state) {
  Fixture f;
  if (!f.text) {
    state.SkipWithError("no .text section");
    return;
  }
  size_t lines = 0;
  for (auto _ : state) {
    tarvex::analysis::Disassembly d(f.doc.source, f.settings, &f.errors, &f.remarks);
    d.OpenNode(f.text);
    d.Build();
    lines = d.LineCount();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_WholeSectionListing)->Unit(benchmark::kMillisecond);

// Drawing every line's text once (what Copy All, Save and the command line do).
void BM_EveryLineAsText(benchmark::State& state) {
  Fixture f;
  if (!f.text) {
    state.SkipWithError("no .text section");
    return;
  }
  tarvex::analysis::Disassembly d(f.doc.source, f.settings, &f.errors, &f.remarks);
  d.OpenNode(f.text);
  d.Build();
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (size_t i = 0; i < d.LineCount(); ++i) bytes += d.DisplayText(i).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["lines"] = static_cast<double>(d.LineCount());
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EveryLineAsText)->Unit(benchmark::kMillisecond);

// What tarvex disasm --max does after opening the file: the build that keeps no line
// records and the drawing of every line into large writes (here dropped).
void BM_WrittenListing(benchmark::State& state) {
  Fixture f;
  if (!f.text) {
    state.SkipWithError("no .text section");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    tarvex::analysis::Disassembly d(f.doc.source, f.settings, &f.errors, &f.remarks);
    d.OpenNode(f.text);
    bytes = 0;
    d.BuildAndWrite([&](std::string_view text) { bytes += text.size(); });
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WrittenListing)->Unit(benchmark::kMillisecond)->UseRealTime();

// Find of a text that no line holds, the window's slowest Find: the first after a
// build draws and searches every line (and leaves the find index behind) ...
void BM_FindMissingTextFirst(benchmark::State& state) {
  Fixture f;
  if (!f.text) {
    state.SkipWithError("no .text section");
    return;
  }
  tarvex::analysis::Disassembly d(f.doc.source, f.settings, &f.errors, &f.remarks);
  d.OpenNode(f.text);
  for (auto _ : state) {
    state.PauseTiming();
    d.Build();
    state.ResumeTiming();
    int hit = d.Find("no line holds this", false, false);
    if (hit >= 0) state.SkipWithError("found a text no line should hold");
    benchmark::DoNotOptimize(hit);
  }
  state.counters["lines"] = static_cast<double>(d.LineCount());
}
BENCHMARK(BM_FindMissingTextFirst)->Unit(benchmark::kMillisecond)->UseRealTime();

// ... and every later one (or the first once the window's background pass is done)
// draws only the blocks whose signatures let the text through.
void BM_FindMissingTextIndexed(benchmark::State& state) {
  Fixture f;
  if (!f.text) {
    state.SkipWithError("no .text section");
    return;
  }
  tarvex::analysis::Disassembly d(f.doc.source, f.settings, &f.errors, &f.remarks);
  d.OpenNode(f.text);
  d.Build();
  d.Find("the index is made here", false, false);
  for (auto _ : state) {
    int hit = d.Find("no line holds this", false, false);
    if (hit >= 0) state.SkipWithError("found a text no line should hold");
    benchmark::DoNotOptimize(hit);
  }
  state.counters["lines"] = static_cast<double>(d.LineCount());
}
BENCHMARK(BM_FindMissingTextIndexed)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening the image to a complete tree, the code scan over every code section included:
// what the user waits for before the window shows, set against objdump -d of the code.
void BM_OpenWithCodeScan(benchmark::State& state) {
  tarvex::common::Settings settings;
  size_t references = 0;
  for (auto _ : state) {
    tarvex::image::ImageDocument doc(settings);
    doc.Open(ImagePath());
    doc.tree.FillAllLazyNodes();
    references = doc.source.codeReferences.size();
    benchmark::DoNotOptimize(references);
  }
  state.counters["code_refs"] = static_cast<double>(references);
}
BENCHMARK(BM_OpenWithCodeScan)->Unit(benchmark::kMillisecond)->UseRealTime();

// The analyze build of the image's largest routine: the function-table entry of PE32+
// images that spans the most bytes (the start of .text otherwise).
void BM_AnalyzeLargestRoutine(benchmark::State& state) {
  Fixture f;
  uint64_t start = 0;
  uint32_t largest = 0;
  const tarvex::image::ByteView view = f.doc.source.ImageView();
  if (auto dir = tarvex::image::DirectoryAt(view, 3); dir && f.doc.source.Is64Bit)
    for (uint64_t at = dir->VirtualAddress; at + 12 <= uint64_t{dir->VirtualAddress} + dir->Size; at += 12) {
      const uint8_t* e = tarvex::image::RvaToPointer(view, f.doc.source.SectionMapped, at);
      if (!e) break;
      uint32_t begin, end;
      std::memcpy(&begin, e, 4);
      std::memcpy(&end, e + 4, 4);
      if (end > begin && end - begin > largest) largest = end - begin, start = f.doc.source.LoadAddress + begin;
    }
  tarvex::analysis::Disassembly d(f.doc.source, f.settings, &f.errors, &f.remarks);
  if (start ? !d.OpenAddress(start) : !f.text || !d.OpenNode(f.text)) {
    state.SkipWithError("nothing to analyze");
    return;
  }
  d.Options().analyze = true;
  for (auto _ : state) {
    d.Build();
    benchmark::DoNotOptimize(d.LineCount());
  }
  state.counters["routine_bytes"] = static_cast<double>(largest);
  state.counters["statements"] = static_cast<double>(d.StatementCount());
}
BENCHMARK(BM_AnalyzeLargestRoutine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
