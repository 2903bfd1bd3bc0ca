// Opening a 100 MB image and building its tree with exports and imports filled,
// beside llvm-readobj --coff-exports --coff-imports on the same file in the same run.
// The heap the tree and its lists keep is reported as the counter "heap_bytes"
// (what the process uses beyond the mapping of the file).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/Settings.h"
#include "image/ImageDocument.h"
#include "platform/PeFormat.h"

namespace {

namespace pe = platform::pe;

constexpr uint32_t kExports = 100000;
constexpr uint32_t kModules = 200;
constexpr uint32_t kImportsPerModule = 250;
// The file size is 100 MiB, that is, 104,857,600 bytes.
constexpr uint64_t kFileSize = 100ull << 20;

template <typename T>
void Put(std::vector<uint8_t>& b, uint64_t at, const T& v) {
  // Put grows the buffer as needed, zero-filling any gap, then copies the raw bytes of v.
  if (b.size() < at + sizeof(T)) b.resize(at + sizeof(T));
  std::memcpy(b.data() + at, &v, sizeof(T));
}

uint64_t PutString(std::vector<uint8_t>& b, uint64_t at, const std::string& s) {
  if (b.size() < at + s.size() + 1) b.resize(at + s.size() + 1);
  std::memcpy(b.data() + at, s.data(), s.size());
  // The string is written with its terminating zero. The returned offset is just past that zero,
  // where the next item goes.
  return at + s.size() + 1;
}

// A PE32+ image: .text (1 MB of code), .rdata with the export and import tables,
// .data up to 100 MB. Raw offsets equal RVAs minus 0x1000 - 0x400 for simplicity.
std::vector<uint8_t> BuildImage() {
  // .rdata starts right after the 1 MiB of code: 0x1000 + 0x100000 = 0x101000.
  const uint32_t textRva = 0x1000, textSize = 1u << 20, rdataRva = textRva + textSize;
  std::vector<uint8_t> rdata;
  // Exports.
  uint64_t at = sizeof(pe::ExportDirectory);
  // After the directory come the function RVAs (4 bytes each), the name RVAs (4 bytes each) and
  // the ordinals (2 bytes each). The name strings follow them.
  uint64_t functions = at, names = functions + 4ull * kExports, ordinals = names + 4ull * kExports;
  at = ordinals + 2ull * kExports;
  rdata.resize(at);
  for (uint32_t i = 0; i < kExports; ++i) {
    // Functions are spaced 16 bytes apart and wrap around within .text. Example: i = 65,536 lands
    // back at 0x1000.
    Put<uint32_t>(rdata, functions + 4ull * i, textRva + (i * 16) % textSize);
    char name[32];
    std::snprintf(name, sizeof name, "Function%06u", i);
    // The name's RVA is recorded first, because PutString then writes the string at the same
    // offset at.
    Put<uint32_t>(rdata, names + 4ull * i, static_cast<uint32_t>(rdataRva + at));
    // Ordinal i makes name i refer to function i.
    Put<uint16_t>(rdata, ordinals + 2ull * i, static_cast<uint16_t>(i));
    at = PutString(rdata, at, name);
  }
  pe::ExportDirectory ed{};
  ed.Base = 1;
  ed.NumberOfFunctions = ed.NumberOfNames = kExports;
  ed.AddressOfFunctions = static_cast<uint32_t>(rdataRva + functions);
  ed.AddressOfNames = static_cast<uint32_t>(rdataRva + names);
  ed.AddressOfNameOrdinals = static_cast<uint32_t>(rdataRva + ordinals);
  Put(rdata, 0, ed);
  // The export size covers the directory, the three arrays and every name string.
  uint32_t exportSize = static_cast<uint32_t>(at);
  // Imports: lookup and address tables, hint/name entries, then the descriptors.
  std::vector<pe::ImportDescriptor> descriptors;
  for (uint32_t m = 0; m < kModules; ++m) {
    // Each module's tables start on an 8-byte boundary, since their entries are 64-bit.
    at = (at + 7) & ~7ull;
    // The lookup and address tables hold 251 entries each: 250 imports and a zero entry that ends
    // the table.
    uint64_t lookup = at, address = lookup + 8ull * (kImportsPerModule + 1);
    at = address + 8ull * (kImportsPerModule + 1);
    for (uint32_t f = 0; f < kImportsPerModule; ++f) {
      // Hint/name entries start on an even offset: a 2-byte hint, then the name.
      at = (at + 1) & ~1ull;
      uint64_t hintName = rdataRva + at;
      Put<uint16_t>(rdata, at, static_cast<uint16_t>(f));
      char name[32];
      std::snprintf(name, sizeof name, "Import%03u_%03u", m, f);
      at = PutString(rdata, at + 2, name);
      // Both tables hold the same hint/name RVA. Its high bit is clear, which marks an import by
      // name.
      Put<uint64_t>(rdata, lookup + 8ull * f, hintName);
      Put<uint64_t>(rdata, address + 8ull * f, hintName);
    }
    Put<uint64_t>(rdata, lookup + 8ull * kImportsPerModule, 0);
    Put<uint64_t>(rdata, address + 8ull * kImportsPerModule, 0);
    char module[32];
    std::snprintf(module, sizeof module, "module%03u.dll", m);
    pe::ImportDescriptor d{};
    d.OriginalFirstThunk = static_cast<uint32_t>(rdataRva + lookup);
    d.FirstThunk = static_cast<uint32_t>(rdataRva + address);
    d.ForwarderChain = 0xFFFFFFFFu;
    d.Name = static_cast<uint32_t>(rdataRva + at);
    at = PutString(rdata, at, module);
    descriptors.push_back(d);
  }
  // The descriptor array is aligned to 4 bytes and ended by a zero descriptor, which the directory
  // size below counts.
  at = (at + 3) & ~3ull;
  uint64_t importDir = at;
  for (const auto& d : descriptors) {
    Put(rdata, at, d);
    at += sizeof d;
  }
  Put(rdata, at, pe::ImportDescriptor{});
  at += sizeof(pe::ImportDescriptor);
  // .rdata is rounded up to 4 KiB, so .data starts on a page. Example: 0x3A10 bytes become 0x4000.
  rdata.resize((at + 0xFFF) & ~0xFFFull);

  const uint32_t headers = 0x400;
  std::vector<uint8_t> b(headers, 0);
  Put<uint16_t>(b, 0, pe::kDosSignature);
  // The PE signature sits at 0x80. The file header follows at 0x84, and the optional header at
  // 0x98 (0x84 + 20).
  Put<int32_t>(b, 0x3C, 0x80);
  Put<uint32_t>(b, 0x80, pe::kNtSignature);
  pe::FileHeader fh{};
  fh.Machine = 0x8664;
  fh.NumberOfSections = 3;
  fh.SizeOfOptionalHeader = sizeof(pe::OptionalHeader64);
  // 0x2022 sets the executable-image, large-address-aware and DLL flags.
  fh.Characteristics = 0x2022;
  Put(b, 0x84, fh);
  uint32_t dataRva = rdataRva + static_cast<uint32_t>(rdata.size());
  // .data takes whatever is left, so the whole file is exactly kFileSize.
  uint32_t dataSize = static_cast<uint32_t>(kFileSize - headers - textSize - rdata.size());
  pe::OptionalHeader64 oh{};
  oh.Magic = pe::kOptionalMagic64;
  oh.SizeOfCode = textSize;
  oh.AddressOfEntryPoint = textRva;
  oh.BaseOfCode = textRva;
  oh.ImageBase = 0x180000000ull;
  oh.SectionAlignment = 0x1000;
  oh.FileAlignment = 0x200;
  // SizeOfImage ends at .data rounded up to a 4 KiB page.
  oh.SizeOfImage = dataRva + ((dataSize + 0xFFF) & ~0xFFFu);
  oh.SizeOfHeaders = headers;
  oh.NumberOfRvaAndSizes = 16;
  oh.DataDirectory[pe::kDirExport] = {rdataRva, exportSize};
  oh.DataDirectory[pe::kDirImport] = {static_cast<uint32_t>(rdataRva + importDir),
                                      static_cast<uint32_t>(sizeof(pe::ImportDescriptor) * (kModules + 1))};
  Put(b, 0x98, oh);
  struct Sec {
    const char* name;
    uint32_t rva, size, characteristics;
  } secs[3] = {{".text", textRva, textSize, 0x60000020},
               {".rdata", rdataRva, static_cast<uint32_t>(rdata.size()), 0x40000040},
               {".data", dataRva, dataSize, 0xC0000040}};
  uint32_t raw = headers;
  for (int i = 0; i < 3; ++i) {
    pe::SectionHeader s{};
    std::memcpy(s.Name, secs[i].name, std::strlen(secs[i].name));
    s.VirtualSize = s.SizeOfRawData = secs[i].size;
    s.VirtualAddress = secs[i].rva;
    s.PointerToRawData = raw;
    s.Characteristics = secs[i].characteristics;
    // The section headers follow the optional header, 40 bytes each.
    Put(b, 0x98 + sizeof(pe::OptionalHeader64) + 40ull * i, s);
    // Raw data is packed back to back from 0x400, in section order.
    raw += secs[i].size;
  }
  // The file grows to 100 MiB of zeros, so .data stays all zero.
  b.resize(kFileSize, 0);
  std::memset(b.data() + headers, 0xC3, textSize);
  std::memcpy(b.data() + headers + textSize, rdata.data(), rdata.size());
  return b;
}

const std::string& ImagePath() {
  static const std::string path = [] {
    // The process id in the name keeps concurrent runs from sharing one file.
    std::string p = "/tmp/tarvex-bench-tree-" + std::to_string(::getpid()) + ".dll";
    std::vector<uint8_t> bytes = BuildImage();
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    // The file is removed at exit. The handler's call to ImagePath returns the already-initialized
    // path.
    std::atexit([] { std::remove(ImagePath().c_str()); });
    return p;
  }();
  return path;
}

void TreeWithExportsAndImports(benchmark::State& state) {
  const std::string& path = ImagePath();
  tarvex::common::Settings settings;
  size_t heap = 0, nodes = 0;
  for (auto _ : state) {
    // uordblks counts bytes malloc has handed out and not yet had back. Both readings are taken
    // while doc is alive, so the difference is what the document holds after filling every lazy
    // node.
    size_t before = mallinfo2().uordblks;
    tarvex::image::ImageDocument doc(settings);
    doc.Open(path);
    doc.tree.FillAllLazyNodes();
    nodes = doc.tree.Tree().Count();
    heap = mallinfo2().uordblks - before;
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["heap_bytes"] = static_cast<double>(heap);
}
BENCHMARK(TreeWithExportsAndImports)->Unit(benchmark::kMillisecond)->UseRealTime();

void LlvmReadobjExportsImports(benchmark::State& state) {
  const std::string command = "llvm-readobj --coff-exports --coff-imports " + ImagePath() + " > /dev/null";
  // The command is built once. Output goes to /dev/null, so only the tool's run time is measured.
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("llvm-readobj failed");
}
BENCHMARK(LlvmReadobjExportsImports)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
