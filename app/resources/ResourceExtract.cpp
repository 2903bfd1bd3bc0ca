/*
 * Turns one resource item of the open image into the bytes of a standalone file. ExtractResource
 * maps the tree node to its record through ReadResourceList and finds the data with
 * LocateResourceBytes. It then picks a builder by type: IconFile for icons and cursors (single
 * images through BuildIconFile, groups by looking up each member with FindItemById),
 * BuildBitmapFile for bitmaps, or a raw copy for anything else. PartOf and ShapeOf derive each
 * directory entry from the image's own header, and a group's entries may override those fields.
 * SaveExtraction writes the result or returns the failure text.
 */
#include "resources/ResourceExtract.h"

#include <cstring>

#include "platform/MappedFile.h"
#include "resources/ImagePicture.h"
#include "resources/ResourceList.h"

namespace tarvex::resources {

namespace {

using platform::ByteView;

// Appends the in-memory bytes of v, so the layout follows the host's byte order.
template <typename T>
void Append(std::vector<uint8_t>& out, T v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

// The directory entry fields of an image as its own header tells them.
struct ImageShape {
  uint8_t width = 0, height = 0, colours = 0;
  uint16_t planes = 1, bits = 0;
};

// A PNG image takes its size from PngSize and counts as 32 bits; anything else is read as a bitmap
// info header. A side of 256 or more is stored as 0, because the one-byte directory field cannot
// hold it.
ImageShape ShapeOf(ByteView image) {
  ImageShape s;
  int w = 0, h = 0;
  if (PngSize(image, w, h)) {
    s.width = static_cast<uint8_t>(w >= 256 ? 0 : w);
    s.height = static_cast<uint8_t>(h >= 256 ? 0 : h);
    s.bits = 32;
    return s;
  }
  // The header's height covers the colour image and the mask stacked, so half of it is the icon's
  // height; for example, 64 gives 32. Missing fields read as 0, and planes as 1.
  const int32_t width = image.ReadOr<int32_t>(4, 0), height = image.ReadOr<int32_t>(8, 0) / 2;
  s.width = static_cast<uint8_t>(width >= 256 ? 0 : width);
  s.height = static_cast<uint8_t>(height >= 256 ? 0 : height);
  s.planes = image.ReadOr<uint16_t>(12, 1);
  s.bits = image.ReadOr<uint16_t>(14, 0);
  // Only palettes under 8 bits get a count, so 4 bits gives 16; at 8 bits and above the count
  // stays 0.
  if (s.bits < 8) s.colours = static_cast<uint8_t>(1u << s.bits);
  return s;
}

// One image of a file to build: its bytes and the entry fields it gets.
struct IconPart {
  ByteView data;
  ImageShape shape;
  uint16_t hotX = 0, hotY = 0;
};

// Lays out a 6-byte header (reserved 0, kind, count), one 16-byte entry per part, and then the
// images in the same order. Data offsets start after the directory: with 2 parts the first image
// begins at 6 + 32 = 38 and the second right after the first's size.
std::vector<uint8_t> IconFile(const std::vector<IconPart>& parts, int kind) {
  std::vector<uint8_t> out;
  Append<uint16_t>(out, 0);
  Append<uint16_t>(out, static_cast<uint16_t>(kind));
  Append<uint16_t>(out, static_cast<uint16_t>(parts.size()));
  uint64_t offset = 6 + 16 * parts.size();
  for (const IconPart& p : parts) {
    out.push_back(p.shape.width);
    out.push_back(p.shape.height);
    out.push_back(p.shape.colours);
    out.push_back(0);
    // In a cursor file these two 16-bit fields hold the hot spot instead of planes and bit count.
    Append<uint16_t>(out, kind == 2 ? p.hotX : p.shape.planes);
    Append<uint16_t>(out, kind == 2 ? p.hotY : p.shape.bits);
    Append<uint32_t>(out, static_cast<uint32_t>(p.data.Size()));
    Append<uint32_t>(out, static_cast<uint32_t>(offset));
    offset += p.data.Size();
  }
  for (const IconPart& p : parts) out.insert(out.end(), p.data.Base(), p.data.Base() + p.data.Size());
  return out;
}

// A cursor resource carries its hot spot in its first four bytes. These are cut off so that data
// and shape see only the image.
IconPart PartOf(ByteView resource, bool cursor) {
  IconPart p;
  if (cursor) {
    p.hotX = resource.ReadOr<uint16_t>(0, 0);
    p.hotY = resource.ReadOr<uint16_t>(2, 0);
    resource = resource.Sub(4);
  }
  p.data = resource;
  p.shape = ShapeOf(resource);
  if (cursor) p.shape.colours = 0;  // a cursor's directory entry names no colour count
  return p;
}

// Maps the type to the filter and extension the save dialog proposes; unknown types get *.* and
// DAT.
ExtractDialog DialogFor(int32_t type, const std::string& text) {
  ExtractDialog d;
  d.title = "Extract " + text;
  switch (type) {
    case RtCursor:
    case RtGroupCursor: d.filter = "*.CUR", d.defaultExtension = "CUR"; break;
    case RtBitmap: d.filter = "*.BMP", d.defaultExtension = "BMP"; break;
    case RtIcon:
    case RtGroupIcon: d.filter = "*.ICO", d.defaultExtension = "ICO"; break;
    default: d.filter = "*.*", d.defaultExtension = "DAT"; break;
  }
  return d;
}

}  // namespace

// Kind 2 treats every image as a cursor resource with a leading hot spot.
std::vector<uint8_t> BuildIconFile(const std::vector<ByteView>& images, int kind) {
  std::vector<IconPart> parts;
  for (ByteView image : images) parts.push_back(PartOf(image, kind == 2));
  return IconFile(parts, kind);
}

// Rebuilds the 14-byte file header in front of the device-independent bitmap. Its pixel offset is
// the header plus the colour table plus any bit masks, and a 12-byte core header has 3-byte
// colours while the others have 4. For example, a 40-byte header with 8 bits and no used count has
// 256 colours, so 40 + 1024 = 1064 and the pixels start at 1078.
std::vector<uint8_t> BuildBitmapFile(ByteView dib) {
  const uint32_t headerSize = dib.ReadOr<uint32_t>(0, 40);
  uint32_t bits, compression = 0, used = 0;
  if (headerSize == 12) {
    bits = dib.ReadOr<uint16_t>(10, 0);
  } else {
    bits = dib.ReadOr<uint16_t>(14, 0);
    compression = dib.ReadOr<uint32_t>(16, 0);
    used = dib.ReadOr<uint32_t>(32, 0);
  }
  // A used count wins; otherwise only 8 bits or fewer imply a full palette, and deeper images have
  // none.
  uint64_t colours = used ? used : bits <= 8 ? 1u << bits : 0;
  uint64_t pixels = uint64_t{headerSize} + colours * (headerSize == 12 ? 3 : 4);
  // Compression 3 adds three 4-byte masks and compression 6 adds four, but only after a 40-byte
  // header.
  if (headerSize == 40 && (compression == 3 || compression == 6)) pixels += compression == 6 ? 16 : 12;
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Append<uint32_t>(out, static_cast<uint32_t>(14 + dib.Size()));
  Append<uint32_t>(out, 0);
  // The offset is capped so that a huge claimed palette cannot wrap the 32-bit field.
  Append<uint32_t>(out, static_cast<uint32_t>(std::min<uint64_t>(14 + pixels, UINT32_MAX)));
  out.insert(out.end(), dib.Base(), dib.Base() + dib.Size());
  return out;
}

Extraction ExtractResource(const image::InputSource& source, const dumps::ViewNode* node) {
  Extraction e;
  if (!node || !node->data) {
    e.failure = "There is no resource to extract.";
    return e;
  }
  const std::vector<ResourceRecord> list = ReadResourceList(source);
  // The node's helper value is the record's position in the list; only item records inside the
  // list are extracted.
  const uint64_t index = node->data->NodeHelper;
  if (node->data->NodeType != image::NodeResourceItem || index >= list.size() || list[index].typeRecord) {
    e.failure = "There is no resource to extract.";
    return e;
  }
  const ResourceRecord& record = list[index];
  e.dialog = DialogFor(record.type, node->text);
  ResourceBytes bytes = LocateResourceBytes(source, record);
  if (bytes.failure) {
    e.failure = "The resource's data lies in no section of the file.";
    return e;
  }
  switch (record.type) {
    case RtCursor: e.bytes = BuildIconFile({bytes.bytes}, 2); break;
    case RtIcon: e.bytes = BuildIconFile({bytes.bytes}, 1); break;
    case RtBitmap: e.bytes = BuildBitmapFile(bytes.bytes); break;
    case RtGroupCursor:
    case RtGroupIcon: {
      // The group's own entries describe its images; entries without an image are left out.
      const bool cursors = record.type == RtGroupCursor;
      std::vector<IconPart> parts;
      // The group header's count sits at offset 4. Each 14-byte entry follows from offset 6 and
      // names its image's id in its last two bytes. Reading stops at the first entry that does not
      // fit in the data.
      const uint16_t count = bytes.bytes.ReadOr<uint16_t>(4, 0);
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes.bytes.Ptr(6 + 14 * uint64_t{i}, 14);
        if (!entry) break;
        const ResourceRecord* item = FindItemById(list, cursors ? RtCursor : RtIcon,
                                                  platform::LoadUnaligned<uint16_t>(entry + 12));
        if (!item) continue;
        ResourceBytes image = LocateResourceBytes(source, *item);
        if (image.failure) continue;
        IconPart part = PartOf(image.bytes, cursors);
        // Icon groups take width, height, colours, planes and bits from the group entry; cursor
        // parts keep what PartOf read from the image.
        if (!cursors) {
          part.shape.width = entry[0];
          part.shape.height = entry[1];
          part.shape.colours = entry[2];
          part.shape.planes = platform::LoadUnaligned<uint16_t>(entry + 4);
          part.shape.bits = platform::LoadUnaligned<uint16_t>(entry + 6);
        }
        parts.push_back(part);
      }
      if (parts.empty()) {
        e.failure = "The group names no image that the file holds.";
        return e;
      }
      e.bytes = IconFile(parts, cursors ? 2 : 1);
      break;
    }
    // Other types are saved as their raw bytes.
    default: e.bytes.assign(bytes.bytes.Base(), bytes.bytes.Base() + bytes.bytes.Size()); break;
  }
  return e;
}

std::string SaveExtraction(const Extraction& e, const std::string& path) {
  // A failed extraction writes nothing and returns its failure text.
  if (!e.failure.empty()) return e.failure;
  return platform::WriteFileAtomically(path, std::string(e.bytes.begin(), e.bytes.end()));
}

}  // namespace tarvex::resources
