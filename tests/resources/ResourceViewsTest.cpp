// The resource views without a window: the text view's lines, the decoded pictures,
// Extract against icoutils' wrestool, the detail views and the version hint.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <tuple>

#include "ResourceFixtures.h"
#include "RunCli.h"
#include "Samples.h"
#include "resources/DialogLayout.h"
#include "resources/ImagePicture.h"
#include "resources/ImageText.h"
#include "resources/ResourceDetail.h"
#include "resources/ResourceExtract.h"

namespace tarvex::test {
namespace {

namespace fs = std::filesystem;

// Defaults of margin 255 and 4 tab spaces; the text's bytes are viewed in place.
std::vector<std::string> Lines(const std::string& text, int margin = 255, int tabs = 4) {
  return resources::BuildTextLines(platform::ByteView(text.data(), text.size()), margin, tabs);
}

TEST(ImageTextLines, PlainAndMarkedTexts) {
  using V = std::vector<std::string>;
  // One case: the raw text, the right margin, the tab spaces, and the lines expected.
  struct Case {
    std::string text;
    int margin, tabs;
    V lines;
  } cases[] = {
      {"one\r\ntwo\r\n\r\nfour", 255, 4, {"one", "two", "", "four"}},
      {"a\tb", 255, 0, {"a b"}},
      {"a\tb", 255, 2, {"a  b"}},
      {"abcdefgh", 3, 4, {"abc", "def", "gh"}},
      {"x\fy\n\rz", 255, 4, {"x", "y", "z"}},
      {std::string("A\0B\0", 4), 255, 4, {"AB"}},
      {std::string("one\0two", 7), 255, 4, {"one", "two"}},
      {std::string("a\0\0\0\0b", 6), 255, 4, {"a", "b"}},
      {"\xEF\xBB\xBF<a>\r\n <b/>\n</a>", 255, 4, {"0xef 0xbb 0xbf", "<a>", " <b/>", "</a>"}},
      {"\xEF\xBB\xFF<a></a>", 4, 4, {"0xef 0xbb 0xff", "<a><", "/a>"}},
      {"", 255, 4, {}},
  };
  // A failing case prints its raw text.
  for (const Case& c : cases) EXPECT_EQ(Lines(c.text, c.margin, c.tabs), c.lines) << c.text;
}

TEST(ImageTextLines, ManifestXml) {
  using V = std::vector<std::string>;
  // The same byte view as Lines, but laid out as XML with 4 tab spaces.
  auto xml = [](const std::string& t, int margin = 255) {
    return resources::BuildXmlLines(platform::ByteView(t.data(), t.size()), margin, 4);
  };
  // Each nesting level indents by two spaces; an element holding only text stays on one line with
  // the text trimmed.
  EXPECT_EQ(xml("<a><b x=\"1\"/><c> text </c><d><e/></d></a>"),
            (V{"<a>", "  <b x=\"1\"/>", "  <c>text</c>", "  <d>", "    <e/>", "  </d>", "</a>"}));
  // The BOM line comes first; the input's own CR LF breaks and tab are dropped and replaced by the
  // computed indentation.
  EXPECT_EQ(xml("\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<a>\r\n\t<b/>\r\n</a>\r\n"),
            (V{"0xef 0xbb 0xbf", "<?xml version=\"1.0\"?>", "<a>", "  <b/>", "</a>"}));
  // The indented "  <bbbbbb/>" is 11 characters, so margin 5 cuts it into "  <bb", "bbbb/" and
  // ">", and the continuation pieces are not indented again.
  EXPECT_EQ(xml("<a><bbbbbb/></a>", 5), (V{"<a>", "  <bb", "bbbb/", ">", "</a>"}));
  // Text with no tags falls back to plain lines.
  EXPECT_EQ(xml("plain\r\ntext"), (V{"plain", "text"}));
  EXPECT_EQ(xml("</a></b><c"), (V{"</a>", "</b>", "<c"}));  // unbalanced: nothing below column 0
}

TEST(ImageText, ResourceAndFileImage) {
  OpenedDocument file(ResourceFixturePath());
  // 255 is the right margin, as with BuildTextLines.
  resources::ImageText text(file.doc->source, 255);
  dumps::ViewNode notes = file.View("\"TEXTFILE\"", "NOTES");
  ASSERT_TRUE(text.Open(&notes)) << text.Failure();
  // The 31 bytes are "Line one", "Line\ttwo" and "Last line" with three CR LF pairs.
  EXPECT_EQ(text.Caption(), "Text Image for Resource NOTES (31 byte(s))");
  // With 4 tab spaces the tab shows as four spaces, and the empty line between the CR LF pairs is
  // kept.
  EXPECT_EQ(text.Lines(), (std::vector<std::string>{"Line one", "Line    two", "", "Last line"}));
  EXPECT_EQ(text.StatusText(1), "1 of 4 lines.");
  // Changing the tab spaces lays the lines out again; with 0 the tab becomes one space.
  text.SetTabSpaces(0);
  EXPECT_EQ(text.Lines()[1], "Line two");
  // A margin of 4 cuts "Line one" so the first piece is "Line".
  text.SetRightMargin(4);
  EXPECT_EQ(text.Lines().front(), "Line");
  // With both flags false, "LAST" still matched "Last line".
  EXPECT_TRUE(text.Find("LAST", false, false).found);
  EXPECT_EQ(text.Find("nothing", false, false).status, "The text \"nothing\" was not found.");
  // A line past the end comes back as the last line's index.
  EXPECT_EQ(text.GoTo(99, 99).first, text.Lines().size() - 1);

  // The manifest shows as XML after its byte order mark.
  resources::ImageText manifest(file.doc->source, 255);
  // The manifest's type has no known name, so its parent node's text is the number in quotes.
  dumps::ViewNode m = file.View("\"24\"", "1");
  ASSERT_TRUE(m.data && m.data->Offers(image::ViewText));
  ASSERT_TRUE(manifest.Open(&m)) << manifest.Failure();
  ASSERT_GE(manifest.Lines().size(), 3u);
  EXPECT_EQ(manifest.Lines()[0], "0xef 0xbb 0xbf");
  EXPECT_EQ(manifest.Lines()[1].rfind("<?xml", 0), 0u);
  // The five lines are the BOM, the declaration, the root element, its indented child and the
  // closing tag.
  ASSERT_EQ(manifest.Lines().size(), 5u);
  EXPECT_EQ(manifest.Lines()[3], "  <assemblyIdentity name=\"Tarvex.Fixture\" version=\"1.0.0.0\" type=\"win32\"/>");
  EXPECT_EQ(manifest.Lines()[4], "</assembly>");

  resources::ImageText whole(file.doc->source, 255);
  // The File Image node covers the whole file, so the caption uses the file name and the file's
  // full size.
  dumps::ViewNode image = file.View("", "File Image");
  ASSERT_TRUE(whole.Open(&image));
  EXPECT_EQ(whole.Caption(), "Text Image for resources.dll (" + std::to_string(file.doc->source.FileSize()) + " byte(s))");

  resources::ImageText none(file.doc->source, 255);
  // With no node, Open fails and Failure holds the fixed message checked below.
  EXPECT_FALSE(none.Open(nullptr));
  EXPECT_EQ(none.Failure(), "Internal logic error (ImageTextForm) - MainForm.MainTreeView.Selected is NULL");
}

// The parent's text is passed as well as the node, so the builder knows which kind of resource it
// is drawing.
resources::PictureView Picture(const OpenedDocument& file, const std::string& parent, const std::string& text) {
  dumps::ViewNode v = file.View(parent, text);
  return resources::BuildPictureView(file.doc->source, &v, parent);
}

// Pixels are stored row by row from the top, y * width + x; at() throws if the point is outside
// the frame.
uint32_t Pixel(const resources::Picture& p, int x, int y) { return p.argb.at(static_cast<size_t>(y) * p.width + x); }

TEST(ImagePicture, EveryKindOfTheFixture) {
  OpenedDocument file(ResourceFixturePath());
  {
    auto v = Picture(file, "BITMAP", "MONO");  // 1 bit per pixel, bottom-up, 12 pixels wide
    ASSERT_EQ(v.frames.size(), 1u) << v.note;
    const auto& p = v.frames[0];
    EXPECT_EQ(v.caption, "Image BITMAP:MONO");
    EXPECT_EQ(p.width, 12);
    EXPECT_EQ(p.height, 12);
    // Only the black and white values are checked; both come back with alpha 0xFF.
    EXPECT_EQ(Pixel(p, 0, 0), 0xFF000000u);   // top row 0x55: black, white, ...
    EXPECT_EQ(Pixel(p, 1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(p, 0, 1), 0xFFFFFFFFu);   // next row 0xAA
    EXPECT_EQ(Pixel(p, 11, 5), 0xFFFFFFFFu);  // 0xF0 in the second byte
  }
  {
    auto v = Picture(file, "BITMAP", "20");  // 24 bits per pixel, 5 x 3
    ASSERT_EQ(v.frames.size(), 1u) << v.note;
    // The pixel is stored as B, G, R, and the frame sets alpha to 0xFF because 24-bit pixels carry
    // none.
    EXPECT_EQ(Pixel(v.frames[0], 4, 2), 0xFFC850A0u);  // B 160, G 80, R 200
  }
  {
    auto v = Picture(file, "ICON", "1");  // 32 bits with alpha: a disc with clear corners
    ASSERT_EQ(v.frames.size(), 1u) << v.note;
    // Shifting by 24 keeps only the alpha byte; the corners of the disc come back fully clear.
    EXPECT_EQ(Pixel(v.frames[0], 0, 0) >> 24, 0u);
    EXPECT_EQ(Pixel(v.frames[0], 16, 16), 0xFFE04020u);
  }
  {
    auto v = Picture(file, "ICON", "2");  // 4 bits, the mask clears the top-left pixels
    ASSERT_EQ(v.frames.size(), 1u) << v.note;
    EXPECT_EQ(Pixel(v.frames[0], 0, 0) >> 24, 0u);
    // Pixels the mask leaves alone are fully opaque.
    EXPECT_EQ(Pixel(v.frames[0], 15, 15) >> 24, 0xFFu);
  }
  {
    auto v = Picture(file, "ICON", "3");
    ASSERT_EQ(v.frames.size(), 1u) << v.note;
    // A PNG image stays as its encoded bytes in png, and its width comes from the PNG itself, 48
    // here.
    EXPECT_FALSE(v.frames[0].png.empty());
    EXPECT_EQ(v.frames[0].width, 48);
  }
  {
    auto v = Picture(file, "GROUPICON", "1");  // the group's largest, deepest image
    ASSERT_EQ(v.frames.size(), 1u) << v.note;
    EXPECT_EQ(v.frames[0].width, 32);
    // The pixel matches ICON 1 at the same point, so the 32 x 32 image is the one chosen from the
    // group.
    EXPECT_EQ(Pixel(v.frames[0], 16, 16), 0xFFE04020u);
  }
  {
    auto v = Picture(file, "GROUPCURSOR", "10");
    ASSERT_EQ(v.frames.size(), 1u) << v.note;
    EXPECT_TRUE(v.frames[0].hasHotspot);
    EXPECT_EQ(v.frames[0].hotspotX, 3);
    // These are the same hot spot values, 3 and 5, that Extract writes for CURSOR 1.
    EXPECT_EQ(v.frames[0].hotspotY, 5);
  }
  {
    // An animated icon: three frames shown in the order 0, 2, 1, each for its own rate.
    auto v = Picture(file, "ANIICON", "BLINK");
    ASSERT_EQ(v.frames.size(), 3u) << v.note;
    // frameMs holds one duration per frame, in the order the frames are shown.
    EXPECT_EQ(v.frameMs, (std::vector<int>{100, 200, 500}));
    EXPECT_EQ(Pixel(v.frames[0], 0, 0), 0xFFFF0000u);   // frame 0 colours rows 0 to 3
    EXPECT_EQ(Pixel(v.frames[1], 0, 8), 0xFFFF0000u);   // frame 2 rows 8 to 11
    EXPECT_EQ(Pixel(v.frames[1], 0, 0), 0xFF000000u);
    EXPECT_EQ(Pixel(v.frames[2], 0, 4), 0xFFFF0000u);   // frame 1 rows 4 to 7
  }
  resources::PictureView none = resources::BuildPictureView(file.doc->source, nullptr, "");
  // With no node, failure holds the fixed message and no picture is built.
  EXPECT_EQ(none.failure, "Internal logic error (ImagePictureForm) - MainForm.MainTreeView.Selected is NULL");
}

TEST(ImagePicture, DialogSketch) {
  OpenedDocument file(ResourceFixturePath());
  auto v = Picture(file, "DIALOG", "201");
  ASSERT_TRUE(v.dialog.has_value()) << v.note;
  EXPECT_EQ(v.dialog->caption, "Жизнь 中文");
  EXPECT_EQ(v.dialog->cx, 200);
  EXPECT_EQ(v.dialog->face, "Segoe UI");
  // The five controls include the three that the dump shows for 201.
  ASSERT_EQ(v.dialog->controls.size(), 5u);
  const auto& check = v.dialog->controls[1];
  EXPECT_EQ(check.cls, "BUTTON");
  EXPECT_EQ(check.text, "Check");
  // These are the same coordinates as in the dump line of the Check control.
  EXPECT_EQ(std::make_tuple(check.x, check.y, check.cx, check.cy), std::make_tuple(40, 10, 80, 10));
  EXPECT_EQ(v.dialog->controls[4].cls, "SCROLLBAR");
  auto plain = Picture(file, "DIALOG", "200");
  ASSERT_TRUE(plain.dialog.has_value());
  // A class given by name rather than by ordinal keeps its text.
  EXPECT_EQ(plain.dialog->controls.back().cls, "MYCLASS");
  EXPECT_FALSE(plain.dialog->truncated);
  // A template cut inside its second control keeps the first.
  dumps::ViewNode node = file.View("DIALOG", "201");
  auto list = resources::ReadResourceList(file.doc->source);
  auto bytes = resources::LocateResourceBytes(file.doc->source, list.at(node.data->NodeHelper)).bytes;
  // The first 160 bytes end inside the second control; the layout is still returned, marked
  // truncated, with fewer controls.
  auto cut = resources::ReadDialogLayout(platform::ByteView(bytes.Base(), 160));
  ASSERT_TRUE(cut.has_value());
  EXPECT_TRUE(cut->truncated);
  EXPECT_LT(cut->controls.size(), 5u);
  // Ten bytes are not enough for the header, so no layout is returned at all.
  EXPECT_FALSE(resources::ReadDialogLayout(platform::ByteView(bytes.Base(), 10)).has_value());
}

TEST(ImagePicture, HostileBitmapHeaders) {
  struct Case {
    std::vector<uint32_t> header;  // biSize, width, height, planes|bits<<16, compression
    const char* failure;
  } cases[] = {
      {{40, 0x7FFFFFFF, 0x7FFFFFFF, 1 | 1u << 16, 0}, "The bitmap is too large to draw."},
      {{40, 8192, 4096, 1 | 32u << 16, 0}, "The bitmap is too large to draw."},
      {{40, 100, 100, 1 | 24u << 16, 0}, "The bitmap's pixels run past its data."},
      {{40, 4, 4, 1 | 8u << 16, 1}, "Compressed bitmaps are not drawn."},
      {{40, 4, 4, 1 | 7u << 16, 0}, "The bitmap's colour depth is not one that can be drawn."},
      {{40, 0, 4, 1 | 8u << 16, 0}, "The bitmap is empty."},
      {{20}, "The bitmap header is not one that can be drawn."},
  };
  for (const Case& c : cases) {
    // 40 header bytes plus 64 bytes of zeros as pixels; header fields not given in the case stay
    // zero.
    std::vector<uint8_t> dib(40 + 64, 0);
    for (size_t i = 0; i < c.header.size(); ++i) std::memcpy(dib.data() + 4 * i, &c.header[i], 4);
    resources::Picture p;
    std::string failure;
    EXPECT_FALSE(resources::DecodeDib(platform::ByteView(dib.data(), dib.size()), false, p, failure));
    EXPECT_EQ(failure, c.failure);
    // A failed decode leaves the picture without pixels.
    EXPECT_TRUE(p.argb.empty());
  }
}

TEST(ImagePicture, GroupNamingMissingIcons) {
  // Both entries of icon group 1 and the one of group 2 name icons the file lacks.
  OpenedDocument original(ResourceFixturePath());
  // The file offsets of the two groups' data, taken from the unpatched fixture.
  const uint64_t g1 = original.DataOffset("GROUPICON", "1"), g2 = original.DataOffset("GROUPICON", "2");
  // Offset 6 skips the group header and 12 reaches the id of the first 14-byte entry; the patch
  // writes 0x03E7 into group 1 and 0x03E8 into group 2, both low byte first.
  std::string path = PatchedFixture("missing-icons.dll", {{g1 + 6 + 12, {0xE7, 0x03}}, {g2 + 6 + 12, {0xE8, 0x03}}});
  OpenedDocument file(path);
  auto v = Picture(file, "GROUPICON", "2");
  // A group with nothing to draw is still a good view: Ok() holds, there are no frames, and the
  // note explains why.
  EXPECT_TRUE(v.Ok());
  EXPECT_TRUE(v.frames.empty());
  EXPECT_EQ(v.note, "The group names no image that the file holds.");
  dumps::ViewNode node = file.View("GROUPICON", "2");
  // Extract refuses the group with the same text as the note.
  EXPECT_EQ(resources::ExtractResource(file.doc->source, &node).failure, "The group names no image that the file holds.");
  // Group 1 keeps its second image, which is the one drawn and extracted.
  auto one = Picture(file, "GROUPICON", "1");
  ASSERT_EQ(one.frames.size(), 1u);
  EXPECT_EQ(one.frames[0].width, 16);
  dumps::ViewNode n1 = file.View("GROUPICON", "1");
  auto e = resources::ExtractResource(file.doc->source, &n1);
  ASSERT_TRUE(e.failure.empty());
  // Byte 4 is the low byte of the icon file's image count.
  EXPECT_EQ(e.bytes.at(4), 1);  // one image in the directory
  // The Structure dump still lists the patched id as it stands.
  EXPECT_TRUE(Joined(file.Structure("GROUPICON", "2")).find("  ResID      0x03E8") != std::string::npos);
}

// A failure is reported, but whatever bytes came back are returned, so the comparisons that follow
// also run.
std::vector<uint8_t> Extract(const OpenedDocument& file, const std::string& parent, const std::string& text) {
  dumps::ViewNode v = file.View(parent, text);
  auto e = resources::ExtractResource(file.doc->source, &v);
  EXPECT_TRUE(e.failure.empty()) << parent << "/" << text << ": " << e.failure;
  return e.bytes;
}

// wrestool -x of every icon group, cursor group and bitmap. After the images of a group
// wrestool writes as many more bytes as the group's directory has (whatever its buffer
// holds there), so ours must be its file's whole start and that much shorter.
void ExpectSameAsWrestool(const std::string& path, const std::string& stem) {
  // The directory name holds the process id and the stem, so parallel runs and different files
  // never share one; it is cleared before use.
  const std::string dir = fs::temp_directory_path() / ("tarvex-wrestool-" + std::to_string(::getpid()) + "-" + stem);
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Standard error is dropped and the path is put in single quotes.
  RunCommand("wrestool -x -o " + dir + " '" + path + "' 2>/dev/null");
  OpenedDocument file(path);
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // resources.dll_14_1.ico: type 14, name 1; comctl32.dll_14_22_0.ico: language 0 too,
    // when the file has several languages
    const std::string base = fs::path(path).filename().string() + "_";
    // For example "resources.dll_14_1" leaves "14_1" after the base, which splits into fields 14
    // and 1.
    const std::string name = entry.path().stem().string();
    if (name.rfind(base, 0) != 0) continue;
    std::vector<std::string> fields;
    std::stringstream parts(name.substr(base.size()));
    for (std::string f; std::getline(parts, f, '_');) fields.push_back(f);
    if (fields.size() < 2) continue;
    const int type = std::atoi(fields[0].c_str());
    const std::string item = fields[1];
    // Type 14 is checked as icon groups, 12 as cursor groups and 2 as bitmaps; other types and
    // names that split into more than three fields are skipped.
    const char* parent = type == 14 ? "GROUPICON" : type == 12 ? "GROUPCURSOR" : type == 2 ? "BITMAP" : nullptr;
    if (!parent || fields.size() > 3) continue;
    // An item held in several languages has one node each; the first is not always this one.
    int nodes = 0;
    file.doc->tree.Tree().ForEach([&](image::TreeNode* n) {
      nodes += n->Text() == item && n->Parent() && n->Parent()->Text() == parent;
      return true;
    });
    // Items found in several languages, or not found at all, are skipped.
    if (nodes != 1) continue;
    std::vector<uint8_t> ours = Extract(file, parent, item), theirs = ReadFileBytes(entry.path());
    if (type == 12) {
      // wrestool gives a cursor's entry the size with the hot spot (and pads the file),
      // and halves the group's height, which only some resource compilers double; ours
      // comes from the image's own header. The rest of each entry and every image agree.
      const size_t count = ours.size() >= 6 ? ours[4] | ours[5] << 8 : 0;
      ASSERT_GT(count, 0u) << name;
      ASSERT_GE(ours.size(), 6 + 16 * count) << name;
      ASSERT_GE(theirs.size(), 6 + 16 * count) << name;
      // The 6-byte file headers must be identical.
      EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + 6, theirs.begin())) << name;
      auto u32 = [](const std::vector<uint8_t>& b, size_t at) {
        return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
      };
      for (size_t i = 0; i < count; ++i) {
        const size_t e = 6 + 16 * i;
        // Byte 0 is compared, byte 1 is skipped (wrestool halves the height), and bytes 2 to 7
        // hold the hot spot; the size at 8 differs, so it is only used to compare the images.
        EXPECT_EQ(ours[e], theirs[e]) << name << " entry " << i << " width";
        EXPECT_TRUE(std::equal(ours.begin() + e + 2, ours.begin() + e + 8, theirs.begin() + e + 2))
            << name << " entry " << i << " hot spot";
        const uint32_t size = u32(ours, e + 8), at = u32(ours, e + 12), theirAt = u32(theirs, e + 12);
        // Both ranges are checked before std::equal reads them, since each file places its images
        // at its own offsets.
        ASSERT_LE(uint64_t{at} + size, ours.size()) << name;
        ASSERT_LE(uint64_t{theirAt} + size, theirs.size()) << name;
        EXPECT_TRUE(std::equal(ours.begin() + at, ours.begin() + at + size, theirs.begin() + theirAt))
            << name << " entry " << i << " image";
      }
    } else {
      // For icons and bitmaps our file must be the start of wrestool's.
      ASSERT_GE(theirs.size(), ours.size()) << name;
      EXPECT_TRUE(std::equal(ours.begin(), ours.end(), theirs.begin())) << name;
      if (type == 14) {
        dumps::ViewNode group = file.View(parent, item);
        auto list = resources::ReadResourceList(file.doc->source);
        // For icon groups the extra length is exactly the size of the group's directory resource.
        EXPECT_EQ(theirs.size() - ours.size(), list.at(group.data->NodeHelper).dataSize) << name;
      } else {
        // Bitmaps get no extra bytes, so both files are the same length.
        EXPECT_EQ(theirs.size(), ours.size()) << name;
      }
    }
    ++compared;
  }
  // At least one item must have been compared, so a wrestool run that wrote nothing fails here.
  EXPECT_GT(compared, 0) << "wrestool extracted nothing from " << path;
  fs::remove_all(dir);
}

