// The separate debug header detail view.
#include "dumps/DetailView.h"

namespace tarvex::dumps {

// Lists the separate debug header read at the file offset held in the node's NodeHelper. Two-byte
// fields come first, then four-byte ones.
DetailView BuildSeparateDebugDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode) {
  DetailView v;
  v.failure = detail::CheckNode(node, "SeparateDebugForm", 18);
  if (!v.Ok()) return v;
  v.caption = "API Details for " + node->text;
  // The view starts at the header and runs to the file's end, so each field offset below is
  // relative to the header.
  const platform::ByteView header = NodeBytes(source).Sub(node->data->NodeHelper);
  const common::NumberFormats& f = mode.formats;
  // A header cut short by the end of the file leaves the missing fields empty.
  auto read = [&](uint64_t offset, unsigned bytes, auto show) {
    if (bytes == 2) {
      uint16_t w = 0;
      return header.Read(offset, w) ? show(w) : std::string();
    }
    uint32_t d = 0;
    return header.Read(offset, d) ? show(d) : std::string();
  };
  // Each formatter takes the widened value, so read can pass a 16-bit or a 32-bit field to the
  // same lambda.
  auto hex4 = [&](uint64_t x) { return f.Hex4(x); };
  auto hex8 = [&](uint64_t x) { return f.Hex8(x); };
  auto mode8 = [&](uint64_t x) { return mode.Mode8(x); };
  // The time stamp is a 32-bit field, so the cast drops nothing that was read.
  auto stamp = [&](uint64_t x) { return detail::StampText(f, static_cast<uint32_t>(x)); };
  // The four 2-byte fields fill offsets 0 to 7. From offset 8, eleven 4-byte fields follow, up to
  // byte 44.
  v.Add("Signature:", "Signature: ", read(0, 2, hex4));
  v.Add("Flags:", "Flags: ", read(2, 2, hex4));
  v.Add("Machine:", "Machine: ", read(4, 2, hex4));
  v.Add("Characteristics:", "Characteristics: ", read(6, 2, hex4));
  v.Add("Time/Date Stamp:", "Time/Date Stamp: ", read(8, 4, stamp));
  v.Add("Checksum:", "Checksum: ", read(12, 4, hex8));
  v.Add("Image Base:", "Image Base: ", read(16, 4, hex8));
  v.Add("Size Of Image:", "Size Of Image: ", read(20, 4, mode8));
  v.Add("Number Of Sections:", "Number Of Sections: ", read(24, 4, mode8));
  v.Add("Exported Names Size:", "Exported Names Size: ", read(28, 4, mode8));
  v.Add("Debug Directory Size:", "Debug Directory Size: ", read(32, 4, mode8));
  v.Add("Reserved[0]:", "Reserved[0]: ", read(36, 4, hex8));
  v.Add("Reserved[1]:", "Reserved[1]: ", read(40, 4, hex8));
  return v;
}

}  // namespace tarvex::dumps
