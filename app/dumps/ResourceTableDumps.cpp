// Bitmap headers of cursors, bitmaps and icons, cursor and icon group directories,
// fonts, accelerator tables, message tables and string tables.
#include <cstdio>
#include <cstring>

#include "dumps/DirectoryReader.h"
#include "dumps/ResourceData.h"
#include "dumps/ResourceDumps.h"

namespace tarvex::dumps {

using common::NumberFormats;
using detail::PadTo;

namespace {

std::string Dec(int64_t v) { return std::to_string(v); }

// True only when the data holds at least 8 bytes and they match the PNG signature.
bool IsPng(platform::ByteView data) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return data.Contains(0, 8) && std::memcmp(data.Base(), kSignature, 8) == 0;
}

// PNG stores integers with the most significant byte first: bytes 00 00 01 00 give 256.
uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// A PNG-compressed icon image has no bitmap header; its own header says what it is.
void DumpPngHeader(platform::ByteView data, uint64_t at, LineSink& out) {
  // The view starts at the image, so the offsets below are relative to at.
  platform::ByteView png = data.Sub(at);
  out.Add("PNG image");
  // The IHDR chunk follows the 8-byte signature: a 4-byte length, the type, width at 8 and height
  // at 12, then bit depth and colour type at 16 and 17. All 25 bytes through its CRC must exist.
  const uint8_t* ihdr = png.Ptr(8, 25);
  if (!ihdr || std::memcmp(ihdr + 4, "IHDR", 4) != 0) return void(out.Add(kResourceEnds));
  out.Add(PadTo("Width:", 27) + Dec(BigEndian32(ihdr + 8)));
  out.Add(PadTo("Height:", 27) + Dec(BigEndian32(ihdr + 12)));
  out.Add(PadTo("BitDepth:", 27) + Dec(ihdr[16]));
  out.Add(PadTo("ColorType:", 27) + Dec(ihdr[17]));
}

void DumpBitmapHeader(platform::ByteView data, uint64_t at, const NumberFormats& f, LineSink& out) {
  // A PNG image is recognised by its signature before any bitmap field is read.
  if (IsPng(data.Sub(at))) return DumpPngHeader(data, at, out);
  ResourceCursor c(data, at);
  struct Field {
    const char* label;
    int size;
  };
  // The BITMAPINFOHEADER fields in order, 40 bytes in all; biPlanes and biBitCount are the only
  // 2-byte fields.
  static const Field kFields[] = {
      {"bmiHeader.biSize:", 4},       {"bmiHeader.biWidth:", 4},       {"bmiHeader.biHeight:", 4},
      {"bmiHeader.biPlanes:", 2},     {"bmiHeader.biBitCount:", 2},    {"bmiHeader.biCompression:", 4},
      {"bmiHeader.biSizeImage:", 4},  {"bmiHeader.biXPelsPerMeter:", 4}, {"bmiHeader.biYPelsPerMeter:", 4},
      {"bmiHeader.biClrUsed:", 4},    {"bmiHeader.biClrImportant:", 4},
  };
  uint32_t values[11] = {};
  for (size_t i = 0; i < std::size(kFields); ++i) {
    values[i] = kFields[i].size == 2 ? c.U16() : c.U32();
    // Each field is printed as it is read, so a header cut short still shows every field up to the
    // cut.
    if (!c.Ok()) return void(out.Add(kResourceEnds));
    out.Add(PadTo(kFields[i].label, 27) + (kFields[i].size == 2 ? f.Hex4(values[i]) : f.Hex8(values[i])));
  }
  const uint32_t bitCount = values[4], used = values[9];
  uint64_t colours = used;
  // When biClrUsed is 0, the bit count decides the table size: 8 bits give 256 entries, while 16,
  // 24 or 32 bits give none.
  if (used == 0) colours = bitCount == 1 ? 2 : bitCount == 4 ? 16 : bitCount == 8 ? 256 : 0;
  // The table always follows a 40-byte header, whatever biSize says.
  for (uint64_t k = 0; k < colours; ++k) {
    // Entry k lies at at + 40 + 4k, so entry 3 of a bitmap at offset 4 is at 56.
    const uint8_t* rgb = data.Ptr(at + 40 + 4 * k, 4);
    if (!rgb) return void(out.Add(kResourceEnds));
    out.Add("bmiColors[" + Dec(static_cast<int64_t>(k)) + "] ");
    out.Add("  rgbBlue     " + f.Hex2(rgb[0]));
    out.Add("  rgbGreen    " + f.Hex2(rgb[1]));
    out.Add("  rgbRed      " + f.Hex2(rgb[2]));
    // Stops the table as soon as Add returns false.
    if (!out.Add("  rgbReserved " + f.Hex2(rgb[3]))) return;
  }
}

// The virtual-key names of the Windows SDK for the codes that have one.
const char* VirtualKeyName(uint16_t key) {
  // Each range table is indexed from its first code: 0x21 gives kNavigation[1], PRIOR.
  static const char* const kNumpad[] = {"NUMPAD0", "NUMPAD1", "NUMPAD2", "NUMPAD3", "NUMPAD4", "NUMPAD5",
                                        "NUMPAD6", "NUMPAD7", "NUMPAD8", "NUMPAD9", "MULTIPLY", "ADD",
                                        "SEPARATOR", "SUBTRACT", "DECIMAL", "DIVIDE"};
  static const char* const kNavigation[] = {"SPACE",  "PRIOR",  "NEXT",    "END",      "HOME",   "LEFT",
                                            "UP",     "RIGHT",  "DOWN",    "SELECT",   "PRINT",  "EXECUTE",
                                            "SNAPSHOT", "INSERT", "DELETE", "HELP"};
  static const char* const kFunction[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                          "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                          "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
  static const char* const kModifiers[] = {"LSHIFT", "RSHIFT", "LCONTROL", "RCONTROL", "LMENU", "RMENU"};
  static const char* const kOem[] = {"ATTN", "CRSEL", "EXSEL", "EREOF", "PLAY", "ZOOM", "NONAME", "PA1", "OEM_CLEAR"};
  switch (key) {
    case 0x01: return "LBUTTON";
    case 0x02: return "RBUTTON";
    case 0x03: return "CANCEL";
    case 0x04: return "MBUTTON";
    case 0x08: return "BACK";
    case 0x09: return "TAB";
    case 0x0C: return "CLEAR";
    case 0x0D: return "RETURN";
    case 0x10: return "SHIFT";
    case 0x11: return "CONTROL";
    case 0x12: return "MENU";
    case 0x13: return "PAUSE";
    case 0x14: return "CAPITAL";
    case 0x1B: return "ESCAPE";
    case 0x5B: return "LWIN";
    case 0x5C: return "RWIN";
    case 0x5D: return "APPS";
    case 0x90: return "NUMLOCK";
    case 0x91: return "SCROLL";
    case 0xE5: return "PROCESSKEY";
    default: break;
  }
  if (key >= 0x20 && key <= 0x2F) return kNavigation[key - 0x20];
  if (key >= 0x60 && key <= 0x6F) return kNumpad[key - 0x60];
  if (key >= 0x70 && key <= 0x87) return kFunction[key - 0x70];
  if (key >= 0xA0 && key <= 0xA5) return kModifiers[key - 0xA0];
  // Codes outside the switch and outside these ranges have no name, and the caller prints them as
  // a character.
  if (key >= 0xF6 && key <= 0xFE) return kOem[key - 0xF6];
  return nullptr;
}

}  // namespace

std::string AcceleratorKeyText(uint16_t key) {
  // A named code prints as VK_ plus the name, so 0x70 gives VK_F1.
  if (const char* name = VirtualKeyName(key)) return std::string("VK_") + name;
  // Any other code is taken as one UTF-16 unit and laid out little-endian for Utf16ToUtf8, so 0x41
  // prints as "A".
  const uint8_t unit[2] = {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8)};
  return "\"" + Utf16ToUtf8(unit, 1) + "\"";
}