TEST(ResourceExtract, SameAsWrestool) {
  ExpectSameAsWrestool(ResourceFixturePath(), "fixture");
  // The second sample checks files built by another toolchain.
  ExpectSameAsWrestool(SamplePath("electron-winstaller/vendor/Setup.exe"), "setup");
}

// Icons, cursors and bitmaps of Debian's wine build (skipped without scripts/fetch-wine-dlls).
TEST(ResourceExtract, WineSameAsWrestool) {
  int files = 0;
  for (const char* name : {"comctl32.dll", "shell32.dll", "user32.dll", "comdlg32.dll", "regedit.exe", "winefile.exe",
                           "taskmgr.exe", "wordpad.exe", "notepad.exe"}) {
    // An empty path means that DLL is not in the cache, and it is skipped.
    const std::string path = WineDllPath(std::string("x86_64-windows/") + name);
    if (path.empty()) continue;
    ExpectSameAsWrestool(path, std::string("wine-") + name);
    ++files;
  }
  // The test counts as skipped only when none of the files was found.
  if (files == 0) GTEST_SKIP() << "no wine DLLs in the cache: run scripts/fetch-wine-dlls";
}

TEST(ResourceExtract, SingleImagesAndRawData) {
  OpenedDocument file(ResourceFixturePath());
  auto icon = Extract(file, "ICON", "2");
  // 22 bytes are the 6-byte header and one 16-byte entry; the image data starts right after them.
  ASSERT_GE(icon.size(), 22u);
  EXPECT_EQ(icon[2], 1);      // an icon file
  EXPECT_EQ(icon[6], 16);     // 16 x 16
  EXPECT_EQ(icon[8], 16);     // 16 colours
  EXPECT_EQ(icon[12], 4);     // 4 bits
  auto png = Extract(file, "ICON", "3");
  EXPECT_EQ(png.at(6), 48);
  // 0x89 at offset 22 is the first byte of the PNG signature.
  EXPECT_EQ(png.at(22), 0x89);  // the PNG stream follows the directory
  auto cursor = Extract(file, "CURSOR", "1");
  EXPECT_EQ(cursor.at(2), 2);   // a cursor file
  EXPECT_EQ(cursor.at(10), 3);  // hot spot x
  // Offsets 10 and 12 are the hot spot fields of the first entry; with an image of 304 bytes the
  // file is 22 + 304 bytes.
  EXPECT_EQ(cursor.at(12), 5);  // hot spot y
  EXPECT_EQ(cursor.size(), 22u + 304u);
  auto raw = Extract(file, "\"TEXTFILE\"", "NOTES");
  // Raw data comes back byte for byte: the tab and CR LF pairs are not changed.
  EXPECT_EQ(std::string(raw.begin(), raw.end()), "Line one\r\nLine\ttwo\r\n\r\nLast line");
  dumps::ViewNode v = file.View("ICON", "2");
  auto e = resources::ExtractResource(file.doc->source, &v);
  // The save prompt takes its title from the node's text and the filter and extension from the
  // kind of resource.
  EXPECT_EQ(e.dialog.title, "Extract 2");
  EXPECT_EQ(e.dialog.filter, "*.ICO");
  EXPECT_EQ(e.dialog.defaultExtension, "ICO");
}

