// The routine windows in the real main window: the call tree, chains/links, the
// analysis outline, the global cross-references and the flow graph, each opened from a
// tree node and from a listing; double clicks from a call tree, an xref and the graph
// into a listing; the graph's zoom, fit and its SVG and PNG exports.
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QImage>
#include <QMdiSubWindow>
#include <QPainter>
#include <QMenu>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "../analysis/RoutineFixtures.h"
#include "TDisassemblyForm.h"
#include "TFlowGraphForm.h"
#include "TMainForm.h"
#include "TRoutineForms.h"

using namespace tarvex;
using shell::TMainForm;

namespace {

image::TreeNode* FindNode(TMainForm& w, const std::string& text) {
  image::TreeNode* found = nullptr;
  w.Tree().Tree().ForEach([&](image::TreeNode* n) {
    if (n->Text() != text) return true;
    found = n;
    return false;
  });
  return found;
}

template <typename Form>
std::vector<Form*> Windows(TMainForm& w) {
  std::vector<Form*> forms;
  for (QMdiSubWindow* child : w.Mdi()->subWindowList(QMdiArea::CreationOrder))
    if (auto* f = qobject_cast<Form*>(child->widget())) forms.push_back(f);
  return forms;
}

QTreeWidgetItem* ItemWithText(QTreeWidget* tree, const QString& part) {
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    if ((*it)->text(0).contains(part)) return *it;
  return nullptr;
}

// Double-clicks an item the way a user does.
void DoubleClick(QTreeWidget* tree, QTreeWidgetItem* item) {
  tree->setCurrentItem(item);
  tree->scrollToItem(item);
  const QPoint at = tree->visualItemRect(item).center();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace

class RoutineFormsTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    window_ = std::make_unique<TMainForm>(dir_.filePath("store.xml"), QStringList{QString::fromStdString(test::RoutinesPath())});
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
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
    analysis::ListingOptions o = listing->Listing().Options();
    o.analyze = true;
    o.extendedAnalyze = false;
    listing->Listing().ApplyOptions(o);
    QMenu* edit = listing->EditMenu();
    emit edit->aboutToShow();
    for (const char* caption : {"View Call &Tree", "&View Chains/Links", "View &Graph"}) {
      QAction* a = shell::TDisassemblyForm::FindAction(edit, caption);
      QVERIFY2(a && a->isEnabled(), caption);
      a->trigger();
    }
    QCOMPARE(Windows<shell::TCallTreeForm>(w).size(), size_t{1});
    auto links = Windows<shell::TDisassemblyLinksForm>(w);
    QCOMPARE(links.size(), size_t{1});
    QCOMPARE(links[0]->Caption(), QString("7 Links for 0x00401100 in 4 Chains"));
    QCOMPARE(Windows<shell::TFlowGraphForm>(w).size(), size_t{1});
    // References of the listing's start: a listing at sub1, whose address three pointers hold.
    QMdiSubWindow* sub1 = w.ViewDisassembleAt(test::kSub1);
    auto* second = qobject_cast<shell::TDisassemblyForm*>(sub1->widget());
    emit second->EditMenu()->aboutToShow();
    shell::TDisassemblyForm::FindAction(second->EditMenu(), "&View References")->trigger();
    auto xrefs = Windows<shell::TGlobalXrefForm>(w);
    QCOMPARE(xrefs.size(), size_t{1});
    QCOMPARE(xrefs[0]->Caption(), QString(" 6 References:"));
    // A double click on a reference in code opens its listing.
    const size_t before = Windows<shell::TDisassemblyForm>(w).size();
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
    QCOMPARE(ja->child(0)->text(0), QString("DUMMY"));
    ja->setExpanded(true);
    QVERIFY(ja->child(0)->text(0).startsWith("0x401120"));
    outline->Tree()->setCurrentItem(ItemWithText(outline->Tree(), "0x401105"));
    outline->FindLoopBeginning();
    QVERIFY(outline->Tree()->currentItem()->text(0).startsWith("0x401102"));

    w.Item("Global &References")->trigger();
    auto xrefs = Windows<shell::TGlobalXrefForm>(w);
    QCOMPARE(xrefs.size(), size_t{1});
    QCOMPARE(xrefs[0]->Caption(), QString("5 Relocations with 7 References:"));
    xrefs[0]->FindAction("&Suppress Singletons")->trigger();
    QCOMPARE(xrefs[0]->Caption(), QString("5 Relocations (1 Displayed) with 7 References:"));
  }

  void GraphDoubleClickZoomAndExports() {
    TMainForm& w = *window_;
    QMdiSubWindow* child = w.ViewFlowGraph(nullptr, test::kLoop);
    QVERIFY(child);
    auto* graph = qobject_cast<shell::TFlowGraphForm*>(child->widget());
    QVERIFY(!graph->TooLarge());
    QCOMPARE(graph->Graph()->Nodes().size(), size_t{7});
    // A double click on the jb line opens the listing there.
    QGraphicsItem* line = nullptr;
    for (QGraphicsItem* i : graph->Scene()->items())
      if (i->data(0).isValid() && i->data(0).toULongLong() == test::kLoopBack) line = i;
    QVERIFY(line);
    graph->View()->centerOn(line);
    const QPoint at = graph->View()->mapFromScene(line->sceneBoundingRect().center());
    QTest::mouseDClick(graph->View()->viewport(), Qt::LeftButton, {}, at);
    auto listings = Windows<shell::TDisassemblyForm>(w);
    QCOMPARE(listings.size(), size_t{1});
    QCOMPARE(listings[0]->Listing().StartAddress(), uint64_t{test::kLoopBack});

    const double before = graph->View()->transform().m11();
    graph->View()->Zoom(2);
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
    for (int y = 0; y < picture.height(); y += 2)
      for (int x = 0; x < picture.width(); x += 2)
        if (picture.pixelColor(x, y) != QColor(Qt::white)) ++coloured;
    QVERIFY(coloured > 100);
    // Graphviz's own SVG, as `tarvex graph --format svg` writes it, renders too.
    QProcess cli;
    cli.start(TARVEX_CLI, {"graph", QString::fromStdString(test::RoutinesPath()), "--at", "0x401100", "--format", "svg"});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    QSvgRenderer dot(cli.readAllStandardOutput());
    QVERIFY(dot.isValid());
    QVERIFY(dot.defaultSize().width() > 100);
    QImage image(png);
    QVERIFY(!image.isNull());
    const QRectF rect = graph->Scene()->sceneRect();
    QVERIFY(std::abs(image.width() / double(image.height()) - rect.width() / rect.height()) < 0.05);
  }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<TMainForm> window_;
};

QTEST_MAIN(RoutineFormsTest)
#include "RoutineFormsTest.moc"
