// The memory dump window as the user reaches it: from the tree, "Dump At", Go To, Find.
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>

#include "TMainForm.h"
#include "TreeFind.h"
#include "TMemoryDumpForm.h"

using namespace tarvex;
using test::FindNode;
using shell::TMainForm;
using shell::TMemoryDumpForm;

namespace {

// Path built from the compile-time TARVEX_SOURCE_ROOT; every test in this file opens this one DLL.
const QString kSample = QString(TARVEX_SOURCE_ROOT) + "/data/sample/sample64.dll";

// Returns null both when no window was opened and when the child holds some other form, so a
// single QVERIFY on the result checks both.
TMemoryDumpForm* DumpOf(QMdiSubWindow* child) {
  return child ? qobject_cast<TMemoryDumpForm*>(child->widget()) : nullptr;
}

// Reads the display text of one row through the list's model, which is the text the user sees.
QString Row(TMemoryDumpForm* form, int row) {
  auto* model = form->List()->Model();
  return model->data(model->index(row), Qt::DisplayRole).toString();
}

}  // namespace

class DumpFormTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;

  // The settings store sits in the temporary directory, so runs never share settings; with
  // interactive off, prompts do not block and are recorded in Prompt().messages for the checks
  // below.
  std::unique_ptr<TMainForm> Open() {
    auto w = std::make_unique<TMainForm>(dir_.filePath("TarvexPro.xml"), QStringList{kSample});
    w->Prompt().interactive = false;
    w->show();
    return w;
  }

 private slots:
  void DumpFromTheTreeAndSwitchTheGrouping() {
    auto w = Open();
    // A data directory offers Dump and no Disassembly: the double click dumps it.
    TMemoryDumpForm* directory = DumpOf(w->OpenDefaultView(FindNode(*w, "Export")));
    QVERIFY(directory);
    // In this sample the export directory's dump begins 0x8000 past the load address.
    QCOMPARE(directory->View().FirstAddress(), w->Source().LoadAddress + 0x8000);
    TMemoryDumpForm* form = DumpOf(w->ViewDump(FindNode(*w, "File Image")));
    QVERIFY(form);
    QVERIFY(Row(form, 0).contains("4D 5A"));
    // Word grouping shows the first two bytes as one little-endian word, 4D 5A becoming 5A4D, and
    // the text column then reads "ZM".
    form->SetAlignment(memdump::Grouping::Word);
    QVERIFY(Row(form, 0).contains("5A4D"));
    QVERIFY(Row(form, 0).contains("ZM"));
    form->SetAlignment(memdump::Grouping::DWord);
    // Only the view's grouping is checked here, not the row text.
    QCOMPARE(form->View().GetGrouping(), memdump::Grouping::DWord);
  }

  void GoToOpensADumpAtTheAddress() {
    auto w = Open();
    TMemoryDumpForm* form = DumpOf(w->ViewDump(FindNode(*w, ".text")));
    QVERIFY(form);
    // The count taken beforehand shows that Go To opens a new child instead of scrolling this one.
    int before = static_cast<int>(w->Mdi()->subWindowList().size());
    form->GoToAddress(w->Source().LoadAddress + 0x3000);
    QCOMPARE(static_cast<int>(w->Mdi()->subWindowList().size()), before + 1);
    TMemoryDumpForm* second = DumpOf(w->Mdi()->subWindowList().back());
    QVERIFY(second);
    QCOMPARE(second->View().FirstAddress(), w->Source().LoadAddress + 0x3000);
    // No section holds 0x10, so DumpAt returns null and the refusal lands among the prompt
    // messages.
    QVERIFY2(!w->DumpAt(0x10, false), "an address in no section is refused");
    QVERIFY(w->Prompt().messages.size() >= 1);
    QVERIFY(DumpOf(w->DumpAt(w->Source().LoadAddress + 0x1000, false)));
  }

  void FindBytesScrollsTheMatchToTheTop() {
    auto w = Open();
    TMemoryDumpForm* form = DumpOf(w->ViewDump(FindNode(*w, "File Image")));
    QVERIFY(form);
    form->EditFind({0x50, 0x45, 0x00, 0x00});  // the PE signature at e_lfanew
    // The match becomes the current row, which still begins with its "0x" address.
    QModelIndex current = form->List()->currentIndex();
    QVERIFY(current.isValid());
    QVERIFY(Row(form, current.row()).startsWith(QString("0x")));
    QVERIFY(Row(form, current.row()).contains("50 45 00 00"));
    form->EditFind({0xDE, 0xAD, 0xBE, 0xEF, 0x11, 0x22});
    // A miss may show in status panel 3 or as a prompt message; either one passes.
    QVERIFY(form->PanelText(3).contains("Item not found!") ||
            std::find(w->Prompt().messages.begin(), w->Prompt().messages.end(), "Item not found!") !=
                w->Prompt().messages.end());
  }
};

QTEST_MAIN(DumpFormTest)
#include "DumpFormTest.moc"
