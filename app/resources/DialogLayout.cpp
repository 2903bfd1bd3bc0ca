/*
 * Reads a DIALOG or DIALOGEX template through a ResourceCursor into a DialogLayout: the header's
 * style and size, its caption and optional font, then each control's place, style, class and text.
 * A header that leaves Ok() false gives nullopt. A control that leaves Ok() false ends the list
 * with truncated set, and the controls read before it are kept.
 */
#include "resources/DialogLayout.h"

#include "dumps/ResourceData.h"

namespace tarvex::resources {

namespace {

// Numeric classes 0x80 to 0x85 are the predefined control atoms, in table order; any other number
// gives an empty class.
std::string ClassOf(const dumps::ResourceCursor::NameOrId& n) {
  static const char* const kAtoms[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};
  if (!n.numeric) return n.text;
  return n.id >= 0x80 && n.id <= 0x85 ? kAtoms[n.id - 0x80] : "";
}

}  // namespace

std::optional<DialogLayout> ReadDialogLayout(platform::ByteView data) {
  // A DIALOGEX begins with version 1 and signature 0xFFFF, so the read starts 8 bytes in, past the
  // help id. Its style and extended style then come in the opposite order from a DIALOG.
  const bool extended = data.ReadOr<uint16_t>(2, 0) == 0xFFFF;
  dumps::ResourceCursor c(data, extended ? 8 : 0);
  DialogLayout d;
  uint32_t exStyle;
  if (extended) {
    exStyle = c.U32();
    d.style = c.U32();
  } else {
    d.style = c.U32();
    exStyle = c.U32();
  }
  (void)exStyle;
  const uint16_t count = c.U16();
  c.I16();
  c.I16();
  d.cx = c.I16();
  d.cy = c.I16();
  if (!c.Ok()) return std::nullopt;
  c.SzOrOrd();  // menu
  c.SzOrOrd();  // class
  auto title = c.SzOrOrd();
  d.caption = title.numeric ? std::string() : title.text;
  // 0x40 is DS_SETFONT; only with it does a font block follow the title.
  if (d.style & 0x40) {
    d.pointSize = c.U16();
    if (extended) c.Skip(4);  // weight, italic and character set
    d.face = c.Sz();
  }
  for (int i = 0; i < count; ++i) {
    c.Align4();
    DialogControl k;
    if (extended) {
      c.Skip(8);  // help id, extended style
      k.style = c.U32();
    } else {
      k.style = c.U32();
      c.Skip(4);
    }
    k.x = c.I16();
    k.y = c.I16();
    k.cx = c.I16();
    k.cy = c.I16();
    c.Skip(extended ? 4 : 2);  // the id
    k.cls = ClassOf(c.SzOrOrd());
    auto text = c.SzOrOrd();
    k.text = text.numeric ? std::string() : text.text;
    // Skips the control's creation data; the word read first gives its length.
    c.Skip(c.U16());
    if (!c.Ok()) {
      d.truncated = true;
      break;
    }
    d.controls.push_back(std::move(k));
  }
  return d;
}

}  // namespace tarvex::resources
