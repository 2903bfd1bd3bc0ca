// The nodes of structures that current PE files carry beyond the classic tree: the
// Rich header, the CodeView record under its debug entry, and the overlay.
#pragma once
#include "image/InputSource.h"
#include "image/NodeTree.h"
#include "platform/PeFormat.h"

namespace tarvex::image {

// "Rich Header" when the stub region holds a Rich block (decoded or not).
void AddRichHeaderNode(NodeTree& tree, TreeNode* parent, ByteView image);

// "RSDS" or "NB10" under a CodeView entry whose data in the image view holds such a record.
void AddCodeViewNode(NodeTree& tree, TreeNode* entry, ByteView image, bool sectionMapped,
                     const platform::pe::DebugDirectory& e);

// "Overlay" when a file (not an image laid out as loaded) has bytes after its last data.
void AddOverlayNode(NodeTree& tree, TreeNode* parent, const InputSource& source);

}  // namespace tarvex::image
