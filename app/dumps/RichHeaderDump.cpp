// The Rich header's Structure view: the unmasked entries and the key checked against
// the checksum computed over the DOS header and stub.
#include "dumps/DirectoryReader.h"
#include "dumps/ModernDumps.h"
#include "image/RichHeader.h"

namespace tarvex::dumps {

using common::NumberFormats;
using detail::At;
using detail::Dec;
using detail::PadTo;
using detail::Reader;

// The "(the file has no Rich header)" line is shown when image::ReadRichHeader finds nothing. A
// header that is found but not decoded shows only its end marker, its key and the problem text.
void DumpRichHeader(const DirectoryInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  Reader r(in, f, lines);
  auto rich = image::ReadRichHeader(in.view);
  if (!rich) return void(r.Add("  (the file has no Rich header)"));
  // Builds one row: the offset as At formats it, then the label padded to 12 columns, then the
  // value.
  auto line = [&](uint64_t offset, const char* label, const std::string& value) {
    return At(f, offset, 4) + ")  " + PadTo(label, 12) + value;
  };
  r.Add("File offset:  " + f.Hex8(rich->start));
  if (!rich->decoded) {
    r.Add(line(0, "End:", "Rich"));
    r.Add(line(4, "Key:", f.Hex8(rich->key)));
    return void(r.Add("  (" + rich->problem + ")"));
  }
  r.Add(line(0, "Signature:", "DanS"));
  // Each column is as wide as a 4-digit hex value plus four spaces, so the ProdId heading sits
  // over the values.
  const size_t column = f.Hex4(0).size() + 4;
  // The heading is indented by the width of the offset column plus the three characters of ")  ".
  r.Add(std::string(At(f, 0, 4).size() + 3, ' ') + PadTo("ProdId", column) + PadTo("Build", 8) + "Count");
  for (const image::RichEntry& e : rich->entries) {
    // Add returning false ends the dump at once, so the end marker, key and checksum lines are not
    // written.
    if (!r.Add(At(f, e.offset, 4) + ")  " + PadTo(f.Hex4(e.productId), column) + PadTo(Dec(e.build), 8) +
               Dec(e.count)))
      return;
  }
  if (rich->hasEnd) {
    // The "Rich" marker and the key are the 8 bytes before end, shown relative to start. With
    // start 0x80 and end 0xC0, the marker is at 0x38 and the key at 0x3C.
    const uint64_t end = rich->end - 8 - rich->start;
    r.Add(line(end, "End:", "Rich"));
    r.Add(line(end + 4, "Key:", f.Hex8(rich->key)));
  } else {
    // Without an end marker there is no offset to show, so only the key's value is printed.
    r.Add("Key:         " + f.Hex8(rich->key));
  }
  r.Add("Checksum:    " + f.Hex8(rich->computedChecksum) + " computed, " +
        (rich->ChecksumMatches() ? "matches the key" : "does not match the key"));
  if (!rich->problem.empty()) r.Add("  (" + rich->problem + ")");
}

}  // namespace tarvex::dumps
