// The IL listing window and the token detail view, opened from the .NET branch of a
// real assembly's tree the way a user does: expand the branch, double-click a method.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "TIlDisassemblyForm.h"
#include "TMainForm.h"
#include "TTokenDetailForm.h"
#include "TreeModel.h"

using namespace tarvex;
using shell::TIlDisassemblyForm;
using shell::TMainForm;

namespace {

const QString kAssembly =
    QString(TARVEX_SAMPLES_DIR) + "/electron-winstaller/vendor/Microsoft.Deployment.WindowsInstaller.dll";
const QString kFixture = QString(TARVEX_SOURCE_ROOT) + "/tests/dotnet/fixtures/Sample.exe";

image::TreeNode* FindNode(TMainForm& w, const std::function<bool(image::TreeNode*)>& match) {
  image::TreeNode* found = nullptr;
  w.Tree().Tree().ForEach([&](image::TreeNode* n) {
    if (!match(n)) return true;
    found = n;
    return false;
  });
  return found;
}

image::TreeNode* NodeWithText(TMainForm& w, const std::string& text) {
  return FindNode(w, [&](image::TreeNode* n) { return n->Text() == text; });
}

// The forms of one kind in the main window, oldest first.
template <class Form>
std::vector<Form*> Forms(TMainForm& w) {
  std::vector<Form*> forms;
  for (QMdiSubWindow* child : w.Mdi()->subWindowList(QMdiArea::CreationOrder))
    if (auto* f = qobject_cast<Form*>(child->widget())) forms.push_back(f);
  return forms;
}

// Expands the ".NET MetaData" node in the tree view, as a click on its sign does.
bool ExpandDotNet(TMainForm& w) {
  image::TreeNode* root = FindNode(w, [](image::TreeNode* n) { return n->Data.NodeType == image::NodeDotNetMetaData; });
  if (!root) return false;
  auto* model = static_cast<shell::TreeModel*>(w.MainTreeView()->model());
  w.MainTreeView()->expand(model->IndexOf(root));
  QCoreApplication::processEvents();
  return root->ChildCount() > 1;
}

// Double-clicks node in the tree view.
void DoubleClick(TMainForm& w, image::TreeNode* node) {
  w.SelectNode(node);
  QTest::qWait(50);
  auto* model = static_cast<shell::TreeModel*>(w.MainTreeView()->model());
  QRect r = w.MainTreeView()->visualRect(model->IndexOf(node));
  QTest::mouseClick(w.MainTreeView()->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseDClick(w.MainTreeView()->viewport(), Qt::LeftButton, {}, r.center());
  QCoreApplication::processEvents();
}

QStringList Lines(TIlDisassemblyForm& f) {
  QStringList lines;
  for (size_t i = 0; i < f.View().LineCount(); ++i) lines << QString::fromStdString(f.View().Line(i).text);
  return lines;
}

}  // namespace

class IlFormTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;

