// The resource structure dumps: the fixture DLL whole (golden), the edge cases of each
// renderer on bytes built here, and hostile data that must end with a clear line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "ResourceFixtures.h"
#include "dumps/ResourceDumps.h"

namespace tarvex::test {
namespace {

using dumps::ResourceInput;

// Little-endian bytes of a resource built field by field.
struct Bytes {
  // The bytes appended so far, in the order the builder calls ran; every helper below adds to the
  // end and nothing is ever removed.
  std::vector<uint8_t> b;
  // The comma operator appends the byte and then yields *this, so calls chain, as in
  // b.U16(0).U16('A').
  Bytes& U8(uint8_t v) { return b.push_back(v), *this; }
  // Low byte first: U16(0x1234) appends 0x34 then 0x12.
  Bytes& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  // Two U16 calls, low half first, so U32(0xFEEF04BD) appends BD 04 EF FE.
  Bytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  // Writes each UTF-16 unit and then a zero terminator: u"ab" adds 61 00 62 00 00 00, and an empty
  // string adds only the two zero bytes.
  Bytes& Sz(const std::u16string& s) {
    for (char16_t c : s) U16(c);
    return U16(0);
  }
  // Pads with zero bytes up to the next multiple of 4; a size that is already a multiple adds
  // nothing.
  Bytes& Align4() {
    while (b.size() % 4) U8(0);
    return *this;
  }
  // The view borrows b's storage, so it is only good while this Bytes lives and nothing more is
  // appended to it.
  platform::ByteView View() const { return platform::ByteView(b.data(), b.size()); }
};

// Runs one renderer on the built bytes with a fresh NumberFormats set to the given hex style, and
// returns exactly the lines it appended.
std::vector<std::string> Render(dumps::ResourceRenderer render, const Bytes& bytes, const std::string& name = "X",
                                int style = 1) {
  common::NumberFormats f;
  f.ApplyHexStyle(style);
  std::vector<std::string> lines;
  render(ResourceInput{bytes.View(), name}, f, lines);
  return lines;
}

// Matches a whole line exactly; a line that only contains the text does not count.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Opens the Structure view of every resource item that has a structure type and joins each caption
// and its lines into one golden text; the Resource directory is then compared under hex style 0.
TEST(ResourceDumps, FixtureGolden) {
  OpenedDocument file(ResourceFixturePath());
  std::string text;
  file.doc->tree.Tree().ForEach([&](image::TreeNode* n) {
    // Returning true keeps the walk going; nodes that are not resource items, or have no structure
    // type, add nothing to the golden text.
    if (n->Data.NodeType != image::NodeResourceItem || n->Data.StructureType == 0) return true;
    dumps::ViewNode v{n->Text(), &n->Data};
    dumps::Structure s(file.doc->source, file.settings.formats);
    // A failed Open is reported with the node's text, but its caption and lines are still appended
    // so the golden comparison also shows the difference.
    EXPECT_TRUE(s.Open(&v)) << n->Text();
    text += s.Caption() + "\n" + Joined(s.Lines()) + "\n";
    return true;
  });
  ExpectGolden("resources_fixture_c.txt", text);
  // The style is changed only after the first golden is taken, so the first text is produced under
  // the settings the document was opened with.
  file.settings.ApplyHexStyle(0);
  ExpectGolden("resources_directory_none.txt", Joined(file.Structure("Optional Header64", "Resource")));
}

// The cases the fixture was written for, each a line its dump must hold.
TEST(ResourceDumps, FixtureEdgeCases) {
  OpenedDocument file(ResourceFixturePath());
  // One expectation: the parent node's text, the item node's text, and a line that must appear
  // exactly in that item's dump.
  struct Case {
    const char* parent;
    const char* node;
    const char* line;
  } cases[] = {
      // a DIALOGEX with a help id, a non-Latin caption, a numeric control title and creation data
      {"DIALOG", "201", "201 DIALOGEX 0, 0, 200, 100, 77"},
      {"DIALOG", "201", "CAPTION \"Жизнь 中文\""},
      {"DIALOG", "201", "FONT 9, \"Segoe UI\", 700, 0"},
      {"DIALOG", "201", "  CONTROL \"1\", 400, STATIC, DS_ABSALIGN | DS_SYSMODAL | WS_CHILD | WS_VISIBLE, 10, 10, 0, 0, , 0"},
      {"DIALOG", "201",
       "  CONTROL \"Check\", 401, BUTTON, DS_ABSALIGN | DS_SYSMODAL | WS_CHILD | WS_MAXIMIZEBOX | WS_TABSTOP | "
       "WS_VISIBLE, 40, 10, 80, 10, WS_EX_STATICEDGE, 9"},
      {"DIALOG", "201", "  CONTROL \"\", 402, LISTBOX, DS_ABSALIGN | WS_BORDER | WS_CHILD | WS_VISIBLE, 40, 30, 80, 40, , 0"},
      // a standard popup dialog: WS_CAPTION, not WS_OVERLAPPEDWINDOW nor WS_POPUPWINDOW
      {"DIALOG", "200", "STYLE WS_CAPTION | DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_SYSMENU"},
      {"DIALOG", "200", "  CONTROL \"Custom\", 301, MYCLASS, WS_CHILD | WS_VISIBLE, 10, 50, 40, 10"},
      {"DIALOG", "200", "  // 65535 = 0xFFFF"},
      // a MENUEX with nested popups
      {"MENU", "EXMENU", "    POPUP \"&View\" , CHECKED"},
      {"MENU", "EXMENU", "            MENUITEM \"&In\", 303 , GRAYED"},
      {"MENU", "EXMENU", "        MENUITEM SEPARATOR"},
      {"MENU", "EXMENU", "        MENUITEM \"&Quit\", 305 , MENUBARBREAK"},
      {"MENU", "MAINMENU", "        MENUITEM \"E&xit\", 102, GRAYED CHECKED "},
      // a string table block with empty strings between its entries
      {"STRING", "1", "    5 \"Five after a gap\""},
      {"STRING", "1", "    2 \"Two\\twith a tab\""},
      {"STRING", "2048", "    32752 \"High id é\""},
      // a VERSIONINFO with two languages
      {"VERSION", "1", "        BLOCK \"040704b0\""},
      {"VERSION", "1", "            VALUE \"CompanyName\", \"Tarvex Beispiele GmbH\\0\""},
      {"VERSION", "1", "        VALUE \"Translation\", 0x407, 1200"},
      {"VERSION", "1", "    FILEVERSION 1,2,3,4"},
      // a PNG icon and a 1-bpp bitmap
      {"ICON", "3", "PNG image"},
      {"BITMAP", "MONO", "bmiHeader.biBitCount:      0x0001"},
      {"BITMAP", "MONO", "  rgbGreen    0xFF"},
      {"CURSOR", "1", "CursorComponent.yHotspot: 0x0005"},
      {"ACCELERATOR", "ACCELS", "    VK_F1, 1001, VIRTKEY, CONTROL"},
      {"ACCELERATOR", "ACCELS", "    \"A\", 1000, "},
      {"MESSAGETABLE", "1", "      Text - Unicode message é中.\\r\\n"},
      {"GROUPICON", "1", "  BytesInRes 0x000010A8"},
      // windres writes a font directory entry shorter than its header: what there is shows
      {"FONTDIR", "1", "    dfCopyRight -       (c) Tarvex fixtures"},
      {"FONTDIR", "1", "  (the resource data ends here)"},
      {"FONT", "5", "    dfWeight -          0x0190"},
      {"FONT", "5", "    dfPixHeight -       0x0008"},
  };
  // Every case opens the node's Structure again; a missing line prints the whole dump so the
  // nearest line can be seen.
  for (const Case& c : cases) {
    auto lines = file.Structure(c.parent, c.node);
    EXPECT_TRUE(Has(lines, c.line)) << c.parent << "/" << c.node << " lacks: " << c.line << "\n" << Joined(lines);
  }
}

TEST(ResourceDumps, Accelerators) {
  // Seven bytes hold no whole 8-byte entry, so the table prints only its header, BEGIN and END.
  EXPECT_EQ(Render(dumps::DumpResAccelerators, Bytes{{1, 2, 3, 4, 5, 6, 7}}, "T"),
            (std::vector<std::string>{"T ACCELERATORS", "BEGIN", "END"}));
  Bytes b;
  // Each entry is four U16 values: flags, key, id and a zero. Flags 0 print the key as a quoted
  // character and leave the flag list empty after ", ".
  b.U16(0).U16('A').U16(7).U16(0);
  // Flags 0x09 print as VIRTKEY, CONTROL, and key 0x70 prints as VK_F1.
  b.U16(0x09).U16(0x70).U16(8).U16(0);
  // Flags 0x82 print only NOINVERT, and the expected line still names key 0x2E as VK_DELETE even
  // though VIRTKEY is not listed.
  b.U16(0x80 | 0x02).U16(0x2E).U16(9).U16(0);
  EXPECT_EQ(Render(dumps::DumpResAccelerators, b, "T"),
            (std::vector<std::string>{"T ACCELERATORS", "BEGIN", "    \"A\", 7, ", "    VK_F1, 8, VIRTKEY, CONTROL",
                                      "    VK_DELETE, 9, NOINVERT", "END"}));
  struct {
    uint16_t key;
    const char* text;
  } keys[] = {{0x01, "VK_LBUTTON"}, {0x0D, "VK_RETURN"}, {0x6B, "VK_ADD"},     {0x87, "VK_F24"},
              {0xA5, "VK_RMENU"},   {0xFE, "VK_OEM_CLEAR"}, {0x41, "\"A\""}, {0x30, "\"0\""}};
  for (const auto& k : keys) EXPECT_EQ(dumps::AcceleratorKeyText(k.key), k.text) << k.key;
}

// The expected texts show how combined styles are chosen: 0x00CF0000 collapses to
// WS_OVERLAPPEDWINDOW and 0x80880000 to WS_POPUPWINDOW, while 0x80C80080 is not collapsed and
// lists WS_CAPTION with its other bits. A style of 0 gives an empty string.
TEST(ResourceDumps, StyleTexts) {
  struct {
    uint32_t style;
    const char* text;
  } styles[] = {
      {0x80C80080, "WS_CAPTION | DS_MODALFRAME | WS_POPUP | WS_SYSMENU"},
      {0x00CF0000, "WS_OVERLAPPEDWINDOW"},
      {0x80880000, "WS_POPUPWINDOW"},
      {0x50010000, "WS_CHILD | WS_MAXIMIZEBOX | WS_TABSTOP | WS_VISIBLE"},
      {0, ""},
  };
  for (const auto& s : styles) EXPECT_EQ(dumps::DialogStyleText(s.style), s.text);
  EXPECT_EQ(dumps::DialogExStyleText(0x40201), "WS_EX_DLGMODALFRAME | WS_EX_CLIENTEDGE | WS_EX_APPWINDOW");
}

TEST(ResourceDumps, MessageTableEntry) {
  Bytes b;
  // One block covering ids 5 to 5, whose entries start at offset 16, which is just past the 4-byte
  // count and the 12-byte block.
  b.U32(1).U32(5).U32(5).U32(16);
  // The entry's length of 12 counts 2 bytes of length, 2 of flags, 6 for "ab" with its terminator
  // and 2 of padding.
  b.U16(12).U16(1).Sz(u"ab").U16(0);
  // Style 0 gives the id as decimal followed by eight hex digits in brackets, with no 0x prefix.
  auto lines = Render(dumps::DumpResMessageTable, b, "1", 0);
  EXPECT_TRUE(Has(lines, "      Len:  12")) << Joined(lines);
  EXPECT_TRUE(Has(lines, "      Flags:  0001")) << Joined(lines);
  EXPECT_TRUE(Has(lines, "      Text - ab")) << Joined(lines);
  EXPECT_TRUE(Has(lines, "    Id:  5 (00000005)")) << Joined(lines);
}

// A VS_VERSIONINFO of the given children, with the fixed part.
Bytes VersionInfo(const std::vector<Bytes>& children) {
  // The header is wLength (patched at the end), a value length of 52 and type 0. The 6 header
  // bytes, the 32-byte key and 2 bytes of padding put the fixed part at offset 40.
  Bytes b;
  b.U16(0).U16(52).U16(0).Sz(u"VS_VERSION_INFO").Align4();
  // The signature comes first, as the dump's first line shows; these six values and the seven
  // zeros below make 13 U32 values, the 52 bytes declared, so the first child starts at offset 92.
  b.U32(0xFEEF04BD).U32(0x10000).U32(0x10002).U32(0x30004).U32(0).U32(0);
  for (int i = 0; i < 7; ++i) b.U32(0);
  for (const Bytes& c : children) {
    b.b.insert(b.b.end(), c.b.begin(), c.b.end());
    b.Align4();
  }
  // The total size goes into wLength low byte first, once every child and its padding is in place.
  b.b[0] = static_cast<uint8_t>(b.b.size());
  b.b[1] = static_cast<uint8_t>(b.b.size() >> 8);
  return b;
}

Bytes Block(const std::u16string& key, uint16_t type, const std::vector<Bytes>& children, const std::u16string& value = u"") {
  Bytes b;
  // The value length is the character count plus the terminator, or 0 with no value, so the value
  // "P" gives 2.
  b.U16(0).U16(static_cast<uint16_t>(value.empty() ? 0 : value.size() + 1)).U16(type).Sz(key).Align4();
  if (!value.empty()) b.Sz(value).Align4();
  for (const Bytes& c : children) {
    b.b.insert(b.b.end(), c.b.begin(), c.b.end());
    b.Align4();
  }
  // As in VersionInfo, wLength is written last so that it covers the key, the value and every
  // child with their padding.
  b.b[0] = static_cast<uint8_t>(b.b.size());
  b.b[1] = static_cast<uint8_t>(b.b.size() >> 8);
  return b;
}

// With only a StringFileInfo child, the last line is that block's indented END rather than one at
// the outer level.
TEST(ResourceDumps, VersionWithoutVarFileInfoEndsWithoutEnd) {
  Bytes v = VersionInfo({Block(u"StringFileInfo", 1, {Block(u"040904b0", 1, {Block(u"ProductName", 1, {}, u"P")})})});
  auto lines = Render(dumps::DumpResVersion, v);
  // This guards lines[0] and lines.back() below against an empty result.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Signature:        0xFEEF04BD");
  EXPECT_EQ(lines.back(), "    END");
  EXPECT_TRUE(Has(lines, "            VALUE \"ProductName\", \"P\\0\"")) << Joined(lines);
}

TEST(ResourceDumps, BitmapColourTable) {
  Bytes b;
  // A 40-byte header for 2 x 2 pixels, 1 plane, 8 bits and biClrUsed 0; at 8 bits a zero biClrUsed
  // means a full table of 256 colours.
  b.U32(40).U32(2).U32(2).U16(1).U16(8).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
  // The colour values repeat every 64 entries (i & 0x3F); only the number of colour lines is
  // checked.
  for (int i = 0; i < 256; ++i) b.U32(0x00010203u * static_cast<uint32_t>(i & 0x3F));
  // The pixels are two rows of 2 bytes, each row padded to 4 bytes.
  b.U32(0).U32(0);
  auto lines = Render(dumps::DumpResBitmap, b);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("bmiColors[", 0) == 0; }),
            256);
  EXPECT_TRUE(Has(lines, "bmiColors[255] "));
}

