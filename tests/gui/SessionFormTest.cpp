// Drives the main window's sessions and favourites: a session saved with the lists and
// a window of every kind comes back from the recent-sessions menu; a changed or missing
// image asks first; a hostile file restores what is valid; a favourite is jumped to.
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include "TMainForm.h"
#include "TreeFind.h"
#include "ViewForms.h"
#include "session/SessionFile.h"

using namespace tarvex;
using test::FindNode;
using shell::LineListView;
using shell::TMainForm;

namespace {

const QString kRoot = QString(TARVEX_SOURCE_ROOT);

image::TreeNode* FirstOfType(TMainForm& w, uint8_t type) { return w.Tree().Tree().FindFirstNodeOfType(type); }

// What the restore must bring back of the windows: each one's class and caption.
QStringList WindowSignatures(TMainForm& w) {
  // Each entry pairs the widget's class name with the window caption, so two windows of one class
  // but on different nodes stay distinct.
  QStringList out;
  for (QMdiSubWindow* s : w.Mdi()->subWindowList())
    out << QString("%1 | %2").arg(s->widget()->metaObject()->className(), s->windowTitle());
  // Sorting removes the dependence on the MDI stacking order, so the lists taken before saving and
  // after restoring compare equal even if the windows reopen in another order.
  out.sort();
  return out;
}

// Snapshot of the three lists a session carries. The defaulted operator== compares them member by
// member, so ListState{} equals a window whose remarks, renames and favourites are all empty.
struct ListState {
  std::map<uint64_t, std::string> remarks;
  std::vector<std::tuple<uint64_t, int64_t, std::string>> renames;
  std::vector<session::Favorite> favorites;
  bool operator==(const ListState&) const = default;
};

ListState Lists(TMainForm& w) {
  ListState s;
  s.remarks = w.Remarks().Items();
  // Each rename is flattened to a tuple of routine, offset and name, so the comparison needs no
  // equality on the rename type itself.
  for (const auto& r : w.VariableRenames().Items()) s.renames.emplace_back(r.routine, r.offset, r.name);
  s.favorites = w.Favorites().Items();
  return s;
}

QAction* MenuItem(QMenu* menu, const QString& text) {
  // Emitting aboutToShow first lets a menu that builds its actions on opening fill them. The first
  // action whose text matches exactly is returned, or null when none does.
  emit menu->aboutToShow();
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

QMenu* RecentSessions(TMainForm& w) {
  // The title is matched with its ampersand mnemonic. The result is null if no child menu of the
  // window has that title.
  for (QMenu* m : w.findChildren<QMenu*>())
    if (m->title() == "Recent &Sessions") return m;
  return nullptr;
}

}  // namespace

class SessionFormTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  // Every main window in the class reads and writes this one settings store. That is how the
  // second window in SaveAndReopenFromRecentSessions sees the recent session recorded by the
  // first.
  QString Store() const { return dir_.filePath("TarvexPro.xml"); }

  std::unique_ptr<TMainForm> Open(const QString& path) {
    auto w = std::make_unique<TMainForm>(Store(), QStringList{path});
    // Non-interactive prompts take Prompt().defaultAnswer instead of showing a dialog that would
    // block the test run.
    w->Prompt().interactive = false;
    w->show();
    return w;
  }

