// The listing window in the real main window: opened from the tree, a double click
// into a call, Back, remarks and Find.
#include <QApplication>
#include <QFileInfo>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include "TDisassemblyForm.h"
#include "TMainForm.h"

using namespace tarvex;
using shell::TDisassemblyForm;
using shell::TMainForm;

namespace {

const QString kSample = QString(TARVEX_SOURCE_ROOT) + "/data/sample/sample64.dll";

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

  void OpenFromTreeByDoubleClick() {
    image::TreeNode* node = FindNode(*window_, "Optional Header");
    QVERIFY(node);
    TDisassemblyForm* form = FormOf(window_->OpenDefaultView(node));
    QVERIFY(form);
    QVERIFY(form->Caption().contains("Entry Point"));
    QVERIFY(form->List()->Model()->Count() > 10);
    QCOMPARE(form->Panel(2), QString("LINEAR"));
    QVERIFY(form->Panel(4).startsWith("Line "));
  }

  void DoubleClickIntoCallThenBack() {
    TDisassemblyForm* form = FormOf(window_->ViewDisassembleAt(window_->Source().LoadAddress + 0x10C0));
    QVERIFY(form);
    auto& listing = form->Listing();
    int call = -1;
    for (size_t i = 0; i < listing.LineCount(); ++i)
      if (listing.DoubleClickAction(static_cast<int>(i)) == analysis::Disassembly::DoubleClick::Navigate) {
        call = static_cast<int>(i);
        break;
      }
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

  void AddAndRemoveRemark() {
    TDisassemblyForm* form = FormOf(window_->ViewDisassembly(FindNode(*window_, "Optional Header")));
    QVERIFY(form);
    auto& listing = form->Listing();
    int row = listing.FindLine(listing.StartAddress());
    QVERIFY(row >= 0);
    form->List()->setCurrentIndex(form->List()->Model()->index(row));
    QVERIFY(form->AddRemark("checked"));
    QVERIFY(window_->Remarks().Find(listing.StartAddress()));
    QVERIFY(form->List()->Model()->data(form->List()->Model()->index(row), Qt::DisplayRole).toString().contains("; REM:checked"));
    QVERIFY(form->RemoveRemark());
    QVERIFY(!window_->Remarks().Find(listing.StartAddress()));
  }

  void FindAndNotFound() {
    TDisassemblyForm* form = FormOf(window_->ViewDisassembly(FindNode(*window_, "Optional Header")));
    QVERIFY(form);
    form->EditFind("RET");
    int hit = form->List()->currentIndex().row();
    QVERIFY(form->Listing().Line(hit).text.find("RET") != std::string::npos);
    form->EditFind("no such text here");
    QCOMPARE(form->Panel(5), QString("The text \"no such text here\" was not found."));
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
    QVERIFY(QFileInfo(dir_.filePath("listing.pdf")).size() > 0);
  }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<TMainForm> window_;
};

QTEST_MAIN(DisassemblyFormTest)
#include "DisassemblyFormTest.moc"