// A cursor image starts with two 16-bit hotspot words, and its bitmap header follows at offset 4.
void DumpResCursor(const ResourceInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  LineSink out(lines);
  ResourceCursor c(in.data);
  uint16_t x = c.U16(), y = c.U16();
  if (!c.Ok()) return void(out.Add(kResourceEnds));
  out.Add("CursorComponent.xHotspot: " + f.Hex4(x));
  out.Add("CursorComponent.yHotspot: " + f.Hex4(y));
  DumpBitmapHeader(in.data, 4, f, out);
}

void DumpResBitmap(const ResourceInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  LineSink out(lines);
  DumpBitmapHeader(in.data, 0, f, out);
}

// A group is a 6-byte header followed by one 14-byte entry for each of count.
void DumpResGroup(const ResourceInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  LineSink out(lines);
  ResourceCursor c(in.data);
  uint16_t reserved = c.U16(), type = c.U16(), count = c.U16();
  if (!c.Ok()) return void(out.Add(kResourceEnds));
  out.Add("Reserved:      " + f.Hex4(reserved));
  out.Add("ResourceType:  " + f.Hex4(type));
  out.Add("ResourceCount: " + f.Hex4(count));
  for (int k = 0; k < count; ++k) {
    uint8_t width = c.U8(), height = c.U8(), colours = c.U8(), res = c.U8();
    uint16_t planes = c.U16(), bits = c.U16();
    uint32_t bytes = c.U32();
    uint16_t id = c.U16();
    // A cut entry is not printed at all; the end line replaces it.
    if (!c.Ok()) return void(out.Add(kResourceEnds));
    out.Add("ResourceEntry[" + Dec(k) + "]");
    out.Add("  Width      " + f.Hex2(width));
    out.Add("  Height     " + f.Hex2(height));
    out.Add("  ColorCount " + f.Hex2(colours));
    out.Add("  Reserved   " + f.Hex2(res));
    out.Add("  Planes     " + f.Hex4(planes));
    out.Add("  BitCount   " + f.Hex4(bits));
    out.Add("  BytesInRes " + f.Hex8(bytes));
    if (!out.Add("  ResID      " + f.Hex4(id))) return;
  }
}

