// The nodes under a data directory node for the structures current files carry
// beyond the older layouts: the load configuration's current layout, and the x64
// exception directory's entries and unwind information.
#include "image/ImageTree.h"
#include "image/PeRead.h"
#include "platform/PeImage.h"

namespace tarvex::image {

namespace pe = platform::pe;

void ImageTree::AddDirectoryParts(TreeNode* directoryNode, int directory) {
  if (!directoryNode) return;
  const NodeData& d = directoryNode->Data;
  // Structure and Dump as on the directory node (views); the views read the directory's place and Size.
  auto part = [&](const char* text, uint8_t nodeType, uint8_t structure, uint8_t views = 0x0A) {
    tree_.Add(directoryNode, text, MakeNodeData(nodeType, PackFlags(views, 0), structure, d.NodeHelper, d.ItemSize));
  };
  if (directory == pe::kDirLoadConfig) {
    part("Current Layout", NodeLoadConfigLayout, StructLoadConfigLayout, 0x0B);  // with a Detail view
  } else if (directory == pe::kDirException) {
    // Only x64 entries have the three-field form these views read.
    auto h = platform::ReadPeHeaders(source_.ImageView());
    if (!h || h->file.Machine != 0x8664) return;
    part("Runtime Functions", NodeRuntimeFunctions, StructRuntimeFunctions);
    part("Unwind Information", NodeUnwindInfo, StructUnwindInfo);
  }
}

}  // namespace tarvex::image
