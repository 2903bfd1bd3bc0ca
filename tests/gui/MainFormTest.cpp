// Drives the real main window: opening, the tree, the views, the settings.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QDir>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <QMdiArea>
#include <QSignalSpy>
#include <QTabBar>
#include <QTimer>

#include "TConfigureDlg.h"
#include "TDisassemblyForm.h"
#include "TMainForm.h"
#include "TMemoryDumpForm.h"
#include "TreeModel.h"
#include "ViewForms.h"

using namespace tarvex;
using shell::TMainForm;

namespace {

// Path built from the compile-time TARVEX_SOURCE_ROOT; most tests open this DLL from the command
// line.
const QString kSample = QString(TARVEX_SOURCE_ROOT) + "/data/sample/sample64.dll";

// A main window on a private settings store, without modal boxes.
std::unique_ptr<TMainForm> OpenWindow(const QString& store, QStringList args) {
  // The args act as the command line, so a file in them is opened while the window is built.
  auto w = std::make_unique<TMainForm>(store, std::move(args));
  w->Prompt().interactive = false;
  w->show();
  return w;
}

// The first node whose text is text, or starts with it when prefix is set.
image::TreeNode* FindNode(TMainForm& w, const std::string& text, bool prefix = false) {
  // Stays null when no node matches, which the QVERIFY calls on the result catch.
  image::TreeNode* found = nullptr;
  // Returning false from the callback stops the walk, so the first match in walk order wins;
  // returning true goes on.
  w.Tree().Tree().ForEach([&](image::TreeNode* n) {
    // rfind(text, 0) == 0 is a starts-with test; without prefix the text must match exactly.
    if (prefix ? n->Text().rfind(text, 0) != 0 : n->Text() != text) return true;
    found = n;
    return false;
  });
  return found;
}

// Runs the command-line tool at TARVEX_CLI and returns its output lines, which serve as the
// expected text for the GUI views.
QStringList CliLines(const QStringList& args) {
  QProcess p;
  p.start(TARVEX_CLI, args);
  // The wait allows up to 60000 ms and its result is not checked; a tool that fails yields too few
  // lines and the later comparisons fail.
  p.waitForFinished(60000);
  QString out = QString::fromLatin1(p.readAllStandardOutput());
  QStringList lines = out.split('\n');
  // Output ending in a newline splits into a trailing empty element, which is dropped so the
  // counts match the view's rows.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  // Every test that calls this uses the same store file inside dir_.
  QString Store() const { return dir_.filePath("TarvexPro.xml"); }

 private slots:
  void OpeningByCommandLineFillsTheTree() {
    auto w = OpenWindow(Store(), {kSample});
    QVERIFY(!w->Tree().Tree().Empty());
    QVERIFY(FindNode(*w, "Optional Header64"));
    QVERIFY(FindNode(*w, "SHLWAPI.DLL (DelayLoad) - 1 item"));
    // The view's top-level row count must equal the tree's top-level node count.
    QCOMPARE(w->MainTreeView()->model()->rowCount(), static_cast<int>(w->Tree().Tree().TopLevelCount()));
    QVERIFY(w->windowTitle().endsWith(" - Tarvex Professional"));
    // Closing resets the title to the bare application name and empties the tree.
    w->FileClose();
    QCOMPARE(w->windowTitle(), QString("Tarvex Professional"));
    QVERIFY(w->Tree().Tree().Empty());
  }

  void ExpandingExportsFillsIt() {
    auto w = OpenWindow(Store(), {kSample});
    image::TreeNode* exports = FindNode(*w, "Exports");
    QVERIFY(exports);
    // Exports starts unfilled; the expand right below fills it before returning, because the next
    // check runs without waiting.
    QVERIFY(w->Tree().IsLazyUnfilled(exports));
    auto* view = w->MainTreeView();
    view->expand(static_cast<shell::TreeModel*>(view->model())->IndexOf(exports));
    QVERIFY(!w->Tree().IsLazyUnfilled(exports));
    QVERIFY(!w->Prompt().InProgress());  // the progress window and busy cursor end with the work
    // A prefix match is used because the export's text goes on after "SampleAdd (14)".
    QVERIFY(FindNode(*w, "SampleAdd (14)", true) != nullptr);
    // The view's row count under Exports equals the node's child count, so the model picked up the
    // children added by the fill.
    QCOMPARE(view->model()->rowCount(static_cast<shell::TreeModel*>(view->model())->IndexOf(exports)),
             static_cast<int>(exports->ChildCount()));
  }

  void StructureViewEqualsTheCommandLine() {
    auto w = OpenWindow(Store(), {kSample});
    QMdiSubWindow* child = w->ViewStructure(FindNode(*w, "Optional Header64"));
    QVERIFY(child);
    auto* form = qobject_cast<shell::TStructureForm*>(child->widget());
    QVERIFY(form);
    QCOMPARE(child->windowTitle(), QString("Structure for Optional Header64"));
    QStringList expected = CliLines({"structure", kSample, "--node", "Optional Header64"});
    // Requiring more than 20 lines keeps two empty or cut-short outputs from comparing equal.
    QVERIFY(expected.size() > 20);
    auto* model = form->List()->Model();
    QCOMPARE(static_cast<int>(model->Count()), expected.size());
    for (int i = 0; i < expected.size(); ++i)
      QCOMPARE(model->data(model->index(i), Qt::DisplayRole).toString(), expected[i]);
  }

  void FindOfAMissingTextReportsIt() {
    auto w = OpenWindow(Store(), {kSample});
    auto* form = qobject_cast<shell::TStructureForm*>(w->ViewStructure(FindNode(*w, "File Header"))->widget());
    // The miss is recorded as a message; the later hit on "Machine" moves the current row past row
    // 0.
    form->EditFind("xyz");
    QVERIFY(!w->Prompt().messages.empty());
    QCOMPARE(QString::fromStdString(w->Prompt().messages.back()), QString("The text \"xyz\" was not found."));
    form->EditFind("Machine");
    QVERIFY(form->List()->currentIndex().row() > 0);
  }

  void CopyPutsCaptionAndLinesWithCrLf() {
    auto w = OpenWindow(Store(), {kSample});
    auto* form = qobject_cast<shell::TStructureForm*>(w->ViewStructure(FindNode(*w, "DOS Header"))->widget());
    form->EditCopy();
    QString text = QApplication::clipboard()->text();
    QVERIFY(text.startsWith("Structure for DOS Header\r\n"));
    QVERIFY(text.endsWith("\r\n"));
    // The count is lines plus one because the caption line also ends with CRLF.
    QCOMPARE(text.count("\r\n"), static_cast<int>(form->View().Lines().size()) + 1);
  }

  void ConfigureChangesTheHexStyleOfNewViews() {
    auto w = OpenWindow(Store(), {kSample});
    {
      // The braces end the dialog before ApplySettings is called; the title follows the chosen
      // page, from Environment to Debug Symbols on page 6.
      shell::TConfigureDlg dialog(w->Settings(), 0, w.get());
      QCOMPARE(dialog.windowTitle(), QString("Configure Default Environment Options"));
      dialog.Pages()->setCurrentIndex(6);
      QCOMPARE(dialog.windowTitle(), QString("Configure Default Debug Symbols Options"));
      // Style index 2 makes hex values show with "$" and without "0x", as the checks on the new
      // view confirm.
      dialog.Combo("HexStyle")->setCurrentIndex(2);
      dialog.accept();
    }
    w->ApplySettings();
    auto* form = qobject_cast<shell::TStructureForm*>(w->ViewStructure(FindNode(*w, "File Header"))->widget());
    QString all = QString::fromStdString(form->View().CopyText());
    QVERIFY(all.contains("$"));
    QVERIFY(!all.contains("0x"));
  }

  // Dumpbin mode forces ZeroSuppress off, DWordPtr on and HexStyle to 3 and disables the controls;
  // turning it off restores the values from s (true, false, 1).
  void DumpbinModeForcesAndRestoresThreeControls() {
    common::Settings s;
    s.zeroSuppress = true;
    s.dwordPtr = false;
    s.hexStyle = 1;
    shell::TConfigureDlg dialog(s, 1);
    QCheckBox* dumpbin = dialog.Check("DumpbinMode");
    dumpbin->setChecked(true);
    QVERIFY(!dialog.Check("ZeroSuppress")->isChecked());
    QVERIFY(dialog.Check("DWordPtr")->isChecked());
    QCOMPARE(dialog.Combo("HexStyle")->currentIndex(), 3);
    QVERIFY(!dialog.Check("ZeroSuppress")->isEnabled());
    dumpbin->setChecked(false);
    QVERIFY(dialog.Check("ZeroSuppress")->isChecked());
    QVERIFY(!dialog.Check("DWordPtr")->isChecked());
    QCOMPARE(dialog.Combo("HexStyle")->currentIndex(), 1);
    QVERIFY(dialog.Combo("HexStyle")->isEnabled());
    // An analyze-mode listing shows what the flow reaches: the count does not apply.
    dialog.Check("AnalyzeMode")->setChecked(true);
    // Analyze mode disables the DisplayCount spin box, and unchecking it enables the box again.
    QVERIFY(!dialog.Spin("DisplayCount")->isEnabled());
    dialog.Check("AnalyzeMode")->setChecked(false);
    QVERIFY(dialog.Spin("DisplayCount")->isEnabled());
    // Debug symbols option 2 enables the symbol path field.
    dialog.Combo("DebugSymbolsOption")->setCurrentIndex(2);
    QVERIFY(dialog.SymbolPath()->isEnabled());
  }

  void SettingsWrittenOnCloseAreReadOnTheNextStart() {
    // A store separate from Store() keeps this test's saved settings apart from the other tests.
    QString store = dir_.filePath("persist.xml");
    {
      auto w = OpenWindow(store, {kSample});
      w->SetSorted(2, false);
      // The braces destroy the first window before the second one reads the same store.
      w->close();
    }
    auto w = OpenWindow(store, {});
    QCOMPARE(w->Settings().sorted, 2);
    // Sorted mode 2 shows as "SORTED ADDRESS" in status panel 0 after the restart.
    QCOMPARE(w->StatusPanel(0), QString("SORTED ADDRESS"));
    QVERIFY(!w->Settings().recentFiles.Items().empty());
    // The recent list holds the absolute path of the file opened by command line, and the menu
    // lists that single entry.
    QCOMPARE(QString::fromStdString(w->Settings().recentFiles.Items().front()), QFileInfo(kSample).absoluteFilePath());
    QCOMPARE(w->RecentFilesMenu()->actions().size(), 1);
  }

  void AMissingRecentFileIsReportedAndDropped() {
    auto w = OpenWindow(Store(), {});
    QString gone = dir_.filePath("gone.exe");
    w->Settings().recentFiles.AddTop(gone.toStdString());
    w->OpenRecentFile(gone);
    // The message quotes the path, and the entry is removed from the recent list.
    QCOMPARE(QString::fromStdString(w->Prompt().messages.back()), "\"" + gone + "\" no longer exists.");
    QVERIFY(w->Settings().recentFiles.Items().empty());
  }

  void ADroppedSessionGoesTheSessionWay() {
    auto w = OpenWindow(Store(), {});
    // The .TXS extension sends the drop down the session path: it is recorded among recent
    // sessions and no tree is built.
    QString session = dir_.filePath("work.TXS");
    QFile f(session);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    w->HandleDroppedFiles({session});
    QVERIFY(w->Tree().Tree().Empty());
    QCOMPARE(QString::fromStdString(w->Settings().recentSessions.Items().front()), session);
    // One byte is no header: there is no input file to map, and the panel says why.
    QVERIFY2(w->StatusPanel(3).startsWith("Unable to map the source file.  header: truncated"),
             qPrintable(w->StatusPanel(3)));
    w->HandleDroppedFiles({kSample, kSample});  // more than one file: ignored
    QVERIFY(w->Tree().Tree().Empty());
  }

  void ContextMenuFollowsTheNodeFlags() {
    auto w = OpenWindow(Store(), {kSample});
    w->SelectNode(FindNode(*w, "Optional Header64"));
    std::unique_ptr<QMenu> menu = w->BuildContextMenu();
    QStringList captions;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) captions << a->text();
    QVERIFY(captions.contains("Detail for Optional Header64"));
    QVERIFY(captions.contains("Structure for Optional Header64"));
    QVERIFY(captions.contains("Disassemble Entry-Point"));
    QVERIFY(captions.contains("Collapse"));
  }

