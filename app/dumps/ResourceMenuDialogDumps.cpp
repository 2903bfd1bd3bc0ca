// Menus (standard and extended) and dialogs (DIALOG and DIALOGEX) as resource script
// statements.
#include "dumps/DirectoryReader.h"
#include "dumps/ResourceData.h"
#include "dumps/ResourceDumps.h"

namespace tarvex::dumps {

using common::NumberFormats;
using detail::Printf;

namespace {

// Four spaces per level; a negative depth gives no indent.
std::string Indent(int depth) { return std::string(static_cast<size_t>(depth < 0 ? 0 : depth) * 4, ' '); }
std::string Dec(int64_t v) { return std::to_string(v); }
// The id in decimal, then its low 16 bits in hex: 65537 prints as // 65537 = 0x0001.
std::string Comment(uint32_t id) { return "// " + Dec(id) + Printf(" = 0x%4.4X", id & 0xFFFF); }

// Depth is bounded by the data (each item takes bytes); the indent is not.
constexpr int kMaxDepth = 64;

// Walks a standard menu template from past its 4-byte header. depth starts at 1 for the menu's own
// BEGIN, rises with each POPUP and falls with each item whose flags carry 0x0080.
void DumpStandardMenu(const ResourceInput& in, LineSink& out) {
  ResourceCursor c(in.data, 4);
  int depth = 1;
  // Stops at the end of the data or when the sink is full; in either case the closing END line
  // below is still attempted.
  while (!c.AtEnd() && !out.Full()) {
    const uint16_t flags = c.U16();
    if (!c.Ok()) break;
    std::string options;
    static const struct {
      uint16_t bit;
      const char* text;
    } kOptions[] = {{0x0001, "GRAYED "},    {0x0002, "INACTIVE "},     {0x0004, "BITMAP "},   {0x0100, "OWNERDRAW "},
                    {0x0008, "CHECKED "},   {0x0020, "MENUBARBREAK "}, {0x0040, "MENUBREAK "}};
    // Each option text keeps its trailing space, so several of them join as "GRAYED CHECKED ".
    for (const auto& o : kOptions)
      if (flags & o.bit) options += o.text;
    const std::string indent = Indent(std::min(depth, kMaxDepth));
    // Flag 0x0010 marks a popup, which has no id word, so its text comes right after the flags.
    if (flags & 0x0010) {
      std::string text = c.Sz();
      if (!c.Ok()) return void(out.Add(kResourceEnds));
      out.Add(indent + "POPUP \"" + text + "\"" + (options.empty() ? "" : ", " + options));
      out.Add(indent + "BEGIN");
      ++depth;
      continue;
    }
    const uint16_t id = c.U16();
    if (!c.Ok()) return void(out.Add(kResourceEnds));
    // A zero flags word with a zero id is taken as a separator; the 2 bytes skipped are the
    // terminator of its empty text.
    if (flags == 0 && id == 0) {
      out.Add(indent + "MENUITEM SEPARATOR");
      c.Skip(2);
      continue;
    }
    std::string text = c.Sz();
    if (!c.Ok()) return void(out.Add(kResourceEnds));
    out.Add(indent + "MENUITEM \"" + text + "\", " + Dec(id) + (options.empty() ? "" : ", " + options));
    out.Add(indent + Comment(id));
    // Flag 0x0080 marks the last item of its level, so END is printed at the indent of the level
    // outside it.
    if (flags & 0x0080) {
      --depth;
      out.Add(Indent(std::min(depth, kMaxDepth)) + "END");
    }
  }
  // A final END, indented one level less than the depth still open; Indent turns a negative depth
  // into no indent.
  out.Add(Indent(std::min(depth - 1, kMaxDepth)) + "END");
}

// Walks an extended menu template from offset 8. Each item is a type, state and id word, a flags
// word and its text, and the next item is aligned to 4 bytes.
void DumpExtendedMenu(const ResourceInput& in, LineSink& out) {
  ResourceCursor c(in.data, 8);
  int depth = 1;
  while (!c.AtEnd() && !out.Full()) {
    const uint32_t type = c.U32(), state = c.U32(), id = c.U32();
    const uint16_t flags = c.U16();
    if (!c.Ok()) return void(out.Add(kResourceEnds));
    std::string text = c.Sz();
    if (!c.Ok()) return void(out.Add(kResourceEnds));
    // Skips any padding after the text, since the next field starts on a 4-byte boundary.
    c.Align4();
    std::string options;
    if (type & 0x20) options += ", MENUBARBREAK";
    if (type & 0x40) options += ", MENUBREAK";
    if (state & 0x08) options += ", CHECKED";
    // Either of the two low state bits prints as GRAYED.
    if (state & 0x03) options += ", GRAYED";
    const std::string indent = Indent(std::min(depth, kMaxDepth));
    if (flags & 0x01) {
      // A popup has a 32-bit help id after its text; it is read only to move the cursor past it.
      c.U32();  // the popup's help id
      out.Add(indent + "POPUP \"" + text + "\"" + (options.empty() ? "" : " " + options));
      out.Add(indent + "BEGIN");
      ++depth;
      continue;
    }
    // Type bit 0x800 marks a separator; its flags can still close a level below.
    if (type & 0x800) {
      out.Add(indent + "MENUITEM SEPARATOR");
    } else {
      // The id is printed signed, so 0xFFFFFFFF shows as -1, while the comment line shows its low
      // 16 bits.
      out.Add(indent + "MENUITEM \"" + text + "\", " + Dec(static_cast<int32_t>(id)) +
              (options.empty() ? "" : " " + options));
      out.Add(indent + Comment(id));
    }
    if (flags & 0x80) {
      --depth;
      out.Add(Indent(std::min(depth, kMaxDepth)) + "END");
    }
  }
  out.Add(Indent(std::min(depth - 1, kMaxDepth)) + "END");
}

// Numeric classes 0x80 to 0x85 are looked up in kAtoms after subtracting 0x80, so 0x82 gives
// STATIC; any other number gives an empty class.
std::string ClassText(const ResourceCursor::NameOrId& n) {
  static const char* const kAtoms[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};
  if (!n.numeric) return n.text;
  return n.id >= 0x80 && n.id <= 0x85 ? kAtoms[n.id - 0x80] : "";
}

std::string TitleText(const ResourceCursor::NameOrId& n) { return n.numeric ? Dec(n.id) : n.text; }

// MENU and CLASS lines, CAPTION, shared by both dialog forms.
void DumpDialogNames(ResourceCursor& c, LineSink& out) {
  auto menu = c.SzOrOrd();
  auto cls = c.SzOrOrd();
  auto title = c.SzOrOrd();
  if (menu.present) out.Add("MENU " + (menu.numeric ? Dec(menu.id) : menu.text));
  if (cls.present) out.Add(cls.numeric ? "CLASS " + Dec(cls.id) : "CLASS \"" + cls.text + "\"");
  // A numeric or empty title prints no CAPTION line.
  if (!title.numeric && !title.text.empty()) out.Add("CAPTION \"" + title.text + "\"");
}

// read is the zero-based index of the control that failed, so a read of 2 with a count of 5 prints
// control 3 of 5.
std::string ControlsEnd(int read, int count) {
  return "  // (the template ends before control " + Dec(read + 1) + " of " + Dec(count) + ")";
}

// Reads the standard header from offset 0, then the name fields, the optional font, and count
// controls. Each control is aligned to 4 bytes from the resource's start.
void DumpStandardDialog(const ResourceInput& in, LineSink& out) {
  ResourceCursor c(in.data);
  const uint32_t style = c.U32(), exStyle = c.U32();
  const uint16_t count = c.U16();
  const int16_t x = c.I16(), y = c.I16(), cx = c.I16(), cy = c.I16();
  // If the header is incomplete, only the end line is printed, not even the DIALOG line.
  if (!c.Ok()) return void(out.Add(kResourceEnds));
  out.Add(in.name + " DIALOG " + Dec(x) + ", " + Dec(y) + ", " + Dec(cx) + ", " + Dec(cy));
  if (style) out.Add("STYLE " + DialogStyleText(style));
  if (exStyle) out.Add("EXSTYLE " + DialogExStyleText(exStyle));
  DumpDialogNames(c, out);
  // Style bit 0x40, shown as DS_SETFONT by the style table, means a point size and a face name
  // follow the names.
  if (style & 0x40) {
    const uint16_t points = c.U16();
    std::string face = c.Sz();
    // A cut-short font is left out; the cursor stays failed, so the first control after it reports
    // the end.
    if (c.Ok()) out.Add("FONT " + Dec(points) + ", \"" + face + "\"");
  }
  out.Add("BEGIN");
  // count comes from the data, so the loop also stops when the sink is full.
  for (int i = 0; i < count && !out.Full(); ++i) {
    c.Align4();
    const uint32_t itemStyle = c.U32();
    c.U32();  // the item's extended style has no place in the statement
    const int16_t ix = c.I16(), iy = c.I16(), icx = c.I16(), icy = c.I16();
    const uint16_t id = c.U16();
    auto cls = c.SzOrOrd();
    auto title = c.SzOrOrd();
    // The creation data: its size word and that many bytes.
    const uint16_t extra = c.U16();
    c.Skip(extra);
    // Checked only once, after all of the control's reads, because a failed cursor stays failed; a
    // partial control is not printed.
    if (!c.Ok()) {
      out.Add(ControlsEnd(i, count));
      break;
    }
    out.Add("  CONTROL \"" + TitleText(title) + "\", " + Dec(id) + ", " + ClassText(cls) + ", " +
            DialogStyleText(itemStyle) + ", " + Dec(ix) + ", " + Dec(iy) + ", " + Dec(icx) + ", " + Dec(icy));
    out.Add("  " + Comment(id));
  }
  out.Add("END");
}

void DumpExtendedDialog(const ResourceInput& in, LineSink& out) {
  // Starts at 4, past the 0xFFFF word that DumpResDialog checks at offset 2.
  ResourceCursor c(in.data, 4);
  const uint32_t help = c.U32(), exStyle = c.U32(), style = c.U32();
  const uint16_t count = c.U16();
  const int16_t x = c.I16(), y = c.I16(), cx = c.I16(), cy = c.I16();
  if (!c.Ok()) return void(out.Add(kResourceEnds));
  std::string head = in.name + " DIALOGEX " + Dec(x) + ", " + Dec(y) + ", " + Dec(cx) + ", " + Dec(cy);
  // A nonzero help id is added to the DIALOGEX line as a fifth number.
  if (help) head += ", " + Dec(static_cast<int32_t>(help));
  out.Add(head);
  if (style) out.Add("STYLE " + DialogStyleText(style));
  if (exStyle) out.Add("EXSTYLE " + DialogExStyleText(exStyle));
  DumpDialogNames(c, out);
  if (style & 0x40) {
    const uint16_t points = c.U16(), weight = c.U16();
    const uint8_t italic = c.U8();
    c.U8();  // the character set
    std::string face = c.Sz();
    if (c.Ok())
      out.Add("FONT " + Dec(points) + ", \"" + face + "\", " + Dec(weight) + ", " + (italic ? "1" : "0"));
  }
  out.Add("BEGIN");
  for (int i = 0; i < count && !out.Full(); ++i) {
    c.Align4();
    const uint32_t itemHelp = c.U32(), itemExStyle = c.U32(), itemStyle = c.U32();
    const int16_t ix = c.I16(), iy = c.I16(), icx = c.I16(), icy = c.I16();
    // Extended controls have a 32-bit id, and it is printed signed.
    const uint32_t id = c.U32();
    auto cls = c.SzOrOrd();
    auto title = c.SzOrOrd();
    const uint16_t extra = c.U16();
    c.Skip(extra);
    if (!c.Ok()) {
      out.Add(ControlsEnd(i, count));
      break;
    }
    out.Add("  CONTROL \"" + TitleText(title) + "\", " + Dec(static_cast<int32_t>(id)) + ", " + ClassText(cls) + ", " +
            DialogStyleText(itemStyle) + ", " + Dec(ix) + ", " + Dec(iy) + ", " + Dec(icx) + ", " + Dec(icy) + ", " +
            DialogExStyleText(itemExStyle) + ", " + Dec(static_cast<int32_t>(itemHelp)));
    out.Add("  " + Comment(id));
  }
  out.Add("END");
}

}  // namespace

// Builds a " | " list of names: first the composites, each clearing its bits once matched, then
// every single bit still set, in table order.
std::string DialogStyleText(uint32_t style) {
  std::string text;
  auto add = [&](const char* name) {
    if (!text.empty()) text += " | ";
    text += name;
  };
  // WS_CAPTION is taken before WS_POPUPWINDOW: its WS_BORDER bit would otherwise make
  // every captioned popup a WS_POPUPWINDOW.
  static const struct {
    uint32_t bits;
    const char* name;
  } kComposites[] = {{0x00CF0000, "WS_OVERLAPPEDWINDOW"}, {0x00C00000, "WS_CAPTION"}, {0x80880000, "WS_POPUPWINDOW"}};
  // Example: 0x00CF0000 matches WS_OVERLAPPEDWINDOW and clears all its bits, so neither WS_CAPTION
  // nor WS_SYSMENU is listed after it.
  for (const auto& c : kComposites) {
    if ((style & c.bits) != c.bits) continue;
    add(c.name);
    style &= ~c.bits;
  }
  static const struct {
    uint32_t bit;
    const char* name;
  } kBits[] = {{0x4, "DS_3DLOOK"},           {0x1, "DS_ABSALIGN"},         {0x800, "DS_CENTER"},
               {0x1000, "DS_CENTERMOUSE"},   {0x2000, "DS_CONTEXTHELP"},   {0x400, "DS_CONTROL"},
               {0x8, "DS_FIXEDSYS"},         {0x20, "DS_LOCALEDIT"},       {0x80, "DS_MODALFRAME"},
               {0x10, "DS_NOFAILCREATE"},    {0x100, "DS_NOIDLEMSG"},      {0x40, "DS_SETFONT"},
               {0x200, "DS_SETFOREGROUND"},  {0x2, "DS_SYSMODAL"},         {0x800000, "WS_BORDER"},
               {0x40000000, "WS_CHILD"},     {0x2000000, "WS_CLIPCHILDREN"}, {0x4000000, "WS_CLIPSIBLINGS"},
               {0x8000000, "WS_DISABLED"},   {0x400000, "WS_DLGFRAME"},    {0x20000, "WS_GROUP"},
               {0x100000, "WS_HSCROLL"},     {0x1000000, "WS_MAXIMIZE"},   {0x10000, "WS_MAXIMIZEBOX"},
               {0x20000000, "WS_MINIMIZE"},  {0x20000, "WS_MINIMIZEBOX"},  {0x80000000, "WS_POPUP"},
               {0x80000, "WS_SYSMENU"},      {0x10000, "WS_TABSTOP"},      {0x40000, "WS_THICKFRAME"},
               {0x10000000, "WS_VISIBLE"},   {0x200000, "WS_VSCROLL"}};
  // Bits with no entry in the table are left out, and a style of 0 gives an empty string.
  for (const auto& b : kBits)
    if (style & b.bit) add(b.name);
  return text;
}

// Joined the same way as the style text, but with single bits only; bits not in the table are left
// out.
std::string DialogExStyleText(uint32_t exStyle) {
  static const struct {
    uint32_t bit;
    const char* name;
  } kBits[] = {{0x1, "WS_EX_DLGMODALFRAME"},   {0x4, "WS_EX_NOPARENTNOTIFY"}, {0x8, "WS_EX_TOPMOST"},
               {0x10, "WS_EX_ACCEPTFILES"},    {0x20, "WS_EX_TRANSPARENT"},   {0x40, "WS_EX_MDICHILD"},
               {0x80, "WS_EX_TOOLWINDOW"},     {0x100, "WS_EX_WINDOWEDGE"},   {0x200, "WS_EX_CLIENTEDGE"},
               {0x400, "WS_EX_CONTEXTHELP"},   {0x1000, "WS_EX_RIGHT"},       {0x2000, "WS_EX_RTLREADING"},
               {0x4000, "WS_EX_LEFTSCROLLBAR"}, {0x10000, "WS_EX_CONTROLPARENT"}, {0x20000, "WS_EX_STATICEDGE"},
               {0x40000, "WS_EX_APPWINDOW"}};
  std::string text;
  for (const auto& b : kBits) {
    if (!(exStyle & b.bit)) continue;
    if (!text.empty()) text += " | ";
    text += b.name;
  }
  return text;
}

void DumpResMenu(const ResourceInput& in, const NumberFormats&, std::vector<std::string>& lines) {
  LineSink out(lines);
  uint16_t form;
  // The first word picks the form: 1 is the extended menu and any other value the standard one. A
  // resource shorter than 2 bytes prints only the end line.
  if (!in.data.Read(0, form)) return void(out.Add(kResourceEnds));
  out.Add(in.name + " MENU");
  out.Add("BEGIN");
  if (form == 1) DumpExtendedMenu(in, out);
  else DumpStandardMenu(in, out);
}

void DumpResDialog(const ResourceInput& in, const NumberFormats&, std::vector<std::string>& lines) {
  LineSink out(lines);
  // A 0xFFFF word at offset 2 marks DIALOGEX; data too short to hold that word falls back to the
  // standard form.
  if (in.data.ReadOr<uint16_t>(2, 0) == 0xFFFF) DumpExtendedDialog(in, out);
  else DumpStandardDialog(in, out);
}

}  // namespace tarvex::dumps
