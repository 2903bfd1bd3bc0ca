// The COM view: the type library of the opened file, or of its TYPELIB resource,
// rendered as ODL; a registry script or another resource shown as text.
#pragma once
#include <string>
#include <vector>

#include "dumps/ViewNode.h"
#include "image/InputSource.h"

namespace tarvex::typelib {

class ImageCom {
 public:
  explicit ImageCom(const image::InputSource& source) : source_(source) {}

  // Builds the lines for node (null: none selected), whose parent node has the text
  // parentText. False when the view is to close: Failure() then holds the status-bar
  // text, or ErrorBox() the text of the error box shown before.
  bool Open(const dumps::ViewNode* node, const std::string& parentText);

  const std::string& Caption() const { return caption_; }
  const std::vector<std::string>& Lines() const { return lines_; }
  const std::string& Failure() const { return failure_; }
  const std::string& ErrorBox() const { return errorBox_; }
  // The lines each followed by CR LF, as the editor holds them.
  std::string Text() const;

 private:
  bool Fail(const std::string& reason);
  // The data of resource record index; null with failure_ set when it cannot be found.
  const uint8_t* LocateResource(uint64_t index, uint64_t& size);
  bool RenderTypeLib(platform::ByteView bytes);

  const image::InputSource& source_;
  std::string caption_, failure_, errorBox_;
  std::vector<std::string> lines_;
};

// A resource's bytes as text lines: tabs become four spaces, CR or LF ends a line and
// skips the next byte, a zero byte before two non-zero ones ends a line, three zero
// bytes end a line and skip two, other zero bytes are dropped. A line ends at 1000 bytes.
std::vector<std::string> ResourceTextLines(platform::ByteView bytes);

}  // namespace tarvex::typelib
