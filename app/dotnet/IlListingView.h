// The IL listing window's model: one method's listing with the window's options, the
// find state, the Go To and token commands of a line, the jump and variable highlights,
// and the texts that Copy and Print take.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dotnet/IlDisassembly.h"

namespace tarvex::dotnet {

class IlListingView {
 public:
  // Builds method's listing of the file at path (file: its mapped bytes). False when the
  // listing ended at one of its exit texts; the lines written so far are still shown.
  bool Open(const std::string& path, platform::ByteView file, uint32_t method);
  // Builds the listing again, with the options as they now are.
  void Rebuild();

  uint32_t Method() const { return method_; }
  IlListingOptions& Options() { return options_; }
  // The window's caption: the listing's title line.
  std::string Caption() const;
  size_t LineCount() const { return listing_.Lines().size(); }
  const IlListingLine& Line(size_t row) const { return listing_.Lines()[row]; }
  const std::vector<IlLocal>& Locals() const { return listing_.Locals(); }

  struct FindResult {
    bool found = false;
    size_t line = 0;
    std::string status;  // 'The text "%s" was not found.' on a miss
  };
  // Searches forward from line from (without wrapping); FindAgain goes on after the last match.
  FindResult Find(const std::string& text, bool matchCase, bool wholeWord, size_t from = 0);
  FindResult FindAgain();
  bool CanFindAgain() const { return !findText_.empty(); }
  // "%d of %d lines": the line (counted from 1) and the line count.
  std::string StatusText(int row) const;

  // The method a line names (a MethodDef operand): Go To opens its listing.
  std::optional<uint32_t> GoToMethod(int row) const;
  // "&Go To %8.8x" for a line with a MethodDef operand, "&Token Details for %8.8x" for
  // any token operand (the token in lower-case digits, as metadata tokens are written).
  std::optional<std::string> GoToCaption(int row) const;
  std::optional<std::string> TokenDetailsCaption(int row) const;
  uint32_t TokenOf(int row) const;
  // The row of a branch line's target instruction, or -1.
  int TargetRow(int row) const;

  // Highlights: the jump target and sources of the selected line, and the uses of one local.
  enum class Mark { None, JumpSource, JumpTarget, Variable };
  void Select(int row) { selected_ = row; }
  bool& HighlightJumps() { return highlightJumps_; }
  void HighlightVariable(int local) { variable_ = local; }
  int HighlightedVariable() const { return variable_; }
  Mark MarkOf(size_t row) const;

  // Caption and every line, each ending in CR LF; the chosen rows alone; the locals grid.
  std::string CopyText() const;
  std::string CopyRows(const std::vector<size_t>& rows) const;
  std::string CopyLocals() const;

 private:
  FindResult Search(size_t from);
  int RowOfOffset(int64_t offset) const;

  std::string path_;
  platform::ByteView file_;
  uint32_t method_ = 0;
  IlListingOptions options_;
  IlDisassembly listing_;
  std::string findText_;
  bool matchCase_ = false, wholeWord_ = false;
  long findPosition_ = -1;
  int selected_ = -1;
  bool highlightJumps_ = true;
  int variable_ = -1;
};

}  // namespace tarvex::dotnet
