/*
 * Turns Windows picture resources into something a view can draw: ARGB pixels, or PNG bytes kept
 * as they are. BuildPictureView finds the node's resource record and chooses a decoder by resource
 * type. An icon or cursor group tries its members largest first. An animation is walked as RIFF
 * chunks into timed frames. A dialog template becomes a layout sketch. Problems in the tree or the
 * list set view.failure. A picture that cannot be drawn leaves its reason in view.note.
 */
#include "resources/ImagePicture.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "resources/ResourceList.h"

namespace tarvex::resources {

namespace {

using platform::ByteView;

// Compression codes of the bitmap info header that DecodeDib accepts; every other code is refused.
constexpr uint32_t kBiRgb = 0, kBiBitfields = 3, kBiAlphaBitfields = 6;

// PNG stores its header numbers most significant byte first.
uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// A colour channel under a bit mask, scaled to 8 bits.
uint32_t Channel(uint32_t value, uint32_t mask) {
  // A zero mask yields 0. Otherwise the field is shifted down and scaled to 0..255. For mask
  // 0x7C00 the shift is 10 and the field is 31, so 31 gives 255 and 16 gives 131. Fields of 8 or
  // more bits keep their top 8 bits.
  if (mask == 0) return 0;
  int shift = 0;
  while (!(mask >> shift & 1)) ++shift;
  const uint32_t field = mask >> shift;
  const uint32_t v = (value & mask) >> shift;
  return field >= 255 ? v >> (std::bit_width(field) - 8) : v * 255 / field;
}

bool Fail(std::string& failure, const char* reason) {
  failure = reason;
  return false;
}

// The entries of an icon or cursor group, in the order a picture is looked for:
// largest first, then deepest colour.
struct GroupEntry {
  int width = 0;
  int bits = 0;
  uint16_t id = 0;
};

// A group is a 6-byte header with its count at offset 4, followed by 14-byte entries. In each
// entry the bit count is at 6 and the member id at 12. Icon widths are one byte, where 0 means
// 256; cursor widths are a 16-bit word. Reading stops at the first entry that runs past the data.
std::vector<GroupEntry> GroupEntries(ByteView group, bool cursors) {
  std::vector<GroupEntry> entries;
  const uint16_t count = group.ReadOr<uint16_t>(4, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = 6 + 14 * uint64_t{i};
    const uint8_t* e = group.Ptr(at, 14);
    if (!e) break;
    GroupEntry g;
    if (cursors) {
      g.width = platform::LoadUnaligned<uint16_t>(e);
    } else {
      g.width = e[0] == 0 ? 256 : e[0];
    }
    g.bits = platform::LoadUnaligned<uint16_t>(e + 6);
    g.id = platform::LoadUnaligned<uint16_t>(e + 12);
    entries.push_back(g);
  }
  // Stable, so ties keep file order. The entries (32,8), (48,32), (32,32) sort to (48,32),
  // (32,32), (32,8).
  std::stable_sort(entries.begin(), entries.end(), [](const GroupEntry& a, const GroupEntry& b) {
    return a.width != b.width ? a.width > b.width : a.bits > b.bits;
  });
  return entries;
}

// The first image of an .ico or .cur file (the frames of an animation are such files).
bool DecodeIconFile(ByteView file, Picture& out, std::string& failure) {
  // Type 1 is an icon file and 2 a cursor file. Only the first 16-byte directory entry, at offset
  // 6, is used: its image size is at +8 and its offset at +12.
  const uint16_t kind = file.ReadOr<uint16_t>(2, 0), count = file.ReadOr<uint16_t>(4, 0);
  if ((kind != 1 && kind != 2) || count == 0) return Fail(failure, "The frame is no icon or cursor.");
  const uint8_t* e = file.Ptr(6, 16);
  if (!e) return Fail(failure, "The frame is no icon or cursor.");
  const uint32_t size = platform::LoadUnaligned<uint32_t>(e + 8), offset = platform::LoadUnaligned<uint32_t>(e + 12);
  if (!file.Contains(offset, size)) return Fail(failure, "The frame's image runs past its data.");
  if (!DecodeIconImage(ByteView(file.Base() + offset, size), out, failure)) return false;
  // In a cursor file, +4 and +6 of the entry hold the hotspot.
  if (kind == 2) {
    out.hasHotspot = true;
    out.hotspotX = platform::LoadUnaligned<uint16_t>(e + 4);
    out.hotspotY = platform::LoadUnaligned<uint16_t>(e + 6);
  }
  return true;
}

// The frames of a RIFF "ACON" animation with their display times.
void DecodeAnimation(ByteView data, PictureView& view) {
  // The 12-byte RIFF header must name the form ACON; chunks begin right after it.
  if (!data.Contains(0, 12) || std::memcmp(data.Base(), "RIFF", 4) != 0 || std::memcmp(data.Base() + 8, "ACON", 4) != 0) {
    view.note = "The resource is no animated icon or cursor.";
    return;
  }
  std::vector<ByteView> icons;
  std::vector<uint32_t> rates, sequence;
  uint32_t defaultRate = 10;
  uint64_t pixels = 0;
  // Walks the chunks between at and end, clipping each body to end. It descends into LIST chunks
  // past their 4-byte list type. It collects at most 1024 icon frames and at most 4096 entries
  // each of rate and seq. The anih display rate, at offset 28 of its body, replaces the default of
  // 10.
  auto walk = [&](auto&& self, uint64_t at, uint64_t end) -> void {
    while (at + 8 <= end && data.Contains(at, 8)) {
      const uint8_t* h = data.Ptr(at, 8);
      const uint32_t size = platform::LoadUnaligned<uint32_t>(h + 4);
      const uint64_t body = at + 8, bodyEnd = std::min<uint64_t>(body + size, end);
      if (std::memcmp(h, "LIST", 4) == 0 && data.Contains(body, 4)) {
        self(self, body + 4, bodyEnd);
      } else if (std::memcmp(h, "icon", 4) == 0) {
        if (icons.size() < 1024) icons.emplace_back(data.Base() + body, bodyEnd - body);
      } else if (std::memcmp(h, "anih", 4) == 0) {
        defaultRate = data.ReadOr<uint32_t>(body + 28, defaultRate);
      } else if (std::memcmp(h, "rate", 4) == 0 || std::memcmp(h, "seq ", 4) == 0) {
        auto& list = h[0] == 'r' ? rates : sequence;
        for (uint64_t p = body; p + 4 <= bodyEnd && list.size() < 4096; p += 4) list.push_back(data.ReadOr<uint32_t>(p, 0));
      }
      // Chunk bodies are padded to an even length. The sum is done in 64 bits, so a huge size ends
      // the loop.
      at = body + ((uint64_t{size} + 1) & ~uint64_t{1});
    }
  };
  walk(walk, 12, data.Size());
  std::vector<Picture> frames;
  for (ByteView icon : icons) {
    Picture p;
    std::string failure;
    // Frames are decoded in file order. The first one that fails, or that pushes the total pixel
    // count of all frames past kMaxPicturePixels, ends the list.
    if (!DecodeIconFile(icon, p, failure)) break;  // a frame that cannot be drawn ends the animation
    pixels += uint64_t(p.width) * p.height;
    if (pixels > kMaxPicturePixels) break;
    frames.push_back(std::move(p));
  }
  if (frames.empty()) {
    view.note = "The animation holds no frame that can be drawn.";
    return;
  }
  // Without a seq chunk the frames play once each, in order.
  if (sequence.empty())
    for (uint32_t i = 0; i < frames.size(); ++i) sequence.push_back(i);
  for (size_t step = 0; step < sequence.size(); ++step) {
    // Playback stops at the first step that names a frame beyond those decoded.
    if (sequence[step] >= frames.size()) break;
    view.frames.push_back(frames[sequence[step]]);
    // Rates are per step, not per frame. A step beyond the rate list uses the anih rate.
    const uint32_t jiffies = step < rates.size() ? rates[step] : defaultRate;
    // Rates are in 1/60 s, clamped to 1..600. For example, 10 gives 166 ms and 600 gives 10000 ms.
    view.frameMs.push_back(static_cast<int>(std::clamp<uint32_t>(jiffies, 1, 600) * 1000 / 60));
  }
}

}  // namespace

// Reads only the first 24 bytes: the signature, then the IHDR chunk whose width and height sit at
// 16 and 20. Both are clamped to INT32_MAX.
bool PngSize(ByteView data, int& width, int& height) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const uint8_t* p = data.Ptr(0, 24);
  if (!p || std::memcmp(p, kSignature, 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
  width = static_cast<int>(std::min<uint32_t>(BigEndian32(p + 16), INT32_MAX));
  height = static_cast<int>(std::min<uint32_t>(BigEndian32(p + 20), INT32_MAX));
  return true;
}

// A 12-byte header is the old core header: 16-bit fields and 3-byte palette entries. Headers of 40
// bytes or more use 32-bit fields. In both kinds the palette starts right after the header.
bool DecodeDib(ByteView dib, bool iconImage, Picture& out, std::string& failure) {
  const uint32_t headerSize = dib.ReadOr<uint32_t>(0, 0);
  int64_t width = 0, height = 0;
  uint32_t bits = 0, compression = kBiRgb, used = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  uint64_t paletteAt = headerSize, entrySize = 4;
  if (headerSize == 12) {
    width = dib.ReadOr<uint16_t>(4, 0);
    height = dib.ReadOr<int16_t>(6, 0);
    bits = dib.ReadOr<uint16_t>(10, 0);
    entrySize = 3;
  } else if (headerSize >= 40 && dib.Contains(0, 40)) {
    width = dib.ReadOr<int32_t>(4, 0);
    height = dib.ReadOr<int32_t>(8, 0);
    bits = dib.ReadOr<uint16_t>(14, 0);
    compression = dib.ReadOr<uint32_t>(16, 0);
    used = dib.ReadOr<uint32_t>(32, 0);
    if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
      const int count = compression == kBiAlphaBitfields ? 4 : 3;
      // The masks follow a 40-byte header at the same place where larger headers hold them.
      for (int i = 0; i < count; ++i) masks[i] = dib.ReadOr<uint32_t>(40 + 4 * i, 0);
      // Headers of 56 bytes or more keep the alpha mask at 52, even with three-mask bitfields.
      if (headerSize >= 56) masks[3] = dib.ReadOr<uint32_t>(52, 0);
      // Only a bare 40-byte header has the masks after it, so the palette moves past them.
      if (headerSize == 40) paletteAt += 4 * count;
    }
  } else {
    return Fail(failure, "The bitmap header is not one that can be drawn.");
  }
  if (compression != kBiRgb && compression != kBiBitfields && compression != kBiAlphaBitfields)
    return Fail(failure, "Compressed bitmaps are not drawn.");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return Fail(failure, "The bitmap's colour depth is not one that can be drawn.");
  // Icon images are always bottom-up, and their height counts the colour rows plus the mask rows.
  // Other bitmaps are top-down when the height is negative.
  const bool topDown = !iconImage && height < 0;
  uint64_t h = static_cast<uint64_t>(height < 0 ? -height : height);
  if (iconImage) h /= 2;
  if (width <= 0 || h == 0) return Fail(failure, "The bitmap is empty.");
  // The size is checked before any pixel storage is allocated.
  if (static_cast<uint64_t>(width) * h > kMaxPicturePixels) return Fail(failure, "The bitmap is too large to draw.");
  const uint64_t w = static_cast<uint64_t>(width);
  uint64_t colours = used;
  // Up to 8 bits: 0 or an over-large count means the full table, so 8 bits with 0 gives 256. A
  // count of 20 at 4 bits stays 20 and is all skipped. Above 8 bits, any stated palette is only
  // skipped.
  if (bits <= 8 && (colours == 0 || colours > (1u << bits))) colours = used ? std::min<uint64_t>(used, 256) : 1u << bits;
  if (bits > 8 && colours > 0x10000) return Fail(failure, "The bitmap's colour table runs past its data.");
  const uint64_t pixelsAt = paletteAt + colours * entrySize;
  // Rows are padded to 4 bytes. At 24 bits, a width of 10 is 240 bits, which gives 32 bytes.
  const uint64_t stride = (w * bits + 31) / 32 * 4;
  if (!dib.Contains(pixelsAt, stride * h)) return Fail(failure, "The bitmap's pixels run past its data.");
  uint32_t palette[256] = {};
  if (bits <= 8)
    for (uint64_t i = 0; i < colours && i < 256; ++i) {
      const uint8_t* c = dib.Ptr(paletteAt + i * entrySize, 3);
      if (!c) return Fail(failure, "The bitmap's colour table runs past its data.");
      // Entries are stored blue, green, red, and each becomes fully opaque.
      palette[i] = 0xFF000000u | uint32_t{c[2]} << 16 | uint32_t{c[1]} << 8 | c[0];
    }
  // 16-bit pixels without masks are 5-5-5.
  if (bits == 16 && compression == kBiRgb) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.argb.assign(w * h, 0);
  bool anyAlpha = false;
  for (uint64_t row = 0; row < h; ++row) {
    const uint8_t* src = dib.Base() + pixelsAt + row * stride;
    // In a bottom-up bitmap the first stored row is the picture's last line.
    const uint64_t y = topDown ? row : h - 1 - row;
    uint32_t* dst = out.argb.data() + y * w;
    for (uint64_t x = 0; x < w; ++x) {
      uint32_t pixel = 0;
      switch (bits) {
        // Sub-byte pixels are read from the most significant bits first.
        case 1: pixel = palette[src[x / 8] >> (7 - x % 8) & 1]; break;
        case 4: pixel = palette[src[x / 2] >> (x % 2 ? 0 : 4) & 15]; break;
        case 8: pixel = palette[src[x]]; break;
        case 16: {
          const uint32_t v = platform::LoadUnaligned<uint16_t>(src + 2 * x);
          pixel = 0xFF000000u | Channel(v, masks[0]) << 16 | Channel(v, masks[1]) << 8 | Channel(v, masks[2]);
          break;
        }
        case 24: pixel = 0xFF000000u | uint32_t{src[3 * x + 2]} << 16 | uint32_t{src[3 * x + 1]} << 8 | src[3 * x]; break;
        default: {
          const uint32_t v = platform::LoadUnaligned<uint32_t>(src + 4 * x);
          // Uncompressed 32-bit pixels are copied whole, so their fourth byte serves as alpha.
          if (compression == kBiRgb) {
            pixel = v;
          } else {
            pixel = Channel(v, masks[0]) << 16 | Channel(v, masks[1]) << 8 | Channel(v, masks[2]) |
                    (masks[3] ? Channel(v, masks[3]) << 24 : 0);
          }
          anyAlpha = anyAlpha || (pixel >> 24) != 0;
          break;
        }
      }
      dst[x] = pixel;
    }
  }
  // 32-bit pictures without any alpha are opaque; icons then take their mask.
  if (bits == 32 && !anyAlpha)
    for (uint32_t& p : out.argb) p |= 0xFF000000u;
  if (iconImage && !(bits == 32 && anyAlpha)) {
    // The AND mask follows the colour rows: 1 bit per pixel, rows padded to 4 bytes, bottom-up. A
    // set bit clears alpha. If the mask is absent, the picture stays opaque.
    const uint64_t maskStride = (w + 31) / 32 * 4, maskAt = pixelsAt + stride * h;
    if (dib.Contains(maskAt, maskStride * h))
      for (uint64_t row = 0; row < h; ++row) {
        const uint8_t* m = dib.Base() + maskAt + row * maskStride;
        uint32_t* dst = out.argb.data() + (h - 1 - row) * w;
        for (uint64_t x = 0; x < w; ++x)
          if (m[x / 8] >> (7 - x % 8) & 1) dst[x] &= 0x00FFFFFFu;
      }
  }
  return true;
}

// Icon images may be PNG data. Such data is kept undecoded with the size from IHDR; anything else
// is read as a DIB with an icon's doubled height.
bool DecodeIconImage(ByteView data, Picture& out, std::string& failure) {
  int w = 0, h = 0;
  if (PngSize(data, w, h)) {
    if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > kMaxPicturePixels) return Fail(failure, "The PNG image is too large to draw.");
    out.width = w;
    out.height = h;
    out.png.assign(data.Base(), data.Base() + data.Size());
    return true;
  }
  return DecodeDib(data, true, out, failure);
}

