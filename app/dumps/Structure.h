// The Structure view: the raw fields of the structure behind a tree node, one line
// per field, with Find, Find Again and Copy.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/NumberFormats.h"
#include "dumps/HeaderDumps.h"
#include "dumps/ViewNode.h"
#include "image/InputSource.h"

namespace tarvex::dumps {

class Structure {
 public:
  Structure(const image::InputSource& source, const common::NumberFormats& formats)
      : source_(source), formats_(formats) {}

  // Builds the lines for the node (null: none selected). On failure returns false;
  // Failure() then holds the status-bar text and the view is to close.
  bool Open(const ViewNode* node);

  // The debug symbol at an RVA, named beside delay-load slots (unset: none).
  void SetSymbolLookup(std::function<std::optional<std::string>(uint32_t rva)> lookup) {
    symbolAt_ = std::move(lookup);
  }

  const std::string& Failure() const { return failure_; }
  const std::string& Caption() const { return caption_; }
  const std::vector<std::string>& Lines() const { return lines_; }
  // Where the structure starts in the bytes it was read from, and its size.
  uint64_t Location() const { return location_; }
  uint64_t Size() const { return size_; }

  // The line request of the list: " " once closing or past the last line.
  std::string Line(size_t index) const;

  struct FindResult {
    bool found = false;
    size_t line = 0;     // the matching line, which becomes top and selected
    std::string status;  // the status-bar text: empty on a match
  };
  // Searches forward from line 0 without wrapping.
  FindResult Find(const std::string& text, bool matchCase, bool wholeWord);
  // Searches on from the line after the last match (from line 0 after a miss).
  FindResult FindAgain();
  bool CanFindAgain() const { return !findText_.empty(); }
  // -1 before any search, the last match, or 0 after a miss.
  long FindPosition() const { return findPosition_; }

  // The caption line and every line in full, each ending in CR LF.
  std::string CopyText() const;

  void Close();

 private:
  bool Fail(const char* reason);
  FindResult Search(size_t from);
  // Null when found, else the failure reason.
  const char* LocateResource(uint64_t index, StructureData& s) const;

  const image::InputSource& source_;
  const common::NumberFormats formats_;  // a copy: a later change of style leaves this view as it is
  std::vector<std::string> lines_;
  std::string failure_, caption_;
  uint64_t location_ = 0, size_ = 0;
  std::string findText_;
  bool matchCase_ = false, wholeWord_ = false, missed_ = false, closing_ = false;
  long findPosition_ = -1;
  std::function<std::optional<std::string>(uint32_t rva)> symbolAt_;
};

}  // namespace tarvex::dumps
