// Fuzzes the signature texts: the first byte picks the token table the blob is decoded
// for, the rest is the blob. Texts go into small buffers to exercise the cut.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/Corvane.h"
#include "corvane/Metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto decode = tarvex::CorvaneFn<CvDecodeSignatureFn>(CvOrdDecodeSignature);
  static const auto typeText = tarvex::CorvaneFn<CvTypeTextFn>(CvOrdTypeText);
  static const auto elementSize = tarvex::CorvaneFn<CvSignatureElementSizeFn>(CvOrdSignatureElementSize);
  static const uint8_t kTables[] = {0x04, 0x06, 0x0A, 0x11, 0x17, 0x1A, 0x1B, 0x2B};
  if (size < 1) return 0;
  std::vector<uint8_t> blob(data + 1, data + size);
  uint32_t length = static_cast<uint32_t>(blob.size());
  char conv[16], type[64], params[96], hex[128];
  uint32_t count = 0;
  decode(nullptr, uint32_t{kTables[data[0] & 7]} << 24 | 1, blob.data(), length, conv, sizeof conv, type, sizeof type,
         &count, params, sizeof params, hex, sizeof hex);
  for (uint32_t at = 0; at < length; ++at) {
    char text[48];
    typeText(nullptr, blob.data() + at, length - at, text, sizeof text);
    uint32_t n = elementSize(blob.data() + at, length - at);
    if (n > length - at) __builtin_trap();
  }
  return 0;
}