// Entries are 8 bytes each, and their number comes from the data's size: 20 bytes give 2 entries
// and the last 4 bytes are ignored.
void DumpResAccelerators(const ResourceInput& in, const NumberFormats&, std::vector<std::string>& lines) {
  LineSink out(lines);
  out.Add(in.name + " ACCELERATORS");
  out.Add("BEGIN");
  const uint64_t count = in.data.Size() >= 8 ? in.data.Size() / 8 : 0;
  ResourceCursor c(in.data);
  for (uint64_t i = 0; i < count; ++i) {
    uint16_t flags = c.U16(), key = c.U16(), command = c.U16();
    // The fourth word is read only to move to the next entry.
    c.U16();
    static const struct {
      uint16_t bit;
      const char* text;
    } kOptions[] = {{0x01, "VIRTKEY"}, {0x02, "NOINVERT"}, {0x04, "SHIFT"}, {0x08, "CONTROL"}, {0x10, "ALT"}};
    std::string options;
    for (const auto& o : kOptions) {
      if (!(flags & o.bit)) continue;
      if (!options.empty()) options += ", ";
      options += o.text;
    }
    // Options keep the table's order, joined by commas: flags 0x19 give VIRTKEY, CONTROL, ALT.
    if (!out.Add("    " + AcceleratorKeyText(key) + ", " + Dec(command) + ", " + options)) return;
  }
  out.Add("END");
}

