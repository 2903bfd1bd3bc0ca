// The tree node a view is opened on, as the main window hands it over.
#pragma once
#include <string>

#include "image/InputSource.h"
#include "image/NodeData.h"

namespace tarvex::dumps {

// Views take a pointer to it: null when no node is selected.
struct ViewNode {
  std::string text;
  const image::NodeData* data = nullptr;  // null when the node carries no record
};

// The bytes that a node's offsets refer to: the image, or the file itself when it
// is not laid out as one (archives, objects).
inline platform::ByteView NodeBytes(const image::InputSource& source) {
  return source.Image ? source.ImageView() : source.FileView();
}

}  // namespace tarvex::dumps
