// The reference tools in the real main window (calculator, error codes, window
// messages, hex table, scratch pad), the tools that open with a file, and the
// listing's help command on an instruction and on an imported function.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "PeBuilder.h"
#include "TCodeTableForm.h"
#include "TDisassemblyForm.h"
#include "THexCalculatorDlg.h"
#include "THexTableForm.h"
#include "TMainForm.h"
#include "TOpCodeHelpForm.h"
#include "TScratchPadForm.h"
#include "LineListView.h"

using namespace tarvex;
using shell::TDisassemblyForm;
using shell::TMainForm;

namespace {

const QString kSample32 = QString(TARVEX_SOURCE_ROOT) + "/tests/tree/fixtures/msvc32.dll";
const QString kSample64 = QString(TARVEX_SOURCE_ROOT) + "/data/sample/sample64.dll";

QAction* MenuItem(TMainForm& w, const QString& menu, const QString& caption) {
  for (QAction* m : w.menuBar()->actions())
    if (m->menu() && m->text() == menu)
      for (QAction* a : m->menu()->actions())
        if (a->text() == caption) return a;
  return nullptr;
}

template <typename Form>
Form* FormOf(QMdiSubWindow* child) {
  return child ? qobject_cast<Form*>(child->widget()) : nullptr;
}

template <typename Form>
std::vector<Form*> Forms(TMainForm& w) {
  std::vector<Form*> forms;
  for (QMdiSubWindow* child : w.Mdi()->subWindowList())
    if (auto* f = qobject_cast<Form*>(child->widget())) forms.push_back(f);
  return forms;
}

// A PE32+ image whose code starts with `vpxor xmm0,xmm1,xmm2` (C5 F1 EF C2) and
// then returns.
std::string VpxorImage() {
  test::PeBuilder b = test::PeBuilder::Pe64();
  test::PeSection text;
  text.name = ".text";
  text.virtualAddress = 0x1000;
  text.data = {0xC5, 0xF1, 0xEF, 0xC2, 0xC3};
  text.data.resize(0x200, 0xCC);
  b.sections.push_back(text);
  return test::WriteTempFile("vpxor64.exe", b.Build());
}

int RowOfAddress(TDisassemblyForm& form, uint64_t address) {
  auto& listing = form.Listing();
  for (size_t i = 0; i < listing.LineCount(); ++i)
    if (listing.InstructionOfLine(static_cast<int>(i)) && listing.Lines()[i].address == address)
      return static_cast<int>(i);
  return -1;
}

void SelectListingRow(TDisassemblyForm& form, int row) {
  form.List()->setCurrentIndex(form.List()->model()->index(row, 0));
  form.UpdateCommandStates();
}

}  // namespace

class ToolsTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    store_ = dir_.filePath(QString(QTest::currentTestFunction()) + ".xml");
  }

  // "0x10 * 3" is 0x30 in the C syntax; the same product typed in the Pascal syntax
  // prints as $30, and in the syntax without a mark plain digits are hexadecimal.
  void CalculatorInTwoStyles() {
    TMainForm w(store_, {});
    w.show();
    QAction* item = MenuItem(w, "&Tools", "&Calculator");
    QVERIFY(item);
    item->trigger();
    auto calculators = Forms<shell::THexCalculatorDlg>(w);
    QCOMPARE(calculators.size(), size_t{1});
    shell::THexCalculatorDlg* calc = calculators.front();
    calc->SetStyle(1);
    QTest::keyClicks(calc->Expression(), "0x10 * 3");
    QCOMPARE(calc->HexText(), QString("0x30"));
    QCOMPARE(calc->DecimalText(), QString("48"));
    QVERIFY(calc->ErrorText().isEmpty());

    calc->SetStyle(2);
    calc->Expression()->clear();
    QTest::keyClicks(calc->Expression(), "$10 * 3");
    QCOMPARE(calc->HexText(), QString("$30"));
    QCOMPARE(calc->DecimalText(), QString("48"));

    calc->SetStyle(0);
    calc->Expression()->clear();
    QTest::keyClicks(calc->Expression(), "10 * 3");
    QCOMPARE(calc->HexText(), QString("30"));

    // Signed mode shows a negative decimal; an error clears the results.
    calc->SetStyle(1);
    calc->SetSigned(true);
    calc->Expression()->setText("0 - 0x10");
    QCOMPARE(calc->DecimalText(), QString("-16"));
    QCOMPARE(calc->HexText(), QString("0xFFFFFFFFFFFFFFF0"));
    calc->Expression()->setText("1 / 0");
    QVERIFY(calc->HexText().isEmpty());
    QVERIFY(calc->ErrorText().startsWith("Division by zero"));

    // A second request brings the one calculator forward.
    item->trigger();
    QCOMPARE(Forms<shell::THexCalculatorDlg>(w).size(), size_t{1});
  }

  // Value 5 finds ERROR_ACCESS_DENIED, its HRESULT form E_ACCESSDENIED; without
  // AutoSort the table keeps the resource order and still finds it.
  void ErrorTableFindsByValueAndName() {
    QVERIFY(common::Settings().SaveSettings(store_.toStdString()).empty());  // AutoSort on
    TMainForm w(store_, {});
    w.show();
    QAction* item = MenuItem(w, "&Tools", "&Error Codes");
    QVERIFY(item);
    item->trigger();
    auto tables = Forms<shell::TCodeTableForm>(w);
    QCOMPARE(tables.size(), size_t{1});
    shell::TCodeTableForm* table = tables.front();
    QCOMPARE(table->objectName(), QString("ErrorTableForm"));
    QVERIFY(table->AutoSortBox()->isChecked());
    QVERIFY(table->Table()->rowCount() > 4000);

    table->FindEdit()->setText("5");
    QTest::keyClick(table->FindEdit(), Qt::Key_Return);
    QCOMPARE(table->CurrentName(), QString("ERROR_ACCESS_DENIED"));
    QCOMPARE(table->Table()->item(table->Table()->currentRow(), 1)->text(), QString("0x00000005"));

    QVERIFY(table->Find("0x80070005"));
    QCOMPARE(table->CurrentName(), QString("E_ACCESSDENIED"));
    QVERIFY(!table->Find("NO_SUCH_CODE_ANYWHERE"));

    table->AutoSortBox()->setChecked(false);
    QVERIFY(!w.Settings().autoSort);
    QCOMPARE(table->Table()->item(0, 0)->text(), QString("ERROR_SUCCESS"));
    table->Table()->setCurrentCell(-1, -1);
    QVERIFY(table->Find("access_denied"));
    QCOMPARE(table->CurrentName(), QString("ERROR_ACCESS_DENIED"));
  }

  // The message table lists WM_PAINT at 0x000F and finds a message by name.
  void MessagesTableByName() {
    TMainForm w(store_, {});
    w.show();
    QVERIFY(w.ToolsMessages());
    auto* table = FormOf<shell::TCodeTableForm>(w.ToolsMessages());
    QVERIFY(table);
    QCOMPARE(table->objectName(), QString("MessagesTableForm"));
    QVERIFY(table->Find("WM_PAINT"));
    QCOMPARE(table->CurrentName(), QString("WM_PAINT"));
    QCOMPARE(table->Table()->item(table->Table()->currentRow(), 1)->text(), QString("0x000F"));
  }

  // The scratch pad's text goes to the store and comes back in the next run.
  void ScratchPadKeepsItsText() {
    {
      TMainForm w(store_, {});
      w.show();
      auto* pad = FormOf<shell::TScratchPadForm>(w.ToolsScratchPad());
      QVERIFY(pad);
      QTest::keyClicks(pad->Editor(), "first line");
      QTest::keyClick(pad->Editor(), Qt::Key_Return);
      QTest::keyClicks(pad->Editor(), "<second> & last");
      QCOMPARE(QString::fromStdString(w.Settings().scratchPad), QString("first line\n<second> & last"));
      w.close();
    }
    TMainForm again(store_, {});
    again.show();
    auto* pad = FormOf<shell::TScratchPadForm>(again.ToolsScratchPad());
    QVERIFY(pad);
    QCOMPARE(pad->Editor()->toPlainText(), QString("first line\n<second> & last"));
  }

  // With the Auto-Open options on, opening a file opens the hex table, the calculator
  // and the scratch pad; an alternate calculator that exists is run instead.
  void AutoOpenTools() {
    common::Settings s;
    s.openHexTable = s.openCalculator = s.openScratchPad = true;
    QVERIFY(s.SaveSettings(store_.toStdString()).empty());
    {
      TMainForm w(store_, {kSample32});
      w.Prompt().interactive = false;
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      QCOMPARE(Forms<shell::THexTableForm>(w).size(), size_t{1});
      QCOMPARE(Forms<shell::THexCalculatorDlg>(w).size(), size_t{1});
      QCOMPARE(Forms<shell::TScratchPadForm>(w).size(), size_t{1});
      auto* hex = Forms<shell::THexTableForm>(w).front();
      QCOMPARE(hex->Table()->rowCount(), 256);
      QCOMPARE(hex->Table()->item(0x41, 1)->text(), QString("0x41"));
      QCOMPARE(hex->Table()->item(0x41, 4)->text(), QString("A"));
    }
    s.calculator = QCoreApplication::applicationFilePath().toStdString();
    s.openHexTable = s.openScratchPad = false;
    QVERIFY(s.SaveSettings(store_.toStdString()).empty());
    TMainForm w(store_, {kSample32});
    QStringList ran;
    w.runProgram = [&](const QString& program) { ran << program; };
    w.Prompt().interactive = false;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(ran, QStringList{QCoreApplication::applicationFilePath()});
    QVERIFY(Forms<shell::THexCalculatorDlg>(w).empty());
  }

  // F1 on a vpxor line: "&OpCode Help on VPXOR" shows the engine's description in
  // the help window.
  void OpCodeHelpOnVpxor() {
    const QString path = QString::fromStdString(VpxorImage());
    TMainForm w(store_, {path});
    w.Prompt().interactive = false;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.Source().Image);
    auto* form = FormOf<TDisassemblyForm>(w.ViewDisassembleAt(w.Source().LoadAddress + 0x1000));
    QVERIFY(form);
    const int row = RowOfAddress(*form, w.Source().LoadAddress + 0x1000);
    QVERIFY(row >= 0);
    SelectListingRow(*form, row);
    QAction* help = TDisassemblyForm::FindAction(form->EditMenu(), "&OpCode Help on VPXOR");
    QVERIFY(help);
    QVERIFY(help->isVisible());
    QCOMPARE(help->shortcut(), QKeySequence(Qt::Key_F1));
    help->trigger();
    auto helps = Forms<shell::TOpCodeHelpForm>(w);
    QCOMPARE(helps.size(), size_t{1});
    QCOMPARE(helps.front()->Mnemonic(), QString("VPXOR"));
    QCOMPARE(helps.front()->Description(), QString("Logical Exclusive OR"));

    // The ret after it: the same window, another topic.
    SelectListingRow(*form, RowOfAddress(*form, w.Source().LoadAddress + 0x1004));
    help = TDisassemblyForm::FindAction(form->EditMenu(), "&OpCode Help on RET");
    QVERIFY(help);
    help->trigger();
    QCOMPARE(Forms<shell::TOpCodeHelpForm>(w).size(), size_t{1});
    QCOMPARE(Forms<shell::TOpCodeHelpForm>(w).front()->Mnemonic(), QString("RET"));
  }

  // With a URL pattern as the help file, a call through an import offers
  // "&API Help on" + its name and opens the pattern with the name, A or W removed.
  void ApiHelpOnAnImport() {
    common::Settings s;
    s.helpFiles = {"https://example.invalid/api?name=%s"};
    QVERIFY(s.SaveSettings(store_.toStdString()).empty());
    TMainForm w(store_, {kSample64});
    QStringList opened;
    w.openHelpUrl = [&](const QString& url) {
      opened << url;
      return true;
    };
    w.Prompt().interactive = false;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The sample's call [LoadLibraryA] (FF 15) at RVA 0x13E8.
    const uint64_t call = w.Source().LoadAddress + 0x13E8;
    auto* form = FormOf<TDisassemblyForm>(w.ViewDisassembleAt(call));
    QVERIFY(form);
    const int row = RowOfAddress(*form, call);
    QVERIFY(row >= 0);
    SelectListingRow(*form, row);
    QAction* help = TDisassemblyForm::FindAction(form->EditMenu(), "&API Help on LoadLibraryA");
    QVERIFY(help);
    QVERIFY(help->isVisible());
    help->trigger();
    QCOMPARE(opened, QStringList{"https://example.invalid/api?name=LoadLibrary"});
    // An instruction without an import offers no help under an API help file.
    SelectListingRow(*form, RowOfAddress(*form, call + 6));
    QVERIFY(!TDisassemblyForm::FindAction(form->EditMenu(), "&API Help on LoadLibraryA"));
    bool anyHelp = false;
    for (QAction* a : form->EditMenu()->actions()) anyHelp = anyHelp || (a->isVisible() && a->text().contains("Help on"));
    QVERIFY(!anyHelp);
  }

 private:
  QTemporaryDir dir_;
  QString store_;
};

QTEST_MAIN(ToolsTest)
#include "ToolsTest.moc"
