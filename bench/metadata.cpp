// The raw metadata dump and the IL listing of every method of the largest assembly of
// Debian's mono packages, beside monodis's full disassembly of the same file (it has no
// raw dump of its own), in one run so that the ratios hold on any machine.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "common/NumberFormats.h"
#include "dotnet/DotNetRawDump.h"
#include "dotnet/IlDisassembly.h"
#include "platform/MappedFile.h"

namespace {

const char* const kAssembly = "/usr/lib/mono/4.5/mscorlib.dll";

void BM_RawDump(benchmark::State& state) {
  platform::MappedFile f = platform::MapFileReadOnly(kAssembly);
  if (!f.view) return state.SkipWithError("mscorlib.dll is missing (mono packages)");
  tarvex::common::NumberFormats formats;
  size_t lines = 0;
  for (auto _ : state) lines = tarvex::dotnet::BuildRawMetadataDump(platform::ByteView(f.view, f.size), formats).size();
  state.counters["lines"] = static_cast<double>(lines);
  platform::UnmapFile(f);
}
BENCHMARK(BM_RawDump)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IlListingAll(benchmark::State& state) {
  platform::MappedFile f = platform::MapFileReadOnly(kAssembly);
  if (!f.view) return state.SkipWithError("mscorlib.dll is missing (mono packages)");
  size_t lines = 0;
  for (auto _ : state) {
    lines = 0;
    tarvex::dotnet::MetadataScopeGuard scope(kAssembly);
    for (uint32_t method : tarvex::dotnet::MethodsWithBodies(kAssembly)) {
      tarvex::dotnet::IlDisassembly listing;
      listing.BuildInOpenScope(platform::ByteView(f.view, f.size), method, {});
      lines += listing.Lines().size();
    }
  }
  state.counters["lines"] = static_cast<double>(lines);
  platform::UnmapFile(f);
}
BENCHMARK(BM_IlListingAll)->Unit(benchmark::kMillisecond)->Iterations(3);

void Monodis(benchmark::State& state, const std::string& options) {
  std::string command = "monodis " + options + " " + kAssembly + " >/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("monodis failed (mono-utils)");
}
void BM_MonodisDisassembly(benchmark::State& state) { Monodis(state, ""); }
BENCHMARK(BM_MonodisDisassembly)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