TEST(ResourceExtract, WritesWholeFilesOrNothing) {
  OpenedDocument file(ResourceFixturePath());
  dumps::ViewNode v = file.View("BITMAP", "MONO");
  auto e = resources::ExtractResource(file.doc->source, &v);
  const fs::path dir = fs::temp_directory_path() / ("tarvex-extract-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Opening the stream with only the target path truncates it as a text file; the 5000 bytes of
  // 'x' stand for an earlier, larger file.
  const std::string target = dir / "mono.bmp";
  WriteTempFile("unused", {});
  {
    std::ofstream(target) << std::string(5000, 'x');  // an older, larger file is replaced whole
  }
  // An empty string means the save succeeded, and the file then holds exactly the extracted bytes,
  // none of the old 5000.
  EXPECT_EQ(resources::SaveExtraction(e, target), "");
  EXPECT_EQ(ReadFileBytes(target), e.bytes);
  // A missing folder on the path and a folder as the target both return a message.
  EXPECT_NE(resources::SaveExtraction(e, (dir / "missing" / "x.bmp").string()), "");
  EXPECT_NE(resources::SaveExtraction(e, dir.string()), "");  // a folder is no file to replace
  int files = 0;
  // Only the saved file may remain; failed saves must leave nothing behind in the folder.
  for (const auto& entry : fs::directory_iterator(dir)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1) << "a failed extraction left a file behind";
  fs::remove_all(dir);
}

TEST(ResourceDetailViews, ItemAndGroup) {
  OpenedDocument file(ResourceFixturePath());
  // false is passed as the second member of the mode along with the settings' formats.
  dumps::NumberMode mode{file.settings.formats, false};
  dumps::ViewNode item = file.View("ICON", "2"), group = file.View("", "ICON");
  auto d = resources::BuildResourceItemDetail(file.doc->source, &item, mode);
  ASSERT_TRUE(d.Ok()) << d.failure;
  // The copy text is each field as "name: value" with CR LF after every one; 0x128 is a size of
  // 296 bytes.
  EXPECT_EQ(d.CopyText(),
            "Resource ICON Item Details for 2\r\nCharacteristics: 0x00000000\r\nTimeDateStamp: 0x00000000\r\n"
            "MajorVersion: 0x0000\r\nMinorVersion: 0x0000\r\nNamedEntries: 0x0000\r\nIDEntries: 0x0001\r\n"
            "OffsetToData: 0x000029C8\r\nSizeOfResource: 0x00000128\r\nCodePage: 0x00000000\r\n");
  auto g = resources::BuildResourceGroupDetail(file.doc->source, &group, mode);
  ASSERT_TRUE(g.Ok()) << g.failure;
  EXPECT_EQ(g.caption, "Resource Group Details for ICON");
  // The last field of the group detail is the icon count.
  EXPECT_EQ(g.fields.back().text, "0x0003");  // three icons
  // An item detail asked for on a group node fails with Invalid NodeType instead of showing the
  // group.
  EXPECT_EQ(resources::BuildResourceItemDetail(file.doc->source, &group, mode).failure,
            "Internal logic error (ResourceItemDetailForm) - Invalid NodeType");
  EXPECT_EQ(resources::BuildResourceGroupDetail(file.doc->source, nullptr, mode).failure,
            "Internal logic error (ResourceGroupDetailForm) - MainForm.MainTreeView.Selected is NULL");
}

TEST(ResourceHint, VersionSummary) {
  OpenedDocument file(ResourceFixturePath());
  // The hint joins the company, product and version with ", ".
  EXPECT_EQ(resources::ResourceNodeHint(file.doc->source, file.Node("VERSION", "1")->Data),
            "Tarvex Fixtures Ltd, Tarvex Resource Fixture, 1.2.3.4");
  // Items that are not version resources give an empty hint.
  EXPECT_EQ(resources::ResourceNodeHint(file.doc->source, file.Node("ICON", "1")->Data), "");
  OpenedDocument setup(SamplePath("electron-winstaller/vendor/Setup.exe"));
  image::TreeNode* version = setup.Node("VERSION", "1");
  ASSERT_NE(version, nullptr);
  // Only that the hint is non-empty is checked for the installer sample.
  EXPECT_FALSE(resources::ResourceNodeHint(setup.doc->source, version->Data).empty());
}

TEST(ResourceCli, TextExtractAndResources) {
  const std::string dll = ResourceFixturePath();
  // "--tabs none" gives the single space that SetTabSpaces(0) gives, and the CLI ends each line
  // with LF only.
  auto text = RunCli("text " + dll + " --node NOTES --tabs none");
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "Line one\nLine two\n\nLast line\n");
  const std::string out = WriteTempFile("cli-extract.ico", {});
  // Status 0 and a file equal to the Extract helper's bytes for the same group.
  EXPECT_EQ(RunCli("extract " + dll + " --node 1 --parent GROUPICON -o " + out).status, 0);
  dumps::ViewNode v;
  OpenedDocument file(dll);
  EXPECT_EQ(ReadFileBytes(out), Extract(file, "GROUPICON", "1"));
  // Without --parent, "ICON" finds the group node, which has no data, so the CLI exits with 3.
  EXPECT_EQ(RunCli("extract " + dll + " --node ICON -o " + out).status, 3);  // a group node holds no data
  // Leaving out -o gives status 1.
  EXPECT_EQ(RunCli("extract " + dll + " --node 1 --parent GROUPICON").status, 1);
  auto all = RunCli("resources " + dll);
  EXPECT_EQ(all.status, 0);
  // The resources command prints the same DIALOGEX line as the Structure dump.
  EXPECT_NE(all.out.find("201 DIALOGEX 0, 0, 200, 100, 77\n"), std::string::npos);
  // An icon offers no text view, so the text command exits with 3.
  EXPECT_EQ(RunCli("text " + dll + " --node 1 --parent ICON").status, 3);  // an icon offers no text
}

}  // namespace
}  // namespace tarvex::test
