// The routine windows in the real main window: the call tree, chains/links, the
// analysis outline, the global cross-references and the flow graph, each opened from a
// tree node and from a listing; double clicks from a call tree, an xref and the graph
// into a listing; the graph's zoom, fit and its SVG and PNG exports; Synch Index back to
// the tree; the module order, the operand scan preset from the line clicked in a
// listing, and raw disassembly from the Disassembly view of the file image.
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QImage>
#include <QMdiSubWindow>
#include <QPainter>
#include <QMenu>
#include <QProcess>
#include <QSvgRenderer>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "../analysis/RoutineFixtures.h"
#include "TDisassemblyForm.h"
#include "ShellPrompt.h"
#include "TFlowGraphForm.h"
#include "TMainForm.h"
#include "TreeFind.h"
#include "TModuleForms.h"
#include "TRoutineForms.h"

using namespace tarvex;
using test::FindNode;
using shell::TMainForm;

namespace {

// Collects the MDI children, in the order they were created, whose widget is a Form. The newest
// window of a kind is therefore back().
template <typename Form>
std::vector<Form*> Windows(TMainForm& w) {
  std::vector<Form*> forms;
  for (QMdiSubWindow* child : w.Mdi()->subWindowList(QMdiArea::CreationOrder))
    if (auto* f = qobject_cast<Form*>(child->widget())) forms.push_back(f);
  return forms;
}

// Visits every item of the tree depth first and returns the first whose column-0 text contains
// part, or nullptr.
QTreeWidgetItem* ItemWithText(QTreeWidget* tree, const QString& part) {
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    if ((*it)->text(0).contains(part)) return *it;
  return nullptr;
}

// Double-clicks an item the way a user does.
void DoubleClick(QTreeWidget* tree, QTreeWidgetItem* item) {
  // The item is made current and scrolled into view first, because an item outside the viewport
  // has an empty visual rect and the click would miss it.
  tree->setCurrentItem(item);
  tree->scrollToItem(item);
  const QPoint at = tree->visualItemRect(item).center();
  // A single click comes before the double click, as it does when a user double-clicks.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
}

// The fixture's bare file name, which window captions end with.
QString FileName() { return QFileInfo(QString::fromStdString(test::RoutinesPath())).fileName(); }

// An item of a form's own menus (they are the form's actions too).
QAction* FormAction(QWidget* form, const QString& caption) {
  // Matches on the exact text, ampersand included, and returns nullptr when no action has that
  // caption.
  for (QAction* a : form->actions())
    if (a->text() == caption) return a;
  return nullptr;
}

// Answers the modal dialog that action opens: answer gets the dialog once it shows.
template <typename Dialog>
bool AnswerDialog(QAction* action, const std::function<void(Dialog*)>& answer) {
  // trigger() blocks inside the modal dialog's own event loop, and the timer keeps firing there.
  // Every 20 ms it checks the active modal widget and, once it is a Dialog, stops itself and hands
  // the dialog to answer. answer must accept or reject the dialog, or trigger() never returns. The
  // result is false for a null action or when no such dialog ever opened.
  bool seen = false;
  QTimer timer;
  timer.setInterval(20);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
      timer.stop();
      seen = true;
      answer(dialog);
    }
  });
  timer.start();
  if (action) action->trigger();
  return seen;
}

}  // namespace

class RoutineFormsTest : public QObject {
  Q_OBJECT
 private slots:
  // Each test gets a new main window on the routines fixture, and cleanup destroys it, so no
  // window or selection carries over to the next test.
  void init() {
    QVERIFY(dir_.isValid());
    window_ = std::make_unique<TMainForm>(dir_.filePath("store.xml"), QStringList{QString::fromStdString(test::RoutinesPath())});
    window_->show();
    // The window must be exposed before any simulated mouse click can reach its widgets.
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    window_->Prompt().interactive = false;
  }
  void cleanup() { window_.reset(); }

