// The node tree, Copy Node, node selection and the text test.
#include <gtest/gtest.h>

#include "image/ImageTree.h"
#include "image/NodeSelection.h"
#include "image/NodeTree.h"

namespace tarvex::image {
namespace {

// Builds node data that sets only a type and a helper value, passing zero for MakeNodeData's two
// middle arguments, so tests can match nodes by type and by their parent's helper.
NodeData Typed(uint8_t type, uint64_t helper = 0) { return MakeNodeData(type, 0, 0, helper); }

// Logs each observer callback as a short string so one test can compare the whole sequence at
// once: "+row" before an insert, "-text" before a removal, "reset?" and "reset" for a reset, and
// "select -" when the selection becomes null.
class Recorder : public TreeObserver {
 public:
  std::vector<std::string> calls;
  void AboutToInsert(TreeNode*, int row) override { calls.push_back("+" + std::to_string(row)); }
  void Inserted(TreeNode* n) override { calls.push_back("inserted " + n->Text()); }
  void AboutToRemove(TreeNode* n) override { calls.push_back("-" + n->Text()); }
  void Removed(TreeNode*, int row) override { calls.push_back("removed " + std::to_string(row)); }
  void TextChanged(TreeNode* n) override { calls.push_back("text " + n->Text()); }
  void AboutToReset() override { calls.push_back("reset?"); }
  void Reset() override { calls.push_back("reset"); }
  void SelectionChanged(TreeNode* n) override { calls.push_back("select " + (n ? n->Text() : std::string("-"))); }
};

// The tree is A, with children B (which holds C) and D, then a second top-level node E. ForEach
// visits in pre-order, so the order is "ABCDE", and D is A's second child (row 1, level 1). Copy
// text indents three dashes per level below the copied node and ends every line with "\r\n" unless
// told otherwise. The second argument of FindNodeByTypeTextParent is checked against the parent's
// helper: C under B (helper 7) is found with 7 but not with 0, and the parentless E is found with
// 0.
TEST(NodeTree, PreOrderRowsAndCopyNode) {
  NodeTree t;
  TreeNode* a = t.Add(nullptr, "A", Typed(1));
  TreeNode* b = t.Add(a, "B", Typed(2, 7));
  t.Add(b, "C", Typed(3));
  TreeNode* d = t.Add(a, "D", Typed(3));
  t.Add(nullptr, "E", Typed(4));
  std::string order;
  t.ForEach([&](TreeNode* n) {
    order += n->Text();
    return true;
  });
  EXPECT_EQ(order, "ABCDE");
  EXPECT_EQ(d->Row(), 1);
  EXPECT_EQ(d->Level(), 1);
  EXPECT_EQ(a->Parent(), nullptr);
  EXPECT_EQ(CopyNodeText(*a), "A\r\n---B\r\n------C\r\n---D\r\n");
  EXPECT_EQ(CopyNodeText(*b, "\n"), "B\n---C\n");
  EXPECT_EQ(CopyTreeText(t, "\n"), "A\n---B\n------C\n---D\nE\n");
  EXPECT_EQ(t.FindFirstNodeOfType(3)->Text(), "C");
  EXPECT_EQ(t.FindNodeByTypeTextParent(3, 7, "C"), b->FirstChild());
  EXPECT_EQ(t.FindNodeByTypeTextParent(3, 0, "C"), nullptr);
  EXPECT_EQ(t.FindNodeByTypeTextParent(4, 0, "E"), t.TopLevel(1));
  // Removing B takes C with it, so D moves up to row 0 and three nodes (A, D, E) remain.
  t.Remove(b);
  EXPECT_EQ(d->Row(), 0);
  EXPECT_EQ(t.Count(), 3u);
}

// Outside an update, each change is reported in order, and removing the selected node also reports
// a null selection. The add and Clear between BeginUpdate and EndUpdate produce no per-node calls,
// only one "reset?"/"reset" pair followed by a cleared selection.
TEST(NodeTree, ObserverSeesEveryChangeOrOneReset) {
  NodeTree t;
  Recorder r;
  t.SetObserver(&r);
  TreeNode* a = t.Add(nullptr, "A", Typed(1));
  t.SetText(a, "A2");
  t.Select(a);
  t.Remove(a);
  t.BeginUpdate();
  t.Add(nullptr, "B", Typed(1));
  t.Clear();
  t.EndUpdate();
  std::vector<std::string> expected = {"+0",     "inserted A", "text A2", "select A2", "-A2", "removed 0",
                                       "select -", "reset?",    "reset",   "select -"};
  EXPECT_EQ(r.calls, expected);
  // Detached here because r is declared after t and is destroyed first, so t's teardown can no
  // longer reach it.
  t.SetObserver(nullptr);
}

// One parse case: its input arguments, the expected result, the selector fields and the arguments
// left over; -1 and "" stand for an unset optional.
struct SelectorRow {
  std::vector<std::string> args;
  SelectorParse parse;
  std::string text;
  int type;  // -1 none
  std::string parent;
  std::vector<std::string> rest;
};

TEST(NodeSelection, TakeNodeSelector) {
  const SelectorRow rows[] = {
      {{"f.dll"}, SelectorParse::Absent, "", -1, "", {"f.dll"}},
      {{"f.dll", "--node", "File Header"}, SelectorParse::Ok, "File Header", -1, "", {"f.dll"}},
      {{"--node", "Export", "f.dll", "--node-type", "3", "--parent", "Sections"},
       SelectorParse::Ok, "Export", 3, "Sections", {"f.dll"}},
      {{"f.dll", "--node"}, SelectorParse::Malformed, "", -1, "", {"f.dll", "--node"}},
      {{"f.dll", "--node", "X", "--node-type", "x3"}, SelectorParse::Malformed, "X", -1, "", {}},
      {{"f.dll", "--node", "X", "--node-type", "256"}, SelectorParse::Malformed, "X", -1, "", {}},
      {{"f.dll", "--parent", "Sections"}, SelectorParse::Malformed, "", -1, "Sections", {}},
  };
  // Selector options are taken out of args wherever they appear, leaving only the file name.
  // "--node" without a value is Malformed and leaves args as they were. A non-numeric or
  // out-of-range type such as "256", or "--parent" without "--node", is Malformed too. Malformed
  // rows skip the field checks, so their other columns are not compared.
  for (const auto& row : rows) {
    std::vector<std::string> args = row.args;
    NodeSelector sel;
    EXPECT_EQ(TakeNodeSelector(args, sel), row.parse) << row.args.size();
    if (row.parse == SelectorParse::Malformed) continue;
    EXPECT_EQ(sel.text, row.text);
    EXPECT_EQ(sel.nodeType.value_or(-1), row.type);
    EXPECT_EQ(sel.parentText.value_or(""), row.parent);
    EXPECT_EQ(args, row.rest);
  }
}

// FindNode returns the first pre-order match on text, which is the Export directory under Optional
// Header. A parent text narrows the match to the one under .edata, and a node type narrows it to
// the top-level Exports node.
TEST(NodeSelection, FirstMatchNarrowedByTypeAndParent) {
  NodeTree t;
  TreeNode* opt = t.Add(nullptr, "Optional Header", Typed(NodeOptionalHeader));
  TreeNode* first = t.Add(opt, "Export", Typed(NodeDataDirectory));
  TreeNode* sections = t.Add(nullptr, "Sections", Typed(NodeSections));
  TreeNode* edata = t.Add(sections, ".edata", Typed(NodeSection));
  TreeNode* second = t.Add(edata, "Export", Typed(NodeDataDirectory));
  TreeNode* exports = t.Add(nullptr, "Export", Typed(NodeExports));
  NodeSelector sel;
  sel.text = "Export";
  EXPECT_EQ(FindNode(t, sel), first);
  sel.parentText = ".edata";
  EXPECT_EQ(FindNode(t, sel), second);
  sel.parentText.reset();
  sel.nodeType = NodeExports;
  EXPECT_EQ(FindNode(t, sel), exports);
  sel.text = "Nothing";
  EXPECT_EQ(FindNode(t, sel), nullptr);
}

struct TextRow {
  std::vector<uint8_t> bytes;
  bool text;
};

// The rows show that tab, LF, FF, CR and bytes 32 to 127 count as text, but vertical tab and 128
// do not. Zero bytes followed by text pass, while all zeros or nothing at all do not. When the
// first two bytes are EF BB, three bytes are skipped whatever the third one is, and a file with
// nothing left after them is not text.
TEST(TextTest, Rows) {
  const TextRow rows[] = {
      {{'a', 'b', '\r', '\n'}, true},
      {{0, 0, 'x'}, true},
      {{0, 0, 0}, false},
      {{}, false},
      {{9, 10, 12, 13, 32, 127}, true},
      {{'a', 11}, false},  // vertical tab is not text
      {{'a', 128}, false},
      {{0xEF, 0xBB, 0xBF, 'h', 'i'}, true},
      {{0xEF, 0xBB, 0xFF, 'h', 'i'}, true},
      {{0xEF, 0xBB, 0xBF}, false},  // the marker alone
      {{0xEF, 0xBB, 'h'}, false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(IsTextData(ByteView(row.bytes.data(), row.bytes.size())), row.text) << row.bytes.size();
}

// Pins the packed flag constants and the directory-to-structure mapping by value, including 0 for
// directory 15, which has no structure. NodeTypeName gives "" for a type without a name, such as
// 28, and DirectoryName covers directories 0 to 14.
TEST(NodeData, VocabularyAndPackedFlags) {
  EXPECT_EQ(kFlagsHeader, 2059);
  EXPECT_EQ(kFlagsCode, 1819);
  EXPECT_EQ(kFlagsVbMethod, 1808);
  EXPECT_EQ(kFlagsCodeShort, 786);
  EXPECT_EQ(DirectoryStructureType(0), 16);
  EXPECT_EQ(DirectoryStructureType(13), 29);
  EXPECT_EQ(DirectoryStructureType(14), 36);
  EXPECT_EQ(DirectoryStructureType(15), 0);
  EXPECT_STREQ(NodeTypeName(NodeSecondLinkerMember), "SecondLinkerMember");
  EXPECT_STREQ(NodeTypeName(28), "");
  const char* names[15] = {"Export",        "Import",     "Resource",  "Exception", "Security",
                           "Base Relocations", "Debug",  "Copyright", "GlobalPtr", "TLS",
                           "Load Config",   "Bound Import", "IAT",     "Delay Import", "CLR Header"};
  for (int i = 0; i < 15; ++i) EXPECT_STREQ(DirectoryName(i), names[i]);
}

}  // namespace
}  // namespace tarvex::image