  std::unique_ptr<TMainForm> Open(const QString& path) {
    auto w = std::make_unique<TMainForm>(dir_.filePath("store.xml"), QStringList{path});
    w->Prompt().interactive = false;
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get())) qWarning("main window not exposed");
    return w;
  }

 private slots:
  void initTestCase() {
    if (!QFile::exists(kAssembly)) QFAIL(qPrintable(kAssembly + " is missing: run scripts/fetch-samples"));
  }

  // A method of a real assembly opens from the tree: the header, one line per instruction
  // with names for tokens, the locals grid with the lines that name each local.
  void MethodFromTheTreeOpensItsListing() {
    auto w = Open(kAssembly);
    QVERIFY(w->Source().Image);
    QVERIFY(ExpandDotNet(*w));
    // Database.OpenView(string, object[]): a fat body with three locals and calls.
    image::TreeNode* method = FindNode(*w, [](image::TreeNode* n) {
      return n->Data.NodeType == image::NodeDotNetItem && n->Text().rfind("OpenView (", 0) == 0 &&
             n->Parent() && n->Parent()->Text() == "Methods";
    });
    QVERIFY(method);
    DoubleClick(*w, method);
    auto forms = Forms<TIlDisassemblyForm>(*w);
    QCOMPARE(forms.size(), size_t{1});
    TIlDisassemblyForm& f = *forms[0];
    const QStringList lines = Lines(f);
    QVERIFY2(lines.value(0).startsWith("Disassembly of Microsoft.Deployment.WindowsInstaller.Database::OpenView ("),
             qPrintable(lines.value(0)));
    QCOMPARE(f.Caption(), lines.value(0));
    QCOMPARE(lines.value(1), QString("// Calling Convention: Default HasThis"));
    QVERIFY(lines.contains("ARG: This"));
    QVERIFY(lines.contains("ARG: String sqlFormat"));
    QVERIFY(!lines.filter(QRegularExpression("^// Code Size: \\d+ \\(0x[0-9A-F]+\\)$")).isEmpty());
    QVERIFY(lines.contains("IL_0000: ldarg.1"));
    QVERIFY2(!lines.filter(QRegularExpression("^IL_[0-9A-F]{4}: call(virt)? .+::.+ // 0[6A][0-9A-F]{6}$")).isEmpty(),
             "calls name their target and token");
    QVERIFY(lines.back().startsWith("IL_") && lines.back().endsWith(": ret"));

    // The locals grid: Name, References, one row per VAR line, the references of each local.
    QTableWidget* grid = f.LocalsGrid();
    QCOMPARE(grid->horizontalHeaderItem(0)->text(), QString("Name"));
    QCOMPARE(grid->horizontalHeaderItem(2)->text(), QString("References"));
    QCOMPARE(grid->rowCount(), static_cast<int>(lines.filter(QRegularExpression("^VAR: V_\\d+ ")).size()));
    QVERIFY(grid->rowCount() >= 1);
    QCOMPARE(grid->item(0, 0)->text(), QString("V_0"));
    QCOMPARE(grid->item(0, 1)->text(), QString("String"));
    // V_1 is passed by reference (ldloca.s): its one reference names it.
    QCOMPARE(grid->item(1, 0)->text(), QString("V_1"));
    const QString refs = grid->item(1, 2)->text();
    QCOMPARE(refs, QString(" IL_0036"));
    const int firstUse = static_cast<int>(lines.indexOf("IL_0036: ldloca.s V_1"));
    QVERIFY(firstUse > 0);
    // Choosing the local marks its lines.
    grid->setCurrentCell(1, 0);
    QVERIFY(f.View().MarkOf(static_cast<size_t>(firstUse)) == dotnet::IlListingView::Mark::Variable);
  }

  // Find: a token name in the listing, the status "%d of %d lines", Find Again, a miss.
  void FindATokenNameInTheListing() {
    auto w = Open(kAssembly);
    QVERIFY(ExpandDotNet(*w));
    image::TreeNode* method = FindNode(*w, [](image::TreeNode* n) {
      return n->Data.NodeType == image::NodeDotNetItem && n->Text().rfind("OpenView (", 0) == 0;
    });
    QVERIFY(method);
    QVERIFY(w->ViewIlDisassembly(static_cast<uint32_t>(method->Data.NodeHelper)));
    TIlDisassemblyForm& f = *Forms<TIlDisassemblyForm>(*w).back();
    const QStringList lines = Lines(f);
    const int expected = static_cast<int>(lines.indexOf(QRegularExpression(".*::Format // .*")));
    QVERIFY2(expected > 0, "the listing calls String::Format");
    f.EditFind("::format");  // the search ignores case
    QCOMPARE(f.CurrentRow(), expected);
    QCOMPARE(f.StatusText(), QString("%1 of %2 lines").arg(expected + 1).arg(lines.size()));
    f.EditFindAgain();
    QVERIFY(f.CurrentRow() == expected || lines[f.CurrentRow()].contains("::Format"));
    w->Prompt().messages.clear();
    f.EditFind("NoSuchTokenName");
    QCOMPARE(w->Prompt().messages.size(), size_t{1});
    QCOMPARE(QString::fromStdString(w->Prompt().messages[0]), QString("The text \"NoSuchTokenName\" was not found."));

    // Copy takes the caption and every line.
    f.EditCopy();
    const QString copied = QApplication::clipboard()->text();
    QVERIFY(copied.startsWith(f.Caption() + "\r\n" + lines[0] + "\r\n"));
    QCOMPARE(copied.count("\r\n"), lines.size() + 1);

    // Print to a PDF file.
    const QString pdf = dir_.filePath("listing.pdf");
    QVERIFY(f.EditPrint(pdf));
    QVERIFY(QFile(pdf).size() > 1000);
  }

  // Go To on a line that calls a MethodDef opens that method's listing; the token
  // details of a line open the detail view; a branch line goes to its target.
  void GoToAndTokenDetails() {
    auto w = Open(kFixture);
    QVERIFY(ExpandDotNet(*w));
    image::TreeNode* main = NodeWithText(*w, "Main (06000019) MethodDef");
    QVERIFY(main);
    DoubleClick(*w, main);
    QVERIFY(!Forms<TIlDisassemblyForm>(*w).empty());
    TIlDisassemblyForm& f = *Forms<TIlDisassemblyForm>(*w).back();
    const QStringList lines = Lines(f);
    const int call = static_cast<int>(lines.indexOf(QRegularExpression(".*call Int32 Fixture.Program::Classify // 06000016$")));
    QVERIFY2(call > 0, qPrintable(lines.join('\n')));
    f.SelectRow(call);
    auto popup = f.BuildPopupMenu();
    QStringList captions;
    for (QAction* a : popup->actions()) captions << a->text();
    QVERIFY(captions.contains("&Go To 06000016"));
    QVERIFY(captions.contains("&Token Details for 06000016"));
    f.EditGoTo(call);
    auto forms = Forms<TIlDisassemblyForm>(*w);
    QCOMPARE(forms.size(), size_t{2});
    QVERIFY(forms.back()->Caption().startsWith("Disassembly of Fixture.Program::Classify (06000016)"));

    f.EditTokenDetails(call);
    auto details = Forms<shell::TTokenDetailForm>(*w);
    QCOMPARE(details.size(), size_t{1});
    QCOMPARE(details[0]->Caption(), QString("Token Details for 06000016"));
    const auto& d = details[0]->Detail().lines;
    QVERIFY(std::find(d.begin(), d.end(), "Name:            Classify") != d.end());
    QVERIFY(std::find(d.begin(), d.end(), "  Static") != d.end());

    // The switch of Classify: a branch's double click selects its target.
    TIlDisassemblyForm& classify = *forms.back();
    const QStringList cl = Lines(classify);
    const int br = static_cast<int>(cl.indexOf(QRegularExpression("^IL_[0-9A-F]{4}: br(\\.s)? IL_[0-9A-F]{4}$")));
    QVERIFY(br > 0);
    const QString target = cl[br].section(' ', -1);
    classify.EditGoTo(br);
    QVERIFY(cl[classify.CurrentRow()].startsWith(target + ":"));
  }

  // Detail and Dump on a .NET item, and a manifest resource in the tree.
  void ItemDetailsDumpAndResources() {
    auto w = Open(kAssembly);
    image::TreeNode* resources = NodeWithText(*w, ".NET Resources");
    QVERIFY(resources);
    QCOMPARE(resources->ChildCount(), size_t{1});
    QVERIFY(resources->Child(0)->Text().rfind("Microsoft.Deployment.WindowsInstaller.Errors.resources (28000001) ManifestResource - ", 0) == 0);
    QVERIFY(w->ViewDump(resources->Child(0)));
    QVERIFY(w->ViewDetail(resources->Child(0)));
    QVERIFY(ExpandDotNet(*w));
    image::TreeNode* type = FindNode(*w, [](image::TreeNode* n) {
      return n->Data.NodeType == image::NodeDotNetItem && n->Text().rfind("Microsoft.Deployment.WindowsInstaller.Database (", 0) == 0;
    });
    QVERIFY(type);
    w->SelectNode(type);
    auto menu = w->BuildContextMenu();
    QStringList captions;
    for (QAction* a : menu->actions()) captions << a->text();
    QVERIFY(captions.contains("Detail for " + QString::fromStdString(type->Text())));
    DoubleClick(*w, type);
    auto details = Forms<shell::TTokenDetailForm>(*w);
    QVERIFY(!details.empty());
    QVERIFY(details.back()->Caption().startsWith("Token Details for 02"));
  }
};

QTEST_MAIN(IlFormTest)
#include "IlFormTest.moc"
