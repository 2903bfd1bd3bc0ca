// A small PE32 image whose one routine has what frame variables, register notes and
// execution paths need.
#pragma once
#include <algorithm>
#include <vector>

#include "PeBuilder.h"

namespace tarvex::test {

// A routine with a standard frame, an xor-zeroed register stored before and after a
// call, a call through a register loaded from the import slot, and a branch around nops.
//   401000 push ebp / mov ebp,esp / sub esp,8
//   401006 mov eax,[ebp+8] / mov [ebp-4],eax / xor eax,eax / mov [ebp-8],eax
//   401011 call 401040 / mov [ebp-8],eax
//   401019 mov esi,[402000] / call esi
//   401021 test eax,eax / jz 40102B / six nops / 40102B mov esp,ebp / pop ebp / ret
inline std::vector<uint8_t> FrameFixture() {
  PeBuilder b = PeBuilder::Pe32();
  std::vector<uint8_t> text(0x200, 0xCC);
  const std::vector<uint8_t> code = {
      0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08,        // 1000
      0x8B, 0x45, 0x08, 0x89, 0x45, 0xFC,        // 1006
      0x33, 0xC0, 0x89, 0x45, 0xF8,              // 100C
      0xE8, 0x2A, 0x00, 0x00, 0x00,              // 1011 call 1040
      0x89, 0x45, 0xF8,                          // 1016
      0x8B, 0x35, 0x00, 0x20, 0x40, 0x00,        // 1019 mov esi,[402000]
      0xFF, 0xD6,                                // 101F call esi
      0x85, 0xC0, 0x74, 0x06,                    // 1021 test; jz 102B
      0x90, 0x90, 0x90, 0x90, 0x90, 0x90,        // 1025
      0x8B, 0xE5, 0x5D, 0xC3,                    // 102B
  };
  std::copy(code.begin(), code.end(), text.begin());
  text[0x40] = 0xC3;  // 401040 ret
  b.sections.push_back({".text", 0x1000, 0x200, 0x60000020, text});
  std::vector<uint8_t> idata(0x200, 0);
  Put<uint32_t>(idata, 0x00, 0x2040);
  Put<uint32_t>(idata, 0x08, 0x2040);
  Put<uint32_t>(idata, 0x10, 0x2008);
  Put<uint32_t>(idata, 0x1C, 0x2050);
  Put<uint32_t>(idata, 0x20, 0x2000);
  const char* fn = "ExitProcess";
  std::copy(fn, fn + 11, idata.begin() + 0x42);
  const char* dll = "KERNEL32.dll";
  std::copy(dll, dll + 12, idata.begin() + 0x50);
  b.sections.push_back({".idata", 0x2000, 0x200, 0xC0000040, idata});
  b.directories[1] = {0x2010, 40};
  b.directories[12] = {0x2000, 8};
  return b.Build();
}

}  // namespace tarvex::test
