// The operand scan: every code section decoded linearly with text, listing each
// statement whose operands hold a text, optionally only within a few statements after
// one whose operands hold a second text. TDisassemblyScanForm shows the rows;
// `tarvex scan` prints them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/RoutineStart.h"
#include "common/Settings.h"
#include "image/InputSource.h"

namespace tarvex::analysis {

struct TScanItem {
  uint64_t address = 0;
  std::string text;    // the listing's line without object code
  std::string symbol;  // the symbol starting at the address
};

class DisassemblyScan {
 public:
  struct Options {
    std::string text;
    bool after = false;
    std::string afterText;
  };
  DisassemblyScan(const image::InputSource& source, const common::Settings& settings, RoutineSymbols symbols = {});
  // False with Failure() "No operand was specified!" without a text.
  bool Run(const Options& options);
  const std::string& Failure() const { return failure_; }
  const std::vector<TScanItem>& Items() const { return items_; }
  std::string Caption() const;
  // "No items found.", "1 item found." or "%d items found."
  std::string StatusText() const;
  // The line padded or cut to 60 characters, then the symbol.
  static std::string RowText(const TScanItem& item);
  std::string CopyText() const;
  uint64_t Statements() const { return statements_; }
  // The operand text of the statement at address as the scan decodes it (the dialog's
  // default, taken from the instruction clicked last); empty where nothing decodes.
  static std::string OperandText(const image::InputSource& source, const common::Settings& settings, uint64_t address);

 private:
  const image::InputSource& source_;
  const common::Settings& settings_;
  RoutineSymbols symbols_;
  Options options_;
  std::string failure_;
  std::vector<TScanItem> items_;
  uint64_t statements_ = 0;
};

}  // namespace tarvex::analysis
