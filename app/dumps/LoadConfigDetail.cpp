// The detail view of the load configuration's current layout: the fields an analyst
// looks at first, and the GuardFlags as the flag list.
#include <algorithm>

#include "dumps/DetailView.h"
#include "dumps/ModernDirectories.h"
#include "image/ImageHeaders.h"

namespace tarvex::dumps {

DetailView BuildLoadConfigDetail(const image::InputSource& source, const ViewNode* node, const NumberMode& mode) {
  DetailView v;
  v.failure = detail::CheckNode(node, "LoadConfigDetailForm", image::NodeLoadConfigLayout);
  if (!v.Ok()) return v;
  const platform::ByteView view = NodeBytes(source);
  const image::NodeData& d = *node->data;
  // Only RVAs that fit in 32 bits are mapped to a file offset. A larger NodeHelper, or one that
  // maps nowhere, leaves start empty, and the view fails below.
  auto start = d.NodeHelper <= UINT32_MAX ? image::RvaToOffset(view, source.SectionMapped, d.NodeHelper) : std::nullopt;
  uint32_t size = 0;
  // The directory must hold at least the four bytes of the Size field, and those bytes must be
  // readable.
  if (!start || d.ItemSize < 4 || !view.Read(*start, size)) {
    v.failure = "Internal logic error (LoadConfigDetailForm) - the load configuration cannot be read";
    return v;
  }
  // As in the Structure view: the smaller of the Size field and the directory's Size.
  const uint64_t limit = std::max<uint64_t>(4, std::min<uint64_t>(size, static_cast<uint64_t>(d.ItemSize)));
  const bool is64 = source.Is64Bit;
  // Looks the field up in the layout for this bitness and reads it at start plus its offset. It
  // gives nullopt, and the field is left out, when the field is unknown, reaches past limit, has a
  // width other than 2, 4 or 8, or cannot be read.
  auto value = [&](const char* name) -> std::optional<uint64_t> {
    auto field = FindLoadConfigField(name, is64);
    if (!field || field->offset + field->width > limit) return std::nullopt;
    uint64_t v = 0;
    uint32_t v32 = 0;
    uint16_t v16 = 0;
    const uint64_t at = *start + field->offset;
    if (field->width == 8 && view.Read(at, v)) return v;
    if (field->width == 4 && view.Read(at, v32)) return v32;
    if (field->width == 2 && view.Read(at, v16)) return v16;
    return std::nullopt;
  };
  const common::NumberFormats& f = mode.formats;
  // Pointers use Hex16 in PE32+ images and Hex8 otherwise.
  auto pointer = [&](uint64_t x) { return is64 ? f.Hex16(x) : f.Hex8(x); };
  v.caption = "Details for " + node->text;
  v.Add("Size:", "LoadConfigSize: ", mode.Mode8(size));
  if (auto x = value("TimeDateStamp")) v.Add("Time Date Stamp:", "LoadConfigTimeDateStamp: ", detail::StampText(f, *x));
  if (auto x = value("SecurityCookie")) v.Add("Security Cookie:", "SecurityCookie: ", pointer(*x));
  if (auto x = value("GuardCFFunctionTable")) v.Add("Guard CF Function Table:", "GuardCFFunctionTable: ", pointer(*x));
  if (auto x = value("GuardCFFunctionCount")) v.Add("Guard CF Function Count:", "GuardCFFunctionCount: ", detail::Decimal(*x));
  if (auto x = value("GuardFlags")) {
    v.Add("Guard Flags:", "GuardFlags: ", f.Hex8(*x));
    v.flags = GuardFlagNames(static_cast<uint32_t>(*x));
    // The bits above bit 27 are shown separately in decimal, so 0x10013500 adds
    // "CF_FUNCTION_TABLE_SIZE 1".
    if (*x >> 28) v.flags.push_back("CF_FUNCTION_TABLE_SIZE " + detail::Decimal(*x >> 28));
  }
  if (auto x = value("GuardEHContinuationCount"))
    v.Add("Guard EH Continuation Count:", "GuardEHContinuationCount: ", detail::Decimal(*x));
  if (auto x = value("CHPEMetadataPointer")) v.Add("CHPE Metadata Pointer:", "CHPEMetadataPointer: ", pointer(*x));
  if (auto x = value("VolatileMetadataPointer"))
    v.Add("Volatile Metadata Pointer:", "VolatileMetadataPointer: ", pointer(*x));
  return v;
}

}  // namespace tarvex::dumps
