// Fuzzes the instruction decoder: any bytes, any mode, options and hex style, a bounded
// length. The first four bytes choose the request; the rest is swept linearly through
// ordinal 38, which must never read past it. Complete instructions must decode the same
// through ordinal 22.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/Corvane.h"
#include "corvane/DecodedInstruction.h"

namespace {

using DecodeFn = int32_t (*)(const uint8_t*, uint32_t, uint32_t, DecodedInstruction*, char*, char*);
using DecodeBoundedFn = int32_t (*)(const uint8_t*, uint64_t, uint32_t, uint32_t, DecodedInstruction*, char*, char*);

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto decode = tarvex::CorvaneFn<DecodeFn>(CvOrdDecodeInstruction);
  static const auto bounded = tarvex::CorvaneFn<DecodeBoundedFn>(CvOrdDecodeInstructionBounded);
  if (size < 4) return 0;
  const uint32_t mode = data[0] & 7;  // 7 exercises the refusal above 6
  const uint32_t options = data[1] & 0x3F;
  const uint32_t hexStyle = data[2] & 7;  // styles above 3 are not defined; they must not crash
  const bool shortRecord = data[3] & 1;
  const bool dropBuffers = data[3] & 2;
  const uint32_t address = static_cast<uint32_t>(data[3]) << 24;
  // An exactly sized copy, so that any read past the end is an AddressSanitizer report.
  std::vector<uint8_t> code(data + 4, data + size);
  char mnemonic[DECODE_TEXT_BUFFER_SIZE], operands[DECODE_TEXT_BUFFER_SIZE];
  for (size_t pos = 0; pos < code.size();) {
    const size_t available = code.size() - pos;
    DecodedInstruction rec{};
    rec.Size = shortRecord ? 112 : DECODED_INSTRUCTION_SIZE;
    rec.Mode = mode;
    rec.HexStyle = hexStyle;
    rec.Options = options;
    char* m = dropBuffers ? nullptr : mnemonic;
    char* o = dropBuffers ? nullptr : operands;
    const bool ok = bounded(code.data() + pos, available, address + static_cast<uint32_t>(pos), 0, &rec, m, o) != 0;
    Check(rec.Length <= available && rec.Length <= 15);
    if (mode >= 1 && mode <= 6 && !(mode == 1 && dropBuffers)) Check(ok == (rec.Status == 0));
    if (m) Check(std::memchr(mnemonic, 0, sizeof mnemonic) && std::memchr(operands, 0, sizeof operands));
    if (ok && rec.Length) {
      // The same bytes, padded, through the entry without a limit.
      uint8_t padded[32] = {};
      std::memcpy(padded, code.data() + pos, rec.Length);
      DecodedInstruction again{};
      again.Size = rec.Size;
      again.Mode = mode;
      again.HexStyle = hexStyle;
      again.Options = options;
      char m2[DECODE_TEXT_BUFFER_SIZE], o2[DECODE_TEXT_BUFFER_SIZE];
      decode(padded, address + static_cast<uint32_t>(pos), 0, &again, m ? m2 : nullptr, o ? o2 : nullptr);
      Check(std::memcmp(&again, &rec, sizeof rec) == 0);
      if (m) Check(std::strcmp(m2, mnemonic) == 0 && std::strcmp(o2, operands) == 0);
    }
    pos += rec.Length ? rec.Length : 1;
  }
  return 0;
}
