// The structure-tree nodes of library archives and COFF objects.
#pragma once
#include <cstdint>

#include "image/NodeTree.h"
#include "platform/ByteView.h"

namespace tarvex::coff {

// The "Archive" root with its linker members and members; false when view holds no
// archive signature. A long member that holds a COFF object gets that object's nodes.
bool AddArchiveNodes(image::NodeTree& tree, platform::ByteView view);

// Whether the size bytes at start look like a COFF object: a known machine (or a big
// object), and a section table inside the bytes.
bool LooksLikeCoffObject(platform::ByteView view, uint64_t start, uint64_t size);

// "COFF Object" (file header, sections, relocations, line numbers) and, when the
// object has symbols, "Symbol Table" under parent; null when the bytes are no object.
image::TreeNode* AddObjectNodes(image::NodeTree& tree, image::TreeNode* parent, platform::ByteView view,
                                uint64_t start, uint64_t size);

}  // namespace tarvex::coff
