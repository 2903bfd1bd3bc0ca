// The layout of a dialog template (DIALOG or DIALOGEX) for drawing a sketch of the
// dialog: its frame and caption, and each control's class, text and place in dialog
// units.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ByteView.h"

namespace tarvex::resources {

struct DialogControl {
  std::string cls;   // "BUTTON", "EDIT", ... or the class name
  std::string text;  // empty for a numeric title
  int x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0;
};

struct DialogLayout {
  std::string caption;
  int cx = 0, cy = 0;
  uint32_t style = 0;
  std::string face;
  int pointSize = 0;
  std::vector<DialogControl> controls;
  bool truncated = false;  // the template ends before its last control
};

// Nullopt when not even the template's header lies inside the data.
std::optional<DialogLayout> ReadDialogLayout(platform::ByteView data);

}  // namespace tarvex::resources
