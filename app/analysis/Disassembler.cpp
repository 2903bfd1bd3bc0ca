/*
 * Calls the engine's bounded decode entry, fetched once at construction, and keeps one record, the
 * bytes it read and two text buffers. Decode turns an rva into a file offset first and bounds the
 * read by the bytes left in the view; DecodeBytes relies on the bound its caller gives.
 */
#include "analysis/Disassembler.h"

#include "common/Corvane.h"

namespace tarvex::analysis {

Disassembler::Disassembler() : fn_(CorvaneFn<Fn>(CvOrdDecodeInstructionBounded)) {}

void Disassembler::DecodeBytes(const uint8_t* code, uint64_t available, uint64_t address, uint32_t mode,
                               uint32_t hexStyle, uint32_t options) {
  // The engine resets every result field; only the caller's own value is ours to clear.
  rec_.CallerValue = 0;
  rec_.Size = DECODED_INSTRUCTION_SIZE;
  rec_.Mode = mode;
  rec_.HexStyle = hexStyle;
  rec_.Options = options;
  bytes_ = code;
  // Only mode 1 passes the text buffers to the engine. In every other mode they are blanked after
  // the call, so Mnemonic and Operands never show an earlier statement's words.
  bool text = mode == 1;
  fn_(code, available, static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32), &rec_,
      text ? mnemonic_ : nullptr, text ? operands_ : nullptr);
  if (!text) mnemonic_[0] = operands_[0] = 0;
}

bool Disassembler::Decode(const image::InputSource& source, uint64_t rva, uint64_t address, uint32_t mode,
                          uint32_t hexStyle, uint32_t options) {
  image::ByteView view = source.ImageView();
  auto off = image::RvaToOffset(view, source.SectionMapped, rva);
  if (!off || *off >= view.Size()) {
    rec_ = {};
    rec_.Status = DecodeStatusInvalid;
    bytes_ = nullptr;
    return false;
  }
  DecodeBytes(view.Base() + *off, view.Size() - *off, address, mode, hexStyle, options);
  return true;
}

std::string_view Disassembler::MnemonicView() const {
  std::string_view s(mnemonic_);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace tarvex::analysis
