// Detail views of the CodeView record and the overlay.
#include "dumps/ModernDumps.h"
#include "symbols/CodeViewRecord.h"

namespace tarvex::dumps {

// A node that is not a CodeView record fails the view here; otherwise the record is read from the
// node's bytes at NodeHelper, with a non-positive ItemSize passed as 0.
DetailView BuildCodeViewDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode) {
  DetailView v;
  v.failure = detail::CheckNode(node, "CodeViewDetailForm", image::NodeCodeViewRecord);
  if (!v.Ok()) return v;
  const image::NodeData& d = *node->data;
  auto read = symbols::ReadCodeViewRecord(NodeBytes(source), d.NodeHelper,
                                          d.ItemSize > 0 ? static_cast<uint64_t>(d.ItemSize) : 0);
  // Only a missing record fails the view; a record that comes with a problem text is still shown,
  // with that text as the last row.
  if (!read.record) {
    v.failure = detail::Failure("CodeViewDetailForm", read.problem.c_str());
    return v;
  }
  const symbols::CodeViewRecord& cv = *read.record;
  v.caption = "Details for " + node->text;
  // Only the RSDS form carries a GUID; the other form shows an offset and a signature, the
  // signature drawn as a time stamp.
  if (cv.format == symbols::CodeViewFormat::Rsds) {
    v.Add("Format:", "Format: ", "RSDS (PDB 7.0)");
    v.Add("GUID:", "Guid: ", symbols::GuidText(cv.guid));
  } else {
    v.Add("Format:", "Format: ", "NB10 (PDB 2.0)");
    v.Add("Offset:", "Offset: ", mode.Mode8(cv.offset));
    v.Add("Signature:", "Signature: ", detail::StampText(mode.formats, cv.signature));
  }
  v.Add("Age:", "Age: ", mode.Mode8(cv.age));
  v.Add("PDB Path:", "PdbFileName: ", cv.path);
  if (!read.problem.empty()) v.Add("Problem:", "Problem: ", read.problem);
  return v;
}

// Shown from the node's data alone: NodeHelper is the file offset and ItemSize the length.
DetailView BuildOverlayDetail(const image::InputSource&, const ViewNode* node, const NumberMode& mode) {
  DetailView v;
  v.failure = detail::CheckNode(node, "OverlayDetailForm", image::NodeOverlay);
  if (!v.Ok()) return v;
  const image::NodeData& d = *node->data;
  const uint64_t size = d.ItemSize > 0 ? static_cast<uint64_t>(d.ItemSize) : 0;
  v.caption = "Details for " + node->text;
  v.Add("File Offset:", "FileOffset: ", mode.Mode8(d.NodeHelper));
  v.Add("Size:", "Size: ", mode.Mode8(size));
  // End is offset plus size, e.g. offset 0x5000 and size 0x200 give 0x5200; a negative ItemSize
  // counts as 0, so End then equals the offset.
  v.Add("End:", "End: ", mode.Mode8(d.NodeHelper + size));
  return v;
}

}  // namespace tarvex::dumps