TEST(ResourceDumps, StringTableNumbering) {
  Bytes b;
  // The block holds 16 counted strings: index 0 is empty, index 1 is "hi" with length 2, and the
  // loop fills indexes 2 to 15 with empty ones.
  b.U16(0).U16(2).U16('h').U16('i');
  for (int i = 2; i < 16; ++i) b.U16(0);
  // Empty strings print nothing. Block 3 holds ids (3 - 1) * 16 to 47, so index 1 is id 33.
  EXPECT_EQ(Render(dumps::DumpResStringTable, b, "3"),
            (std::vector<std::string>{"STRINGTABLE", "BEGIN", "    33 \"hi\"", "END"}));
  // A named block has no block number: its ids count from 0.
  EXPECT_EQ(Render(dumps::DumpResStringTable, b, "NAMED")[2], "    1 \"hi\"");
}

// Hostile data: each renderer stops where its data ends, says so, and takes no time.
TEST(ResourceDumps, HostileDataEndsWithAClearLine) {
  // One clock covers every hostile case, so any renderer that loops on a claimed count fails the
  // 5-second bound at the end.
  const auto started = std::chrono::steady_clock::now();
  {
    Bytes d;  // a DIALOGEX claiming 1000 controls, holding one
    // A DIALOGEX header with signature 0xFFFF, style 0x80C00000, 1000 items, position 0, 0 and
    // size 10 x 10, then an empty menu, class and title.
    d.U16(1).U16(0xFFFF).U32(0).U32(0).U32(0x80C00000).U16(1000).U16(0).U16(0).U16(10).U16(10);
    d.U16(0).U16(0).U16(0);
    // The only item, aligned to 4: help id, ex-style, style, x, y, cx, cy, a U32 id of 5, an
    // ordinal class 0x82, the title "t" and no creation data.
    d.Align4().U32(0).U32(0).U32(0x50000000).U16(1).U16(2).U16(3).U16(4).U32(5).U16(0xFFFF).U16(0x82).Sz(u"t").U16(0);
    auto lines = Render(dumps::DumpResDialog, d);
    // The dump names the control it could not read and the claimed count, and still closes with
    // END.
    EXPECT_TRUE(Has(lines, "  // (the template ends before control 2 of 1000)")) << Joined(lines);
    EXPECT_EQ(lines.back(), "END");
  }
  {
    Bytes g;  // an icon directory of 65,535 entries in 20 bytes
    // A 6-byte header claiming 0xFFFF entries, then one 14-byte entry: width and height 32 packed
    // in one U32, 1 plane, 32 bits, 0x100 bytes and id 1.
    g.U16(0).U16(1).U16(0xFFFF).U32(0x00002020).U16(1).U16(32).U32(0x100).U16(1);
    auto lines = Render(dumps::DumpResGroup, g);
    EXPECT_EQ(lines.back(), dumps::kResourceEnds);
    // Fewer than 20 lines shows the renderer stopped at the data rather than printing 65,535
    // entries.
    EXPECT_LT(lines.size(), 20u);
  }
  {
    Bytes v = VersionInfo({Block(u"StringFileInfo", 1, {Block(u"040904b0", 1, {Block(u"A", 1, {}, u"B")})})});
    // Offset 92 is the first child's wLength, as worked out in VersionInfo.
    v.b[92] = 0xFF;  // the StringFileInfo block claims 65,535 bytes
    v.b[93] = 0xFF;
    // StringFileInfo's 6-byte header and 30-byte key put its first child at 92 + 36; a length of 2
    // there is smaller than that table's own header.
    v.b[92 + 36] = 2;  // and its table is shorter than its own header
    auto lines = Render(dumps::DumpResVersion, v);
    EXPECT_TRUE(Has(lines, dumps::kResourceEnds)) << Joined(lines);
  }
  {
    Bytes s;  // a string that claims 60,000 characters
    // A count of 60,000 followed by only two characters: the two are printed, then a line names
    // the id whose string runs out. Block 1 starts at id 0.
    s.U16(60000).U16('a').U16('b');
    auto lines = Render(dumps::DumpResStringTable, s, "1");
    EXPECT_EQ(lines, (std::vector<std::string>{"STRINGTABLE", "BEGIN", "    0 \"ab\"",
                                               "    // the string of id 0 runs past the data", "END"}));
  }
  {
    Bytes m;  // a message block of four billion ids
    // One block claiming ids 0 to 0xFFFFFFFF at offset 16, followed by a single 8-byte entry.
    m.U32(1).U32(0).U32(0xFFFFFFFF).U32(16).U16(8).U16(0).U32(0x41414141);
    auto lines = Render(dumps::DumpResMessageTable, m);
    EXPECT_EQ(lines.back(), dumps::kResourceEnds);
    EXPECT_LT(lines.size(), 20u);
  }
  {
    Bytes menu;  // a popup whose text never ends
    // A menu header of two zeros, then an item with flags 0x10 whose text "xy" has no terminator
    // before the data ends.
    menu.U16(0).U16(0).U16(0x10).U16('x').U16('y');
    auto lines = Render(dumps::DumpResMenu, menu);
    EXPECT_EQ(lines.back(), dumps::kResourceEnds);
  }
  {
    Bytes bmp;  // a bitmap header whose colour table claims four billion entries
    // Width and height of 0x7FFFFFFF, 1 plane, 1 bit, then biClrUsed 0xFFFFFFFF in the tenth
    // field.
    bmp.U32(40).U32(0x7FFFFFFF).U32(0x7FFFFFFF).U16(1).U16(1).U32(0).U32(0).U32(0).U32(0).U32(0xFFFFFFFF).U32(0);
    auto lines = Render(dumps::DumpResBitmap, bmp);
    EXPECT_EQ(lines.back(), dumps::kResourceEnds);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(ResourceDumps, LoopingDirectoryStopsAtThreeLevels) {
  // The directory's entries loop back on themselves; the dump has to stop by depth rather than by
  // running out of entries.
  OpenedDocument file(CorkamiDir() + "/resourceloop.exe");
  auto lines = file.Structure("", "Resource");
  ASSERT_FALSE(lines.empty());
  // The dump's first line starts with "Starting at: ".
  EXPECT_EQ(lines.front().rfind("Starting at: ", 0), 0u);
  // Fewer than 1000 lines shows the loop was cut short.
  EXPECT_LT(lines.size(), 1000u);
  // Nothing is printed deeper than the language level.
  for (const std::string& l : lines) EXPECT_LE(l.find_first_not_of(' '), 16u) << l;
}

// Each Corkami file must have a Resources node. Every node with a structure type is opened, but
// Open's result is not checked: each open only has to return.
TEST(ResourceDumps, EveryCorkamiResourceOpens) {
  for (const char* name : {"resource.exe", "resource2.exe", "namedresource.exe", "reshdr.exe", "resourceloop.exe",
                           "resource_string.exe", "resource_icon.exe"}) {
    OpenedDocument file(CorkamiDir() + "/" + name);
    EXPECT_NE(file.Node("", "Resources"), nullptr) << name;
    file.doc->tree.Tree().ForEach([&](image::TreeNode* n) {
      if (n->Data.StructureType == 0) return true;
      dumps::ViewNode v{n->Text(), &n->Data};
      dumps::Structure s(file.doc->source, file.settings.formats);
      s.Open(&v);
      return true;
    });
  }
}

}  // namespace
}  // namespace tarvex::test
