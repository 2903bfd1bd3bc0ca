// The pictures of image resources, decoded without a window system: icons, cursors,
// bitmaps, icon and cursor groups and animated icons and cursors. PNG-compressed
// images are handed on as they are stored, for the GUI's decoder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dumps/ViewNode.h"
#include "resources/DialogLayout.h"
#include "image/InputSource.h"
#include "platform/ByteView.h"

namespace tarvex::resources {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;  // width * height pixels, 0xAARRGGBB, top row first
  std::vector<uint8_t> png;    // instead of argb: the stored PNG stream
  bool hasHotspot = false;
  int hotspotX = 0, hotspotY = 0;
  bool Empty() const { return argb.empty() && png.empty(); }
};

// The largest picture decoded; anything claiming more is refused.
constexpr uint64_t kMaxPicturePixels = 16u << 20;

// A device-independent bitmap as stored in a resource (header, colours, pixels). An
// icon or cursor image holds twice its height: the colour part, then the AND mask.
// Returns false with the reason when it cannot be drawn.
bool DecodeDib(platform::ByteView dib, bool iconImage, Picture& out, std::string& failure);
// An icon or cursor image: a PNG stream or a DIB with its mask.
bool DecodeIconImage(platform::ByteView data, Picture& out, std::string& failure);
// The width and height a PNG stream's header gives (false: no PNG).
bool PngSize(platform::ByteView data, int& width, int& height);

struct PictureView {
  std::string failure;  // "Internal logic error (ImagePictureForm) - ..." when it cannot open
  std::string caption;
  std::vector<Picture> frames;  // one, or the frames of an animation
  std::vector<int> frameMs;     // how long each frame stands (animations)
  std::string note;             // why nothing is drawn although the view opened
  std::optional<DialogLayout> dialog;  // a dialog: drawn as a sketch of its template
  bool Ok() const { return failure.empty(); }
};

// parentText: the group node's text, for the caption.
PictureView BuildPictureView(const image::InputSource& source, const dumps::ViewNode* node,
                             const std::string& parentText);

// Whether a resource item node shows a picture (cursors, bitmaps, icons, their groups,
// animated icons, and dialogs as a sketch).
bool IsPictureType(int32_t type);

}  // namespace tarvex::resources
