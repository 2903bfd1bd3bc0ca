// Placeholder until the engine lands: every request fails as undecodable.
#include "disasm/DecoderExports.h"

extern "C" int32_t CvDecodeInstruction(const uint8_t*, uint32_t, uint32_t, void*, char*, char*) { return 0; }
extern "C" int32_t CvDecodeInstructionBounded(const uint8_t*, uint64_t, uint32_t, uint32_t, void*, char*, char*) {
  return 0;
}