  void SearchIndexFindsAndReports() {
    auto w = OpenWindow(Store(), {kSample});
    w->SearchIndex("SampleJump", false, false);  // under the unfilled Exports: offers to fill first
    // After the fill, the selection lands on the node whose text begins with "SampleJump".
    QVERIFY(w->SelectedNode());
    QCOMPARE(QString::fromStdString(w->SelectedNode()->Text()).left(10), QString("SampleJump"));
    w->SearchIndex("no such node", false, false);
    // A miss leaves the same "was not found" message as Find does in a view.
    QCOMPARE(QString::fromStdString(w->Prompt().messages.back()), QString("The text \"no such node\" was not found."));
  }

  // Every corpus file opens through the window, and every view its nodes offer today builds.
  void EveryCorkamiFileOpensWithItsViews() {
    auto w = OpenWindow(Store(), {});
    // The corpus comes from TARVEX_SHARED_ROOT; each file opened replaces the previous one in the
    // window.
    QDir corpus(QString(TARVEX_SHARED_ROOT) + "/corkami-pe");
    int files = 0;
    for (const QFileInfo& file : corpus.entryInfoList(QDir::Files)) {
      w->OpenInputFile(file.absoluteFilePath());
      // Filling every lazy node first means their children are opened as well.
      w->Tree().FillAllLazyNodes();
      // The nodes are collected first, so the views are opened outside the ForEach callback.
      std::vector<image::TreeNode*> nodes;
      w->Tree().Tree().ForEach([&](image::TreeNode* n) {
        nodes.push_back(n);
        return true;
      });
      for (image::TreeNode* n : nodes) {
        if (nodes.size() > 2000) break;  // 65535 sections: the tree itself is the test
        w->SelectNode(n);
        w->BuildContextMenu();
        // Structure is opened only when a StructureType is also set, not on the offer alone.
        if (n->Data.Offers(image::ViewStructure) && n->Data.StructureType) w->ViewStructure(n);
        if (n->Data.Offers(image::ViewDetail)) w->ViewDetail(n);
        if (n->Data.Offers(image::ViewDump)) w->ViewDump(n);
        // Closing all children after each node keeps windows from piling up over thousands of
        // nodes.
        w->CloseAllChildren();
      }
      ++files;
    }
    // More than 100 files proves the corpus was found; an empty folder fails here.
    QVERIFY(files > 100);
  }


