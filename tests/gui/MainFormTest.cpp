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
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include "TConfigureDlg.h"
#include "TMainForm.h"
#include "ViewForms.h"

using namespace tarvex;
using shell::TMainForm;

namespace {

const QString kSample = QString(TARVEX_SOURCE_ROOT) + "/data/sample/sample64.dll";

// A main window on a private settings store, without modal boxes.
std::unique_ptr<TMainForm> OpenWindow(const QString& store, QStringList args) {
  auto w = std::make_unique<TMainForm>(store, std::move(args));
  w->Prompt().interactive = false;
  w->show();
  return w;
}

// The first node whose text is text, or starts with it when prefix is set.
image::TreeNode* FindNode(TMainForm& w, const std::string& text, bool prefix = false) {
  image::TreeNode* found = nullptr;
  w.Tree().Tree().ForEach([&](image::TreeNode* n) {
    if (prefix ? n->Text().rfind(text, 0) != 0 : n->Text() != text) return true;
    found = n;
    return false;
  });
  return found;
}

QStringList CliLines(const QStringList& args) {
  QProcess p;
  p.start(TARVEX_CLI, args);
  p.waitForFinished(60000);
  QString out = QString::fromLatin1(p.readAllStandardOutput());
  QStringList lines = out.split('\n');
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  QString Store() const { return dir_.filePath("TarvexPro.xml"); }

 private slots:
  void OpeningByCommandLineFillsTheTree() {
    auto w = OpenWindow(Store(), {kSample});
    QVERIFY(!w->Tree().Tree().Empty());
    QVERIFY(FindNode(*w, "Optional Header64"));
    QVERIFY(FindNode(*w, "SHLWAPI.DLL (DelayLoad) - 1 item"));
    QCOMPARE(w->MainTreeView()->model()->rowCount(), static_cast<int>(w->Tree().Tree().TopLevelCount()));
    QVERIFY(w->windowTitle().endsWith(" - Tarvex Professional"));
    w->FileClose();
    QCOMPARE(w->windowTitle(), QString("Tarvex Professional"));
    QVERIFY(w->Tree().Tree().Empty());
  }

  void ExpandingExportsFillsIt() {
    auto w = OpenWindow(Store(), {kSample});
    image::TreeNode* exports = FindNode(*w, "Exports");
    QVERIFY(exports);
    QVERIFY(w->Tree().IsLazyUnfilled(exports));
    auto* view = w->MainTreeView();
    view->expand(static_cast<shell::TreeModel*>(view->model())->IndexOf(exports));
    QVERIFY(!w->Tree().IsLazyUnfilled(exports));
    QVERIFY(FindNode(*w, "SampleAdd (14)", true) != nullptr);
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
    QVERIFY(expected.size() > 20);
    auto* model = form->List()->Model();
    QCOMPARE(static_cast<int>(model->Count()), expected.size());
    for (int i = 0; i < expected.size(); ++i)
      QCOMPARE(model->data(model->index(i), Qt::DisplayRole).toString(), expected[i]);
  }

  void FindOfAMissingTextReportsIt() {
    auto w = OpenWindow(Store(), {kSample});
    auto* form = qobject_cast<shell::TStructureForm*>(w->ViewStructure(FindNode(*w, "File Header"))->widget());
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
    QCOMPARE(text.count("\r\n"), static_cast<int>(form->View().Lines().size()) + 1);
  }

  void ConfigureChangesTheHexStyleOfNewViews() {
    auto w = OpenWindow(Store(), {kSample});
    {
      shell::TConfigureDlg dialog(w->Settings(), 0, w.get());
      QCOMPARE(dialog.windowTitle(), QString("Configure Default Environment Options"));
      dialog.Pages()->setCurrentIndex(6);
      QCOMPARE(dialog.windowTitle(), QString("Configure Default Debug Symbols Options"));
      dialog.Combo("HexStyle")->setCurrentIndex(2);
      dialog.accept();
    }
    w->ApplySettings();
    auto* form = qobject_cast<shell::TStructureForm*>(w->ViewStructure(FindNode(*w, "File Header"))->widget());
    QString all = QString::fromStdString(form->View().CopyText());
    QVERIFY(all.contains("$"));
    QVERIFY(!all.contains("0x"));
  }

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
    dialog.Check("AnalyzeMode")->setChecked(true);
    QVERIFY(!dialog.Spin("DisplayCount")->isEnabled());
    dialog.Combo("DebugSymbolsOption")->setCurrentIndex(2);
    QVERIFY(dialog.SymbolPath()->isEnabled());
  }

