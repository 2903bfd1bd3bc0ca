// Fuzzes the method-body reader and the IL decoder: the input is a method body at a
// fuzzer-chosen RVA alignment, walked instruction by instruction as the listing walks it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/Corvane.h"
#include "corvane/Metadata.h"
#include "platform/metadata/MethodBody.h"

// The function rebuilds the two decoder entry points only once, as statics, and then walks the
// method body that ReadMethodBody cuts out of the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto decode = tarvex::CorvaneFn<CvDecodeIlInstructionFn>(CvOrdDecodeIlInstruction);
  static const auto header = tarvex::CorvaneFn<CvParseMethodHeaderFn>(CvOrdParseMethodHeader);
  if (size < 1) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  // The low two bits of the first byte move the body off 0x2000 by zero to three bytes, so each
  // alignment is tried; for example, a first byte of 0x07 gives RVA 0x2003.
  uint32_t rva = 0x2000 + (data[0] & 3);
  uint32_t kind, flags, headerSize, stack, codeSize, locals;
  // The header parser runs over the same bytes only to exercise it; its result is not used.
  header(bytes.data(), static_cast<uint32_t>(bytes.size()), &kind, &flags, &headerSize, &stack, &codeSize, &locals);
  platform::metadata::MethodBody body;
  if (!platform::metadata::ReadMethodBody(platform::ByteView(bytes.data(), bytes.size()), rva, body)) return 0;
  const uint8_t* p = body.code.Base();
  uint32_t available = static_cast<uint32_t>(body.code.Size()), offset = 0;
  int32_t targets[8];
  while (available > 0) {
    uint8_t raw[16];
    char name[32];
    uint32_t length, flow, type;
    int64_t operand;
    CvIlSwitch table{0, 8, targets};
    const uint8_t* before = p;
    if (!decode(&p, &available, &offset, raw, name, &length, &flow, &type, &operand, &table)) {
      // A failed decode skips one byte, so the walk moves on and still ends, because available
      // falls on every pass.
      ++p;
      --available;
      continue;
    }
    // A decode that succeeds must move p by exactly the length it reports, and that length must
    // not be zero; otherwise the walk would drift or stop moving.
    if (p != before + length || length == 0) __builtin_trap();
  }
  return 0;
}