  // One window of every kind the image offers, and a remark, a rename and a favourite.
  void OpenEveryKind(TMainForm& w) {
    // Node types for which a detail window is tried; types the image lacks are skipped by the null
    // check at 86.
    const uint8_t detailTypes[] = {image::NodeFileHeader,   image::NodeOptionalHeader,      image::NodeSection,
                                   image::NodeExportFunction, image::NodeDebugEntry,        image::NodeResourceGroup,
                                   image::NodeResourceItem, image::NodeSeparateDebugHeader, image::NodeDosHeader};
    // Lazy nodes are filled first, so FirstOfType and ForEach can reach nodes that would otherwise
    // exist only once expanded.
    w.Tree().FillAllLazyNodes();
    for (uint8_t t : detailTypes)
      if (image::TreeNode* n = FirstOfType(w, t)) w.ViewDetail(n);
    if (image::TreeNode* n = FirstOfType(w, image::NodeOptionalHeader)) QVERIFY(w.ViewStructure(n));
    image::TreeNode* optional = FirstOfType(w, image::NodeOptionalHeader);
    // Code windows open only when the image is mapped, the routine can be analysed and the
    // disassembly opens. So the remark and rename at LoadAddress + 0x1000 appear only for images
    // with code, such as sample64.dll.
    if (w.Source().Image && optional && w.CanAnalyzeRoutine(optional) && w.ViewDisassembly(optional)) {
      QVERIFY(w.ViewAnalyze(optional));
      QVERIFY(w.ViewChainsLinks(optional));
      QVERIFY(w.ViewSubroutines());
      QVERIFY(w.ViewModuleOrder());
      w.Remarks().Add(w.Source().LoadAddress + 0x1000, "remark of the session");
      w.VariableRenames().Set(w.Source().LoadAddress + 0x1000, -8, "counter");
    }
    if (image::TreeNode* n = FirstOfType(w, image::NodeSection)) QVERIFY(w.ViewDump(n));
    // ForEach goes on while the callback returns true; this walk visits every node.
    w.Tree().Tree().ForEach([&](image::TreeNode* n) {
      if (n->Data.NodeType != image::NodeResourceItem) return true;
      const std::string group = n->Parent() ? n->Parent()->Text() : std::string();
      // Group names are compared exactly, quotes included, as the parent node's text shows named
      // groups. Items of any other group get no window.
      if (group == "\"TYPELIB\"") w.ViewCom(n);
      else if (group == "ICON" || group == "BITMAP") w.ViewImage(n);
      else if (group == "RCDATA" || group == "\"TEXTFILE\"") w.ViewText(n);
      return true;
    });
    // A managed method: its IL listing and its token's details.
    image::TreeNode* method = nullptr;
    // Returning false at the first managed method ends the walk, so one IL listing and one token
    // window are opened at most.
    w.Tree().Tree().ForEach([&](image::TreeNode* n) {
      if (!w.ManagedMethodOf(n)) return true;
      method = n;
      return false;
    });
    if (method) {
      QVERIFY(w.ViewIlDisassembly(*w.ManagedMethodOf(method)));
      QVERIFY(w.ViewTokenDetails(*w.ManagedMethodOf(method)));
    }
    QVERIFY(w.ToolsScratchPad());
    w.SelectNode(FirstOfType(w, image::NodeDosHeader));
    w.AddFavorite();
    // Scrolled: the first visible line is part of the record (the structure has lines
    // enough to scroll in a restored window of the default size; the listing has not).
    for (QMdiSubWindow* s : w.Mdi()->subWindowList()) {
      LineListView* list = nullptr;
      size_t top = 0;
      if (auto* f = qobject_cast<shell::TStructureForm*>(s->widget())) list = f->List(), top = 4;
      if (!list) continue;
      // At 160 pixels high fewer lines are visible than the structure holds, so ShowAtTop(4)
      // really moves the first visible line. Processing events lets the resize and the scroll take
      // effect.
      s->resize(500, 160);
      QCoreApplication::processEvents();
      list->ShowAtTop(top);
      QCoreApplication::processEvents();
    }
  }

