// Fuzzes the expansion of compressed symbol files (name.pd_ cabinets): the input is
// expanded into a scratch file, with a limit that keeps one run small.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/Cabinet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string out = "/tmp/fuzz-cabinet-" + std::to_string(::getpid()) + ".pdb";
  if (platform::ExpandCabinet(platform::ByteView(data, size), out, 1 << 22).empty()) std::remove(out.c_str());
  return 0;
}
