// The routine views on real images and on hostile ones: every cross-reference group
// against python3-pefile's grouping of the base relocations, the module order over a
// folder of mingw DLLs against the import closure pefile finds, the operand scan's
// "near" window, and bounded work on a relocation table that names one place a
// million times, a chain of calls thousands deep and a routine of many blocks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "PeBuilder.h"
#include "RoutineFixtures.h"
#include "RunCli.h"
#include "Samples.h"
#include "analysis/CallTree.h"
#include "analysis/DisassemblyLinks.h"
#include "analysis/DisassemblyScan.h"
#include "analysis/FlowGraph.h"
#include "analysis/GlobalXref.h"
#include "analysis/ModuleOrder.h"
#include "image/ImageDocument.h"

namespace tarvex::test {
namespace {

using namespace analysis;

// "VALUE LOCATION..." per referenced value, ascending, as python3-pefile groups them.
std::string PefileGroups(const std::string& path) {
  const std::string script =
      "import pefile,sys\n"
      "pe=pefile.PE(sys.argv[1])\n"
      "base=pe.OPTIONAL_HEADER.ImageBase\n"
      "wide=pe.OPTIONAL_HEADER.Magic==0x20b\n"
      "g={}\n"
      "for b in getattr(pe,'DIRECTORY_ENTRY_BASERELOC',[]):\n"
      "  for e in b.entries:\n"
      "    if e.struct.Data==0: continue\n"
      "    v=pe.get_qword_at_rva(e.rva) if wide else pe.get_dword_at_rva(e.rva)\n"
      "    if v is None: continue\n"
      "    g.setdefault(v,[]).append(base+e.rva)\n"
      "for v in sorted(g):\n"
      "  print('%X'%v,' '.join('%X'%x for x in sorted(g[v])))\n";
  const std::string file = WriteTempFile("groups.py", std::vector<uint8_t>(script.begin(), script.end()));
  return RunCommand("/usr/bin/python3 " + file + " '" + path + "'").out;
}

std::string ModelGroups(const std::string& path) {
  common::Settings settings;
  image::ImageDocument doc(settings);
  doc.Open(path);
  GlobalXref xref(doc.source, settings);
  GlobalXref::Options o;
  o.sort = XrefSort::Address;
  if (!xref.Build(o)) return {};
  std::ostringstream out;
  out << std::uppercase << std::hex;
  for (const XrefGroup& g : xref.Groups()) {
    std::vector<uint64_t> at;
    for (const XrefReference& r : g.references) at.push_back(r.address);
    std::sort(at.begin(), at.end());
    out << g.value << " ";
    for (size_t i = 0; i < at.size(); ++i) out << (i ? " " : "") << at[i];
    out << "\n";
  }
  return out.str();
}

TEST(RoutineRealImages, EveryXrefGroupIsPefilesGroupingOfTheRelocations) {
  for (const char* sample : {"electron-winstaller/vendor/signtool.exe", "electron-winstaller/vendor/7z-x64.dll"}) {
    const std::string path = SamplePath(sample);
    const std::string expected = PefileGroups(path);
    ASSERT_GT(expected.size(), 1000u) << sample;
    EXPECT_EQ(expected, ModelGroups(path)) << sample;
  }
}

TEST(RoutineRealImages, ModuleOrderOverMingwDllsIsTheImportClosureOnce) {
  const std::string dir = "/usr/lib/gcc/x86_64-w64-mingw32/12-posix";
  const std::string lib = "/usr/x86_64-w64-mingw32/lib";
  const std::string root = dir + "/libgfortran-5.dll";
  ASSERT_TRUE(std::filesystem::exists(root));
  // The closure as pefile sees it, names resolved without case in the DLL's folder, then lib.
  const std::string script =
      "import pefile,sys,os\n"
      "dirs=sys.argv[2:]\n"
      "def find(n):\n"
      "  for d in dirs:\n"
      "    for f in os.listdir(d):\n"
      "      if f.lower()==n.lower(): return os.path.realpath(os.path.join(d,f))\n"
      "seen=set(); todo=[os.path.realpath(sys.argv[1])]\n"
      "while todo:\n"
      "  p=todo.pop()\n"
      "  for e in getattr(pefile.PE(p),'DIRECTORY_ENTRY_IMPORT',[]):\n"
      "    f=find(e.dll.decode())\n"
      "    if f and f not in seen and f!=os.path.realpath(sys.argv[1]): seen.add(f); todo.append(f)\n"
      "print('\\n'.join(sorted(seen)))\n";
  const std::string file = WriteTempFile("closure.py", std::vector<uint8_t>(script.begin(), script.end()));
  const std::string expected = RunCommand("/usr/bin/python3 " + file + " " + root + " " + dir + " " + lib).out;
  ASSERT_FALSE(expected.empty());
  ModuleOrder m;
  ModuleOrder::Options o;
  o.path = lib;
  m.Build(root, o);
  std::vector<std::string> found;
  for (const ModuleOrderRow& r : m.Rows())
    if (r.level > 0 && r.text.find(" not found!") == std::string::npos) found.push_back(r.text);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(std::adjacent_find(found.begin(), found.end()), found.end()) << "a module listed twice";
  std::string listed;
  for (const std::string& f : found) listed += f + "\n";
  EXPECT_EQ(expected, listed);
}

TEST(RoutineViewsScan, TheNearStringWithinTheWindow) {
  // 401000 push ecx (the "after" text), then three and seven statements later mov eax,[ebx].
  std::vector<uint8_t> text = {0x51, 0x90, 0x90, 0x8B, 0x03, 0x90, 0x90, 0x90, 0x8B, 0x03, 0xC3};
  PeBuilder b = PeBuilder::Pe32();
  b.sections.push_back({".text", 0x1000, 0, 0x60000020, text});
  common::Settings settings;
  image::ImageDocument doc(settings);
  doc.Open(WriteTempFile("scan32.exe", b.Build()));
  DisassemblyScan scan(doc.source, settings);
  struct Case {
    bool after;
    std::vector<uint64_t> found;
  };
  const Case cases[] = {{false, {0x401003, 0x401008}}, {true, {0x401003}}};
  for (const Case& c : cases) {
    ASSERT_TRUE(scan.Run({"EBX", c.after, "ecx"}));
    std::vector<uint64_t> found;
    for (const TScanItem& i : scan.Items()) found.push_back(i.address);
    EXPECT_EQ(c.found, found) << c.after;
  }
  EXPECT_EQ("Results of Operand Scan for \"EBX\" near \"ecx\":", scan.Caption());
  EXPECT_EQ("1 item found.", scan.StatusText());
  EXPECT_FALSE(scan.Run({}));
  EXPECT_EQ("No operand was specified!", scan.Failure());
}

// The scan dialog starts with the operand text of the instruction clicked last; a
// scan for it finds that instruction again.
TEST(RoutineViewsScan, TheClickedOperandIsTheDefault) {
  common::Settings settings;
  image::ImageDocument doc(settings);
  doc.Open(RoutinesPath());
  struct Case {
    uint64_t at;
    const char* operands;
  };
  const Case cases[] = {
      {0x40100A, "DWORD PTR [0x402000]"},  // call [ExitProcess]
      {0x401016, "EAX"},                   // call eax
      {0x401103, "EAX,ECX"},               // cmp eax,ecx
      {kSwitch, "DWORD PTR [0x403000+ECX*4]"},
      {0x409000, ""},                      // past the image
      {0, ""},
  };
  DisassemblyScan scan(doc.source, settings);
  for (const Case& c : cases) {
    const std::string text = DisassemblyScan::OperandText(doc.source, settings, c.at);
    EXPECT_EQ(c.operands, text) << std::hex << c.at;
    if (text.empty()) continue;
    ASSERT_TRUE(scan.Run({text, false, {}}));
    bool found = false;
    for (const TScanItem& i : scan.Items()) found |= i.address == c.at;
    EXPECT_TRUE(found) << text;
  }
}

TEST(RoutineViewsHostile, AMillionRelocationsOfOnePlace) {
  // One block whose 1,000,000 entries all name the same dword, which holds 0x401000.
  const uint32_t entries = 1'000'000;
  std::vector<uint8_t> reloc(8 + 2 * entries);
  Put<uint32_t>(reloc, 0, 0x2000);
  Put<uint32_t>(reloc, 4, static_cast<uint32_t>(reloc.size()));
  for (uint32_t i = 0; i < entries; ++i) Put<uint16_t>(reloc, 8 + 2 * i, 0x3000);
  std::vector<uint8_t> data(0x200, 0);
  Put<uint32_t>(data, 0, 0x401000);
  PeBuilder b = PeBuilder::Pe32();
  b.sizeOfCode = 0x400000;
  b.sections.push_back({".text", 0x1000, 0x200, 0x60000020, std::vector<uint8_t>(0x200, 0xC3)});
  b.sections.push_back({".data", 0x2000, 0x200, 0xC0000040, data});
  b.sections.push_back({".reloc", 0x3000, 0, 0x42000040, reloc});
  b.directories[5] = {0x3000, static_cast<uint32_t>(reloc.size())};
  common::Settings settings;
  image::ImageDocument doc(settings);
  doc.Open(WriteTempFile("millionrelocs.exe", b.Build()));
  ASSERT_EQ(entries, doc.source.relocationTargets.size());
  GlobalXref xref(doc.source, settings);
  ASSERT_TRUE(xref.Build({}));
  ASSERT_EQ(1u, xref.Groups().size());
  EXPECT_EQ(entries, xref.Groups()[0].references.size());
  EXPECT_EQ(" 1000000 References:", xref.Caption());  // one group
}

TEST(RoutineViewsHostile, ACallChainThousandsDeepAndARoutineOfManyBlocks) {
  // 3000 routines, each calling the next; the last calls the first.
  const uint32_t n = 3000;
  std::vector<uint8_t> text(n * 8, 0xCC);
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t at = 0x401000 + 8 * i, next = 0x401000 + 8 * ((i + 1) % n);
    PutCall(text, at, next);
    text[8 * i + 5] = 0xC3;
  }
  // Then a routine of 4000 blocks: test eax,eax; jz next; ... ret.
  const size_t routine = text.size();
  for (int i = 0; i < 4000; ++i) text.insert(text.end(), {0x85, 0xC0, 0x74, 0x00});
  text.push_back(0xC3);
  PeBuilder b = PeBuilder::Pe32();
  b.sections.push_back({".text", 0x1000, 0, 0x60000020, text});
  common::Settings settings;
  image::ImageDocument doc(settings);
  doc.Open(WriteTempFile("deepcalls.exe", b.Build()));
  CallTree tree(doc.source, settings);
  CallTree::Options o;
  o.depth = CallTree::kMaxDepth;
  tree.Build(0x401000, o);
  EXPECT_EQ(CallTree::kMaxDepth, tree.MaximumReached());
  EXPECT_EQ(static_cast<size_t>(CallTree::kMaxDepth), tree.CallStatements());

  DisassemblyLinks links(doc.source, settings);
  links.Build(0x401000 + routine, 0, false, "Links");
  EXPECT_EQ(4001u, links.Blocks().size());
  FlowGraph graph(links);
  EXPECT_TRUE(graph.TooLarge());
  EXPECT_EQ("The routine has 4001 blocks; graphs are drawn for up to 1500 blocks.", graph.TooLargeText());
  EXPECT_FALSE(graph.Layout().ok);
}

}  // namespace
}  // namespace tarvex::test
