// One instruction of the mapped image through the engine's bounded entry: the
// decode never reads past the bytes left in the image.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "corvane/DecodedInstruction.h"
#include "image/InputSource.h"

namespace tarvex::analysis {

class Disassembler {
 public:
  Disassembler();
  bool Ready() const { return fn_ != nullptr; }

  // Decodes at rva with the record's mode, hex style and options; false when the rva
  // is not inside the image. Status and fields are in Record().
  bool Decode(const image::InputSource& source, uint64_t rva, uint64_t address, uint32_t mode, uint32_t hexStyle,
              uint32_t options);
  // Decodes bytes the caller has bounded.
  void DecodeBytes(const uint8_t* code, uint64_t available, uint64_t address, uint32_t mode, uint32_t hexStyle,
                   uint32_t options);
  const DecodedInstruction& Record() const { return rec_; }
  const uint8_t* Bytes() const { return bytes_; }
  // The mnemonic without trailing blanks, and the operands.
  std::string Mnemonic() const { return std::string(MnemonicView()); }
  std::string_view MnemonicView() const;
  const char* Operands() const { return operands_; }

 private:
  using Fn = int32_t (*)(const uint8_t*, uint64_t, uint32_t, uint32_t, DecodedInstruction*, char*, char*);
  Fn fn_;
  DecodedInstruction rec_{};
  const uint8_t* bytes_ = nullptr;
  char mnemonic_[DECODE_TEXT_BUFFER_SIZE] = {};
  char operands_[DECODE_TEXT_BUFFER_SIZE] = {};
};

}  // namespace tarvex::analysis