  void CallTreeFromTheTreeAndIntoAListing() {
    TMainForm& w = *window_;
    image::TreeNode* entry = FindNode(w, "Optional Header");
    QVERIFY(entry);
    w.SelectNode(entry);
    QAction* item = w.Item("Call &Tree");
    QVERIFY(item && item->isEnabled());
    item->trigger();
    auto trees = Windows<shell::TCallTreeForm>(w);
    QCOMPARE(trees.size(), size_t{1});
    shell::TCallTreeForm* tree = trees[0];
    QCOMPARE(tree->Caption(), QString("Call Tree for Entry Point"));
    // The entry point's tree counts 6 calls, 2 of which are duplicates, and starts at depth 1.
    QCOMPARE(tree->Tree()->topLevelItem(0)->text(0), QString("6 call statements (2 duplicates) were found."));
    QCOMPARE(tree->Status(), QString("Maximum Depth: 1 Maximum Reached: 1 Sorted by Calling Address"));
    // Down one level adds sub1's call.
    tree->FindAction("Down One Level")->trigger();
    QVERIFY(ItemWithText(tree->Tree(), "0x00401040: calls"));
    // A double click on a direct call opens the callee's listing.
    DoubleClick(tree->Tree(), ItemWithText(tree->Tree(), "0x00401000: calls"));
    auto listings = Windows<shell::TDisassemblyForm>(w);
    QCOMPARE(listings.size(), size_t{1});
    QCOMPARE(listings[0]->Listing().StartAddress(), uint64_t{test::kSub1});
    // The context menu of the node offers the same windows.
    std::unique_ptr<QMenu> menu = w.BuildContextMenu();
    QStringList captions;
    for (QAction* a : menu->actions())
      if (a->isEnabled()) captions << a->text();
    QVERIFY(captions.contains("Call Tree Entry-Point"));
    QVERIFY(captions.contains("View Chains/Links for Entry-Point"));
    QVERIFY(captions.contains("Analyze Entry-Point"));
    // "View Graph" of the node opens the graph of the entry point.
    for (QAction* a : menu->actions())
      if (a->text() == "View &Graph") a->trigger();
    auto graphs = Windows<shell::TFlowGraphForm>(w);
    QCOMPARE(graphs.size(), size_t{1});
    QCOMPARE(graphs[0]->Caption(), QString("Flow Graph of Entry Point"));
  }

  void WindowsFromAListing() {
    TMainForm& w = *window_;
    QMdiSubWindow* child = w.ViewDisassembleAt(test::kLoop);
    QVERIFY(child);
    auto* listing = qobject_cast<shell::TDisassemblyForm*>(child->widget());
    // Analysis is switched on and extended analysis off before the Edit menu is read, so that the
    // routine items find an analysed listing.
    analysis::ListingOptions o = listing->Listing().Options();
    o.analyze = true;
    o.extendedAnalyze = false;
    listing->Listing().ApplyOptions(o);
    QMenu* edit = listing->EditMenu();
    // aboutToShow is emitted by hand so that whatever the form runs before showing the menu runs
    // without the menu ever popping up.
    emit edit->aboutToShow();
    for (const char* caption : {"View Call &Tree", "&View Chains/Links", "View &Graph"}) {
      QAction* a = shell::TDisassemblyForm::FindAction(edit, caption);
      QVERIFY2(a && a->isEnabled(), caption);
      a->trigger();
    }
    QCOMPARE(Windows<shell::TCallTreeForm>(w).size(), size_t{1});
    auto links = Windows<shell::TDisassemblyLinksForm>(w);
    QCOMPARE(links.size(), size_t{1});
    // The chains window's caption reports 7 links in 4 chains for the loop at 0x00401100.
    QCOMPARE(links[0]->Caption(), QString("7 Links for 0x00401100 in 4 Chains"));
    QCOMPARE(Windows<shell::TFlowGraphForm>(w).size(), size_t{1});
    // References of the listing's start: a listing at sub1, whose address three pointers hold.
    QMdiSubWindow* sub1 = w.ViewDisassembleAt(test::kSub1);
    auto* second = qobject_cast<shell::TDisassemblyForm*>(sub1->widget());
    emit second->EditMenu()->aboutToShow();
    shell::TDisassemblyForm::FindAction(second->EditMenu(), "&View References")->trigger();
    auto xrefs = Windows<shell::TGlobalXrefForm>(w);
    QCOMPARE(xrefs.size(), size_t{1});
    // The caption's leading space is part of the expected text.
    QCOMPARE(xrefs[0]->Caption(), QString(" 6 References:"));
    // A double click on a reference in code opens its listing.
    const size_t before = Windows<shell::TDisassemblyForm>(w).size();
    // The reference at 0x00401060 in .text lies in code, so the double click opens one more
    // listing, which starts at kSub2.
    DoubleClick(xrefs[0]->Tree(), ItemWithText(xrefs[0]->Tree(), "0x00401060 [.text]"));
    auto after = Windows<shell::TDisassemblyForm>(w);
    QCOMPARE(after.size(), before + 1);
    QCOMPARE(after.back()->Listing().StartAddress(), uint64_t{test::kSub2});
  }

