// The routine views over a small built image: the call tree (depth, duplicates,
// recursion, register and import calls, stack parameters from ret N, sorts and
// pruning), the global cross-references (groups, singletons, one address completed
// by the code scan), chains and links (loops, "Terminating at"), the outline
// (expansion, loop beginning) and the flow graph's DOT text.
#include <gtest/gtest.h>

#include "Golden.h"
#include "RoutineFixtures.h"
#include "RunCli.h"
#include "analysis/AnalyzeOutline.h"
#include "analysis/CallTree.h"
#include "analysis/DisassemblyLinks.h"
#include "analysis/FlowGraph.h"
#include "analysis/GlobalXref.h"
#include "image/ImageDocument.h"

#if defined(__SANITIZE_ADDRESS__)
// Graphviz lays out text through fontconfig, whose caches live until the process ends;
// the leak check would count them as ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif


namespace tarvex::test {
namespace {

using namespace analysis;

struct Doc {
  explicit Doc(const std::string& path = RoutinesPath()) : doc(settings) { doc.Open(path); }
  common::Settings settings;
  image::ImageDocument doc;
};

std::string RowsText(const CallTree& t) {
  std::string out;
  for (const CallTreeRow& r : t.Rows()) out += std::string(3 * r.level, '-') + r.text + "\n";
  return out;
}

TEST(CallTree, DepthDuplicatesRecursionAndCallKinds) {
  Doc d;
  CallTree tree(d.doc.source, d.settings);
  CallTree::Options o;
  tree.Build(kMain, o);
  const std::string depth1 =
      "6 call statements (2 duplicates) were found.\n"
      "---0x00401000: calls  (0x00401040 (.text) Stack Parameters: 2 )  \n"
      "---0x00401005: calls  (0x00401040 (.text) Stack Parameters: 2 )  Duplicate \n"
      "---KERNEL32.DLL!ExitProcess (0x00402000) called by 0x0040100A \n"
      "---KERNEL32.DLL!ExitProcess (0x00402000) called by 0x00401010 \n"
      "---0x00401016: calls EAX\n"
      "---0x00401018: calls  (0x00401000 (.text) Stack Parameters: 0 )  \n";
  EXPECT_EQ(depth1, RowsText(tree));
  EXPECT_EQ("Maximum Depth: 1 Maximum Reached: 1 Sorted by Calling Address", tree.StatusText());
  EXPECT_FALSE(tree.Complete());
  // Images: normal, duplicate, external, external, register, recursive.
  const int images[] = {0, 0, 2, 1, 1, 1, 3};
  for (size_t i = 0; i < tree.Rows().size(); ++i) EXPECT_EQ(images[i], tree.Rows()[i].image) << i;

  // Down one level: sub1's call of sub2 (ret 0Ch: 3 parameters); the third level finds
  // sub2 calling sub1 again, a duplicate and a recursion, and nothing deeper.
  o.depth = 3;
  tree.Build(kMain, o);
  const std::string depth3 =
      "8 call statements (3 duplicates) were found.\n"
      "---0x00401000: calls  (0x00401040 (.text) Stack Parameters: 2 )  - 1 item\n"
      "------0x00401040: calls  (0x00401060 (.text) Stack Parameters: 3 )  - 1 item\n"
      "---------0x00401060: calls  (0x00401040 (.text) Stack Parameters: 2 )  Duplicate \n";
  EXPECT_EQ(depth3, RowsText(tree).substr(0, depth3.size()));
  EXPECT_EQ(3, tree.Rows()[3].image);  // recursive wins over duplicate
  EXPECT_EQ(3, tree.MaximumReached());
  o.depth = 5;
  tree.Build(kMain, o);
  EXPECT_EQ(3, tree.MaximumReached());
  EXPECT_TRUE(tree.Complete());

  // Pruned: repeated and register calls are hidden, and so are the item counts.
  o.depth = 1;
  o.prune = true;
  tree.Build(kMain, o);
  const std::string pruned =
      "6 call statements (2 duplicates) were found.\n"
      "---0x00401000: calls  (0x00401040 (.text) Stack Parameters: 2 )  \n"
      "---KERNEL32.DLL!ExitProcess (0x00402000) called by 0x0040100A \n"
      "---0x00401018: calls  (0x00401000 (.text) Stack Parameters: 0 )  \n";
  EXPECT_EQ(pruned, RowsText(tree));
  EXPECT_EQ("Maximum Depth: 1 Maximum Reached: 1 (Duplicates pruned.) Sorted by Calling Address", tree.StatusText());
  const std::string copied =
      "Call Tree for Entry Point\r\nDuplicates pruned.\r\n6 call statements (2 duplicates) were found.\r\n"
      "---0x00401000: calls  (0x00401040 (.text) Stack Parameters: 2 )  \r\n";
  EXPECT_EQ(copied, tree.CopyText("Call Tree for Entry Point").substr(0, copied.size()));
}

TEST(CallTree, SortsAndTexts) {
  Doc d;
  CallTree tree(d.doc.source, d.settings);
  struct Case {
    CallTreeSort sort;
    const char* rows;
  };
  const Case cases[] = {
      // By called address the texts start with the target, and register calls are hidden.
      {CallTreeSort::CalledAddress,
       "0x00401000 (  (.text) Stack Parameters: 0) called by 0x00401018  \n"
       "0x00401040 (  (.text) Stack Parameters: 2) called by 0x00401000  \n"
       "0x00401040 (  (.text) Stack Parameters: 2) called by 0x00401005  Duplicate \n"
       "KERNEL32.DLL!ExitProcess (0x00402000) called by 0x0040100A \n"
       "KERNEL32.DLL!ExitProcess (0x00402000) called by 0x00401010 \n"},
      // By stack parameters: the register call (mask descending) among the zeros first.
      {CallTreeSort::StackParameters,
       "0x00401016: calls EAX\n"
       "KERNEL32.DLL!ExitProcess (0x00402000) called by 0x0040100A \n"
       "KERNEL32.DLL!ExitProcess (0x00402000) called by 0x00401010 \n"
       "0x00401018: calls  (0x00401000 (.text) Stack Parameters: 0 )  \n"
       "0x00401000: calls  (0x00401040 (.text) Stack Parameters: 2 )  \n"
       "0x00401005: calls  (0x00401040 (.text) Stack Parameters: 2 )  Duplicate \n"},
  };
  for (const Case& c : cases) {
    CallTree::Options o;
    o.sort = c.sort;
    tree.Build(kMain, o);
    std::string rows;
    for (size_t i = 1; i < tree.Rows().size(); ++i) rows += tree.Rows()[i].text + "\n";
    EXPECT_EQ(c.rows, rows) << CallTree::SortText(c.sort);
  }
  // A routine without calls.
  tree.Build(kLeaf, {});
  ASSERT_EQ(1u, tree.Rows().size());
  EXPECT_EQ("No call statements were found.", tree.Rows()[0].text);
  // Find is case-insensitive and starts after the given row.
  tree.Build(kMain, {});
  EXPECT_EQ(3, tree.Find("exitprocess", 0));
  EXPECT_EQ(4, tree.Find("exitprocess", 3));
  EXPECT_EQ(-1, tree.Find("exitprocess", 4));
}

TEST(CallTree, ARoutineThatCallsItselfEndsAtOnce) {
  // 401000: call 401000 with nothing else: recursive, not expanded, at any depth.
  std::vector<uint8_t> text(0x200, 0xCC);
  PutCall(text, 0x401000, 0x401000);
  PeBuilder b = PeBuilder::Pe32();
  b.sections.push_back({".text", 0x1000, 0x200, 0x60000020, text});
  Doc d(WriteTempFile("selfcall.exe", b.Build()));
  CallTree tree(d.doc.source, d.settings);
  CallTree::Options o;
  o.depth = CallTree::kMaxDepth;
  tree.Build(0x401000, o);
  ASSERT_EQ(2u, tree.Rows().size());
  EXPECT_EQ(3, tree.Rows()[1].image);
  EXPECT_EQ(1, tree.MaximumReached());
}

TEST(GlobalXref, GroupsSingletonsAndOneAddress) {
  Doc d;
  GlobalXref xref(d.doc.source, d.settings);
  GlobalXref::Options o;
  o.sort = XrefSort::Address;
  ASSERT_TRUE(xref.Build(o));
  std::string rows;
  for (const XrefRow& r : xref.Rows()) rows += (r.level ? "----" : "") + r.text + "\n";
  const std::string expected =
      " {0x00401040 [.text]} - 3 Items\n"
      "----0x00404000 [.data]\n"
      "----0x00404004 [.data]\n"
      "----0x00404008 [.data]\n"
      " {0x00401120 [.text]} - 1 Item\n"
      "----0x00403008 [.rdata]\n"
      " {0x00401121 [.text]} - 1 Item\n"
      "----0x00403000 [.rdata]\n"
      " {0x00401128 [.text]} - 1 Item\n"
      "----0x00403004 [.rdata]\n"
      " {0x00403000 [.rdata]} - 1 Item\n"
      "----0x00404010 [.data]\n";
  EXPECT_EQ(expected, rows);
  EXPECT_EQ("5 Relocations with 7 References:", xref.Caption());
  EXPECT_EQ(1, xref.Rows()[0].image);  // code
  EXPECT_EQ(0, xref.Rows()[1].image);  // data
  EXPECT_EQ("2 of 3 items.", xref.PositionText(2));

  o.suppressSingletons = true;
  ASSERT_TRUE(xref.Build(o));
  EXPECT_EQ(4u, xref.Rows().size());
  EXPECT_EQ("5 Relocations (1 Displayed) with 7 References:", xref.Caption());

  // One address: the relocations that hold it and the code scan's calls of it.
  struct Case {
    uint64_t at;
    const char* caption;
    size_t rows;
  };
  const Case cases[] = {
      {kSub1, " 6 References:", 7},  // three pointers, two calls from main and one from sub2
      {kSub2, " 1 Reference:", 2},   // no relocation: the call from sub1 alone
      {kTable, " 1 Reference:", 2},
  };
  for (const Case& c : cases) {
    GlobalXref::Options one;
    one.single = c.at;
    ASSERT_TRUE(xref.Build(one)) << std::hex << c.at;
    EXPECT_EQ(c.caption, xref.Caption()) << std::hex << c.at;
    EXPECT_EQ(c.rows, xref.Rows().size()) << std::hex << c.at;
  }
  GlobalXref::Options none;
  none.single = kLeaf;
  EXPECT_FALSE(xref.Build(none));
  EXPECT_EQ("Unable to locate relocation references.", xref.Failure());
}

// The listing offers "View References" only where the single-address window opens:
// a relocation holds the address, or code reaches it.
TEST(GlobalXref, WhichAddressesHaveReferences) {
  Doc d;
  GlobalXref xref(d.doc.source, d.settings);
  struct Case {
    uint64_t at;
    bool has;
  };
  const Case cases[] = {
      {kSub1, true},     // three pointers and three calls
      {kSub2, true},     // a call alone, no relocation
      {kTable, true},    // a relocation alone, from .data
      {0x401121, true},  // a jump-table entry
      {kLeaf, false},    // nothing reaches it
      {kLoopHead, false},
      {0, false},
      {~0ull, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.has, GlobalXref::HasReferences(d.doc.source, c.at)) << std::hex << c.at;
    GlobalXref::Options one;
    one.single = c.at;
    EXPECT_EQ(c.has, xref.Build(one)) << std::hex << c.at;
  }
}

TEST(GlobalXref, AnImageWithoutRelocationsOrCodeReferences) {
  PeBuilder b = PeBuilder::Pe32();
  b.sections.push_back({".text", 0x1000, 0x200, 0x60000020, std::vector<uint8_t>(0x200, 0xC3)});
  Doc d(WriteTempFile("norelocs.exe", b.Build()));
  GlobalXref xref(d.doc.source, d.settings);
  EXPECT_FALSE(xref.Build({}));
  EXPECT_EQ("Unable to locate relocations.", xref.Failure());
}

TEST(DisassemblyLinks, ChainsLoopsAndTerminatingAt) {
  Doc d;
  DisassemblyLinks links(d.doc.source, d.settings);
  // One return and no branch: one chain of one link, marked "*".
  links.Build(kLeaf, 0, false, "Links for 0x00401140");
  ASSERT_EQ(1u, links.Chains().size());
  EXPECT_EQ("*0x00401140-0x00401145 (1 Link)", links.Rows()[0].text);
  EXPECT_EQ("1 Links for 0x00401140 in 1 Chain", links.Caption());

  links.Build(kLoop, 0, false, "Links for Loop");
  EXPECT_EQ("7 Links for Loop in 4 Chains", links.Caption());
  // The loop head carries the back edge's address.
  const int head = links.RowOf(kLoopHead);
  ASSERT_GE(head, 0);
  EXPECT_NE(std::string::npos, links.Rows()[head].text.find(" ; <==0x00401105"));
  EXPECT_EQ(1, links.Rows()[head].image);
  EXPECT_EQ(5, links.Rows()[links.RowOf(kLoopBack)].image);  // a jump back into its own block
  // The return is reached from ja and from both table targets' jumps.
  EXPECT_NE(std::string::npos, links.Rows()[links.RowOf(0x401120)].text.find(" ; <==0x0040110A, 0x00401126, 0x0040112D"));

  links.Build(kLoop, 0x401107, false, "Links for Loop");
  EXPECT_EQ("Links for Loop Terminating at 0x00401107", links.Caption());
  for (const LinkStatement& s : links.Statements()) EXPECT_LT(s.address, 0x401107u);
}

TEST(DisassemblyLinks, AChainThatEndsInALoopAndASelfJump) {
  // 401000 inc eax; 401001 jmp 401000 (the chain's own head); 401010 jmp $.
  std::vector<uint8_t> text(0x20, 0xCC);
  const std::vector<uint8_t> loop = {0x40, 0xEB, 0xFD};
  std::copy(loop.begin(), loop.end(), text.begin());
  text[0x10] = 0xEB;
  text[0x11] = 0xFE;
  PeBuilder b = PeBuilder::Pe32();
  b.sections.push_back({".text", 0x1000, 0, 0x60000020, text});
  Doc d(WriteTempFile("loops32.exe", b.Build()));
  DisassemblyLinks links(d.doc.source, d.settings);
  struct Case {
    uint64_t start;
    const char* rows;
  };
  const Case cases[] = {
      {0x401000,
       "0x00401000-0x00401001 (1 Link)\n"
       "---0x00401000-0x00401001 (2 Statements)\n"
       "------0x401000: inc         eax                          ; <==0x00401001\n"
       "------0x401001: jmp         0x401000                    \n"},
      {0x401010,
       "0x00401010-0x00401010 (1 Link)\n"
       "---0x00401010-0x00401010 (1 Statement)\n"
       "------0x401010: jmp         0x401010                     ; <==0x00401010\n"},
  };
  for (const Case& c : cases) {
    links.Build(c.start, 0, false, "Links");
    std::string out = links.CopyText();
    std::erase(out, '\r');
    EXPECT_EQ(c.rows, out) << std::hex << c.start;
    EXPECT_EQ(5, links.Rows()[1].image);  // the block holds its own jump target
  }
  FlowGraph graph(links);
  ASSERT_EQ(1u, graph.Edges().size());
  EXPECT_EQ(graph.Edges()[0].from, graph.Edges()[0].to);
  AnalyzeOutline outline(d.doc.source, d.settings);
  ASSERT_TRUE(outline.Build(0x401000, 0, false));
  outline.ExpandAll();
  EXPECT_EQ(2u, outline.Rows().size());
  EXPECT_NE(std::string::npos, outline.Nodes()[0].text.find(" ; <==0x00401001"));
}

TEST(AnalyzeOutline, BranchesExpandOnDemandAndLoopsFindTheirBeginning) {
  Doc d;
  AnalyzeOutline outline(d.doc.source, d.settings);
  ASSERT_TRUE(outline.Build(kLoop, 0, false));
  // The first run ends at the table jump; ja has an unexpanded branch.
  const int ja = outline.NodeOf(0x40110A);
  ASSERT_GE(ja, 0);
  EXPECT_TRUE(outline.HasPlaceholder(ja));
  EXPECT_EQ(-1, outline.NodeOf(0x401120));
  outline.Expand(ja);
  EXPECT_GE(outline.NodeOf(0x401120), 0);
  // The back edge: its node is a loop (image 0) and its beginning is the head above it.
  const int back = outline.NodeOf(kLoopBack);
  EXPECT_EQ(0, outline.Nodes()[back].image);
  EXPECT_EQ(outline.NodeOf(kLoopHead), outline.LoopBeginning(back));
  EXPECT_FALSE(outline.Build(0x500000, 0, false));
  EXPECT_EQ("The requested address - 0x00500000 - cannot be analyzed.\nTry to display as data?", outline.CannotAnalyzeQuestion());
}

TEST(FlowGraph, DotOfALoopWithAJumpTable) {
  Doc d;
  DisassemblyLinks links(d.doc.source, d.settings);
  links.Build(kLoop, 0, false, "Links for Loop");
  FlowGraph graph(links, "Flow Graph of 0x00401100");
  ExpectGolden("graph_pe32_loop_table.dot", graph.Dot());
  // Taken and not-taken edges of each conditional jump, the table's three entries.
  size_t taken = 0, notTaken = 0, plain = 0;
  for (const FlowGraphEdge& e : graph.Edges())
    (e.kind == EdgeKind::Taken ? taken : e.kind == EdgeKind::NotTaken ? notTaken : plain)++;
  EXPECT_EQ(2u, taken);
  EXPECT_EQ(2u, notTaken);
  EXPECT_GE(plain, 5u);
  const platform::GraphLayout layout = graph.Layout();
  ASSERT_TRUE(layout.ok) << layout.error;
  EXPECT_EQ(graph.Nodes().size(), layout.nodes.size());
  EXPECT_EQ(graph.Edges().size(), layout.edges.size());
  auto svg = graph.Svg();
  ASSERT_TRUE(svg);
  EXPECT_NE(std::string::npos, svg->find("<svg"));
  EXPECT_NE(std::string::npos, svg->find("jb "));
  EXPECT_NE(std::string::npos, svg->find("0x401102"));
}

// Every routine command's text for a PE32 and a PE32+ image, one golden file each.
TEST(RoutineViews, GoldensOfEachCommand) {
  struct Case {
    std::string file, golden;
    std::vector<std::string> commands;
  };
  const std::string sample = std::string(TARVEX_SOURCE_ROOT) + "/data/sample/sample64.dll";
  const Case cases[] = {
      {RoutinesPath(), "routines_pe32.txt",
       {"calltree FILE --node \"Optional Header\" --depth 3", "calltree FILE --at 0x401000 --sort called --prune-duplicates",
        "links FILE --at 0x401100", "links FILE --at 0x401100 --stop 0x40110A", "outline FILE --at 0x401100", "xref FILE",
        "xref FILE --at 0x401040", "xref FILE --suppress-singletons --sort count", "graph FILE --at 0x401100",
        "scan FILE --text eax --near ecx", "raw FILE --node \"File Image\" --count 6"}},
      {sample, "routines_pe64.txt",
       {"calltree FILE --at 0x180001015", "links FILE --node \"SampleJump (18) (0x0000000000001033)\"",
        "outline FILE --node \"SampleJump (18) (0x0000000000001033)\"", "xref FILE",
        "graph FILE --node \"SampleJump (18) (0x0000000000001033)\"", "scan FILE --text rdx",
        "raw FILE --node \"File Image\" --count 6 --ia64"}},
  };
  for (const Case& c : cases) {
    std::string text;
    for (std::string command : c.commands) {
      text += "== " + command + "\n";
      command.replace(command.find("FILE"), 4, "'" + c.file + "'");
      // The raw window's caption names the file, whose temporary name changes.
      const CliRun run = RunCli((command.rfind("raw", 0) == 0 ? "" : "--caption ") + command);
      EXPECT_EQ(0, run.status) << command;
      text += run.out;
    }
    ExpectGolden(c.golden, text);
  }
  // The failure paths: exit 3 with the window's text, exit 1 for bad usage.
  EXPECT_EQ(3, RunCli("xref '" + RoutinesPath() + "' --at 0x401140").status);
  EXPECT_EQ(3, RunCli("calltree '" + RoutinesPath() + "' --node \"File Header\"").status);
  EXPECT_EQ(1, RunCli("calltree '" + RoutinesPath() + "' --at 0x401000 --depth 101").status);
  EXPECT_EQ(1, RunCli("graph '" + RoutinesPath() + "' --at 0x401000 --format png").status);
}

}  // namespace
}  // namespace tarvex::test
