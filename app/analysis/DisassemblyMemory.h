// Raw disassembly: a fixed number of statements decoded from the bytes of a tree node
// that is not an image item (the file image, raw data), without names or analysis.
// TDisassemblyMemoryForm shows the rows; `tarvex raw` prints them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/Settings.h"
#include "image/InputSource.h"
#include "image/NodeTree.h"

namespace tarvex::analysis {

struct RawStatement {
  uint64_t address = 0;
  uint32_t length = 0;
  uint32_t category = 0;
  std::string mnemonic, operands;
};

class DisassemblyMemory {
 public:
  DisassemblyMemory(const image::InputSource& source, const common::Settings& settings);
  // The node's bytes: for the file image of a PE file, from the code start; false with
  // Failure() for a node that holds no raw bytes.
  bool Open(const image::TreeNode* node);
  const std::string& Failure() const { return failure_; }
  std::string Caption() const;
  // "&Refresh": the statement count (at least 1); "&Disassemble At Offset...": false when
  // the offset lies past the end of the file; "&IA64 Disassembly".
  void SetCount(int32_t count) { count_ = std::max(count, 1); }
  bool SetOffset(uint64_t offset);
  void Set64(bool on) { is64_ = on; }
  bool Is64() const { return is64_; }
  int32_t Count() const { return count_; }
  void Build();
  const std::vector<RawStatement>& Statements() const { return statements_; }
  // "0x%8.8x BYTES MNEMONIC OPERANDS": bytes padded to 32, the mnemonic to 10.
  std::string RowText(size_t i) const;
  std::string CopyText() const;

 private:
  const image::InputSource& source_;
  const common::Settings& settings_;
  const uint8_t* bytes_ = nullptr;
  uint64_t size_ = 0, base_ = 0, offset_ = 0;
  int32_t count_ = 150;
  bool is64_ = false;
  std::string failure_;
  std::vector<RawStatement> statements_;
};

}  // namespace tarvex::analysis
