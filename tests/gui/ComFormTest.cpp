// The COM view as the user reaches it: "ODL for" on a DLL's TYPELIB resource and on a
// type library file, "Image for" on a registry script, Find in the editor.
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "TImageCOMForm.h"
#include "TMainForm.h"

using namespace tarvex;
using shell::TImageCOMForm;
using shell::TMainForm;

namespace {

// Builds the absolute path of a file in the type library fixtures folder under the source root.
QString Fixture(const char* name) { return QString(TARVEX_SOURCE_ROOT) + "/tests/typelib/fixtures/" + name; }

// Walks the main tree and keeps the node whose text equals text; an empty parent accepts any
// parent, including none. The callback returns true to go on walking and false once a match is
// stored, so the result is the first match in walk order, or null.
image::TreeNode* FindNode(TMainForm& w, const std::string& text, const std::string& parent) {
  image::TreeNode* found = nullptr;
  w.Tree().Tree().ForEach([&](image::TreeNode* n) {
    if (n->Text() != text || (!parent.empty() && (!n->Parent() || n->Parent()->Text() != parent))) return true;
    found = n;
    return false;
  });
  return found;
}

// The enabled state of the context menu's entry with that caption (nullopt: no such entry).
std::optional<bool> MenuEntry(TMainForm& w, image::TreeNode* node, const QString& caption) {
  // The context menu is built for the selected node, so the node is selected first.
  w.SelectNode(node);
  std::unique_ptr<QMenu> menu = w.BuildContextMenu();
  for (QAction* a : menu->actions())
    if (a->text() == caption) return a->isEnabled();
  return std::nullopt;
}

// Gives null both for a null child and for a child whose widget is not a COM form.
TImageCOMForm* ComOf(QMdiSubWindow* child) { return child ? qobject_cast<TImageCOMForm*>(child->widget()) : nullptr; }

}  // namespace

class ComFormTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;

  // The settings file lives in the test's temporary folder, so runs do not share stored settings.
  // The prompt is made non-interactive before the window shows, so no modal question blocks the
  // test.
  std::unique_ptr<TMainForm> Open(const QString& path) {
    auto w = std::make_unique<TMainForm>(dir_.filePath("TarvexPro.xml"), QStringList{path});
    w->Prompt().interactive = false;
    w->show();
    return w;
  }

 private slots:
  void TypeLibResourceAndRegistryScript() {
    auto w = Open(Fixture("comserver.dll"));
    // Resource type folders appear in the tree with their quotes, so the parent text includes
    // them.
    image::TreeNode* typeLib = FindNode(*w, "1", "\"TYPELIB\"");
    QVERIFY(typeLib);
    QCOMPARE(MenuEntry(*w, typeLib, "ODL for 1"), std::optional<bool>(true));
    QCOMPARE(MenuEntry(*w, FindNode(*w, "101", "\"REGISTRY\""), "Image for 101"), std::optional<bool>(true));
    QMdiSubWindow* child = w->ViewCom(typeLib);
    TImageCOMForm* form = ComOf(child);
    QVERIFY(form);
    QCOMPARE(child->windowTitle(), QString("COM - 1"));
    const QString text = form->Editor()->toPlainText();
    QVERIFY(text.startsWith("// Generated .ODL file (by Tarvex Professional)\n"));
    QVERIFY(text.contains("    coclass Thing {\n"));
    QVERIFY(form->Editor()->isReadOnly());
    form->EditFind("dispinterface DThingEvents");
    QCOMPARE(form->Editor()->textCursor().selectedText(), QString("dispinterface DThingEvents"));
    // A miss changes no selection and is reported only through the prompt's status text.
    form->EditFind("no such text");
    QCOMPARE(w->Prompt().StatusText(), std::string("The text - no such text - was not found."));
    TImageCOMForm* script = ComOf(w->ViewCom(FindNode(*w, "101", "\"REGISTRY\"")));
    QVERIFY(script);
    QVERIFY(script->Editor()->toPlainText().startsWith("HKCR\n{\n    Tarvex.Thing = s 'The thing'\n"));
  }

  void TypeLibFile() {
    auto w = Open(Fixture("noversion.tlb"));
    // An empty parent matches the node wherever it sits in the tree.
    image::TreeNode* node = FindNode(*w, "TypeLib", "");
    QVERIFY(node);
    QCOMPARE(MenuEntry(*w, node, "ODL for TypeLib"), std::optional<bool>(true));
    TImageCOMForm* form = ComOf(w->ViewCom(node));
    QVERIFY(form);
    QVERIFY(form->Editor()->toPlainText().contains("        interface IHidden : IUnknown {\n"));
  }
};

QTEST_MAIN(ComFormTest)
#include "ComFormTest.moc"
