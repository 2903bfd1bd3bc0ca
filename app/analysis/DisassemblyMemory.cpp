/*
 * Decodes a fixed number of raw instructions from a tree node's bytes, without analysis. Open
 * chooses the byte range and its base address. SetCount, SetOffset and Set64 change what the next
 * Build produces. Build decodes from the offset, and RowText and CopyText format the result.
 */
#include "analysis/DisassemblyMemory.h"

#include <algorithm>
#include <cstdio>

#include "analysis/Disassembler.h"
#include "corvane/DecodedInstruction.h"
#include "image/ImageHeaders.h"
#include "image/NodeData.h"
#include "platform/PeImage.h"

namespace tarvex::analysis {

// The statement count is at least 1, even when displayCount is zero or negative.
DisassemblyMemory::DisassemblyMemory(const image::InputSource& source, const common::Settings& settings)
    : source_(source), settings_(settings), count_(std::max(settings.displayCount, 1)) {}

bool DisassemblyMemory::Open(const image::TreeNode* node) {
  failure_.clear();
  if (!node) {
    failure_ = "Internal logic error (DisassemblyMemoryForm) - MainForm.MainTreeView.Selected is NULL";
    return false;
  }
  // By default the whole file is used, starting at LoadAddress.
  const image::ByteView file = source_.FileView();
  bytes_ = file.Base();
  size_ = file.Size();
  base_ = source_.LoadAddress;
  switch (node->Data.NodeType) {
    case image::NodeFileImage: {
      // A PE file starts at its code: the raw bytes of BaseOfCode.
      if (auto headers = platform::ReadPeHeaders(file)) {
        const uint32_t code = platform::BaseOfCodeOf(file, *headers);
        const platform::pe::SectionHeader* section = nullptr;
        const image::ByteView run = platform::ImageRvaToRawRun(file, *headers, code, &section);
        if (run.Base() && run.Size()) {
          const uint64_t at = static_cast<uint64_t>(run.Base() - file.Base());
          bytes_ = run.Base();
          // The range still runs to the end of the file, not just to the end of the code section.
          // If the headers or the run cannot be read, the whole file is used.
          size_ = file.Size() - at;
          base_ = source_.LoadAddress + at;
        }
      }
      break;
    }
    case image::NodeOverlay: {
      // NodeHelper is taken as a file offset; an offset at or past the end of the file fails.
      const uint64_t at = node->Data.NodeHelper;
      if (at >= file.Size()) {
        failure_ = "Internal logic error (DisassemblyMemoryForm) - NodeHelper = 0";
        return false;
      }
      bytes_ = file.Base() + at;
      size_ = file.Size() - at;
      break;
    }
    default:
      failure_ = "Internal logic error (DisassemblyMemoryForm) - NodeType is not recognized.";
      return false;
  }
  offset_ = 0;
  return bytes_ != nullptr;
}

std::string DisassemblyMemory::Caption() const {
  const size_t slash = source_.FileName.find_last_of("/\\");
  return "Disassembly of " + (slash == std::string::npos ? source_.FileName : source_.FileName.substr(slash + 1));
}

bool DisassemblyMemory::SetOffset(uint64_t offset) {
  // The offset is checked against the file size, not size_. An offset at or past size_ makes Build
  // produce no statements.
  if (offset > source_.file.size) return false;
  offset_ = offset;
  return true;
}

void DisassemblyMemory::Build() {
  statements_.clear();
  Disassembler decoder;
  if (!decoder.Ready() || !bytes_) return;
  uint32_t options = OptUpperCase;
  if (settings_.zeroSuppress) options |= OptSuppressZeros;
  if (settings_.dwordPtr) options |= OptAlwaysPtrSize;
  if (is64_) options |= OptLongMode;
  uint64_t at = offset_;
  for (int32_t n = 0; n < count_ && at < size_; ++n) {
    decoder.DecodeBytes(bytes_ + at, size_ - at, base_ + at, 1, 1, options);
    const DecodedInstruction& r = decoder.Record();
    RawStatement s;
    s.address = base_ + at;
    // A failed decode or a zero length counts as one byte, so `at` always moves forward. The
    // length is then clamped to the bytes left; for example, 5 decoded with 2 bytes left gives 2.
    s.length = r.Status == DecodeStatusOk && r.Length ? r.Length : 1;
    s.length = static_cast<uint32_t>(std::min<uint64_t>(s.length, size_ - at));
    s.category = r.Category;
    s.mnemonic = r.Status == DecodeStatusOk ? decoder.Mnemonic() : "???";
    s.operands = r.Status == DecodeStatusOk ? decoder.Operands() : "";
    statements_.push_back(std::move(s));
    at += statements_.back().length;
  }
}

std::string DisassemblyMemory::RowText(size_t i) const {
  const RawStatement& s = statements_[i];
  char address[24];
  std::snprintf(address, sizeof address, "0x%8.8llX", static_cast<unsigned long long>(s.address));
  std::string bytes;
  const uint64_t at = s.address - base_;
  for (uint32_t k = 0; k < s.length && at + k < size_; ++k) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", bytes_[at + k]);
    bytes += b;
  }
  // resize pads with spaces, or cuts, to 32 characters, which is 16 bytes; the mnemonic is
  // likewise cut or padded to 10.
  bytes.resize(32, ' ');
  std::string mnemonic = s.mnemonic;
  mnemonic.resize(10, ' ');
  return std::string(address) + " " + bytes + " " + mnemonic + " " + s.operands;
}

std::string DisassemblyMemory::CopyText() const {
  std::string out;
  for (size_t i = 0; i < statements_.size(); ++i) out += RowText(i) + "\r\n";
  return out;
}

}  // namespace tarvex::analysis
