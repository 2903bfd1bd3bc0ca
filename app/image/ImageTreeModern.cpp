/*
 * Adds leaf nodes for three optional structures under nodes the caller supplies: the Rich header,
 * a debug entry's CodeView record and trailing overlay bytes. Each function asks a reader first
 * and adds nothing when it finds no structure. Otherwise the node data records the structure's
 * offset and byte length, which the views later read.
 */
#include "image/ImageTreeModern.h"

#include "image/Overlay.h"
#include "image/RichHeader.h"
#include "symbols/CodeViewRecord.h"

namespace tarvex::image {

void AddRichHeaderNode(NodeTree& tree, TreeNode* parent, ByteView image) {
  auto rich = ReadRichHeader(image);
  if (!rich) return;
  tree.Add(parent, "Rich Header",
           MakeNodeData(NodeRichHeader, PackFlags(ViewDump | ViewStructure, 0), StructRichHeader, rich->start,
                        static_cast<int64_t>(rich->end - rich->start)));
}

void AddCodeViewNode(NodeTree& tree, TreeNode* entry, ByteView image, bool sectionMapped,
                     const platform::pe::DebugDirectory& e) {
  auto at = symbols::DebugDataOffset(e, sectionMapped);
  // Only debug type 2 (CodeView) with a non-zero data size is read, and its offset must translate
  // and hold at least one byte inside the image.
  if (e.Type != 2 || e.SizeOfData == 0 || !at || !image.Contains(*at, 1)) return;
  // Data in another format (CodeView 4 and older) is left to the entry's dump.
  auto read = symbols::ReadCodeViewRecord(image, *at, e.SizeOfData);
  if (!read.record) return;
  const char* text = read.record->format == symbols::CodeViewFormat::Rsds ? "RSDS" : "NB10";
  tree.Add(entry, text,
           MakeNodeData(NodeCodeViewRecord, PackFlags(ViewDetail | ViewDump | ViewStructure, 0), StructCodeView, *at,
                        e.SizeOfData));
}

void AddOverlayNode(NodeTree& tree, TreeNode* parent, const InputSource& source) {
  // An image copied from a process is laid out as loaded: nothing follows its sections.
  if (!source.SectionMapped || !source.file.view || source.Image != source.file.view) return;
  auto overlay = FindOverlay(source.FileView());
  if (!overlay) return;
  tree.Add(parent, "Overlay",
           MakeNodeData(NodeOverlay, PackFlags(ViewDetail | ViewDump, 0), StructNone, overlay->offset,
                        static_cast<int64_t>(overlay->size)));
}

}  // namespace tarvex::image