  // A command that cannot work on the node is disabled, never a failure.
  void CommandsThatCannotWorkAreDisabled() {
    // With no file open, all six view commands start disabled.
    auto w = OpenWindow(Store(), {});
    const QStringList viewItems = {"D&isassembly", "D&ump", "&Detail", "&Structure", "&Disassemble At...", "Dump &At..."};
    for (const QString& caption : viewItems) {
      QAction* a = w->Item(caption);
      QVERIFY2(a, qPrintable(caption));
      QVERIFY2(!a->isEnabled(), qPrintable(caption));
    }
    w->OpenInputFile(kSample);
    // Once a file is open, the two address commands are enabled, since they need no selected node.
    QVERIFY(w->Item("&Disassemble At...")->isEnabled() && w->Item("Dump &At...")->isEnabled());
    struct Row {
      const char* node;
      bool disassembly, dump, structure;
    };
    // The expected state of the three commands for each node, checked in the menu bar and in the
    // context menu.
    const Row rows[] = {
        {"Optional Header64", true, true, true},
        {".text", true, true, true},
        {"File Header", false, true, true},
        {"Sections", false, false, false},
        {"SAMPLEDATA", false, true, false},  // a resource: no listing, no structure renderer yet
    };
    for (const Row& r : rows) {
      image::TreeNode* node = FindNode(*w, r.node);
      QVERIFY2(node, r.node);
      w->SelectNode(node);
      QVERIFY2(w->Item("D&isassembly")->isEnabled() == r.disassembly, r.node);
      QVERIFY2(w->Item("D&ump")->isEnabled() == r.dump, r.node);
      QVERIFY2(w->Item("&Structure")->isEnabled() == r.structure, r.node);
      auto menu = w->BuildContextMenu();
      for (QAction* a : menu->actions()) {
        // The context menu's Disassemble and Structure entries must follow the same flags as the
        // menu bar items.
        if (a->text().startsWith("Disassemble ")) QCOMPARE(a->isEnabled(), r.disassembly);
        if (a->text().startsWith("Structure for ")) QCOMPARE(a->isEnabled(), r.structure);
      }
    }
    // The failure texts stay for a view opened inconsistently.
    QVERIFY(!w->ViewDisassembly(FindNode(*w, "Sections")));
    // Opening the view by force fails and leaves this text in status panel 3.
    QVERIFY(w->StatusPanel(3).startsWith("Internal logic error (DisassemblyForm) - "));
  }

