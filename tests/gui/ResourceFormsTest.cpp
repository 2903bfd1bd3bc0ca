// The resource windows as the user reaches them from the tree: the picture view of an
// icon, a group and a cursor, the text view, the detail views, Extract, the version hint.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>

#include "TMainForm.h"
#include "TResourceForms.h"
#include "TreeModel.h"
#include "image/ImageDocument.h"
#include "resources/ResourceExtract.h"
#include "resources/ResourceList.h"

using namespace tarvex;
using shell::TMainForm;

namespace {

// Every test of this class opens this fixture DLL; the path is built from the source root the
// build passes in as a macro.
const QString kFixture = QString(TARVEX_SOURCE_ROOT) + "/tests/resources/fixtures/resources.dll";

// Walks the whole tree with ForEach and keeps the first node whose text equals text; returning
// false from the callback ends the walk early. A non-empty parent also requires a parent node with
// that text, so "1" under ICON is told apart from "1" under GROUPICON. An empty parent accepts any
// node, including one with no parent. Returns nullptr when nothing matches, which the callers
// catch with QVERIFY.
image::TreeNode* FindNode(TMainForm& w, const std::string& parent, const std::string& text) {
  image::TreeNode* found = nullptr;
  w.Tree().Tree().ForEach([&](image::TreeNode* n) {
    if (n->Text() != text || (!parent.empty() && (!n->Parent() || n->Parent()->Text() != parent))) return true;
    found = n;
    return false;
  });
  return found;
}

template <class Form>
Form* FormOf(QMdiSubWindow* child) {
  // A null child gives null, and qobject_cast gives null when the window holds another kind of
  // form, so a QVERIFY on the result catches both a window that never opened and the wrong window.
  return child ? qobject_cast<Form*>(child->widget()) : nullptr;
}

uint32_t Le(platform::ByteView b, size_t at, size_t n) {
  // Reads n bytes (at most 4 fit in the result) at offset at as a little-endian number. Bytes past
  // the end of the view count as zero, so a truncated resource gives a small value instead of
  // reading out of range. Example: bytes 0x30 0x00 at offset 4 with n = 2 give 48.
  uint32_t v = 0;
  for (size_t i = 0; i < n && at + i < b.Size(); ++i) v |= uint32_t{b.Base()[at + i]} << (8 * i);
  return v;
}

// The size of a DIB as its header gives it (a cursor's after its hot spot): the height
// of an icon or cursor image counts its mask too.
QSize DibSize(platform::ByteView b, size_t at, bool withMask) {
  // A header length of 12 is the old core header, with 16-bit width and height at offsets 4 and 6.
  // Any other length is read as the larger header, with 32-bit fields at 4 and 8. Example: a core
  // header giving height 64 with its mask yields 32.
  if (Le(b, at, 4) == 12) return {int(Le(b, at + 4, 2)), int(Le(b, at + 6, 2)) / (withMask ? 2 : 1)};
  // The height can be negative, which marks a top-down DIB, so only its magnitude is a size.
  const int height = std::abs(int32_t(Le(b, at + 8, 4)));
  return {int32_t(Le(b, at + 4, 4)), withMask ? height / 2 : height};
}

// The image sizes that a group icon, a group cursor or a bitmap item says it holds, in
// the order of the extracted file; a group's entry without its image is left out as
// Extract leaves it out.
std::vector<QSize> ResourceSays(const image::InputSource& source, const std::vector<resources::ResourceRecord>& list,
                                const resources::ResourceRecord& item) {
  // A bitmap resource starts directly with its DIB header, since it carries no file header, so its
  // one size is read at offset 0.
  const platform::ByteView data = resources::LocateResourceBytes(source, item).bytes;
  if (item.type == resources::RtBitmap) return {DibSize(data, 0, false)};
  std::vector<QSize> sizes;
  const bool icons = item.type == resources::RtGroupIcon;
  // The group header stores the entry count as two bytes at offset 4, and 14-byte entries start at
  // offset 6. Each entry names its image's id in its last two bytes. Example: entry 1 starts at
  // 20, so its id is read at 32.
  for (uint32_t i = 0, n = Le(data, 4, 2); i < n; ++i) {
    const size_t entry = 6 + 14 * size_t{i};
    const auto* image = resources::FindItemById(list, icons ? resources::RtIcon : resources::RtCursor,
                                                Le(data, entry + 12, 2));
    // The entry is dropped when the group names an icon or cursor id that the resource list lacks,
    // which keeps the sizes aligned with the images of the extracted file.
    if (!image) continue;
    if (icons) {
      // GRPICONDIRENTRY: one byte each, 0 for 256
      const int w = int(Le(data, entry, 1)), h = int(Le(data, entry + 1, 1));
      sizes.push_back({w ? w : 256, h ? h : 256});
    } else {
      // The cursor image's own header; the group halves or doubles the height by compiler.
      const QSize size = DibSize(resources::LocateResourceBytes(source, *image).bytes, 4, true);
      // The group entry's 16-bit width is compared with the image's own width. Any disagreement
      // returns an empty list, which the wine test reports as a failure for that item.
      if (uint32_t(size.width()) != Le(data, entry, 2)) return {};
      sizes.push_back(size);
    }
  }
  return sizes;
}

}  // namespace

