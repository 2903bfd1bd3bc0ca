// Fixtures of the listing tests: a small PE32 image with the code the edge cases
// need, golden files, and a listing opened over an open document.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Golden.h"
#include "PeBuilder.h"
#include "analysis/Disassembly.h"
#include "image/ImageDocument.h"
#include "tools/ErrorTable.h"

namespace tarvex::test {

// Addresses of the fixture (image base 0x400000).
constexpr uint64_t kEntry = 0x401000;
constexpr uint64_t kZeroAtF = 0x40101F;
constexpr uint64_t kTableTarget1 = 0x401020, kTableTarget2 = 0x401024;
constexpr uint64_t kNoiseRun = 0x401026;  // int3 up to the thunk
constexpr uint64_t kThunk = 0x401040;
constexpr uint64_t kIat = 0x402000;
constexpr uint64_t kLongLine = 0x401050;

// .text: test/jz, cmp/je, mov eax,0C0000005h, a call to an import thunk, a jump
// through a two-entry table, a push of a text address, ret, 00 at ...F, two small
// routines the table names, an int3 run, the thunk jmp [IAT], and a push of the
// address of a 300-character string.
// .idata: IAT, lookup table, one descriptor of KERNEL32.dll!ExitProcess.
// .rdata: the jump table, "Hello<TAB>World", the long string.
inline std::vector<uint8_t> ListingFixture() {
  PeBuilder b = PeBuilder::Pe32();
  std::vector<uint8_t> text(0x200, 0xCC);
  const std::vector<uint8_t> code = {
      0x85, 0xC0,                                // 1000 test eax,eax
      0x74, 0x04,                                // 1002 jz 1008
      0x39, 0xC8,                                // 1004 cmp eax,ecx
      0x74, 0x00,                                // 1006 je 1008
      0xB8, 0x05, 0x00, 0x00, 0xC0,              // 1008 mov eax,0C0000005h
      0xE8, 0x2E, 0x00, 0x00, 0x00,              // 100D call 1040
      0xFF, 0x24, 0x8D, 0x00, 0x30, 0x40, 0x00,  // 1012 jmp [ecx*4+403000h]
      0x68, 0x10, 0x30, 0x40, 0x00,              // 1019 push 403010h
      0xC3,                                      // 101E ret
      0x00,                                      // 101F 00 at ...F
      0x40, 0xC3,                                // 1020 inc eax; ret
      0xCC, 0xCC,                                // 1022 int3 x2
      0x48, 0xC3,                                // 1024 dec eax; ret
  };
  std::copy(code.begin(), code.end(), text.begin());
  const std::vector<uint8_t> thunk = {0xFF, 0x25, 0x00, 0x20, 0x40, 0x00, 0xC3};  // 1040 jmp [402000h]
  std::copy(thunk.begin(), thunk.end(), text.begin() + 0x40);
  const std::vector<uint8_t> longPush = {0x68, 0x20, 0x30, 0x40, 0x00, 0xC3};  // 1050 push 403020h
  std::copy(longPush.begin(), longPush.end(), text.begin() + 0x50);
  b.sections.push_back({".text", 0x1000, 0x200, 0x60000020, text});

  std::vector<uint8_t> idata(0x200, 0);
  Put<uint32_t>(idata, 0x00, 0x2040);  // IAT
  Put<uint32_t>(idata, 0x08, 0x2040);  // lookup table
  Put<uint32_t>(idata, 0x10, 0x2008);  // descriptor: OriginalFirstThunk
  Put<uint32_t>(idata, 0x1C, 0x2050);  // Name
  Put<uint32_t>(idata, 0x20, 0x2000);  // FirstThunk
  const char* fn = "ExitProcess";
  std::copy(fn, fn + 11, idata.begin() + 0x42);
  const char* dll = "KERNEL32.dll";
  std::copy(dll, dll + 12, idata.begin() + 0x50);
  b.sections.push_back({".idata", 0x2000, 0x200, 0xC0000040, idata});

  std::vector<uint8_t> rdata(0x200, 0);
  Put<uint32_t>(rdata, 0x00, kTableTarget1);
  Put<uint32_t>(rdata, 0x04, kTableTarget2);
  const char* hello = "Hello\tWorld";
  std::copy(hello, hello + 11, rdata.begin() + 0x10);
  std::fill(rdata.begin() + 0x20, rdata.begin() + 0x20 + 300, 'x');
  b.sections.push_back({".rdata", 0x3000, 0x200, 0x40000040, rdata});

  b.directories[1] = {0x2010, 40};
  b.directories[12] = {0x2000, 8};
  return b.Build();
}

// An open document over a file, with a listing on it.
struct OpenListing {
  explicit OpenListing(const std::string& path, common::Settings s = {}) : settings(std::move(s)), doc(settings) {
    doc.Open(path);
    errors.LoadResource(settings.autoSort);
  }
  std::unique_ptr<analysis::Disassembly> Make(analysis::ListingServices services = {}) {
    return std::make_unique<analysis::Disassembly>(doc.source, settings, &errors, &remarks, std::move(services));
  }
  // Every line as DisplayText gives it, one per line.
  static std::string Text(const analysis::Disassembly& d) {
    std::string out;
    for (size_t i = 0; i < d.LineCount(); ++i) out += d.DisplayText(i) + "\n";
    return out;
  }
  common::Settings settings;
  image::ImageDocument doc;
  tools::ErrorTable errors;
  analysis::RemarkList remarks;
};

inline const std::string& FixturePath() {
  static const std::string path = WriteTempFile("listing32.exe", ListingFixture());
  return path;
}

// Settings with everything that makes lines noisy switched to known values.
inline common::Settings PlainSettings(int hexStyle = 1) {
  common::Settings s;
  s.ApplyHexStyle(hexStyle);
  s.analyzeMode = false;  // the linear listing; analyze mode has its own tests
  return s;
}

}  // namespace tarvex::test
