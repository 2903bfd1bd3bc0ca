// The text view of a resource or of a whole plain file: lines cut at a right margin,
// tabs expanded, Find, Go To and Copy.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dumps/ViewNode.h"
#include "image/InputSource.h"
#include "platform/ByteView.h"

namespace tarvex::resources {

// Lines of a text's bytes: the plain algorithm (CR, LF and FF end lines; zero bytes
// of UTF-16 text are dropped), or, after a UTF-8 byte order mark, the mark's line and
// XML split at its line ends. rightMargin >= 1; tabSpaces 0 (one space), 2, 3 or 4.
std::vector<std::string> BuildTextLines(platform::ByteView bytes, int rightMargin, int tabSpaces);

// A manifest's XML one element a line, indented by its nesting (two spaces a level),
// an element holding only text kept on one line; after a byte order mark its line
// comes first, as above. Text that does not start with "<" is left to BuildTextLines.
std::vector<std::string> BuildXmlLines(platform::ByteView bytes, int rightMargin, int tabSpaces);

class ImageText {
 public:
  // rightMargin: the DefaultTextSize setting.
  ImageText(const image::InputSource& source, int rightMargin) : source_(source), rightMargin_(rightMargin) {}

  // Builds the lines of a resource item or of the "File Image" node; on failure
  // Failure() holds the status-bar text.
  bool Open(const dumps::ViewNode* node);

  const std::string& Failure() const { return failure_; }
  const std::string& Caption() const { return caption_; }
  const std::vector<std::string>& Lines() const { return lines_; }
  // "%d of %d lines." with the 1-based selected line.
  std::string StatusText(size_t selected) const;

  int RightMargin() const { return rightMargin_; }
  int TabSpaces() const { return tabSpaces_; }
  // The view's commands: both rebuild the lines.
  void SetRightMargin(int width);
  void SetTabSpaces(int spaces);  // 0 ("None"), 2, 3 or 4

  struct FindResult {
    bool found = false;
    size_t line = 0;
    std::string status;
  };
  FindResult Find(const std::string& text, bool matchCase, bool wholeWord);
  FindResult FindAgain();
  bool CanFindAgain() const { return !findText_.empty(); }
  // Go To: a 1-based line and column, clamped to the text; the 0-based line and column.
  std::pair<size_t, size_t> GoTo(long line, long column) const;

  std::string CopyText() const;

 private:
  bool Fail(const char* reason);
  void Rebuild();
  FindResult Search(size_t from);

  const image::InputSource& source_;
  platform::ByteView bytes_;
  int rightMargin_;
  int tabSpaces_ = 4;
  bool xml_ = false;  // a manifest: shown as indented XML
  std::vector<std::string> lines_;
  std::string failure_, caption_;
  std::string findText_;
  bool matchCase_ = false, wholeWord_ = false, missed_ = false;
  long findPosition_ = -1;
};

}  // namespace tarvex::resources