// dir_ lives as long as the test object. It holds each window's settings file and every extracted
// file, and each test opens a main window of its own.
class ResourceFormsTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;

  std::unique_ptr<TMainForm> Open() {
    // The settings file sits in the temporary directory so that no test reads or writes a user's
    // settings. The fixture is the only file opened.
    auto w = std::make_unique<TMainForm>(dir_.filePath("TarvexPro.xml"), QStringList{kFixture});
    // A non-interactive prompt keeps message boxes from blocking the test.
    w->Prompt().interactive = false;
    // The window is shown so that its widgets get real sizes, which the later grabs and clicks
    // need.
    w->show();
    return w;
  }

 private slots:
  void PictureOfAnIconWithItsAlpha() {
    auto w = Open();
    image::TreeNode* icon = FindNode(*w, "ICON", "1");
    QVERIFY(icon);
    w->SelectNode(icon);
    QVERIFY(w->Item("I&mage")->isEnabled());
    auto* form = FormOf<shell::TImagePictureForm>(w->ViewImage(icon));
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QString("Image ICON:1"));
    QCOMPARE(form->Frames().size(), size_t{1});
    const QImage& image = form->Frames().front();
    QCOMPARE(image.size(), QSize(32, 32));
    // The corner pixel must be fully transparent and the centre pixel an exact opaque colour, so
    // the icon's alpha channel must survive decoding.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(image.pixel(16, 16), qRgba(0xE0, 0x40, 0x20, 0xFF));
    // The canvas draws the checkerboard where the icon is clear.
    auto* canvas = form->findChild<shell::PictureCanvas*>("EnlargedPicture");
    QVERIFY(canvas);
    const QImage drawn = canvas->grab().toImage();
    // The clear corner must show one of the two checker colours, and x 1 and x 9 must differ, so
    // at least one square edge lies between them.
    QVERIFY(drawn.pixelColor(1, 1) == QColor(255, 255, 255) || drawn.pixelColor(1, 1) == QColor(204, 204, 204));
    QVERIFY(drawn.pixelColor(1, 1) != drawn.pixelColor(9, 1));
  }

  void PngIconAndCursorGroup() {
    auto w = Open();
    auto* png = FormOf<shell::TImagePictureForm>(w->ViewImage(FindNode(*w, "ICON", "3")));
    QVERIFY(png);
    // Icon 3 is stored as a PNG, and a partial alpha of 200 at (10, 10) shows that its alpha
    // channel is kept.
    QCOMPARE(png->Frames().front().size(), QSize(48, 48));
    QCOMPARE(qAlpha(png->Frames().front().pixel(10, 10)), 200);
    auto* cursor = FormOf<shell::TImagePictureForm>(w->ViewImage(FindNode(*w, "GROUPCURSOR", "10")));
    QVERIFY(cursor);
    // The group cursor's form reports "3, 5" in its status line.
    QCOMPARE(cursor->StatusText(), QString("3, 5"));
    // A menu offers no picture; a dialog shows a sketch of itself.
    w->SelectNode(FindNode(*w, "MENU", "EXMENU"));
    QVERIFY(!w->Item("I&mage")->isEnabled());
    w->SelectNode(FindNode(*w, "DIALOG", "201"));
    QVERIFY(w->Item("I&mage")->isEnabled());
  }

  void AnimationStepsThroughItsFrames() {
    auto w = Open();
    auto* form = FormOf<shell::TImagePictureForm>(w->ViewImage(FindNode(*w, "ANIICON", "BLINK")));
    QVERIFY(form);
    QCOMPARE(form->Frames().size(), size_t{3});
    // Step advances one frame and wraps: from frame 0, three steps over the three frames land on 0
    // again.
    QCOMPARE(form->CurrentFrame(), 0);
    form->Step();
    QCOMPARE(form->CurrentFrame(), 1);
    form->Step();
    form->Step();
    QCOMPARE(form->CurrentFrame(), 0);
    // The timer steps by itself too.
    QTRY_VERIFY_WITH_TIMEOUT(form->CurrentFrame() != 0, 2000);
  }

  void DialogSketch() {
    auto w = Open();
    auto* form = FormOf<shell::TImagePictureForm>(w->ViewImage(FindNode(*w, "DIALOG", "201")));
    QVERIFY(form);
    auto* canvas = form->findChild<shell::DialogCanvas*>("DialogCanvas");
    QVERIFY(canvas);
    QCOMPARE(form->StatusText(), QString("5 control(s)"));
    const QImage drawn = canvas->grab().toImage();
    // The title bar is drawn in the highlight colour, a list box white inside.
    QCOMPARE(drawn.pixelColor(drawn.width() / 2, 4), canvas->palette().color(QPalette::Highlight));
    resources::DialogControl list;
    // ControlRect maps a control given in dialog units to canvas pixels, so the check finds the
    // list box where the sketch drew it whatever the scale is.
    list.x = 40, list.y = 30, list.cx = 80, list.cy = 40;
    const QRect r = canvas->ControlRect(list);
    QCOMPARE(drawn.pixelColor(r.center()), canvas->palette().color(QPalette::Base));
  }

  void TextOfATextResourceAndOfTheManifest() {
    auto w = Open();
    // The type node's text keeps its quotes, as a named type is shown in the tree.
    image::TreeNode* notes = FindNode(*w, "\"TEXTFILE\"", "NOTES");
    w->SelectNode(notes);
    QVERIFY(w->Item("Te&xt")->isEnabled());
    auto* text = FormOf<shell::TImageTextForm>(w->ViewText(notes));
    QVERIFY(text);
    QCOMPARE(text->windowTitle(), QString("Text Image for Resource NOTES (31 byte(s))"));
    QCOMPARE(text->StatusText(), QString("1 of 4 lines."));
    // Tab expansion is set to zero before row 1 is read, so that the row text can be compared
    // exactly.
    text->SetTabSpaces(0);
    auto* model = text->List()->Model();
    QCOMPARE(model->data(model->index(1), Qt::DisplayRole).toString(), QString("Line two"));
    auto* manifest = FormOf<shell::TImageTextForm>(w->ViewText(FindNode(*w, "\"24\"", "1")));
    QVERIFY(manifest);
    // The manifest's first row shows its leading three bytes as hex, separately from the text that
    // follows them.
    QCOMPARE(manifest->List()->Model()->data(manifest->List()->Model()->index(0), Qt::DisplayRole).toString(),
             QString("0xef 0xbb 0xbf"));
  }

  void DetailViewsAndHint() {
    auto w = Open();
    QMdiSubWindow* item = w->ViewDetail(FindNode(*w, "ICON", "2"));
    QVERIFY(item);
    QCOMPARE(item->widget()->objectName(), QString("ResourceItemDetailForm"));
    QCOMPARE(item->windowTitle(), QString("Resource ICON Item Details for 2"));
    // An empty parent matches the ICON type node itself, which opens the group detail form instead
    // of the item form.
    QMdiSubWindow* group = w->ViewDetail(FindNode(*w, "", "ICON"));
    QVERIFY(group);
    QCOMPARE(group->widget()->objectName(), QString("ResourceGroupDetailForm"));
    auto* model = qobject_cast<shell::TreeModel*>(w->MainTreeView()->model());
    // The version resource's tooltip joins company, product and version with commas.
    QCOMPARE(model->data(model->IndexOf(FindNode(*w, "VERSION", "1")), Qt::ToolTipRole).toString(),
             QString("Tarvex Fixtures Ltd, Tarvex Resource Fixture, 1.2.3.4"));
  }

  void ExtractedIconsAndBitmapsLoadInQt() {
    auto w = Open();
    struct {
      const char* parent;
      const char* node;
      const char* file;
      QSize size;
    } cases[] = {{"GROUPICON", "1", "g1.ico", {32, 32}}, {"ICON", "2", "i2.ico", {16, 16}},
                 {"BITMAP", "MONO", "mono.bmp", {12, 12}}, {"BITMAP", "20", "rgb.bmp", {5, 3}},
                 {"GROUPICON", "2", "png.ico", {48, 48}}};
    for (const auto& c : cases) {
      const QString path = dir_.filePath(c.file);
      QVERIFY2(w->ViewExtract(FindNode(*w, c.parent, c.node), path), c.file);
      QImage image(path);
      QVERIFY2(!image.isNull(), c.file);
      QCOMPARE(image.size(), c.size);
    }
    QImage mono(dir_.filePath("mono.bmp"));
    // The monochrome bitmap's palette must come out as black at (0, 0) and white at (1, 0).
    QCOMPARE(mono.pixelColor(0, 0), QColor(0, 0, 0));
    QCOMPARE(mono.pixelColor(1, 0), QColor(255, 255, 255));
    // The temporary directory must hold no leftover temporary or partially written file after all
    // the extractions.
    QVERIFY(QDir(dir_.path()).entryList(QStringList{"*.tmp*", ".*XXXXXX*"}, QDir::Files | QDir::Hidden).isEmpty());
  }

  // Every icon group, cursor group and bitmap of Debian's wine build, extracted to a file
  // (the bytes equal wrestool's, see tests/resources), loads in Qt image by image with the
  // sizes the resource gives. Skipped without scripts/fetch-wine-dlls.
  void WineIconsCursorsAndBitmapsLoadInQt() {
    // files counts only the wine binaries that are present, so the test is skipped only when none
    // of them is.
    int files = 0, icons = 0, cursors = 0, bitmaps = 0;
    for (const char* name : {"comctl32.dll", "shell32.dll", "user32.dll", "comdlg32.dll", "regedit.exe",
                             "winefile.exe", "taskmgr.exe", "wordpad.exe", "notepad.exe"}) {
      const QString path = QString(TARVEX_SAMPLES_DIR) + "/../wine/x86_64-windows/" + name;
      if (!QFileInfo::exists(path)) continue;
      ++files;
      // Fresh default settings for each file keep one document's options from carrying over to the
      // next.
      common::Settings settings;
      settings.RestoreDefaults();
      image::ImageDocument doc(settings);
      QVERIFY2(doc.Open(path.toStdString()).treeBuilt, name);
      const auto list = resources::ReadResourceList(doc.source);
      // The item nodes are collected first and handled afterwards, so no extraction runs while the
      // tree is being walked.
      std::vector<image::TreeNode*> items;
      doc.tree.Tree().ForEach([&](image::TreeNode* n) {
        if (n->Data.NodeType == image::NodeResourceItem) items.push_back(n);
        return true;
      });
      for (image::TreeNode* n : items) {
        // NodeHelper indexes the resource list read from the same source; at() throws instead of
        // reading past the list.
        const auto& item = list.at(n->Data.NodeHelper);
        const char* suffix = item.type == resources::RtGroupIcon     ? "ico"
                             : item.type == resources::RtGroupCursor ? "cur"
                             : item.type == resources::RtBitmap      ? "bmp"
                                                                     : nullptr;
        if (!suffix) continue;
        const QString label = QString("%1 %2 %3").arg(name, n->Parent() ? n->Parent()->Text().c_str() : "", n->Text().c_str());
        const std::vector<QSize> sizes = ResourceSays(doc.source, list, item);
        QVERIFY2(!sizes.empty(), qPrintable(label));
        // ViewNode wraps the tree node's text and data in the form ExtractResource reads.
        dumps::ViewNode view{n->Text(), &n->Data};
        const resources::Extraction e = resources::ExtractResource(doc.source, &view);
        QVERIFY2(e.failure.empty(), qPrintable(label + ": " + QString::fromStdString(e.failure)));
        const QString file = dir_.filePath(QString("wine.") + suffix);
        // SaveExtraction returns an empty string on success, and comparing it with QString() puts
        // any error text into the failure report.
        QCOMPARE(QString::fromStdString(resources::SaveExtraction(e, file.toStdString())), QString());
        QImageReader reader(file);
        // Qt reads group icons and group cursors alike through its "ico" format.
        QCOMPARE(reader.format(), QByteArray(item.type == resources::RtBitmap ? "bmp" : "ico"));
        // A bitmap holds a single image, so only groups must match their image count.
        if (item.type != resources::RtBitmap) QCOMPARE(reader.imageCount(), int(sizes.size()));
        for (size_t i = 0; i < sizes.size(); ++i) {
          // Each image after the first needs a jump before it can be read.
          if (i > 0) QVERIFY2(reader.jumpToNextImage(), qPrintable(label));
          const QImage image = reader.read();
          QVERIFY2(!image.isNull(), qPrintable(label + QString(" image %1: ").arg(i) + reader.errorString()));
          QVERIFY2(image.size() == sizes[i], qPrintable(label + QString(" image %1: %2x%3, the resource says %4x%5")
                                                                   .arg(i)
                                                                   .arg(image.width())
                                                                   .arg(image.height())
                                                                   .arg(sizes[i].width())
                                                                   .arg(sizes[i].height())));
        }
        (item.type == resources::RtGroupIcon ? icons : item.type == resources::RtGroupCursor ? cursors : bitmaps)++;
        // Every item of a kind reuses the same file name, so the file is removed before the next
        // item is extracted.
        QFile::remove(file);
      }
    }
    if (files == 0) QSKIP("no wine DLLs in the cache: run scripts/fetch-wine-dlls");
    qInfo() << "wine:" << icons << "icon groups," << cursors << "cursor groups," << bitmaps << "bitmaps";
    // Across the fetched files, every kind must have been met at least once, so the loop cannot
    // pass by skipping everything.
    QVERIFY(icons > 0 && cursors > 0 && bitmaps > 0);
  }
};

QTEST_MAIN(ResourceFormsTest)
#include "ResourceFormsTest.moc"
