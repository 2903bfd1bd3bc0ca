// A small PE32 image for the routine views (call tree, cross-references, chains and
// links, outline, flow graph): calls of every kind, a cycle of two routines, a loop
// with a jump table, an import, and relocations that name one address three times.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "PeBuilder.h"

namespace tarvex::test {

constexpr uint64_t kMain = 0x401000;   // the entry point
constexpr uint64_t kSub1 = 0x401040;   // calls kSub2; ret 8
constexpr uint64_t kSub2 = 0x401060;   // calls kSub1; ret 0Ch
constexpr uint64_t kLoop = 0x401100;   // a loop, then a jump through a three-entry table
constexpr uint64_t kLoopHead = 0x401102;
constexpr uint64_t kLoopBack = 0x401105;  // jb kLoopHead
constexpr uint64_t kSwitch = 0x40110C;    // jmp [ecx*4+403000h]
constexpr uint64_t kLeaf = 0x401140;      // no calls: mov eax,1; ret
constexpr uint64_t kSlot = 0x402000;      // KERNEL32.dll!ExitProcess
constexpr uint64_t kTable = 0x403000;
constexpr uint64_t kPointers = 0x404000;  // .data: three pointers to kSub1, one to kTable

inline void PutCall(std::vector<uint8_t>& text, uint64_t from, uint64_t to) {
  text[from - 0x401000] = 0xE8;
  Put<int32_t>(text, from - 0x401000 + 1, static_cast<int32_t>(to - (from + 5)));
}

inline std::vector<uint8_t> RoutinesFixture() {
  std::vector<uint8_t> text(0x200, 0xCC);
  auto put = [&](uint64_t at, std::vector<uint8_t> bytes) { std::copy(bytes.begin(), bytes.end(), text.begin() + (at - 0x401000)); };
  PutCall(text, 0x401000, kSub1);                     // call sub1
  PutCall(text, 0x401005, kSub1);                     // call sub1 again
  put(0x40100A, {0xFF, 0x15, 0x00, 0x20, 0x40, 0x00});  // call [ExitProcess]
  put(0x401010, {0xFF, 0x15, 0x00, 0x20, 0x40, 0x00});  // call [ExitProcess] again
  put(0x401016, {0xFF, 0xD0});                        // call eax
  PutCall(text, 0x401018, kMain);                     // call main: recursion
  put(0x40101D, {0xC3});                              // ret
  PutCall(text, kSub1, kSub2);
  put(kSub1 + 5, {0xC2, 0x08, 0x00});  // ret 8
  PutCall(text, kSub2, kSub1);
  put(kSub2 + 5, {0xC2, 0x0C, 0x00});  // ret 0Ch
  put(kLoop, {
                 0x31, 0xC0,                                // 401100 xor eax,eax
                 0x40,                                      // 401102 inc eax
                 0x39, 0xC8,                                // 401103 cmp eax,ecx
                 0x72, 0xFB,                                // 401105 jb 401102
                 0x83, 0xF9, 0x02,                          // 401107 cmp ecx,2
                 0x77, 0x14,                                // 40110A ja 401120
                 0xFF, 0x24, 0x8D, 0x00, 0x30, 0x40, 0x00,  // 40110C jmp [ecx*4+403000h]
             });
  put(0x401120, {0xC3});                                              // 401120 ret
  put(0x401121, {0xB8, 0x01, 0x00, 0x00, 0x00, 0xEB, 0xF8});          // 401121 mov eax,1; jmp 401120
  put(0x401128, {0xB8, 0x02, 0x00, 0x00, 0x00, 0xEB, 0xF1});          // 401128 mov eax,2; jmp 401120
  put(kLeaf, {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3});
  PeBuilder b = PeBuilder::Pe32();
  b.sections.push_back({".text", 0x1000, 0x200, 0x60000020, text});

  std::vector<uint8_t> idata(0x200, 0);
  Put<uint32_t>(idata, 0x00, 0x2040);  // IAT
  Put<uint32_t>(idata, 0x08, 0x2040);  // lookup table
  Put<uint32_t>(idata, 0x10, 0x2008);  // descriptor: OriginalFirstThunk
  Put<uint32_t>(idata, 0x1C, 0x2050);  // Name
  Put<uint32_t>(idata, 0x20, 0x2000);  // FirstThunk
  const std::string fn = "ExitProcess", dll = "KERNEL32.dll";
  std::copy(fn.begin(), fn.end(), idata.begin() + 0x42);
  std::copy(dll.begin(), dll.end(), idata.begin() + 0x50);
  b.sections.push_back({".idata", 0x2000, 0x200, 0xC0000040, idata});

  std::vector<uint8_t> rdata(0x200, 0);
  Put<uint32_t>(rdata, 0x00, 0x401121);
  Put<uint32_t>(rdata, 0x04, 0x401128);
  Put<uint32_t>(rdata, 0x08, 0x401120);
  b.sections.push_back({".rdata", 0x3000, 0x200, 0x40000040, rdata});

  std::vector<uint8_t> data(0x200, 0);
  for (int i = 0; i < 3; ++i) Put<uint32_t>(data, 4 * i, static_cast<uint32_t>(kSub1));
  Put<uint32_t>(data, 0x10, static_cast<uint32_t>(kTable));
  b.sections.push_back({".data", 0x4000, 0x200, 0xC0000040, data});

  // Base relocations: the four pointers and the three jump-table entries.
  std::vector<uint8_t> reloc(0x200, 0);
  const uint16_t dataEntries[] = {0x3000, 0x3004, 0x3008, 0x3010};
  Put<uint32_t>(reloc, 0, 0x4000);
  Put<uint32_t>(reloc, 4, 8 + 2 * 4);
  for (int i = 0; i < 4; ++i) Put<uint16_t>(reloc, 8 + 2 * i, dataEntries[i]);
  Put<uint32_t>(reloc, 16, 0x3000);
  Put<uint32_t>(reloc, 20, 8 + 2 * 4);
  const uint16_t tableEntries[] = {0x3000, 0x3004, 0x3008, 0};
  for (int i = 0; i < 4; ++i) Put<uint16_t>(reloc, 24 + 2 * i, tableEntries[i]);
  b.sections.push_back({".reloc", 0x5000, 0x200, 0x42000040, reloc});

  b.directories[1] = {0x2010, 40};
  b.directories[5] = {0x5000, 32};
  b.directories[12] = {0x2000, 8};
  return b.Build();
}

inline const std::string& RoutinesPath() {
  static const std::string path = WriteTempFile("routines32.exe", RoutinesFixture());
  return path;
}

}  // namespace tarvex::test
