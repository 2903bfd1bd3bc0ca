// The debug directory entry detail view.
#include "dumps/DebugEntry.h"
#include "dumps/DetailView.h"

namespace tarvex::dumps {

DetailView BuildDebugTypeDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode) {
  DetailView v;
  // The node must be of type 15.
  v.failure = detail::CheckNode(node, "DebugTypeDetailForm", 15);
  if (!v.Ok()) return v;
  // NodeHelper holds the debug type; a value wider than 32 bits cannot be a type and leads to the
  // failure below, as does a type with no entry whose SizeOfData is nonzero.
  auto entry = node->data->NodeHelper > 0xFFFFFFFFu
                   ? std::nullopt
                   : FindDebugDirectoryEntry(NodeBytes(source), source.SectionMapped,
                                             static_cast<uint32_t>(node->data->NodeHelper));
  if (!entry) {
    v.failure = "Internal logic error - ImageDebugDirectoryP is NULL";
    return v;
  }
  const common::NumberFormats& f = mode.formats;
  v.caption = "Details for " + node->text;
  // Only the size follows the number mode; versions are always decimal and the two addresses
  // always Hex8.
  v.Add("Size Of Data:", "DebugSizeOfData: ", mode.Mode8(entry->SizeOfData));
  v.Add("Major Version:", "DebugMajor: ", detail::Decimal(entry->MajorVersion));
  v.Add("Minor Version:", "DebugMinor: ", detail::Decimal(entry->MinorVersion));
  v.Add("Address Of Raw Data:", "DebugAddressOfData: ", f.Hex8(entry->AddressOfRawData));
  v.Add("Pointer To Raw Data:", "DebugPointerToData: ", f.Hex8(entry->PointerToRawData));
  return v;
}

}  // namespace tarvex::dumps