  void LinksOutlineAndGlobalReferencesFromTheMenus() {
    TMainForm& w = *window_;
    w.SelectNode(FindNode(w, "Optional Header"));
    w.Item("C&hains/Links")->trigger();
    w.Item("&Analyze")->trigger();
    QCOMPARE(Windows<shell::TDisassemblyLinksForm>(w).size(), size_t{1});
    auto outlines = Windows<shell::TAnalyzeForm>(w);
    QCOMPARE(outlines.size(), size_t{1});
    QCOMPARE(outlines[0]->Caption(), QString("Analysis of Entry Point"));
    // The outline of the loop: expanding ja decodes its branch; the loop's jump finds its head.
    QMdiSubWindow* loop = w.ViewAnalyze(nullptr, test::kLoop);
    auto* outline = qobject_cast<shell::TAnalyzeForm*>(loop->widget());
    QTreeWidgetItem* ja = ItemWithText(outline->Tree(), "0x40110A");
    QVERIFY(ja);
    // Before expansion, ja's branch is a single placeholder child named DUMMY; expanding it
    // replaces the placeholder with the decoded target at 0x401120.
    QCOMPARE(ja->child(0)->text(0), QString("DUMMY"));
    ja->setExpanded(true);
    QVERIFY(ja->child(0)->text(0).startsWith("0x401120"));
    outline->Tree()->setCurrentItem(ItemWithText(outline->Tree(), "0x401105"));
    // With the loop's jump at 0x401105 current, FindLoopBeginning moves the current item to the
    // loop head at 0x401102.
    outline->FindLoopBeginning();
    QVERIFY(outline->Tree()->currentItem()->text(0).startsWith("0x401102"));

    w.Item("Global &References")->trigger();
    auto xrefs = Windows<shell::TGlobalXrefForm>(w);
    QCOMPARE(xrefs.size(), size_t{1});
    QCOMPARE(xrefs[0]->Caption(), QString("5 Relocations with 7 References:"));
    xrefs[0]->FindAction("&Suppress Singletons")->trigger();
    // Suppress Singletons leaves only one of the 5 relocations displayed, and the caption says so.
    QCOMPARE(xrefs[0]->Caption(), QString("5 Relocations (1 Displayed) with 7 References:"));
  }

  void SynchIndexAndTheHiddenBreakpointItem() {
    TMainForm& w = *window_;
    image::TreeNode* entry = FindNode(w, "Optional Header");
    w.SelectNode(entry);
    w.Item("Call &Tree")->trigger();
    w.Item("C&hains/Links")->trigger();
    w.Item("&Analyze")->trigger();
    struct Case {
      shell::TRoutineTreeForm* form;
      QString caption;
    };
    // The call tree and the chains window name the node in their Synch caption; the outline's
    // caption is bare.
    const Case cases[] = {
        {Windows<shell::TCallTreeForm>(w).at(0), "Synch Inde&x to Optional Header"},
        {Windows<shell::TDisassemblyLinksForm>(w).at(0), "Synch Inde&x to Optional Header"},
        {Windows<shell::TAnalyzeForm>(w).at(0), "Synch Inde&x"},
    };
    // Another node is selected first, so the check proves that Synch Index moves the selection
    // back to the node the window was opened for.
    for (const Case& c : cases) {
      w.SelectNode(FindNode(w, "File Header"));
      QAction* synch = c.form->FindAction(c.caption);
      QVERIFY2(synch && synch->isVisible(), qPrintable(c.caption));
      synch->trigger();
      QCOMPARE(w.SelectedNode(), entry);
    }
    // A window opened for an address has no node to go back to.
    auto* tree = qobject_cast<shell::TCallTreeForm*>(w.ViewCallTree(nullptr, test::kSub1)->widget());
    QAction* synch = tree->FindAction("Synch Inde&x to");
    QVERIFY(synch && !synch->isVisible());
    auto* links = qobject_cast<shell::TDisassemblyLinksForm*>(w.ViewChainsLinks(nullptr, test::kSub1)->widget());
    QVERIFY(!links->FindAction("Synch Inde&x to")->isVisible());
    // The debugger's breakpoint item is carried but hidden: nothing here runs the image.
    QAction* breakpoint = tree->FindAction("Add Breakpoint");
    QVERIFY(breakpoint && !breakpoint->isVisible());
  }