  // New windows lie inside the visible workspace; the Window menu arranges and lists them.
  void WindowsOpenInsideTheWorkspace() {
    auto w = OpenWindow(Store(), {kSample});
    w->resize(900, 600);
    // Processing events lets the viewport take its new size before its rect is read.
    QCoreApplication::processEvents();
    const QRect area = w->Mdi()->viewport()->rect();
    // A child counts as inside only when it exists and its whole geometry lies in the viewport.
    auto inside = [&](QMdiSubWindow* child) { return child && area.contains(child->geometry()); };
    for (int i = 0; i < 6; ++i) {
      // Odd i opens File Header and even i Optional Header64, six detail windows in all.
      QMdiSubWindow* detail = w->ViewDetail(FindNode(*w, i % 2 ? "File Header" : "Optional Header64"));
      QVERIFY2(inside(detail), qPrintable(QString("detail %1").arg(i)));
    }
    QVERIFY(inside(w->ViewStructure(FindNode(*w, "Optional Header64"))));
    QVERIFY(inside(w->ViewDump(FindNode(*w, "DOS Header"))));
    QVERIFY(inside(w->ViewDisassembly(FindNode(*w, "Optional Header64"))));

    QMenu* menu = w->WindowMenu();
    emit menu->aboutToShow();
    QStringList captions;
    for (QAction* a : menu->actions()) captions << a->text();
    QVERIFY(captions.contains("&Cascade") && captions.contains("&Tile"));
    // Nine numbered entries: six details plus one structure, one dump and one disassembly.
    QCOMPARE(captions.filter(QRegularExpression("^&\\d ")).size(), 9);
    QVERIFY(captions.contains("&1 Detail for Optional Header64") || captions.filter("Optional Header64").size() > 0);
    menu->actions()[1]->trigger();  // Tile
    QSet<QPair<int, int>> corners;
    // Tiling is checked by corners: distinct top-left corners show that no two windows are
    // stacked.
    for (QMdiSubWindow* child : w->Mdi()->subWindowList()) corners.insert({child->x(), child->y()});
    QCOMPARE(corners.size(), static_cast<qsizetype>(w->Mdi()->subWindowList().size()));
    // Choosing a listed window activates it.
    QAction* first = menu->actions()[4];
    first->trigger();
    QCOMPARE(w->Mdi()->activeSubWindow(), w->Mdi()->subWindowList().front());
  }

