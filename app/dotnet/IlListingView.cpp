/*
 * Keeps one method's IL listing together with the state the window layers on it. Open stores the
 * path, mapped bytes and token so that Rebuild can run the same listing again after Options()
 * changes. Find and FindAgain share the stored search text, flags and last matched row. Select and
 * HighlightVariable feed MarkOf, and the Copy methods join lines with CR LF. TokenOf, TargetRow
 * and MarkOf return 0, -1 or None for a row outside the listing, and CopyRows skips such rows.
 */
#include "dotnet/IlListingView.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tarvex::dotnet {
namespace {

// Case-folds byte by byte through unsigned char, so a case-insensitive search compares both sides
// upper-cased.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string TokenText(const char* format, uint32_t token) {
  char s[48];
  std::snprintf(s, sizeof s, format, token);
  return s;
}

}  // namespace

bool IlListingView::Open(const std::string& path, platform::ByteView file, uint32_t method) {
  path_ = path;
  file_ = file;
  method_ = method;
  return listing_.Build(path_, file_, method_, options_);
}

void IlListingView::Rebuild() {
  listing_.Build(path_, file_, method_, options_);
  // The new listing may be shorter, so a kept local or row index past its end is reset to -1; -1
  // stays -1.
  variable_ = variable_ < static_cast<int>(Locals().size()) ? variable_ : -1;
  selected_ = selected_ < static_cast<int>(LineCount()) ? selected_ : -1;
}

std::string IlListingView::Caption() const {
  // With no lines, or with an instruction line first, the caption is built from the token: method
  // 0x06000012 gives "Disassembly of 06000012".
  if (!LineCount() || Line(0).ilOffset >= 0) return TokenText("Disassembly of %8.8X", method_);
  // The title line is the first; an early exit text stands there alone.
  const std::string& first = Line(0).text;
  return first.rfind("Disassembly of ", 0) == 0 ? first : TokenText("Disassembly of %8.8X", method_);
}

IlListingView::FindResult IlListingView::Search(size_t from) {
  std::string needle = matchCase_ ? findText_ : Upper(findText_);
  // For a whole-word search both needle and line are padded with a space, so "ret" matches
  // "IL_0005: ret" but not "IL_0005: rethrow"; only spaces count as word breaks.
  if (wholeWord_) needle = " " + needle + " ";
  for (size_t i = from; i < LineCount(); ++i) {
    std::string line = matchCase_ ? Line(i).text : Upper(Line(i).text);
    if (wholeWord_) line = " " + line + " ";
    if (line.find(needle) == std::string::npos) continue;
    findPosition_ = static_cast<long>(i);
    return {true, i, {}};
  }
  // A miss resets the position, so the next FindAgain starts over at the first line.
  findPosition_ = -1;
  return {false, 0, "The text \"" + findText_ + "\" was not found."};
}

IlListingView::FindResult IlListingView::Find(const std::string& text, bool matchCase, bool wholeWord, size_t from) {
  findText_ = text;
  matchCase_ = matchCase;
  wholeWord_ = wholeWord;
  return Search(from);
}

IlListingView::FindResult IlListingView::FindAgain() {
  return Search(findPosition_ < 0 ? 0 : static_cast<size_t>(findPosition_) + 1);
}

std::string IlListingView::StatusText(int row) const {
  char s[64];
  // Row -1 (nothing selected) reads "0 of 20 lines"; row 4 reads "5 of 20 lines".
  std::snprintf(s, sizeof s, "%d of %d lines", row < 0 ? 0 : row + 1, static_cast<int>(LineCount()));
  return s;
}

uint32_t IlListingView::TokenOf(int row) const {
  return row >= 0 && static_cast<size_t>(row) < LineCount() ? Line(static_cast<size_t>(row)).token : 0;
}

std::optional<uint32_t> IlListingView::GoToMethod(int row) const {
  const uint32_t token = TokenOf(row);
  // Only tokens whose top byte is 0x06 (a MethodDef, per the header) can be opened; 0x0A000003
  // gives nullopt.
  if ((token >> 24) != 0x06) return std::nullopt;
  return token;
}

std::optional<std::string> IlListingView::GoToCaption(int row) const {
  auto method = GoToMethod(row);
  if (!method) return std::nullopt;
  return TokenText("&Go To %8.8x", *method);
}

std::optional<std::string> IlListingView::TokenDetailsCaption(int row) const {
  const uint32_t token = TokenOf(row);
  if (!token) return std::nullopt;
  return TokenText("&Token Details for %8.8x", token);
}

int IlListingView::RowOfOffset(int64_t offset) const {
  // Header and remark lines carry offset -1; returning here keeps a -1 target from matching them.
  if (offset < 0) return -1;
  const auto& lines = listing_.Lines();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].ilOffset == offset) return static_cast<int>(i);
  return -1;
}

int IlListingView::TargetRow(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= LineCount()) return -1;
  return RowOfOffset(Line(static_cast<size_t>(row)).target);
}

IlListingView::Mark IlListingView::MarkOf(size_t row) const {
  if (row >= LineCount()) return Mark::None;
  const IlListingLine& line = Line(row);
  // A variable highlight outranks jump marks: a line that names the local and is also a jump
  // target shows Variable.
  if (variable_ >= 0 && static_cast<size_t>(variable_) < Locals().size()) {
    const auto& refs = Locals()[static_cast<size_t>(variable_)].references;
    if (line.ilOffset >= 0 && std::find(refs.begin(), refs.end(), static_cast<uint32_t>(line.ilOffset)) != refs.end())
      return Mark::Variable;
  }
  // Jump marks need the highlight switch on and a selected row inside the listing.
  if (!highlightJumps_ || selected_ < 0 || static_cast<size_t>(selected_) >= LineCount()) return Mark::None;
  const IlListingLine& chosen = Line(static_cast<size_t>(selected_));
  // The chosen branch's target, and every branch that lands on the chosen line.
  if (chosen.target >= 0 && line.ilOffset == chosen.target) return Mark::JumpTarget;
  // Say the selected line is IL_0010 and a branch to IL_0010 sits at IL_0004: that line's target
  // is 0x10, so it is marked JumpSource.
  if (chosen.ilOffset >= 0 && line.target == chosen.ilOffset) return Mark::JumpSource;
  return Mark::None;
}

std::string IlListingView::CopyText() const {
  std::string text = Caption() + "\r\n";
  for (const IlListingLine& line : listing_.Lines()) text += line.text + "\r\n";
  return text;
}

std::string IlListingView::CopyRows(const std::vector<size_t>& rows) const {
  std::string text;
  for (size_t row : rows)
    if (row < LineCount()) text += Line(row).text + "\r\n";
  return text;
}

std::string IlListingView::CopyLocals() const {
  std::string text;
  for (const IlLocal& local : Locals()) text += local.name + "\t" + local.type + "\t" + local.ReferencesText() + "\r\n";
  return text;
}

}  // namespace tarvex::dotnet
