// The listing window in the real main window: opened from the tree, a double click
// into a call, Back, remarks, Find, the option check marks, Refresh, Print, the
// target popup and Synch Index.
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QMenuBar>
#include <QToolTip>

#include <QClipboard>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>

#include "ShellPrompt.h"
#include "TDisassemblyForm.h"
#include "TSubroutinesForm.h"
#include "TMainForm.h"
#include "TreeModel.h"
#include "PeBuilder.h"
#include "FrameFixture.h"
#include <QInputDialog>
#include <QTableWidget>

using namespace tarvex;
using shell::TDisassemblyForm;
using shell::TMainForm;

namespace {

const QString kSample = QString(TARVEX_SOURCE_ROOT) + "/data/sample/sample64.dll";
const QString kSample32 = QString(TARVEX_SOURCE_ROOT) + "/tests/tree/fixtures/msvc32.dll";

image::TreeNode* FindNode(TMainForm& w, const std::string& prefix) {
  image::TreeNode* found = nullptr;
  w.Tree().Tree().ForEach([&](image::TreeNode* n) {
    if (n->Text().rfind(prefix, 0) != 0) return true;
    found = n;
    return false;
  });
  return found;
}

TDisassemblyForm* FormOf(QMdiSubWindow* child) { return child ? qobject_cast<TDisassemblyForm*>(child->widget()) : nullptr; }

// The first row of a call that a double click follows into the listing.
int FirstCallRow(analysis::Disassembly& listing) {
  for (size_t i = 0; i < listing.LineCount(); ++i)
    if (listing.DoubleClickAction(static_cast<int>(i)) == analysis::Disassembly::DoubleClick::Navigate)
      return static_cast<int>(i);
  return -1;
}

// Runs a form's menu item whose modal dialog of type Dialog is then filled by fill
// and accepted, once the dialog's own event loop runs.
template <typename Dialog>
void RunDialog(TDisassemblyForm* form, QAction* item, const std::function<void(Dialog&)>& fill) {
  QTimer::singleShot(0, form, [form, fill] {
    if (auto* dialog = form->findChild<Dialog*>()) {
      fill(*dialog);
      dialog->accept();
    }
  });
  item->trigger();
}

QAction* Item(const QMenu* menu, const char* caption) { return TDisassemblyForm::FindAction(menu, caption); }

// The listing windows of a main window, oldest first.
std::vector<TDisassemblyForm*> Listings(TMainForm& w) {
  std::vector<TDisassemblyForm*> forms;
  for (QMdiSubWindow* child : w.Mdi()->subWindowList(QMdiArea::CreationOrder))
    if (auto* f = FormOf(child)) forms.push_back(f);
  return forms;
}

// A fixture file that is removed with the test.
struct TempImage {
  std::string path;
  ~TempImage() { QFile::remove(QString::fromStdString(path)); }
};

// A PE32 image whose .text holds one call to a far target and then `mov eax,ebx`
// (89 D8) as filler: a whole-section listing of about half as many lines as bytes.
std::string BigCodeImage(const std::string& name, uint32_t size, uint32_t callTarget) {
  test::PeBuilder b = test::PeBuilder::Pe32();
  test::PeSection text;
  text.name = ".text";
  text.virtualAddress = 0x1000;
  text.data.resize(size);
  for (uint32_t i = 0; i + 1 < size; i += 2) {
    text.data[i] = 0x89;
    text.data[i + 1] = 0xD8;
  }
  text.data[0] = 0xE8;  // call rel32, 5 bytes: the filler resumes at offset 6 with a nop
  const int32_t rel = static_cast<int32_t>(callTarget - 5);
  std::memcpy(&text.data[1], &rel, 4);
  text.data[5] = 0x90;
  b.sizeOfCode = size;
  b.sections.push_back(text);
  return test::WriteTempFile(name, b.Build());
}

// Lets the window process what is pending and makes it the active window, so that
// shortcuts reach it.
bool Activate(QWidget* window, QWidget* focus) {
  window->activateWindow();
  const bool active = QTest::qWaitForWindowActive(window);
  focus->setFocus();
  QCoreApplication::processEvents();
  return active;
}

}  // namespace

class DisassemblyFormTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    window_ = std::make_unique<TMainForm>(dir_.filePath("store.xml"), QStringList{kSample});
    window_->Prompt().interactive = false;
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QVERIFY(window_->Source().Image);
  }
  void cleanup() { window_.reset(); }

  // The View menu's Subroutines window lists the sample's routines; a double click on
  // one opens its listing.
  void SubroutinesFromTheViewMenuIntoAListing() {
    QAction* item = nullptr;
    for (QAction* menu : window_->menuBar()->actions())
      if (menu->menu())
        for (QAction* a : menu->menu()->actions())
          if (a->text() == "Su&broutines") item = a;
    QVERIFY(item);
    QVERIFY(item->isEnabled());
    item->trigger();
    shell::TSubroutinesForm* form = nullptr;
    for (QMdiSubWindow* child : window_->Mdi()->subWindowList())
      if (auto* f = qobject_cast<shell::TSubroutinesForm*>(child->widget())) form = f;
    QVERIFY(form);
    QVERIFY(form->Caption().contains("Subroutines Discovered By"));
    QTreeWidget* tree = form->Tree();
    QVERIFY(tree->topLevelItemCount() >= 5);
    QTreeWidgetItem* entry = nullptr;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      if (tree->topLevelItem(i)->text(0).startsWith("Image Entrypoint")) entry = tree->topLevelItem(i);
    QVERIFY(entry);
    tree->setCurrentItem(entry);
    tree->scrollToItem(entry);
    const size_t before = Listings(*window_).size();
    const QPoint at = tree->visualItemRect(entry).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    const auto listings = Listings(*window_);
    QCOMPARE(listings.size(), before + 1);
    QCOMPARE(listings.back()->Listing().StartAddress(), window_->Source().LoadAddress + 0x1080);
    // Find among the callers, then a text that is not there.
    QVERIFY(form->EditFind("0x00000001800010E2", 1));
    QCOMPARE(form->Tree()->currentItem()->parent() != nullptr, true);
    QVERIFY(!form->EditFind("no such routine", 2));
  }

  // The local-variable panel of a frame routine: a variable renamed through the Edit
  // menu shows its new name in every line of the routine and in the panel.
  void RenameVariableFromThePanel() {
    const std::string path = test::WriteTempFile("frame32-gui.exe", test::FrameFixture());
    TMainForm w(dir_.filePath("frame-store.xml"), QStringList{QString::fromStdString(path)});
    w.Prompt().interactive = false;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TDisassemblyForm* form = FormOf(w.ViewDisassembleAt(0x401000));
    QVERIFY(form);
    QCOMPARE(form->Panel(2), QString("ANALYZE"));
    QTableWidget* panel = form->VariablePanel();
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->rowCount(), 3);
    int row = -1;
    for (int r = 0; r < panel->rowCount(); ++r)
      if (panel->item(r, 1)->text().compare("VAR:0x8", Qt::CaseInsensitive) == 0) row = r;
    QVERIFY(row >= 0);
    QTest::mouseClick(panel->viewport(), Qt::LeftButton, {}, panel->visualItemRect(panel->item(row, 1)).center());
    QCOMPARE(panel->currentRow(), row);
    form->UpdateCommandStates();
    QAction* rename = nullptr;
    for (QAction* a : form->EditMenu()->actions())
      if (a->text().startsWith("&Rename ")) rename = a;
    QVERIFY(rename && rename->isEnabled());
    QCOMPARE(rename->text().toLower(), QString("&rename var:0x8"));
    RunDialog<QInputDialog>(form, rename, [](QInputDialog& d) { d.setTextValue("count"); });
    QVERIFY(w.VariableRenames().Find(0x401000, -8));
    analysis::Disassembly& listing = form->Listing();
    int named = 0;
    for (size_t i = 0; i < listing.LineCount(); ++i) {
      const QString text = form->List()->Model()->data(form->List()->Model()->index(static_cast<int>(i)), Qt::DisplayRole).toString();
      // With embedded symbols the name stands in the operand too.
      if (text.contains("[ebp-0x8]", Qt::CaseInsensitive) || text.contains("[ebp-count]", Qt::CaseInsensitive)) {
        QVERIFY2(text.contains("; VAR:", Qt::CaseInsensitive), qPrintable(text));
        QVERIFY2(text.contains("count", Qt::CaseInsensitive), qPrintable(text));
        ++named;
      }
    }
    QCOMPARE(named, 2);
    bool shown = false;
    for (int r = 0; r < panel->rowCount(); ++r) shown |= panel->item(r, 1)->text() == "count (EBP-8)";
    QVERIFY(shown);
  }

  void OpenFromTreeByDoubleClick() {
    image::TreeNode* node = FindNode(*window_, "Optional Header");
    QVERIFY(node);
    TDisassemblyForm* form = FormOf(window_->OpenDefaultView(node));
    QVERIFY(form);
    QVERIFY(form->Caption().contains("Entry Point"));
    QVERIFY(form->List()->Model()->Count() > 10);
    // A routine opens in analyze mode (the setting's default); the item switches it off and on.
    QCOMPARE(form->Panel(2), QString("ANALYZE"));
    QVERIFY(form->Panel(4).startsWith("Line "));
    QVERIFY(form->Panel(4).endsWith(" Inst.)"));
    QAction* analyze = Item(form->OptionsMenu(), "Analy&ze");
    QVERIFY(analyze->isEnabled() && analyze->isChecked());
    const auto analyzed = form->List()->Model()->Count();
    analyze->trigger();
    QCOMPARE(form->Panel(2), QString("LINEAR"));
    QVERIFY(!analyze->isChecked());
    QVERIFY(form->List()->Model()->Count() != analyzed);
    analyze->trigger();
    QCOMPARE(form->Panel(2), QString("ANALYZE"));
    QCOMPARE(form->List()->Model()->Count(), analyzed);
    // The call tree follows the flow as analyze mode does: offered there, not in a linear listing.
    QVERIFY(Item(form->EditMenu(), "View Call &Tree")->isEnabled());
    analyze->trigger();
    QVERIFY(!Item(form->EditMenu(), "View Call &Tree")->isEnabled());
    analyze->trigger();
    // The debugger's items do not exist.
    QVERIFY(!Item(form->EditMenu(), "A&dd Breakpoint"));
  }

  void DoubleClickIntoCallThenBack() {
    TDisassemblyForm* form = FormOf(window_->ViewDisassembleAt(window_->Source().LoadAddress + 0x10C0));
    QVERIFY(form);
    auto& listing = form->Listing();
    const int call = FirstCallRow(listing);
    QVERIFY(call >= 0);
    const uint64_t start = listing.StartAddress(), target = listing.Line(call).target;
    form->DisassemblyListBoxDblClick(call);
    QVERIFY(listing.FindLine(target) >= 0);
    QCOMPARE(form->HistoryList()->count(), 1);
    QVERIFY(form->HistoryList()->isVisibleTo(form));
    form->EditBack();
    QCOMPARE(listing.StartAddress(), start);
    QCOMPARE(form->HistoryList()->count(), 0);
  }

  // One listing line draws its address and its operand numbers in the same shape in
  // every hex style, also with upper-case instructions (the prefix and suffix keep
  // their case, digits are upper case).
  void HexShapeOfAddressAndOperandAgree() {
    const uint64_t sub = window_->Source().LoadAddress + 0x1015;  // SUB RSP,0x28
    const QRegularExpression number("^(0x|\\$)?[0-9A-F]+(h?)$");
    for (int style = 0; style < 4; ++style) {
      for (bool upper : {false, true}) {
        window_->Settings().ApplyHexStyle(style);
        window_->Settings().upperCase = upper;
        window_->ApplySettings();
        TDisassemblyForm* form = FormOf(window_->ViewDisassembleAt(sub));
        QVERIFY(form);
        const int row = form->Listing().FindLine(sub);
        QVERIFY(row >= 0);
        const QString text = form->List()->Model()->data(form->List()->Model()->index(row), Qt::DisplayRole).toString();
        const QString address = text.section(':', 0, 0).trimmed();
        const QString operand = text.section(',', -1).trimmed();
        const auto a = number.match(address), o = number.match(operand);
        QVERIFY2(a.hasMatch() && o.hasMatch(), qPrintable(text));
        QVERIFY2(o.captured(1) == a.captured(1), qPrintable(text));
        QVERIFY2(o.captured(2) == a.captured(2), qPrintable(text));
        window_->CloseAllChildren();
      }
    }
  }

  void AddAndRemoveRemark() {
    TDisassemblyForm* form = FormOf(window_->ViewDisassembly(FindNode(*window_, "Optional Header")));
    QVERIFY(form);
    auto& listing = form->Listing();
    int row = listing.FindLine(listing.StartAddress());
    QVERIFY(row >= 0);
    form->List()->setCurrentIndex(form->List()->Model()->index(row));
    QAction* add = Item(form->RemarksMenu(), "A&dd Remark...");
    QAction* remove = Item(form->RemarksMenu(), "&Remove Remark");
    QVERIFY(add->isEnabled() && !remove->isEnabled());
    QVERIFY(form->AddRemark("checked"));
    QVERIFY(window_->Remarks().Find(listing.StartAddress()));
    QVERIFY(form->List()->Model()->data(form->List()->Model()->index(row), Qt::DisplayRole).toString().contains("; REM:checked"));
    QVERIFY(!add->isEnabled() && remove->isEnabled());
    QVERIFY(form->RemoveRemark());
    QVERIFY(!window_->Remarks().Find(listing.StartAddress()));
    QVERIFY(add->isEnabled() && !remove->isEnabled());
  }

  void FindAndNotFound() {
    TDisassemblyForm* form = FormOf(window_->ViewDisassembly(FindNode(*window_, "Optional Header")));
    QVERIFY(form);
    QAction* again = Item(form->EditMenu(), "Find &Again");
    form->UpdateCommandStates();
    QVERIFY(!again->isEnabled());
    form->EditFind("RET");
    int hit = form->List()->currentIndex().row();
    QVERIFY(form->Listing().DisplayText(hit).find("RET") != std::string::npos);
    QVERIFY(again->isEnabled());
    form->EditFind("no such text here");
    QCOMPARE(form->Panel(5), QString("The text \"no such text here\" was not found."));
  }

  // The dialog's match-case box reaches the search, and Find Again keeps it.
  void FindDialogMatchCase() {
    TDisassemblyForm* form = FormOf(window_->ViewDisassembleAt(window_->Source().LoadAddress + 0x1080));
    QVERIFY(form);
    QVERIFY(form->Listing().Options().upperCase);
    auto find = [form](bool matchCase) {
      RunDialog<shell::TFindDlg>(form, Item(form->EditMenu(), "&Find..."), [matchCase](shell::TFindDlg& d) {
        d.findChild<QLineEdit*>("FindText")->setText("ret");
        d.findChild<QCheckBox*>("MatchCase")->setChecked(matchCase);
      });
    };
    find(true);
    QCOMPARE(form->Panel(5), QString("The text \"ret\" was not found."));
    find(false);
    const int hit = form->List()->currentIndex().row();
    QVERIFY(form->Panel(5).isEmpty());
    QVERIFY(QString::fromStdString(form->Listing().DisplayText(hit)).contains("RET"));
    find(true);
    QVERIFY(!form->Panel(5).isEmpty());
    form->EditFindAgain();
    QVERIFY(!form->Panel(5).isEmpty());
  }

  void PopupAndPrint() {
    TDisassemblyForm* form = FormOf(window_->ViewDisassembleAt(window_->Source().LoadAddress + 0x1080));
    QVERIFY(form);
    auto& listing = form->Listing();
    int jump = listing.FindLine(window_->Source().LoadAddress + 0x1083);
    QVERIFY(jump >= 0);
    form->List()->setCurrentIndex(form->List()->Model()->index(jump));
    auto menu = form->BuildPopupMenu();
    QStringList captions;
    for (QAction* a : menu->actions()) captions << a->text();
    QVERIFY(captions.contains("Disassemble 0x000000018000108B"));
    QVERIFY(form->EditPrint(dir_.filePath("listing.pdf")));
    QFile pdf(dir_.filePath("listing.pdf"));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.read(4) == "%PDF");
    QVERIFY(pdf.size() > 1000);
  }

  // Every option item carries the listing's state, through a navigation and Back.
  void CheckMarksFollowTheListing() {
    const uint64_t base = window_->Source().LoadAddress;
    TDisassemblyForm* form = FormOf(window_->ViewDisassembleAt(base + 0x1120));  // push r15
    QVERIFY(form);
    auto& listing = form->Listing();
    const QMenu* options = form->OptionsMenu();
    QAction* upper = Item(options, "&Uppercase");
    QAction* remarks = Item(options, "Include Re&marks");
    QAction* embedded = Item(options, "Em&bedded Symbols");
    QAction* objNone = Item(options, "None");  // the first "None": Object Code's
    QAction* withSpace = Item(options, "With Space");
    QAction* popups = Item(options, "&Jump/Call Target Popups");
    QAction* rcx = Item(options, "RCX");
    QAction* ebp = Item(options, "EBP");
    QAction* back = Item(form->EditMenu(), "&Back");
    QVERIFY(upper && remarks && embedded && objNone && withSpace && popups && rcx && ebp && back);
    QVERIFY(upper->isChecked() && remarks->isChecked() && embedded->isEnabled());
    QCOMPARE(popups->isChecked(), listing.Options().jumpTargetPopups);

    upper->trigger();
    withSpace->trigger();
    QVERIFY(!listing.Options().upperCase && !upper->isChecked());
    QVERIFY(listing.Options().objectCode == analysis::ObjectCode::WithSpace);
    QVERIFY(withSpace->isChecked() && !objNone->isChecked());
    QVERIFY(QString::fromStdString(listing.DisplayText(static_cast<size_t>(listing.FindLine(base + 0x1120)))).contains("push"));
    remarks->trigger();
    QVERIFY(!listing.Options().includeRemarks && !remarks->isChecked() && !embedded->isEnabled());
    remarks->trigger();
    QVERIFY(embedded->isEnabled());

    QActionGroup* registers = rcx->actionGroup();
    QVERIFY(registers);
    rcx->trigger();
    QCOMPARE(listing.RegisterHighlight(), 4u);
    ebp->trigger();
    QCOMPARE(listing.RegisterHighlight(), 0x40u);
    QCOMPARE(registers->checkedAction(), ebp);

    // A new start clears the register highlight; Back restores it.
    QVERIFY(!back->isVisible());
    QVERIFY(listing.FindLine(base + 0x1080) < 0);
    form->EditGoTo(base + 0x1080);
    QCOMPARE(listing.StartAddress(), base + 0x1080);
    QCOMPARE(listing.RegisterHighlight(), 0u);
    QCOMPARE(registers->checkedAction()->text(), QString("None"));
    QVERIFY(!upper->isChecked() && withSpace->isChecked());
    QVERIFY(back->isVisible());
    form->EditBack();
    QCOMPARE(listing.StartAddress(), base + 0x1120);
    QCOMPARE(listing.RegisterHighlight(), 0x40u);
    QCOMPARE(registers->checkedAction(), ebp);
    QVERIFY(!upper->isChecked() && withSpace->isChecked());
    QVERIFY(!back->isVisible());
  }

  // R8 to R15 apply to PE32+ images, whose items read RAX ... RSP.
  void HighlightRegisterFollowsTheImageKind() {
    TDisassemblyForm* form64 = FormOf(window_->ViewDisassembly(FindNode(*window_, "Optional Header")));
    QVERIFY(form64);
    QVERIFY(Item(form64->OptionsMenu(), "R8")->isEnabled());
    QVERIFY(Item(form64->OptionsMenu(), "RAX"));
    Item(form64->OptionsMenu(), "R8")->trigger();
    QCOMPARE(form64->Listing().RegisterHighlight(), 0x100u);

    TMainForm w32(dir_.filePath("store32.xml"), QStringList{kSample32});
    w32.Prompt().interactive = false;
    w32.show();
    QVERIFY(w32.Source().Image && !w32.Source().Is64Bit);
    TDisassemblyForm* form32 = FormOf(w32.ViewDisassembleAt(w32.Source().LoadAddress + 0x1000));
    QVERIFY(form32);
    QVERIFY(!Item(form32->OptionsMenu(), "R8")->isEnabled());
    QVERIFY(!Item(form32->OptionsMenu(), "R15")->isEnabled());
    QVERIFY(Item(form32->OptionsMenu(), "EAX")->isEnabled());
    QVERIFY(!Item(form32->OptionsMenu(), "RAX"));
  }

  // The dialog prefills the statement count; -1 asks for the maximum.
  void RefreshDialogMaximum() {
    TDisassemblyForm* form = FormOf(window_->ViewDisassembleAt(window_->Source().LoadAddress + 0x1080));
    QVERIFY(form);
    QCOMPARE(form->Panel(2), QString("ANALYZE"));
    const int before = form->Listing().StatementCount();
    int prefilled = -2;
    RunDialog<shell::TRefreshDlg>(form, Item(form->EditMenu(), "&Refresh..."), [&](shell::TRefreshDlg& d) {
      auto* count = d.findChild<QSpinBox*>("RefreshCount");
      prefilled = count->value();
      QCOMPARE(count->minimum(), -1);
      count->setValue(-1);
    });
    QCOMPARE(prefilled, before);
    QVERIFY(form->Listing().MaximumMode());
    QCOMPARE(form->Panel(2), QString("MAX"));
    QVERIFY(form->Listing().StatementCount() > before);
  }

  // The hint of a direct call shows the instructions at its target, only while the
  // option is checked.
  void TargetPopupTooltip() {
    TDisassemblyForm* form = FormOf(window_->ViewDisassembleAt(window_->Source().LoadAddress + 0x10C0));
    QVERIFY(form);
    auto& listing = form->Listing();
    QAction* popups = Item(form->OptionsMenu(), "&Jump/Call Target Popups");
    if (listing.Options().jumpTargetPopups) popups->trigger();
    QVERIFY(!popups->isChecked());
    const int call = FirstCallRow(listing);
    QVERIFY(call >= 0);
    const QModelIndex index = form->List()->Model()->index(call);
    form->List()->scrollTo(index);
    // The list lays its rows out in batches while events are processed.
    QWidget* viewport = form->List()->viewport();
    const QPoint pos = form->List()->visualRect(index).center();
    for (int i = 0; i < 100 && form->List()->indexAt(pos) != index; ++i) QCoreApplication::processEvents();
    QCOMPARE(form->List()->indexAt(pos), index);
    auto hover = [viewport, pos] {
      QHelpEvent event(QEvent::ToolTip, pos, viewport->mapToGlobal(pos));
      QApplication::sendEvent(viewport, &event);
      return QToolTip::text();
    };
    QVERIFY(hover().isEmpty());
    popups->trigger();
    QVERIFY(listing.Options().jumpTargetPopups);
    const QString expected = QString::fromStdString(listing.TargetPopup(static_cast<size_t>(call)));
    QVERIFY(expected.startsWith("Target:\n"));
    QCOMPARE(hover(), expected);
  }

  // Synch Index selects the node a listing was opened from; a listing opened for an
  // address has no node and no such item.
  void SynchIndexSelectsTheNode() {
    image::TreeNode* exports = FindNode(*window_, "Exports");
    QVERIFY(exports);
    auto* model = static_cast<shell::TreeModel*>(window_->MainTreeView()->model());
    window_->MainTreeView()->expand(model->IndexOf(exports));
    image::TreeNode* node = FindNode(*window_, "SampleAdd");
    QVERIFY(node);
    TDisassemblyForm* form = FormOf(window_->ViewDisassembly(node));
    QVERIFY(form);
    QCOMPARE(form->Listing().ItemName(), std::string("SampleAdd"));
    window_->SelectNode(exports);
    form->UpdateCommandStates();
    QAction* synch = Item(form->EditMenu(), "Synch Inde&x to SampleAdd");
    QVERIFY(synch && synch->isVisible());
    synch->trigger();
    QCOMPARE(window_->SelectedNode(), node);

    window_->SelectNode(exports);
    auto popup = form->BuildPopupMenu();
    QAction* item = Item(popup.get(), "Synch Index to SampleAdd");
    QVERIFY(item);
    item->trigger();
    QCOMPARE(window_->SelectedNode(), node);

    TDisassemblyForm* byAddress = FormOf(window_->ViewDisassembleAt(form->Listing().StartAddress()));
    QVERIFY(byAddress);
    byAddress->UpdateCommandStates();
    for (QAction* a : byAddress->EditMenu()->actions())
      QVERIFY(!a->text().startsWith("Synch Inde&x to") || !a->isVisible());
    popup = byAddress->BuildPopupMenu();
    for (QAction* a : popup->actions()) QVERIFY(!a->text().startsWith("Synch Index to"));
  }

  // Six parameters name a node, seven an address; the import launch's form (a
  // function name) finds the export. Each opens its listing at once.
  void CommandLinesOpenListings() {
    struct Case {
      QString file;
      QStringList tail;
      std::function<bool(TDisassemblyForm&, TMainForm&)> check;
    };
    const QString address32 = QString::number(0x10001021);
    const std::vector<Case> cases = {
        {kSample, {"2", "3", "4", "5", ".text"},
         [](TDisassemblyForm& f, TMainForm& w) {
           return f.Caption().contains("Section .text") && w.SelectedNode() && w.SelectedNode()->Text() == ".text";
         }},
        {kSample, {"0", "0", "0", "0", "SampleAdd"},
         [](TDisassemblyForm& f, TMainForm& w) {
           return f.Listing().ItemName() == "SampleAdd" && f.Listing().StartAddress() == w.Source().LoadAddress + 0x1000;
         }},
        {kSample32, {"0", "0", "0", "0", "0", address32},
         [](TDisassemblyForm& f, TMainForm&) {
           return f.Listing().StartAddress() == 0x10001021 && f.Listing().FindLine(0x10001021) >= 0;
         }},
    };
    for (const Case& c : cases) {
      TMainForm w(dir_.filePath("cmd.xml"), QStringList{c.file} + c.tail);
      w.Prompt().interactive = false;
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      QCOMPARE(w.Source().LoadAddress, c.file == kSample ? 0x180000000ull : 0x10000000ull);
      const auto forms = Listings(w);
      QCOMPARE(forms.size(), size_t{1});
      QVERIFY2(c.check(*forms[0], w), qPrintable(c.tail.join(' ')));
      QVERIFY(forms[0]->List()->Model()->Count() > 1);
    }
  }

  // "&TarvexPro dll!func" starts a new instance with the six-parameter command line;
  // that instance shows the function's listing.
  void ImportLaunchShowsTheFunction() {
    const QString exe = QString(TARVEX_SHARED_ROOT) + "/corkami-pe/dllnomain-ld.exe";
    const QString dll = QString(TARVEX_SHARED_ROOT) + "/corkami-pe/dllnomain.dll";
    if (!QFileInfo::exists(exe) || !QFileInfo::exists(dll)) QSKIP("the corkami files are not there");
    TMainForm w(dir_.filePath("launch.xml"), QStringList{exe});
    w.Prompt().interactive = false;
    w.show();
    QStringList launched;
    w.launcher = [&](const QStringList& p) { launched = p; };
    TDisassemblyForm* form = FormOf(w.ViewDisassembly(FindNode(w, "Optional Header")));
    QVERIFY(form);
    int row = -1;
    for (size_t i = 0; i < form->Listing().LineCount() && row < 0; ++i)
      if (form->Listing().LaunchCaption(static_cast<int>(i)) == "&TarvexPro DLLNOMAIN.DLL!export") row = static_cast<int>(i);
    QVERIFY(row >= 0);
    form->LaunchWith(row, dll);
    QCOMPARE(launched, (QStringList{dll, "0", "0", "0", "0", "export"}));

    TMainForm started(dir_.filePath("launched.xml"), launched);
    started.Prompt().interactive = false;
    started.show();
    const auto forms = Listings(started);
    QCOMPARE(forms.size(), size_t{1});
    QCOMPARE(forms[0]->Listing().ItemName(), std::string("export"));
    QCOMPARE(forms[0]->Listing().StartAddress(), started.Source().LoadAddress + 0x1000);
    QCOMPARE(started.SelectedNode()->Text().rfind("export (", 0), size_t{0});
  }

  // A long build shows the progress window with Cancel; Cancel stops it, the lines
  // built so far stay, and the window goes on working.
  void CancelledBuildKeepsTheWindowUsable() {
    const TempImage file{BigCodeImage("big-cancel.exe", 0x400000, 0x100)};
    const std::string& path = file.path;
    shell::TSplashForm splash;
    TMainForm w(dir_.filePath("cancel.xml"), QStringList{QString::fromStdString(path)}, &splash);
    w.Prompt().interactive = false;
    w.show();
    QVERIFY(w.Source().Image);
    w.Prompt().progressDelayMs = 0;
    bool cancelSeen = false;
    int polls = 0;  // the build asks every 256 statements: Cancel comes after some lines
    w.Prompt().cancelProbe = [&] {
      if (++polls > 5 && !cancelSeen && splash.isVisible() && splash.CancelButton()->isVisible()) {
        cancelSeen = true;
        splash.CancelButton()->click();  // the user's click
      }
      return false;
    };
    TDisassemblyForm* form = FormOf(w.ViewDisassembly(FindNode(w, ".text")));
    QVERIFY(form);
    QVERIFY(cancelSeen);
    QVERIFY(w.Prompt().ProgressShown());
    QVERIFY(!w.Prompt().InProgress());
    QVERIFY(!splash.isVisible());
    const size_t kept = form->Listing().LineCount();
    QVERIFY2(kept > 100 && kept < 0x400000 / 4, qPrintable(QString::number(kept)));
    QCOMPARE(form->List()->Model()->Count(), kept);

    // Usable: Find runs, navigation rebuilds in full once nobody cancels.
    w.Prompt().cancelProbe = nullptr;
    form->EditFind("mov");
    QVERIFY(form->List()->currentIndex().row() >= 0);
    form->EditGoTo(w.Source().LoadAddress + 0x2000);
    QVERIFY(form->Listing().FindLine(w.Source().LoadAddress + 0x2000) >= 0);
    QVERIFY(form->Listing().LineCount() > 0x100);
  }

  // A double click on a call whose target lies far below selects the target line and
  // scrolls it into sight at once.
  void DoubleClickOnAFarCallShowsTheTarget() {
    const uint32_t target = 0x60000;
    const TempImage file{BigCodeImage("big-call.exe", 0x80000, target)};
    const std::string& path = file.path;
    TMainForm w(dir_.filePath("far.xml"), QStringList{QString::fromStdString(path)});
    w.Prompt().interactive = false;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TDisassemblyForm* form = FormOf(w.ViewDisassembly(FindNode(w, ".text")));
    QVERIFY(form);
    auto& listing = form->Listing();
    const uint64_t to = w.Source().LoadAddress + 0x1000 + target;
    const int call = FirstCallRow(listing);
    QVERIFY(call >= 0);
    QCOMPARE(listing.Line(call).target, to);
    const int row = listing.FindLine(to);
    QVERIFY(row > 100000);
    form->DisassemblyListBoxDblClick(call);
    const QModelIndex current = form->List()->currentIndex();
    QCOMPARE(current.row(), row);
    QVERIFY(form->List()->selectionModel()->isSelected(current));
    QVERIFY(form->List()->viewport()->rect().contains(form->List()->visualRect(current)));
    // Enter on the call line follows it as well.
    form->EditBack();
    form->List()->setCurrentIndex(form->List()->Model()->index(call));
    QTest::keyClick(form->List(), Qt::Key_Return);
    QCOMPARE(form->List()->currentIndex().row(), row);
  }

  // F3 is the listing's Find Again while the listing has the focus; Ctrl+C copies the
  // selected lines only.
  void ListingKeys() {
    TDisassemblyForm* form = FormOf(window_->ViewDisassembly(FindNode(*window_, ".text")));
    QVERIFY(form);
    QVERIFY(Activate(window_.get(), form->List()));
    form->EditFind("ret");
    const int first = form->List()->currentIndex().row();
    QVERIFY(first >= 0);
    QTest::keyClick(form->List(), Qt::Key_F3);
    const int second = form->List()->currentIndex().row();
    QVERIFY2(second > first, qPrintable(QString("%1 %2").arg(first).arg(second)));
    QVERIFY(QString::fromStdString(form->Listing().DisplayText(second)).contains("ret", Qt::CaseInsensitive));

    auto* list = form->List();
    list->clearSelection();
    list->selectionModel()->select(QItemSelection(list->Model()->index(2), list->Model()->index(4)),
                                   QItemSelectionModel::ClearAndSelect);
    QApplication::clipboard()->clear();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    QCOMPARE(copied, QString::fromStdString(form->Listing().CopyText({2, 3, 4})));
    QCOMPARE(copied.count("\r\n"), 4);  // the caption and three lines
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(form->Listing().CopyText()));
  }

  // Lines wider than the window scroll sideways.
  void WideLinesScrollSideways() {
    TDisassemblyForm* form = FormOf(window_->ViewDisassembly(FindNode(*window_, ".text")));
    QVERIFY(form);
    form->parentWidget()->resize(300, 300);
    QCoreApplication::processEvents();
    QVERIFY(form->List()->horizontalScrollBar()->maximum() > 0);
  }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<TMainForm> window_;
};

QTEST_MAIN(DisassemblyFormTest)
#include "DisassemblyFormTest.moc"