  // In the tree: F3 is Search Index and Shift+F3 Repeat Search, Enter opens the
  // default view, the status bar follows the keyboard, F6 goes to the view and back.
  void TreeKeys() {
    // The window must be exposed and active for the key clicks to reach the tree.
    auto w = OpenWindow(Store(), {kSample});
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QTreeView* tree = w->MainTreeView();
    tree->setFocus();
    w->SelectNode(FindNode(*w, "DOS Header"));
    QTest::keyClick(tree, Qt::Key_Down);
    QCOMPARE(w->SelectedNode()->Text(), std::string("File Header"));
    // Moving down from DOS Header selects File Header, and status panel 3 shows its text.
    QCOMPARE(w->StatusPanel(3), QString("File Header"));

    QSignalSpy searched(w->Item("Search &Index..."), &QAction::triggered);
    // The zero timer runs once the event loop turns inside the modal search box opened by F3 and
    // closes that box, so the key click returns.
    QTimer::singleShot(0, w.get(), [] {
      if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    QTest::keyClick(tree, Qt::Key_F3);
    QCOMPARE(searched.count(), 1);
    // The first hit is taken from a search run in code; Shift+F3 must then find a different node
    // that also contains "Header".
    w->SearchIndex("Header", false, false);
    image::TreeNode* firstHit = w->SelectedNode();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F3, Qt::ShiftModifier);
    QVERIFY(w->SelectedNode() != firstHit);
    QVERIFY(w->SelectedNode()->Text().find("Header") != std::string::npos);

    w->SelectNode(FindNode(*w, "Optional Header64"));
    QTest::keyClick(tree, Qt::Key_Return);
    // Return on Optional Header64 opens its default view, a disassembly listing, as the only
    // child.
    QCOMPARE(w->Mdi()->subWindowList().size(), 1);
    auto* listing = qobject_cast<shell::TDisassemblyForm*>(w->Mdi()->subWindowList().front()->widget());
    QVERIFY(listing);
    tree->setFocus();
    // F6 moves focus from the tree to the listing, and a second F6 moves it back.
    QTest::keyClick(tree, Qt::Key_F6);
    QVERIFY(listing->List()->hasFocus());
    QTest::keyClick(listing->List(), Qt::Key_F6);
    QVERIFY(tree->hasFocus());
  }

  // Changing the hex style redraws the open Structure, Detail and Dump windows.
  void HexStyleRefreshesOpenViews() {
    auto w = OpenWindow(Store(), {kSample});
    auto* structure = qobject_cast<shell::TStructureForm*>(w->ViewStructure(FindNode(*w, "File Header"))->widget());
    auto* detail = qobject_cast<shell::TDetailForm*>(w->ViewDetail(FindNode(*w, "File Header"))->widget());
    auto* dump = qobject_cast<shell::TMemoryDumpForm*>(w->ViewDump(FindNode(*w, "DOS Header"))->widget());
    QVERIFY(structure && detail && dump);
    // Joins the text of every line edit in the detail form, which is where its values show.
    auto detailText = [&] {
      QStringList texts;
      for (QLineEdit* e : detail->findChildren<QLineEdit*>()) texts << e->text();
      return texts.join('\n');
    };
    QVERIFY(QString::fromStdString(structure->View().CopyText()).contains("0x"));
    QVERIFY(detailText().contains("0x"));
    // ShowConfigureDialog is modal, so this timer runs inside its loop; if no dialog is found it
    // returns, and the checks below fail.
    QTimer::singleShot(0, w.get(), [&w] {
      auto* dialog = w->findChild<shell::TConfigureDlg*>();
      if (!dialog) return;
      dialog->Combo("HexStyle")->setCurrentIndex(2);
      dialog->Check("DisplayRVAs")->toggle();  // rebuilds the tree under the open views
      dialog->accept();
    });
    w->ShowConfigureDialog(0);
    // The three views were opened before the change and are not reopened: only the refresh can put
    // "$" in them.
    QCOMPARE(w->Settings().hexStyle, 2);
    const QString s = QString::fromStdString(structure->View().CopyText());
    QVERIFY(s.contains("$") && !s.contains("0x"));
    QVERIFY(detailText().contains("$") && !detailText().contains("0x"));
    const QString line = dump->List()->Model()->data(dump->List()->Model()->index(0), Qt::DisplayRole).toString();
    QVERIFY2(line.contains("$"), qPrintable(line));
  }

  // The dialog fits a 1366x768 screen: no scrolling tabs, no blank page, and only
  // options that act.
  void ConfigureFitsASmallScreen() {
    common::Settings s;
    shell::TConfigureDlg dialog(s, 1);
    dialog.adjustSize();
    // The size hint must fit 1366 wide and 768 less 80 high.
    const QSize size = dialog.sizeHint();
    QVERIFY2(size.width() <= 1366 && size.height() <= 768 - 80, qPrintable(QString("%1x%2").arg(size.width()).arg(size.height())));
    dialog.resize(size);
    dialog.show();
    QTabBar* tabs = dialog.Pages()->tabBar();
    // A tab bar no wider than the pages means no scroll arrows appear.
    QVERIFY(tabs->sizeHint().width() <= dialog.Pages()->width());
    for (int i = 0; i < dialog.Pages()->count(); ++i) {
      // Each tab is visible exactly when PageShown says so, and each visible page shows at least
      // one child widget.
      QCOMPARE(dialog.Pages()->isTabVisible(i), shell::TConfigureDlg::PageShown(i));
      if (!dialog.Pages()->isTabVisible(i)) continue;
      dialog.Pages()->setCurrentIndex(i);
      int shown = 0;
      for (QWidget* c : dialog.Pages()->widget(i)->findChildren<QWidget*>()) shown += c->isVisible() ? 1 : 0;
      QVERIFY2(shown > 0, qPrintable(dialog.Pages()->tabText(i)));
    }
    dialog.Pages()->setCurrentIndex(1);
    QVERIFY(dialog.Check("UpperCase")->isVisibleTo(&dialog));
    QVERIFY(dialog.Check("AnalyzeMode")->isVisibleTo(&dialog));
    QVERIFY(dialog.Check("EnableZeroReg")->isVisibleTo(&dialog));
    dialog.Pages()->setCurrentIndex(6);
    // UseDia stays hidden on page 6.
    QVERIFY(!dialog.Check("UseDia")->isVisibleTo(&dialog));
    dialog.Pages()->setCurrentIndex(0);
    QVERIFY(dialog.Combo("HexStyle")->isVisibleTo(&dialog));
  }

  // File -> Open starts where the last file came from; a new file clears the last panel;
  // an address that is no number is refused like one out of range.
  void OpenFolderLastPanelAndAddressText() {
    auto w = OpenWindow(Store(), {});
    // Seeding the status text lets the check after opening show that a new file clears panel 3.
    w->Prompt().SetStatusText("left over");
    w->OpenInputFile(kSample);
    QVERIFY(w->StatusPanel(3) != "left over");
    // The open folder is the folder of the last file opened.
    QCOMPARE(w->OpenFolder(), QFileInfo(kSample).absolutePath());
    const int windows = static_cast<int>(w->Mdi()->subWindowList().size());
    // The queued answer stands in for what the user would type at the address prompt.
    w->Prompt().answers = {"xyz"};
    w->Item("&Disassemble At...")->trigger();
    QCOMPARE(QString::fromStdString(w->Prompt().messages.back()), QString("Address xyz is not valid."));
    // A refused address opens no window.
    QCOMPARE(static_cast<int>(w->Mdi()->subWindowList().size()), windows);
  }

  void Screenshot() {
    QByteArray path = qgetenv("TARVEX_SCREENSHOT");
    // Without the environment variable the test is skipped, and no picture is written.
    if (path.isEmpty()) QSKIP("set TARVEX_SCREENSHOT to write the README's picture");
    auto w = OpenWindow(Store(), {kSample});
    w->resize(1280, 800);
    for (const char* name : {"Optional Header64", "Sections", "Imports", "KERNEL32.DLL - 8 items", "Resources"})
      if (image::TreeNode* n = FindNode(*w, name)) w->MainTreeView()->expand(static_cast<shell::TreeModel*>(w->MainTreeView()->model())->IndexOf(n));
    // The splitter sizes are set only when the central widget is a splitter.
    if (auto* splitter = qobject_cast<QSplitter*>(w->centralWidget())) splitter->setSizes({280, 1000});
    QMdiSubWindow* s = w->ViewStructure(FindNode(*w, "Optional Header64"));
    s->move(8, 8);
    s->resize(560, 640);
    QMdiSubWindow* d = w->ViewDetail(FindNode(*w, "File Header"));
    d->move(575, 8);
    d->resize(415, 560);
    w->SelectNode(FindNode(*w, "Optional Header64"));
    // The 200 ms wait lets the windows paint before the window is grabbed and saved.
    QTest::qWait(200);
    QVERIFY(w->grab().save(QString::fromLocal8Bit(path)));
  }
};

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