  void SettingsWrittenOnCloseAreReadOnTheNextStart() {
    QString store = dir_.filePath("persist.xml");
    {
      auto w = OpenWindow(store, {kSample});
      w->SetSorted(2, false);
      w->close();
    }
    auto w = OpenWindow(store, {});
    QCOMPARE(w->Settings().sorted, 2);
    QCOMPARE(w->StatusPanel(0), QString("SORTED ADDRESS"));
    QVERIFY(!w->Settings().recentFiles.Items().empty());
    QCOMPARE(QString::fromStdString(w->Settings().recentFiles.Items().front()), QFileInfo(kSample).absoluteFilePath());
    QCOMPARE(w->RecentFilesMenu()->actions().size(), 1);
  }

  void AMissingRecentFileIsReportedAndDropped() {
    auto w = OpenWindow(Store(), {});
    QString gone = dir_.filePath("gone.exe");
    w->Settings().recentFiles.AddTop(gone.toStdString());
    w->OpenRecentFile(gone);
    QCOMPARE(QString::fromStdString(w->Prompt().messages.back()), "\"" + gone + "\" no longer exists.");
    QVERIFY(w->Settings().recentFiles.Items().empty());
  }

  void ADroppedSessionGoesTheSessionWay() {
    auto w = OpenWindow(Store(), {});
    QString session = dir_.filePath("work.TXS");
    QFile f(session);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    w->HandleDroppedFiles({session});
    QVERIFY(w->Tree().Tree().Empty());
    QCOMPARE(QString::fromStdString(w->Settings().recentSessions.Items().front()), session);
    QVERIFY(w->StatusPanel(3).contains("Session"));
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
    QVERIFY(w->SelectedNode());
    QCOMPARE(QString::fromStdString(w->SelectedNode()->Text()).left(10), QString("SampleJump"));
    w->SearchIndex("no such node", false, false);
    QCOMPARE(QString::fromStdString(w->Prompt().messages.back()), QString("The text \"no such node\" was not found."));
  }

  // Every corpus file opens through the window, and every view its nodes offer today builds.
  void EveryCorkamiFileOpensWithItsViews() {
    auto w = OpenWindow(Store(), {});
    QDir corpus(QString(TARVEX_SHARED_ROOT) + "/corkami-pe");
    int files = 0;
    for (const QFileInfo& file : corpus.entryInfoList(QDir::Files)) {
      w->OpenInputFile(file.absoluteFilePath());
      w->Tree().FillAllLazyNodes();
      std::vector<image::TreeNode*> nodes;
      w->Tree().Tree().ForEach([&](image::TreeNode* n) {
        nodes.push_back(n);
        return true;
      });
      for (image::TreeNode* n : nodes) {
        if (nodes.size() > 2000) break;  // 65535 sections: the tree itself is the test
        w->SelectNode(n);
        w->BuildContextMenu();
        if (n->Data.Offers(image::ViewStructure) && n->Data.StructureType) w->ViewStructure(n);
        if (n->Data.Offers(image::ViewDetail)) w->ViewDetail(n);
        if (n->Data.Offers(image::ViewDump)) w->ViewDump(n);
        w->CloseAllChildren();
      }
      ++files;
    }
    QVERIFY(files > 100);
  }

  void Screenshot() {
    QByteArray path = qgetenv("TARVEX_SCREENSHOT");
    if (path.isEmpty()) QSKIP("set TARVEX_SCREENSHOT to write the README's picture");
    auto w = OpenWindow(Store(), {kSample});
    w->resize(1280, 800);
    for (const char* name : {"Optional Header64", "Sections", "Imports", "KERNEL32.DLL - 8 items", "Resources"})
      if (image::TreeNode* n = FindNode(*w, name)) w->MainTreeView()->expand(static_cast<shell::TreeModel*>(w->MainTreeView()->model())->IndexOf(n));
    if (auto* splitter = qobject_cast<QSplitter*>(w->centralWidget())) splitter->setSizes({280, 1000});
    QMdiSubWindow* s = w->ViewStructure(FindNode(*w, "Optional Header64"));
    s->move(8, 8);
    s->resize(560, 640);
    QMdiSubWindow* d = w->ViewDetail(FindNode(*w, "File Header"));
    d->move(575, 8);
    d->resize(415, 560);
    w->SelectNode(FindNode(*w, "Optional Header64"));
    QTest::qWait(200);
    QVERIFY(w->grab().save(QString::fromLocal8Bit(path)));
  }
};

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