// Entries of the font directory are taken at a fixed stride of a 2-byte ordinal and
// the 159 bytes its header and names occupy.
static void DumpFontHeader(platform::ByteView data, uint64_t at, const NumberFormats& f, LineSink& out) {
  ResourceCursor c(data, at);
  auto line = [&](const char* label, std::string value) { return out.Add(PadTo(label, 24) + value); };
  // Each reader prints its field only when the read succeeded, and returns false on a failed read
  // or a false Add, which stops the header at that field.
  auto h4 = [&](const char* label) { uint16_t v = c.U16(); return c.Ok() && line(label, f.Hex4(v)); };
  auto h2 = [&](const char* label) { uint8_t v = c.U8(); return c.Ok() && line(label, f.Hex2(v)); };
  auto h8 = [&](const char* label) { uint32_t v = c.U32(); return c.Ok() && line(label, f.Hex8(v)); };
  auto ended = [&] { out.Add(kResourceEnds); };
  if (!h4("    dfVersion -") || !h8("    dfSize -")) return ended();
  // What there is of the copyright text, even when the header stops inside it.
  out.Add("    dfCopyRight -       " + data.Sub(c.Pos()).ReadCString(0, 60));
  if (!c.Skip(60)) return ended();
  for (const char* label : {"    dfType -", "    dfPoints -", "    dfVertRes -", "    dfHorizRes -", "    dfAscent -",
                            "    dfInternalLeading -", "    dfExternalLeading -"})
    if (!h4(label)) return ended();
  for (const char* label : {"    dfItalic -", "    dfUnderline -", "    dfStrikeOut -"})
    if (!h2(label)) return ended();
  if (!h4("    dfWeight -") || !h2("    dfCharSet -") || !h4("    dfPixWidth -") || !h4("    dfPixHeight -") ||
      !h2("    dfPitchAndFamily -") || !h4("    dfAvgWidth -") || !h4("    dfMaxWidth -"))
    return ended();
  for (const char* label : {"    dfFirstChar -", "    dfLastChar -", "    dfDefaultChar -", "    dfBreakChar -"})
    if (!h2(label)) return ended();
  if (!h4("    dfWidthBytes -") || !h8("    dfDevice -") || !h8("    dfFace -") || !h8("    dfReserved -")) return ended();
}

void DumpResFontDir(const ResourceInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  LineSink out(lines);
  ResourceCursor c(in.data);
  uint16_t count = c.U16();
  if (!c.Ok()) return void(out.Add(kResourceEnds));
  out.Add("Number Of Fonts:  " + Dec(count));
  for (uint64_t i = 0; i < count && !out.Full(); ++i) {
    // Entry i lies at 2 + 161i, after the 2-byte count, with each font taking a 2-byte ordinal and
    // 159 bytes; entry 2 is at 324.
    const uint64_t at = 2 + 161 * i;
    uint16_t ordinal;
    if (!in.data.Read(at, ordinal)) return void(out.Add(kResourceEnds));
    out.Add("  Font Ordinal:  " + Dec(ordinal));
    DumpFontHeader(in.data, at + 2, f, out);
  }
}

void DumpResFont(const ResourceInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  LineSink out(lines);
  DumpFontHeader(in.data, 0, f, out);
}

