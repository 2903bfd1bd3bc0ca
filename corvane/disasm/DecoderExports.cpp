// Ordinals 22 and 38: the request checks and result resets around one decode.
#include "disasm/DecoderExports.h"

#include "disasm/DecoderTypes.h"

namespace {

// The published entry reads what the instruction needs; no encoding is longer than 15 bytes.
constexpr uint64_t kUnboundedAvailable = 15;

// Shared body of both entries: validates the request, clears the record and the two texts, then
// decodes and, in mode 1, renders. Returns 1 only when DecodeBytes reports success, and 0 for
// every early exit or failed decode.
int32_t Decode(const uint8_t* code, uint64_t available, uint32_t addressLow, uint32_t addressHigh,
               DecodedInstruction* record, char* mnemonicText, char* operandText) {
  using namespace corvane::disasm;
  // With no record there is nowhere to report a status, so the text buffers are left untouched.
  if (!record) return 0;
  // Mode 1 writes both texts, so a missing buffer is reported as a status instead of rendered.
  // Whichever buffer was given is still emptied, and the other record fields keep their earlier
  // values.
  if (record->Mode == 1 && (!mnemonicText || !operandText)) {
    if (mnemonicText) mnemonicText[0] = 0;
    if (operandText) operandText[0] = 0;
    record->Status = DecodeStatusNoBuffer;
    return 0;
  }
  // Clearing before decoding means a failed or partial decode never leaves values from an earlier
  // call in a reused record.
  record->Status = 0;
  record->Length = 0;
  record->Category = 0;
  record->Target = 0;
  record->Immediate = 0;
  record->InstructionSet = 0;
  record->RegistersUsed = 0;
  record->Flags = 0;
  record->Description = nullptr;
  if (mnemonicText) mnemonicText[0] = 0;
  if (operandText) operandText[0] = 0;
  // Size is read from the caller's record, so these trailing fields are written only when the
  // record declares at least the full size.
  if (record->Size >= DECODED_INSTRUCTION_SIZE) {
    record->SourceRegisters = 0;
    record->DestinationRegisters = 0;
    record->IndexRegisters = 0;
    record->Reserved = 0;
    record->ThirdRegisters = 0;
  }
  // Mode 0 only resets and reports success. Modes above 6 reset and then fail.
  if (record->Mode == 0) return 1;
  if (record->Mode > 6) return 0;
  // A null code pointer is decoded as zero available bytes.
  if (!code) available = 0;

  // High half 0x1 and low half 0x2000 give address 0x100002000.
  uint64_t address = (static_cast<uint64_t>(addressHigh) << 32) | addressLow;
  Instruction ins;
  bool ok = DecodeBytes(code, available, address, record, &ins);
  // Rendering happens even when DecodeBytes returned false, so the texts show whatever `ins`
  // holds.
  if (record->Mode == 1) RenderInstruction(ins, *record, mnemonicText, operandText);
  return ok ? 1 : 0;
}

}  // namespace

// Differs from the bounded entry only in passing the fixed count kUnboundedAvailable.
extern "C" int32_t CvDecodeInstruction(const uint8_t* code, uint32_t addressLow, uint32_t addressHigh,
                                       DecodedInstruction* record, char* mnemonicText, char* operandText) {
  return Decode(code, kUnboundedAvailable, addressLow, addressHigh, record, mnemonicText, operandText);
}

// The caller's count passes through unchanged.
extern "C" int32_t CvDecodeInstructionBounded(const uint8_t* code, uint64_t available, uint32_t addressLow,
                                              uint32_t addressHigh, DecodedInstruction* record, char* mnemonicText,
                                              char* operandText) {
  return Decode(code, available, addressLow, addressHigh, record, mnemonicText, operandText);
}