  void CallTreeSaysWhenTheWholeTreeFits() {
    TMainForm& w = *window_;
    struct Case {
      uint64_t at;
      int downs;
      bool fits;
    };
    // kLeaf has no calls; main's tree ends at depth 3 (sub2 calls sub1 again).
    const Case cases[] = {{test::kLeaf, 0, true}, {test::kMain, 0, false}, {test::kMain, 1, false}, {test::kMain, 3, true}};
    for (const Case& c : cases) {
      w.Prompt().messages.clear();
      auto* tree = qobject_cast<shell::TCallTreeForm*>(w.ViewCallTree(nullptr, c.at)->widget());
      for (int i = 0; i < c.downs; ++i) {
        // Messages are cleared before every step, so only the last step, or the opening when downs
        // is 0, can supply the message.
        w.Prompt().messages.clear();
        tree->FindAction("Down One Level")->trigger();
      }
      // The message must appear exactly once; a repeated message also counts as not said.
      const bool said = std::count(w.Prompt().messages.begin(), w.Prompt().messages.end(),
                                   "Maximum depth displayed for this function") == 1;
      // The failure label shows the address in hex and the step count, such as "401000 down 1".
      QVERIFY2(said == c.fits, qPrintable(QString("%1 down %2").arg(c.at, 0, 16).arg(c.downs)));
    }
  }

  void OutlineUppercaseAndAnalyzeAt() {
    TMainForm& w = *window_;
    auto* outline = qobject_cast<shell::TAnalyzeForm*>(w.ViewAnalyze(nullptr, test::kLoop)->widget());
    QAction* upper = outline->FindAction("&Uppercase");
    QVERIFY(upper && upper->isCheckable() && !upper->isChecked());
    // Column widths are part of the expected text, so a change in the outline's layout also fails
    // these lookups.
    QVERIFY(ItemWithText(outline->Tree(), "0x401102: inc         eax"));
    upper->trigger();
    QVERIFY(upper->isChecked());
    QVERIFY(ItemWithText(outline->Tree(), "0x401102: INC         EAX"));
    // The chains window has an Uppercase of its own, unchecked.
    auto* links = qobject_cast<shell::TDisassemblyLinksForm*>(w.ViewChainsLinks(nullptr, test::kLoop)->widget());
    // Uppercase in the outline does not carry over to a chains window opened afterwards.
    QVERIFY(!links->FindAction("&Uppercase")->isChecked());
    // "Analyze At" on ja: a new outline at its target, naming where it came from.
    outline->Tree()->setCurrentItem(ItemWithText(outline->Tree(), "0x40110A"));
    outline->FindAction("Analy&ze At")->trigger();
    auto outlines = Windows<shell::TAnalyzeForm>(w);
    QCOMPARE(outlines.size(), size_t{2});
    // The second outline is the newest window, and its caption names both the branch target and
    // the ja it came from.
    QCOMPARE(outlines[1]->Caption(), QString("Analysis of 0x00401120 (from 0x0040110A)"));
  }