// A 32-bit block count, then 12-byte blocks of low id, high id and entry offset; the entries of
// each block are walked from its offset, one per id.
void DumpResMessageTable(const ResourceInput& in, const NumberFormats& f, std::vector<std::string>& lines) {
  LineSink out(lines);
  const platform::ByteView data = in.data;
  uint32_t blocks;
  if (!data.Read(0, blocks)) return void(out.Add(kResourceEnds));
  out.Add("Number Of Blocks:  " + Dec(blocks));
  for (uint64_t n = 0; n < blocks && !out.Full(); ++n) {
    // Block n is read at 4 + 12n, independently of where earlier blocks' entries ended.
    ResourceCursor b(data, 4 + 12 * n);
    uint32_t low = b.U32(), high = b.U32(), offset = b.U32();
    if (!b.Ok()) return void(out.Add(kResourceEnds));
    out.Add("  Block:  " + Dec(static_cast<int64_t>(n + 1)));
    out.Add("  LowId:  " + f.Hex8(low));
    out.Add("  HighId:  " + f.Hex8(high));
    out.Add("  OffsetToEntries:  " + f.Hex8(offset));
    // Each entry is at least its 4-byte header long, so a lying id range ends with the data.
    uint64_t at = offset;
    for (uint64_t id = low; id <= high && !out.Full(); ++id) {
      uint16_t length, flags;
      // length includes its own 4-byte header, so a length below 4 could not move at forward, and
      // the block stops there.
      if (!data.Read(at, length) || !data.Read(at + 2, flags) || length < 4) {
        out.Add(kResourceEnds);
        break;
      }
      // The text runs from at + 4 for length - 4 bytes, cut at the end of the data.
      const platform::ByteView text(data.Ptr(at + 4, 0), std::min<uint64_t>(length - 4, data.Size() - (at + 4)));
      std::string value;
      uint8_t second = 0;
      // A nonzero second byte means 8-bit text; a zero one, or text under 2 bytes, means UTF-16.
      // "Hi" in UTF-16 is 48 00 69 00, whose second byte is 0.
      if (text.Read(1, second) && second != 0) {
        value = text.ReadCString(0, text.Size());
      } else {
        size_t units = 0;
        while (units < text.Size() / 2 && text.ReadOr<uint16_t>(2 * units, 0) != 0) ++units;
        value = Utf16ToUtf8(text.Base(), units);
      }
      out.Add("    Id:  " + Dec(static_cast<int64_t>(id)) + " (" + f.Hex8(id) + ")");
      out.Add("      Len:  " + Dec(length));
      out.Add("      Flags:  " + f.Hex4(flags));
      out.Add("      Text - " + EscapeLineBreaks(value));
      // Entries are packed back to back, so each entry's length gives the offset of the next one.
      at += length;
    }
  }
}

void DumpResStringTable(const ResourceInput& in, const NumberFormats&, std::vector<std::string>& lines) {
  LineSink out(lines);
  // The block number is the node's text; a named block has none, and its strings are
  // numbered from 0.
  int64_t first = 0;
  // Only an all-digit name under 10 characters is parsed, which keeps stoll in range: block "2"
  // gives a first id of 16.
  if (!in.name.empty() && in.name.find_first_not_of("0123456789") == std::string::npos && in.name.size() < 10)
    first = (std::stoll(in.name) - 1) * 16;
  out.Add("STRINGTABLE");
  out.Add("BEGIN");
  ResourceCursor c(in.data);
  // A block holds at most 16 strings, each a 16-bit length in units followed by that many UTF-16
  // units with no terminator.
  for (int i = 0; i < 16 && !c.AtEnd(); ++i) {
    uint16_t units = c.U16();
    if (!c.Ok()) break;
    if (c.Remaining() < 2 * uint64_t{units}) {
      // What there is of it, and a line saying where it stops.
      out.Add("    " + Dec(first + i) + " \"" +
              EscapeLineBreaks(Utf16ToUtf8(in.data.Base() + c.Pos(), c.Remaining() / 2)) + "\"");
      out.Add("    // the string of id " + Dec(first + i) + " runs past the data");
      break;
    }
    std::string text = Utf16ToUtf8(in.data.Base() + c.Pos(), units);
    c.Skip(2 * uint64_t{units});
    // A zero-length string prints nothing but still uses up its id.
    if (!text.empty()) out.Add("    " + Dec(first + i) + " \"" + EscapeLineBreaks(text) + "\"");
  }
  out.Add("END");
}

// Handles the numbers 3 to 15; 4 and 5 share the bitmap renderer, and 6 and 7 the group renderer.
ResourceRenderer ResourceRendererFor(uint8_t structureType) {
  switch (structureType) {
    case 3: return DumpResCursor;
    case 4: case 5: return DumpResBitmap;
    case 6: case 7: return DumpResGroup;
    case 8: return DumpResAccelerators;
    case 9: return DumpResVersion;
    case 10: return DumpResMenu;
    case 11: return DumpResDialog;
    case 12: return DumpResFontDir;
    case 13: return DumpResFont;
    case 14: return DumpResMessageTable;
    case 15: return DumpResStringTable;
    default: return nullptr;
  }
}

}  // namespace tarvex::dumps