 private slots:
  void SaveAndReopenFromRecentSessions_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("leastWindows");
    // Each row pairs an image with the least number of windows OpenEveryKind must open on it.
    // Images without code, or with fewer resources, yield fewer windows.
    QTest::newRow("PE with code") << kRoot + "/data/sample/sample64.dll" << 14;
    QTest::newRow("resources") << kRoot + "/tests/resources/fixtures/resources.dll" << 8;
    QTest::newRow("type library resource") << kRoot + "/tests/typelib/fixtures/comserver.dll" << 6;
    QTest::newRow(".NET assembly") << kRoot + "/tests/dotnet/fixtures/Sample.exe" << 6;
  }

  void SaveAndReopenFromRecentSessions() {
    QFETCH(QString, image);
    QFETCH(int, leastWindows);
    auto w = Open(image);
    OpenEveryKind(*w);
    const QStringList windows = WindowSignatures(*w);
    const ListState lists = Lists(*w);
    QVERIFY2(windows.size() >= leastWindows, qPrintable(windows.join('\n')));
    QCOMPARE(lists.favorites.size(), size_t(1));
    // The session is named after the image's base name, for example sample64.TXS, inside the
    // temporary directory.
    const QString path = dir_.filePath(QFileInfo(image).baseName() + ".TXS");
    QVERIFY(w->SaveSessionAs(path));
    QCOMPARE(QString::fromStdString(w->SessionName()), path);
    w->Prompt().defaultAnswer = false;  // closing asks; the session is saved already
    // Once the window is closed the lists must be empty. This proves the later equality comes from
    // the restored session and not from leftover state.
    w->FileClose();
    QVERIFY(w->Mdi()->subWindowList().isEmpty());
    QVERIFY(Lists(*w) == ListState{});

    // Another window, as after a restart, reopens it from its recent-sessions menu.
    w->close();  // the recent-sessions list is stored on close
    // The first window is destroyed before the second is built, so only the stored settings carry
    // the recent-session entry across.
    w.reset();
    auto again = std::make_unique<TMainForm>(Store(), QStringList{});
    again->Prompt().interactive = false;
    again->show();
    QMenu* recent = RecentSessions(*again);
    QVERIFY(recent);
    QVERIFY(!recent->actions().isEmpty());
    // The session just saved is expected at the head of the recent list, and triggering that entry
    // restores it.
    QCOMPARE(recent->actions().front()->text(), path);
    recent->actions().front()->trigger();
    const QStringList restored = WindowSignatures(*again);
    QStringList missing, extra;
    for (const QString& s : windows) if (!restored.contains(s)) missing << s;
    for (const QString& s : restored) if (!windows.contains(s)) extra << s;
    // A failure names the signatures lost and the ones gained instead of showing only two lists.
    QVERIFY2(restored == windows, qPrintable("missing: " + missing.join(" / ") + "; extra: " + extra.join(" / ")));
    QVERIFY(Lists(*again) == lists);
    QVERIFY2(again->StatusPanel(3).startsWith("Session file created on "), qPrintable(again->StatusPanel(3)));
    QVERIFY(again->StatusPanel(3).endsWith(" was successfully opened."));
    QCOMPARE(QString::fromStdString(again->SessionName()), path);
    // Saved again as it stands, the file holds the same records.
    const auto before = session::ReadSessionFile(path.toStdString());
    QVERIFY(again->SaveSession());
    const auto after = session::ReadSessionFile(path.toStdString());
    QVERIFY(after.problems.empty());
    // Record for record (node indexes, addresses, lines, flags, texts); windows are
    // written last first, so the order is not compared.
    auto sorted = [](const session::SessionContents& c) {
      std::vector<session::Record> records;
      for (const auto& item : c.items) records.push_back(session::EncodeItem(item));
      std::sort(records.begin(), records.end());
      return records;
    };
    QCOMPARE(after.items.size(), before.items.size());
    QStringList was, now;
    for (const auto& item : before.items) was << QString::fromStdString(session::DescribeItem(0, item));
    for (const auto& item : after.items) now << QString::fromStdString(session::DescribeItem(0, item));
    QStringList changed;
    for (const QString& s : was) if (!now.contains(s)) changed << "was " + s;
    for (const QString& s : now) if (!was.contains(s)) changed << "now " + s;
    QVERIFY2(sorted(after) == sorted(before), qPrintable(changed.join('\n')));
    QVERIFY(std::any_of(before.items.begin(), before.items.end(), [](const session::SessionItem& i) {
      return i.Kind() == session::KindStructure && i.firstLine == 4;
    }));
  }

  void ChangedImageAsksFirst() {
    const QString copy = dir_.filePath("changed.dll");
    QFile::remove(copy);
    QVERIFY(QFile::copy(kRoot + "/data/sample/sample64.dll", copy));
    // Owner read and write are set so the later ReadWrite open can modify the copy.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    const QString path = dir_.filePath("changed.TXS");
    {
      auto w = Open(copy);
      w->Remarks().Add(w->Source().LoadAddress + 0x1000, "note");
      QVERIFY(w->ViewDetail(FirstOfType(*w, image::NodeFileHeader)));
      QVERIFY(w->SaveSessionAs(path));
      // Set before the scope ends, because destroying the window asks about closing and the
      // session is already saved.
      w->Prompt().defaultAnswer = false;
    }
    // Rebuilt: another TimeDateStamp in the file header.
    {
      QFile f(copy);
      QVERIFY(f.open(QIODevice::ReadWrite));
      QByteArray bytes = f.readAll();
      // Offset 0x3C of the DOS header holds the PE signature's offset. Past the 4-byte signature,
      // 2-byte Machine and 2-byte NumberOfSections, pe + 8 is the TimeDateStamp. XOR with 0x5A
      // changes its low byte.
      const uint32_t pe = *reinterpret_cast<const uint32_t*>(bytes.constData() + 0x3C);
      bytes[pe + 8] = static_cast<char>(bytes[pe + 8] ^ 0x5A);
      f.seek(0);
      f.write(bytes);
    }
    // Declined, nothing is restored: no window, no remark and no session name. Accepted, the one
    // detail window and the remark come back. Both paths report the mismatch in panel 3.
    for (bool answer : {false, true}) {
      auto w = std::make_unique<TMainForm>(Store(), QStringList{});
      w->Prompt().interactive = false;
      w->Prompt().defaultAnswer = answer;
      w->show();
      w->LoadSession(path);
      const auto& asked = w->Prompt().messages;
      QVERIFY(std::any_of(asked.begin(), asked.end(), [](const std::string& m) {
        return m.find("has changed since the session was saved") != std::string::npos;
      }));
      QCOMPARE(w->Mdi()->subWindowList().size(), answer ? 1 : 0);
      QCOMPARE(w->Remarks().Items().size(), answer ? size_t(1) : size_t(0));
      QVERIFY2(w->StatusPanel(3).startsWith("Possible executable version mismatch."), qPrintable(w->StatusPanel(3)));
      // Declined, the session is not the window's: closing cannot overwrite it.
      QCOMPARE(w->SessionName().empty(), !answer);
      w->Prompt().defaultAnswer = false;
    }
  }

  void MissingImageAsksForIt() {
    const QString gone = dir_.filePath("gone.dll");
    QFile::remove(gone);
    QVERIFY(QFile::copy(kRoot + "/data/sample/sample64.dll", gone));
    const QString path = dir_.filePath("gone.TXS");
    {
      auto w = Open(gone);
      QVERIFY(w->ViewDetail(FirstOfType(*w, image::NodeFileHeader)));
      QVERIFY(w->SaveSessionAs(path));
      w->Prompt().defaultAnswer = false;
    }
    QVERIFY(QFile::remove(gone));
    auto w = std::make_unique<TMainForm>(Store(), QStringList{});
    w->Prompt().interactive = false;
    QString asked;
    // The hook stands in for the file dialog. It records which path the session asked for and
    // answers with the sample's own path.
    w->askInputPath = [&](const QString& missing) {
      asked = missing;
      return kRoot + "/data/sample/sample64.dll";
    };
    w->show();
    w->LoadSession(path);
    // The hook receives the path recorded in the session, the copy deleted at 260.
    QCOMPARE(asked, gone);
    QCOMPARE(QString::fromStdString(w->Source().FileName), kRoot + "/data/sample/sample64.dll");
    QCOMPARE(w->Mdi()->subWindowList().size(), 1);
    // Declined: nothing is opened and the panel says why.
    w->Prompt().defaultAnswer = false;
    // Loading the same session with the prompt declined leaves no view mapped.
    w->LoadSession(path);
    QCOMPARE(w->StatusPanel(3), QString("Unable to map the source file."));
    QVERIFY(!w->Source().View());
  }

  // A hostile file by drop: the valid records come back, the rest is named in the panel.
  void HostileSessionRestoresWhatIsValid() {
    session::SessionHeader h;
    h.inputPath = (kRoot + "/data/sample/sample64.dll").toStdString();
    h.version = 2;  // no stamp: nothing to ask
    std::vector<session::Record> records;
    session::SessionItem remark;
    remark.kind = session::KindRemark;
    // A remark needs no window or tree node, so it can be restored on its own.
    remark.SetAddress(0x180001000ull);
    remark.text = "valid";
    session::SessionItem past;
    past.kind = session::KindFileHeader;
    // Node index 100000 lies beyond any node of the sample's tree. wrongType points at node 0 but
    // claims a section header, giving the "node 0 is of another type" report.
    past.value = 100000;
    session::SessionItem wrongType = past;
    wrongType.value = 0;
    wrongType.kind = session::KindSectionHeader;
    // 0xFFFFFFFF is 4294967295, the count the panel quotes; the records actually present are still
    // read.
    h.itemCount = 0xFFFFFFFF;
    records.push_back(session::EncodeHeader(h));
    records.push_back(session::EncodeItem(remark));
    records.push_back(session::EncodeItem(past));
    records.push_back(session::EncodeItem(wrongType));
    session::Record unknown = session::EncodeItem(remark);
    // With the header counted as record 0, this fifth record is record 4, hence "record 4: unknown
    // kind 77".
    unknown[0] = 77;
    records.push_back(unknown);
    const QString path = dir_.filePath("hostile.txs");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    for (const auto& r : records) f.write(reinterpret_cast<const char*>(r.data()), r.size());
    f.close();

    auto w = std::make_unique<TMainForm>(Store(), QStringList{});
    w->Prompt().interactive = false;
    w->show();
    // The dropped file is taken as a session. Only the remark survives, and each rejected record
    // is named in panel 3.
    w->HandleDroppedFiles({path});
    QCOMPARE(w->Remarks().Items().size(), size_t(1));
    QVERIFY(w->Mdi()->subWindowList().isEmpty());
    const QString panel = w->StatusPanel(3);
    QVERIFY2(panel.startsWith("Not all windows could be opened."), qPrintable(panel));
    QVERIFY2(panel.contains("record 4: unknown kind 77"), qPrintable(panel));
    QVERIFY2(panel.contains("node 100000 lies past the tree"), qPrintable(panel));
    QVERIFY2(panel.contains("node 0 is of another type"), qPrintable(panel));
    QVERIFY2(panel.contains("counts 4294967295 items"), qPrintable(panel));

    // Marker 0: the image named opens, and nothing else is read.
    records.front()[0] = 0;
    // Truncate replaces the whole file, so only the altered records remain.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const auto& r : records) f.write(reinterpret_cast<const char*>(r.data()), r.size());
    f.close();
    w->LoadSession(path);
    QVERIFY(w->Source().View());
    QVERIFY(w->Remarks().Items().empty());
    QVERIFY2(w->StatusPanel(3).startsWith("Unknown session file version numaber."), qPrintable(w->StatusPanel(3)));
  }

  void AddAFavouriteAndJumpToIt() {
    auto w = Open(kRoot + "/data/sample/sample64.dll");
    // Each MenuItem call re-emits aboutToShow, so the enabled states seen below reflect the node
    // selected at that moment.
    QMenu* menu = w->FavoritesMenu();
    QCOMPARE(menu->title(), QString("Fa&vorites"));
    image::TreeNode* text = FindNode(*w, ".text");
    QVERIFY(text);
    w->SelectNode(text);
    // Remove stays disabled while the selected node is not a favourite.
    QVERIFY(!MenuItem(menu, "Remove")->isEnabled());
    QAction* add = MenuItem(menu, "Add");  // each opening of the menu builds its items anew
    QVERIFY(add && add->isEnabled());
    add->trigger();
    QVERIFY(!MenuItem(menu, "Add")->isEnabled());  // the same node twice is one favourite
    w->SelectNode(FirstOfType(*w, image::NodeDosHeader));
    // A favourite's menu entry carries the node's text, and triggering it selects that node again.
    QAction* jump = MenuItem(menu, ".text");
    QVERIFY(jump);
    jump->trigger();
    QCOMPARE(w->SelectedNode(), text);
    QAction* remove = MenuItem(menu, "Remove");
    QVERIFY(remove->isEnabled());
    remove->trigger();
    QVERIFY(!MenuItem(menu, ".text"));
    QVERIFY(w->Favorites().Items().empty());
  }
};

// QTEST_MAIN creates the application object the widgets need. The moc include supplies the
// meta-object code for a Q_OBJECT class defined in a .cpp file.
QTEST_MAIN(SessionFormTest)
#include "SessionFormTest.moc"