  void OperandScanStartsWithTheOperandClickedLast() {
    TMainForm& w = *window_;
    auto* listing = qobject_cast<shell::TDisassemblyForm*>(w.ViewDisassembleAt(test::kMain)->widget());
    // FindLine returns a negative row when no line has that address, which the next check catches.
    const int row = listing->Listing().FindLine(0x40100A);  // call [ExitProcess]
    QVERIFY(row >= 0);
    const QModelIndex index = listing->List()->model()->index(row, 0);
    listing->List()->scrollTo(index);
    // A real click on the line is what sets the main window's operand-scan preset, here the call's
    // memory operand.
    QTest::mouseClick(listing->List()->viewport(), Qt::LeftButton, {}, listing->List()->visualRect(index).center());
    const QString operand = "DWORD PTR [0x402000]";
    QCOMPARE(QString::fromStdString(w.OperandScanPreset()), operand);
    QString preset;
    bool afterOff = false;
    QVERIFY(AnswerDialog<shell::TDisassemblyScanDlg>(w.Item("Operand &Scan..."), [&](shell::TDisassemblyScanDlg* d) {
      preset = d->TextEdit()->text();
      // The After filter starts unchecked and its address field disabled.
      afterOff = !d->AfterCheck()->isChecked() && !d->AfterEdit()->isEnabled();
      d->accept();
    }));
    QCOMPARE(preset, operand);
    QVERIFY(afterOff);
    auto scans = Windows<shell::TDisassemblyScanForm>(w);
    QCOMPARE(scans.size(), size_t{1});
    QCOMPARE(scans[0]->Caption(), QString("Results of Operand Scan for \"DWORD PTR [0x402000]\":"));
    // The scan finds 2 lines that use that operand.
    QCOMPARE(scans[0]->Status(), QString("2 items found."));
    // A result opens its listing.
    QListWidget* results = scans[0]->List();
    results->setCurrentRow(1);
    const QPoint at = results->visualItemRect(results->item(1)).center();
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(results->viewport(), Qt::LeftButton, {}, at);
    auto listings = Windows<shell::TDisassemblyForm>(w);
    QCOMPARE(listings.size(), size_t{2});
    // Double-clicking result row 1 opens a listing at that result's address, 0x401010.
    QCOMPARE(listings.back()->Listing().StartAddress(), uint64_t{0x401010});
    // A click on a line of another listing changes the default; Cancel opens nothing.
    const int cmp = listing->Listing().FindLine(0x401016);  // call eax
    QTest::mouseClick(listing->List()->viewport(), Qt::LeftButton, {},
                      listing->List()->visualRect(listing->List()->model()->index(cmp, 0)).center());
    QVERIFY(AnswerDialog<shell::TDisassemblyScanDlg>(w.Item("Operand &Scan..."), [&](shell::TDisassemblyScanDlg* d) {
      preset = d->TextEdit()->text();
      d->reject();
    }));
    QCOMPARE(preset, QString("EAX"));
    // Rejecting the dialog leaves the scan windows at one.
    QCOMPARE(Windows<shell::TDisassemblyScanForm>(w).size(), size_t{1});
  }

  void ReferencesOfferedOnlyWhereTheyExist() {
    TMainForm& w = *window_;
    struct Case {
      uint64_t at;
      bool offered;
    };
    const Case cases[] = {{test::kSub1, true}, {test::kSub2, true}, {test::kLeaf, false}};
    for (const Case& c : cases) {
      auto* listing = qobject_cast<shell::TDisassemblyForm*>(w.ViewDisassembleAt(c.at)->widget());
      emit listing->EditMenu()->aboutToShow();
      QAction* references = shell::TDisassemblyForm::FindAction(listing->EditMenu(), "&View References");
      QVERIFY(references);
      // View References is enabled only at addresses that something points to; kLeaf has no such
      // pointer.
      QCOMPARE(references->isEnabled(), c.offered);
    }
  }

  void RawDisassemblyFromTheDisassemblyView() {
    TMainForm& w = *window_;
    // On the File Image node, Disassembly opens the raw memory form, whose first line is checked
    // against an exact column layout.
    w.SelectNode(FindNode(w, "File Image"));
    QAction* view = w.Item("D&isassembly");
    QVERIFY(view && view->isEnabled());
    view->trigger();
    auto raws = Windows<shell::TDisassemblyMemoryForm>(w);
    QCOMPARE(raws.size(), size_t{1});
    QCOMPARE(raws[0]->Caption(), "Disassembly of " + FileName());
    QCOMPARE(raws[0]->List()->item(0)->text(), QString("0x00400400 E83B000000                       CALL       0x400440"));
    // "Refresh": at least one statement, no maximum.
    int minimum = 0;
    QVERIFY(AnswerDialog<shell::TRefreshDlg>(FormAction(raws[0], "&Refresh"), [&](shell::TRefreshDlg* d) {
      minimum = d->CountEdit()->minimum();
      d->CountEdit()->setValue(3);
      d->accept();
    }));
    // The Refresh dialog's count has a minimum of 1, and accepting 3 leaves exactly 3 lines in the
    // list.
    QCOMPARE(minimum, 1);
    QCOMPARE(raws[0]->List()->count(), 3);
    // A section still opens the listing.
    w.SelectNode(FindNode(w, ".text"));
    w.Item("D&isassembly")->trigger();
    QCOMPARE(Windows<shell::TDisassemblyForm>(w).size(), size_t{1});
    QCOMPARE(Windows<shell::TDisassemblyMemoryForm>(w).size(), size_t{1});
  }