// Resource types this view can show, including dialog templates, which are sketched rather than
// drawn.
bool IsPictureType(int32_t type) {
  return type == RtCursor || type == RtBitmap || type == RtIcon || type == RtGroupCursor || type == RtGroupIcon ||
         type == RtAniCursor || type == RtAniIcon || type == RtDialog;
}

PictureView BuildPictureView(const image::InputSource& source, const dumps::ViewNode* node,
                             const std::string& parentText) {
  PictureView view;
  auto fail = [&](const char* reason) {
    view.failure = std::string("Internal logic error (ImagePictureForm) - ") + reason;
    return view;
  };
  if (!node) return fail("MainForm.MainTreeView.Selected is NULL");
  if (!node->data) return fail("MainForm.MainTreeView.Selected.Data is NULL");
  const std::vector<ResourceRecord> list = ReadResourceList(source);
  if (list.empty()) return fail("Count = 0");
  // NodeHelper indexes the resource list, and the record there must be an item, not a type record.
  const uint64_t index = node->data->NodeHelper;
  if (node->data->NodeType != image::NodeResourceItem || index >= list.size() || list[index].typeRecord)
    return fail("p is NULL");
  const ResourceRecord& record = list[index];
  ResourceBytes bytes = LocateResourceBytes(source, record);
  if (bytes.failure) return fail("ishP is NULL");
  view.caption = "Image " + parentText + ":" + node->text;
  Picture picture;
  std::string failure;
  switch (record.type) {
    case RtCursor:
      // A cursor resource's image follows 2-byte hotspot x and y values.
      if (DecodeIconImage(bytes.bytes.Sub(4), picture, failure)) {
        picture.hasHotspot = true;
        picture.hotspotX = bytes.bytes.ReadOr<uint16_t>(0, 0);
        picture.hotspotY = bytes.bytes.ReadOr<uint16_t>(2, 0);
      }
      break;
    case RtBitmap: DecodeDib(bytes.bytes, false, picture, failure); break;
    case RtIcon: DecodeIconImage(bytes.bytes, picture, failure); break;
    case RtGroupCursor:
    case RtGroupIcon: {
      // The largest, deepest image of the group that exists and can be drawn.
      const bool cursors = record.type == RtGroupCursor;
      // Set first, so this text stands when no entry decodes; a success clears it.
      failure = "The group names no image that the file holds.";
      for (const GroupEntry& e : GroupEntries(bytes.bytes, cursors)) {
        const ResourceRecord* item = FindItemById(list, cursors ? RtCursor : RtIcon, e.id);
        if (!item) continue;
        ResourceBytes image = LocateResourceBytes(source, *item);
        if (image.failure) continue;
        Picture p;
        std::string why;
        if (!DecodeIconImage(cursors ? image.bytes.Sub(4) : image.bytes, p, why)) continue;
        if (cursors) {
          p.hasHotspot = true;
          p.hotspotX = image.bytes.ReadOr<uint16_t>(0, 0);
          p.hotspotY = image.bytes.ReadOr<uint16_t>(2, 0);
        }
        picture = std::move(p);
        failure.clear();
        break;
      }
      break;
    }
    case RtAniCursor:
    // Animations and dialogs fill the view themselves, so they skip the single-picture path below.
    case RtAniIcon: DecodeAnimation(bytes.bytes, view); return view;
    case RtDialog:
      view.dialog = ReadDialogLayout(bytes.bytes);
      if (!view.dialog) view.note = "The dialog template is cut short.";
      return view;
    default: failure = "The resource holds no picture."; break;
  }
  // An empty picture shows the reason given by the decoder that failed.
  if (picture.Empty()) view.note = failure;
  else view.frames.push_back(std::move(picture));
  return view;
}

}  // namespace tarvex::resources
