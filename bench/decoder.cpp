// Decode throughput of ordinal 38 on real code, quick mode (3) and text mode (1), against
// Zydis decoding and decoding+formatting the same bytes in the same process. Zydis is
// loaded at run time so that the benchmark needs no extra link; without it only our
// figures are shown. A decode must not allocate: counted here through operator new.
#include <Zydis/Zydis.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <new>
#include <string>
#include <vector>

#include "common/Corvane.h"
#include "corvane/DecodedInstruction.h"

namespace {

std::atomic<uint64_t> gAllocations{0};

}  // namespace

// Out of line, so that the compiler does not pair our malloc with a sized delete it inlines.
__attribute__((noinline)) void* operator new(size_t size) {
  // The count goes up before malloc is called, so a request that then fails is still counted.
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  // A zero-size request asks malloc for one byte, because operator new must return a distinct
  // non-null pointer even for size 0. A failed malloc throws std::bad_alloc, as the standard
  // operator new does.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Both forms of delete release with std::free, to match the malloc in operator new. The sized form
// ignores its size.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using DecodeBoundedFn = int32_t (*)(const uint8_t*, uint64_t, uint32_t, uint32_t, DecodedInstruction*, char*, char*);

// The code of one corpus kind, already repeated to its full size. longMode selects OptLongMode for
// our decoder and the 64-bit machine mode for Zydis.
struct Corpus {
  std::vector<uint8_t> bytes;
  bool longMode;
};

// The executable sections of one PE file.
void AppendCode(const std::string& path, std::vector<uint8_t>& out, bool want64) {
  // A file that cannot be opened leaves f empty. Every read then returns 0, so the signature test
  // below rejects the file and it adds nothing.
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // These read little-endian values at file offset o and return 0 instead of reading past the end
  // of f. u32 is built from two u16 reads.
  auto u16 = [&](uint64_t o) -> uint32_t { return o + 2 <= f.size() ? f[o] | f[o + 1] << 8 : 0; };
  auto u32 = [&](uint64_t o) -> uint32_t { return o + 4 <= f.size() ? u16(o) | u16(o + 2) << 16 : 0; };
  // Offset 0x3C of the DOS header holds the file offset of the PE signature.
  uint32_t pe = u32(0x3C);
  // Files without the PE signature are skipped. So is any file whose x64 machine test disagrees
  // with want64, so one list of files yields separate 32-bit and 64-bit corpora.
  if (u32(pe) != 0x4550 || (u16(pe + 4) == 0x8664) != want64) return;
  // The section table comes after the 4-byte signature, the 20-byte file header and the optional
  // header. The size of the optional header is read at pe+20.
  uint64_t table = uint64_t{pe} + 24 + u16(pe + 20);
  // The section count is read at pe+6. The cap of 96 bounds the loop when that count is corrupt.
  for (uint32_t i = 0, n = u16(pe + 6); i < n && i < 96; ++i) {
    uint64_t at = table + i * 40ull;
    // These are SizeOfRawData, PointerToRawData and Characteristics within a 40-byte section
    // header.
    uint32_t size = u32(at + 16), offset = u32(at + 20), flags = u32(at + 36);
    // Only sections flagged executable (0x20000000) are taken, and only if their raw data starts
    // inside the file.
    if (!(flags & 0x20000000) || offset >= f.size()) continue;
    // The size is clamped to the bytes left in the file. Example: a section at offset 0x400
    // claiming 0x2000 bytes in a 0x1800-byte file gives 0x1400 bytes.
    size = static_cast<uint32_t>(std::min<uint64_t>(size, f.size() - offset));
    out.insert(out.end(), f.begin() + offset, f.begin() + offset + size);
  }
}

// The EVEX encodings of the shared decoder vectors (64-bit rows that are one instruction),
// so that the AVX corpus holds AVX-512 code as well.
void AppendEvexVectors(std::vector<uint8_t>& out) {
  // If this file is missing, the loop below reads nothing and the corpus holds only the DLL code.
  std::ifstream in(std::string(TARVEX_SHARED_ROOT) + "/x86-decoder-vectors/intel_64.tsv");
  std::string line;
  while (std::getline(in, line)) {
    // A row is kept only if it starts with byte 62, has a field of exactly "64", and was not
    // decoded as "(bad)".
    if (line.rfind("62 ", 0) != 0 || line.find("\t64\t") == std::string::npos || line.find("(bad)") != std::string::npos)
      continue;
    // The size test keeps compare from being called with a position before the start of a short
    // line.
    if (line.size() < 2 || line.compare(line.size() - 2, 2, "\t1") != 0) continue;
    // The first field is a list of hex bytes separated by spaces. They are appended with no gap,
    // so one vector follows the next in the corpus.
    std::istringstream hex(line.substr(0, line.find('\t')));
    std::string token;
    while (hex >> token) out.push_back(static_cast<uint8_t>(std::strtoul(token.c_str(), nullptr, 16)));
  }
}

// These values are the keys of Code's cache and the last capture argument of each registered
// benchmark.
enum CorpusKind { k32 = 0, k64 = 1, kVex64 = 2 };

// About 4 MB of real code, repeated from the fixtures; kVex64 is x64 code with AVX/AVX2
// (the mingw SIMD fixture and, when fetched, the MSVC-built vsce-sign.exe) and AVX-512.
const Corpus& Code(int kind) {
  // Each kind is built on its first request and then reused for the life of the process. std::map
  // elements never move, so the returned references stay valid.
  static std::map<int, Corpus> cache;
  auto it = cache.find(kind);
  if (it != cache.end()) return it->second;
  const bool longMode = kind != k32;
  std::vector<uint8_t> code;
  if (kind == kVex64) {
    AppendCode(std::string(TARVEX_SOURCE_ROOT) + "/data/simd/simd64.dll", code, true);
    AppendCode(std::string(TARVEX_SAMPLES_DIR) + "/vscode-vsce-sign-win32-x64/bin/vsce-sign.exe", code, true);
    AppendEvexVectors(code);
  } else {
    AppendCode(std::string(TARVEX_SOURCE_ROOT) + "/data/sample/sample64.dll", code, longMode);
    // With an error code, a missing directory yields an end iterator instead of an exception, so
    // only the sample DLL is read.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(std::string(TARVEX_SHARED_ROOT) + "/corkami-pe", ec))
      if (e.is_regular_file()) AppendCode(e.path().string(), code, longMode);
  }
  Corpus c{{}, longMode};
  while (!code.empty() && c.bytes.size() < (4u << 20)) c.bytes.insert(c.bytes.end(), code.begin(), code.end());
  // The corpus is copied into the map, and the returned reference is to the map element, not to
  // the local c.
  return cache[kind] = c;
}

void Ours(benchmark::State& state, uint32_t mode, int kind) {
  const Corpus& code = Code(kind);
  const bool longMode = code.longMode;
  // The decoder is resolved by ordinal through CorvaneFn. A null result means it is not available.
  auto decode = tarvex::CorvaneFn<DecodeBoundedFn>(CvOrdDecodeInstructionBounded);
  if (code.bytes.empty() || !decode) return state.SkipWithError("no code or no decoder");
  // These buffers live on the stack and are reused for every instruction, so none of the
  // allocations counted come from the benchmark itself.
  char mnemonic[DECODE_TEXT_BUFFER_SIZE], operands[DECODE_TEXT_BUFFER_SIZE];
  uint64_t instructions = 0, allocations = 0;
  for (auto _ : state) {
    uint64_t before = gAllocations.load();
    const uint8_t* p = code.bytes.data();
    size_t size = code.bytes.size();
    // Size, Mode and Options are written again before every call, instead of relying on what the
    // previous decode left in rec.
    DecodedInstruction rec{};
    for (size_t pos = 0; pos < size;) {
      rec.Size = DECODED_INSTRUCTION_SIZE;
      rec.Mode = mode;
      rec.Options = longMode ? OptLongMode : 0;
      // Addresses are given as if the corpus were loaded at 0x401000. 4 MiB plus that base still
      // fits in 32 bits.
      decode(p + pos, size - pos, static_cast<uint32_t>(0x401000 + pos), 0, &rec, mnemonic, operands);
      benchmark::DoNotOptimize(rec);
      // A zero Length counts as one byte, so an undecodable byte still moves the walk forward and
      // the loop ends.
      pos += rec.Length ? rec.Length : 1;
      ++instructions;
    }
    // Only allocations made between the two loads count, that is, during one pass over the corpus.
    // They are summed over all iterations.
    allocations += gAllocations.load() - before;
  }
  // A run in which anything allocated is marked as an error. RatioReporter then leaves it out of
  // the ratios.
  if (allocations) state.SkipWithError("a decode allocated memory");
  // Corpus size times iterations produces the bytes_per_second counter that RatioReporter
  // compares.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * code.bytes.size()));
  // kIsRate divides the instruction total of all iterations by the measured time.
  state.counters["instructions/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
  state.counters["allocations"] = static_cast<double>(allocations);
}

// Zydis through dlopen.
struct ZydisApi {
  // The pointer types come from the Zydis declarations, so the calls are type-checked at compile
  // time while the symbols are found only at run time.
  decltype(&ZydisDecoderInit) decoderInit = nullptr;
  decltype(&ZydisDecoderDecodeFull) decodeFull = nullptr;
  decltype(&ZydisFormatterInit) formatterInit = nullptr;
  decltype(&ZydisFormatterFormatInstruction) format = nullptr;
  ZydisApi() {
    // The versioned name is tried first, then the plain one. The handle is never closed, so the
    // functions stay valid for the whole process.
    void* lib = dlopen("libZydis.so.4.0", RTLD_NOW);
    if (!lib) lib = dlopen("libZydis.so", RTLD_NOW);
    if (!lib) return;
    decoderInit = reinterpret_cast<decltype(decoderInit)>(dlsym(lib, "ZydisDecoderInit"));
    decodeFull = reinterpret_cast<decltype(decodeFull)>(dlsym(lib, "ZydisDecoderDecodeFull"));
    formatterInit = reinterpret_cast<decltype(formatterInit)>(dlsym(lib, "ZydisFormatterInit"));
    format = reinterpret_cast<decltype(format)>(dlsym(lib, "ZydisFormatterFormatInstruction"));
  }
  // Ok is true only when all four symbols were found.
  bool Ok() const { return decoderInit && decodeFull && formatterInit && format; }
};

void Zydis(benchmark::State& state, bool withText, int kind) {
  // Being static, the library is loaded once and shared by all six Zydis benchmarks.
  static const ZydisApi api;
  const Corpus& code = Code(kind);
  const bool longMode = code.longMode;
  if (!api.Ok() || code.bytes.empty()) return state.SkipWithError("Zydis not available");
  ZydisDecoder decoder;
  // The 32-bit corpus is decoded in compatibility mode with a 32-bit stack width, the 64-bit kinds
  // in long mode.
  api.decoderInit(&decoder, longMode ? ZYDIS_MACHINE_MODE_LONG_64 : ZYDIS_MACHINE_MODE_LONG_COMPAT_32,
                  longMode ? ZYDIS_STACK_WIDTH_64 : ZYDIS_STACK_WIDTH_32);
  ZydisFormatter formatter;
  api.formatterInit(&formatter, ZYDIS_FORMATTER_STYLE_INTEL);
  ZydisDecodedInstruction ins;
  ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
  char text[256];
  uint64_t instructions = 0;
  for (auto _ : state) {
    const uint8_t* p = code.bytes.data();
    size_t size = code.bytes.size();
    for (size_t pos = 0; pos < size;) {
      // The length defaults to one byte, so a failed decode steps forward exactly as Ours does for
      // a zero Length.
      size_t length = 1;
      if (ZYAN_SUCCESS(api.decodeFull(&decoder, p + pos, size - pos, &ins, ops))) {
        length = ins.length;
        // Only the visible operands are formatted, at the same run-time address scheme Ours uses
        // (0x401000 + pos).
        if (withText) api.format(&formatter, &ins, ops, ins.operand_count_visible, text, sizeof text, 0x401000 + pos, nullptr);
      }
      benchmark::DoNotOptimize(ins);
      // Without this, the unused formatted text would let the compiler drop the formatting call.
      benchmark::DoNotOptimize(text);
      pos += length;
      ++instructions;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * code.bytes.size()));
  state.counters["instructions/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

// Each of our benchmarks is followed by its Zydis counterpart. The resulting names, such as
// Ours/quick_32, must match the pairs table in RatioReporter::Finalize, so a rename here needs a
// change there.
BENCHMARK_CAPTURE(Ours, quick_32, 3, k32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Zydis, decode_32, false, k32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, text_32, 1, k32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Zydis, decode_format_32, true, k32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, quick_64, 3, k64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Zydis, decode_64, false, k64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, text_64, 1, k64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Zydis, decode_format_64, true, k64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, quick_vex64, 3, kVex64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Zydis, decode_vex64, false, kVex64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, text_vex64, 1, kVex64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Zydis, decode_format_vex64, true, kVex64)->Unit(benchmark::kMillisecond);

// Prints the ratios of each pair after the usual console table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // Only runs without an error that report bytes_per_second are recorded, keyed by their full
    // name.
    for (const Run& r : runs)
      if (!r.error_occurred && r.counters.count("bytes_per_second"))
        rates_[r.benchmark_name()] = r.counters.at("bytes_per_second");
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Each row holds our run's name, the Zydis run's name and the label printed before the ratio.
    const char* pairs[][3] = {{"Ours/quick_32", "Zydis/decode_32", "quick mode / Zydis decode, 32-bit"},
                              {"Ours/text_32", "Zydis/decode_format_32", "text mode / Zydis decode+format, 32-bit"},
                              {"Ours/quick_64", "Zydis/decode_64", "quick mode / Zydis decode, 64-bit"},
                              {"Ours/text_64", "Zydis/decode_format_64", "text mode / Zydis decode+format, 64-bit"},
                              {"Ours/quick_vex64", "Zydis/decode_vex64", "quick mode / Zydis decode, x64 with AVX"},
                              {"Ours/text_vex64", "Zydis/decode_format_vex64", "text mode / Zydis decode+format, x64 with AVX"}};
    for (auto& p : pairs) {
      auto a = Find(p[0]), b = Find(p[1]);
      // A ratio is printed only when both rates were found. Example: 800 MB/s against 400 MB/s
      // prints 2.00x. A skipped side yields 0, and that line is left out.
      if (a > 0 && b > 0) std::printf("%-45s %.2fx\n", p[2], a / b);
    }
  }

 private:
  // The first recorded name that starts with the prefix is returned, so a name with anything
  // appended after the capture name still matches. Returns 0 when no name matches.
  double Find(const std::string& prefix) const {
    for (const auto& [name, rate] : rates_)
      if (name.rfind(prefix, 0) == 0) return rate;
    return 0;
  }
  std::map<std::string, double> rates_;
};

}  // namespace

// main is written out instead of using BENCHMARK_MAIN so that RatioReporter replaces the default
// console reporter.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