  void ModuleOrderFromTheViewMenu() {
    TMainForm& w = *window_;
    w.Item("Module &Order")->trigger();
    auto forms = Windows<shell::TModuleOrderForm>(w);
    QCOMPARE(forms.size(), size_t{1});
    shell::TModuleOrderForm* order = forms[0];
    QCOMPARE(order->Caption(), "Predicted Load/Map Order for " + FileName());
    // By default the load/map view has Suppress checked and enabled, and the initialisation order
    // is off.
    QVERIFY(order->SuppressItem()->isChecked() && order->SuppressItem()->isEnabled());
    QVERIFY(!order->InitItem()->isChecked());
    QTreeWidgetItem* root = order->Tree()->topLevelItem(0);
    // The root shows the fixture's full path in upper case, and its first dependency is NTDLL.DLL.
    QCOMPARE(root->text(0), QString::fromStdString(test::RoutinesPath()).toUpper());
    QVERIFY(root->child(0)->text(0).endsWith("NTDLL.DLL"));
    // Switching to the initialisation order changes the caption and disables Suppress.
    order->InitItem()->trigger();
    QCOMPARE(order->Caption(), "Predicted Initialization Order for " + FileName());
    QVERIFY(!order->SuppressItem()->isEnabled());
    QVERIFY(order->Tree()->topLevelItem(0)->text(0).endsWith("NTDLL.DLL"));
  }

  void GraphDoubleClickZoomAndExports() {
    TMainForm& w = *window_;
    QMdiSubWindow* child = w.ViewFlowGraph(nullptr, test::kLoop);
    QVERIFY(child);
    auto* graph = qobject_cast<shell::TFlowGraphForm*>(child->widget());
    QVERIFY(!graph->TooLarge());
    // The loop's graph has 7 nodes and is small enough to lay out.
    QCOMPARE(graph->Graph()->Nodes().size(), size_t{7});
    // A double click on the jb line opens the listing there.
    QGraphicsItem* line = nullptr;
    for (QGraphicsItem* i : graph->Scene()->items())
      if (i->data(0).isValid() && i->data(0).toULongLong() == test::kLoopBack) line = i;
    QVERIFY(line);
    // The view is centred on the line first so that the mapped point falls inside the viewport.
    graph->View()->centerOn(line);
    const QPoint at = graph->View()->mapFromScene(line->sceneBoundingRect().center());
    QTest::mouseDClick(graph->View()->viewport(), Qt::LeftButton, {}, at);
    auto listings = Windows<shell::TDisassemblyForm>(w);
    QCOMPARE(listings.size(), size_t{1});
    QCOMPARE(listings[0]->Listing().StartAddress(), uint64_t{test::kLoopBack});

    const double before = graph->View()->transform().m11();
    graph->View()->Zoom(2);
    // Zoom(2) multiplies the horizontal scale exactly, so the check compares with before * 2.
    QCOMPARE(graph->View()->transform().m11(), before * 2);
    graph->View()->Fit();
    // Exports: the SVG renders in Qt's SVG module, the PNG loads with the scene's proportions.
    const QString svg = dir_.filePath("graph.svg"), png = dir_.filePath("graph.png");
    QVERIFY(graph->ExportSvg(svg));
    QVERIFY(graph->ExportPng(png));
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    QImage picture(renderer.defaultSize(), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    renderer.render(&painter);
    painter.end();
    int coloured = 0;
    // The SVG is rendered onto white, and every second pixel of every second row is sampled; more
    // than 100 non-white samples show that something was drawn.
    for (int y = 0; y < picture.height(); y += 2)
      for (int x = 0; x < picture.width(); x += 2)
        if (picture.pixelColor(x, y) != QColor(Qt::white)) ++coloured;
    QVERIFY(coloured > 100);
    // Graphviz's own SVG, as `tarvex graph --format svg` writes it, renders too.
    QProcess cli;
    // The command-line tool writes its SVG to standard output, and its exit code must be 0 within
    // 60 seconds.
    cli.start(TARVEX_CLI, {"graph", QString::fromStdString(test::RoutinesPath()), "--at", "0x401100", "--format", "svg"});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    QSvgRenderer dot(cli.readAllStandardOutput());
    QVERIFY(dot.isValid());
    QVERIFY(dot.defaultSize().width() > 100);
    QImage image(png);
    QVERIFY(!image.isNull());
    const QRectF rect = graph->Scene()->sceneRect();
    // The PNG's width-to-height ratio must be within 0.05 of the scene rectangle's ratio.
    QVERIFY(std::abs(image.width() / double(image.height()) - rect.width() / rect.height()) < 0.05);
  }

 private:
  // Members are destroyed in reverse order of declaration, so window_ goes before the directory
  // that holds its settings file.
  QTemporaryDir dir_;
  std::unique_ptr<TMainForm> window_;
};

QTEST_MAIN(RoutineFormsTest)
#include "RoutineFormsTest.moc"
