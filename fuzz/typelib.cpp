// Fuzzes the type library readers and the ODL rendering: the input is loaded as a
// stand-alone library and rendered.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/typelib/TypeLib.h"
#include "typelib/DecompileTypeLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvex;
  // A private copy, so that reading one byte too far is caught by the sanitizer.
  std::vector<uint8_t> bytes(data, data + size);
  std::vector<std::string> lines;
  typelib::Render(typelib::kGeneratorName, "fuzz.tlb", platform::ByteView(bytes.data(), bytes.size()), lines);
  return 0;
}
