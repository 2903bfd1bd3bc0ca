// The decoder's two entries in the ordinal table.
#pragma once
#include <cstdint>

#include "corvane/DecodedInstruction.h"

extern "C" {
// Ordinal 22: the published entry; reads as many bytes as the instruction needs.
int32_t CvDecodeInstruction(const uint8_t* code, uint32_t addressLow, uint32_t addressHigh,
                            DecodedInstruction* record, char* mnemonicText, char* operandText);
// Ordinal 38: the same, never reading more than `available` bytes at code.
int32_t CvDecodeInstructionBounded(const uint8_t* code, uint64_t available, uint32_t addressLow,
                                   uint32_t addressHigh, DecodedInstruction* record, char* mnemonicText,
                                   char* operandText);
}
