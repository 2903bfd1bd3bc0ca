// The image tree, the exports and imports subtrees and the other builders, on
// fixtures written by PeBuilder.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "TreeFixtures.h"
#include "image/AddressLists.h"
#include "image/VbCallbacks.h"

namespace tarvex::test {
namespace {

namespace pe = platform::pe;
using image::TreeNode;

// A PE32 image: .text (code, 0x1000), .rdata (0x2000) with the export, import and
// delay-import tables, and a third section without a name.
std::vector<uint8_t> Fixture32() {
  // Export ordinals start at base 5, so the three functions become ordinals 5, 6 and 7. Only the
  // first two functions have names, which leaves ordinal 7 nameless.
  PeBuilder b = PeBuilder::Pe32();
  b.characteristics = 0x2102;  // a DLL
  SectionLayout rdata(0x2000);
  ExportSpec e;
  e.base = 5;
  e.functions = {0x1000, 0x1020, 0x1010};
  e.names = {{"Foo", 0}, {"?Fn@@YAXH@Z", 1}};
  b.directories[pe::kDirExport] = AddExports(rdata, e);
  // kernel32.dll is listed twice with different case and a repeated GetTickCount. The golden tree
  // shows one KERNEL32.DLL node with three items, so the descriptors are merged and duplicate
  // names collapsed; the ordinal-12 import has an empty name.
  b.directories[pe::kDirImport] = AddImports(
      rdata,
      {{"kernel32.dll", {{"GetTickCount"}, {"", 12}}},
       {"user32.dll", {{"MessageBoxA"}}},
       {"KERNEL32.dll", {{"ExitProcess"}, {"GetTickCount"}}},
       // ForwarderChain 0: the tree reads FirstThunk, which here names other functions.
       {"gdi32.dll", {{"?Draw@@YAXXZ"}}, 0}},
      false);
  // The delay items' nodes get helpers 0x1100, 0x1110 and 0x1120 in table order (checked in
  // NodeDataOfTheFixture).
  b.directories[pe::kDirDelayImport] = AddDelayImports(
      rdata, {{"shlwapi.dll", {{"PathIsDirectoryA"}, {"", 12}}, true}, {"old.dll", {{"OldFn"}}, false}}, b.imageBase,
      0x1100, false);
  std::vector<uint8_t> code(0x200, 0xC3);
  // The third section has no name and shows as "<noname> (3)", taking its position among the
  // sections.
  b.sections = {{".text", 0x1000, 0, 0x60000020, code},
                {".rdata", 0x2000, 0, 0x40000040, rdata.Bytes()},
                {"", 0x3000, 0, 0xC0000040, std::vector<uint8_t>(0x10, 1)}};
  return b.Build();
}

TEST(ImageTree, Fixture32Golden) {
  OpenedBytes f(Fixture32(), "fixture32.dll");
  ASSERT_TRUE(f.Result().treeBuilt);
  EXPECT_EQ(f.Result().kind, image::LoadKind::PeImage);
  // The hook is set after the load, while the exports node is still a placeholder (see LazyNodes),
  // so filling the node consults it. Only RVA 0x1010 has a name, which is why ordinal 7 reads
  // "from debug symbols Bar".
  f.Tree().Extensions().debugSymbolAt = [](uint32_t rva) -> std::optional<std::string> {
    if (rva == 0x1010) return "Bar";
    return std::nullopt;
  };
  // The data directories appear both under Optional Header and under .rdata, the section that
  // holds them. Normal import modules come out merged and in name order, with items sorted and
  // names demangled. The delay modules follow them in their table order.
  std::string expected =
      "DOS Header\n"
      "File Header\n"
      "Optional Header\n"
      "---Export\n"
      "---Import\n"
      "---Delay Import\n"
      "Sections\n"
      "---.text\n"
      "---.rdata\n"
      "------Export\n"
      "------Import\n"
      "------Delay Import\n"
      "---<noname> (3)\n"
      "Exports - 3 Items\n"
      "---Foo (5) (0x00401000)\n"
      "---void __cdecl Fn(int) (6) (0x00401020)\n"
      "---(7) from debug symbols Bar (0x00401010)\n"
      "Imports\n"
      "---GDI32.DLL - 1 item\n"
      "------void __cdecl Draw(void)\n"
      "---KERNEL32.DLL - 3 items\n"
      "------12\n"
      "------ExitProcess\n"
      "------GetTickCount\n"
      "---USER32.DLL - 1 item\n"
      "------MessageBoxA\n"
      "---SHLWAPI.DLL (DelayLoad) - 2 items\n"
      "------(12)\n"
      "------PathIsDirectoryA\n"
      "---OLD.DLL (DelayLoad) - 1 item\n"
      "------OldFn\n"
      "File Image\n";
  EXPECT_EQ(f.Text(), expected);
}

// Checks the packed data of chosen nodes. A size of -2 means the size is not checked, while -1 is
// a real expected value. A section's helper is its 0-based index (.text 0, .rdata 1, the nameless
// one 2), and an export's helper is its RVA.
TEST(ImageTree, NodeDataOfTheFixture) {
  OpenedBytes f(Fixture32(), "fixture32-data.dll");
  f.Tree().FillAllLazyNodes();
  struct Row {
    std::string text;
    int type, view, code, structure;
    uint64_t helper;
    int64_t size;
  };
  const Row rows[] = {
      {"DOS Header", 19, 0x0B, 0x08, 30, 0, 64},
      {"File Header", 1, 0x0B, 0x08, 1, 0, 20},
      {"Optional Header", 2, 0x1B, 0x07, 2, 0, 224},
      {"Sections", 4, 0, 0, 0, 0, -1},
      {".text", 5, 0x1B, 0, 31, 0, 0x200},
      {".rdata", 5, 0x0B, 0, 31, 1, -2},
      {"<noname> (3)", 5, 0x0B, 0, 31, 2, 0x10},
      {"Foo (5) (0x00401000)", 10, 0x13, 0x07, 0, 0x1000, -1},
      {"Imports", 6, 0, 0, 0, 0, -1},
      {"MessageBoxA", 8, 0x01, 0, 0, 0, -1},
      {"PathIsDirectoryA", 8, 0x12, 0, 0, 0x1100, -1},
      {"(12)", 8, 0x12, 0, 0, 0x1110, -1},
      {"OldFn", 8, 0x12, 0, 0, 0x1120, -1},
      {"File Image", 21, 0x02, 0x08, 0, 0, -2},
  };
  for (const Row& r : rows) {
    TreeNode* n = f.Find(r.text);
    ASSERT_NE(n, nullptr) << r.text;
    EXPECT_EQ(n->Data.NodeType, r.type) << r.text;
    EXPECT_EQ(n->Data.ViewFlags, r.view) << r.text;
    EXPECT_EQ(n->Data.CodeFlags, r.code) << r.text;
    EXPECT_EQ(n->Data.StructureType, r.structure) << r.text;
    EXPECT_EQ(n->Data.NodeHelper, r.helper) << r.text;
    if (r.size != -2) {
      EXPECT_EQ(n->Data.ItemSize, r.size) << r.text;
    }
    EXPECT_EQ(n->Data.ItemExtra, -1) << r.text;
  }
  // Find returns the first pre-order match, which is the directory node under Optional Header. Its
  // helper is the directory's RVA: the exports are written first into .rdata, at 0x2000.
  TreeNode* exportDir = f.Find("Export");
  EXPECT_EQ(exportDir->Data.NodeType, image::NodeDataDirectory);
  EXPECT_EQ(exportDir->Data.StructureType, 16);
  EXPECT_EQ(exportDir->Data.NodeHelper, 0x2000u);
}

// SetDecorated alone does not change existing labels; the tree has to be rebuilt before the raw
// decorated names appear.
TEST(ImageTree, DecoratedOptionKeepsNames) {
  OpenedBytes f(Fixture32(), "fixture32-dec.dll");
  f.Tree().SetDecorated(true);
  f.Tree().RebuildTree();
  std::string text = f.Text();
  EXPECT_NE(text.find("---?Fn@@YAXH@Z (6) (0x00401020)\n"), std::string::npos);
  EXPECT_NE(text.find("------?Draw@@YAXXZ\n"), std::string::npos);
}

// Mode 0 keeps table order. Mode 1 sorts by name and puts the nameless "(7)" first. Mode 2 sorts
// by address: 0x1000, 0x1010, 0x1020. No debug-symbol hook is set here, so ordinal 7 shows its
// address.
TEST(ImageTree, ExportSortModes) {
  struct Row {
    int mode;
    std::vector<std::string> labels;
  };
  const Row rows[] = {
      {0, {"Foo (5) (0x00401000)", "void __cdecl Fn(int) (6) (0x00401020)", "(7) (0x00401010)"}},
      {1, {"(7) (0x00401010)", "Foo (5) (0x00401000)", "void __cdecl Fn(int) (6) (0x00401020)"}},
      {2, {"Foo (5) (0x00401000)", "(7) (0x00401010)", "void __cdecl Fn(int) (6) (0x00401020)"}},
  };
  for (const Row& r : rows) {
    OpenedBytes f(Fixture32(), "fixture32-sort.dll", TestSettings(), r.mode);
    f.Tree().FillAllLazyNodes();
    EXPECT_EQ(ChildTexts(f.Tree().Tree().FindFirstNodeOfType(image::NodeExports)), r.labels) << r.mode;
  }
}

// In mode 1 the delay modules are sorted by name too (OLD before SHLWAPI), but they still come
// after all normal modules.
TEST(ImageTree, DelayDescriptorsSortedByNameInMode1) {
  OpenedBytes f(Fixture32(), "fixture32-delay.dll", TestSettings(), 1);
  std::vector<std::string> modules = ChildTexts(f.Tree().Tree().FindFirstNodeOfType(image::NodeImports));
  std::vector<std::string> expected = {"GDI32.DLL - 1 item", "KERNEL32.DLL - 3 items", "USER32.DLL - 1 item",
                                       "OLD.DLL (DelayLoad) - 1 item", "SHLWAPI.DLL (DelayLoad) - 2 items"};
  EXPECT_EQ(modules, expected);
}

// Reserve(0x40) places the export directory after the start of .text, so RVA 0x1000 (ordinal 9)
// lies outside it and remains a real export. The address-table entries 0 and 2 are overwritten
// with the RVAs of strings that follow the directory header. Size is then widened to cover those
// strings, so their RVAs fall inside the directory.
TEST(ImageTree, ForwarderInsideAnExecutableExportDirectory) {
  // The export directory lies in the code section. The loader's rule does not ask
  // where the directory lies: an RVA inside it is a forwarder, with no address.
  PeBuilder b = PeBuilder::Pe32();
  SectionLayout text(0x1000);
  text.Reserve(0x40);
  ExportSpec e;
  e.base = 8;
  e.functions = {0, 0x1000, 0};
  e.names = {{"Fwd", 0}};
  pe::DataDirectory dir = AddExports(text, e);
  uint32_t target = text.AddString("NTDLL.RtlFoo");
  uint32_t nameless = text.AddString("NTDLL.#12");
  text.Set<uint32_t>(dir.VirtualAddress + sizeof(pe::ExportDirectory), target);
  text.Set<uint32_t>(dir.VirtualAddress + sizeof(pe::ExportDirectory) + 8, nameless);
  dir.Size = text.End() - dir.VirtualAddress;
  b.directories[pe::kDirExport] = dir;
  b.sections = {{".text", 0x1000, 0, 0x60000020, text.Bytes()}};
  OpenedBytes f(b.Build(), "forward.dll");
  std::string all = f.Text();
  EXPECT_NE(all.find("---Fwd (NTDLL.RtlFoo) (8)\n"), std::string::npos) << all;
  EXPECT_NE(all.find("---(9) (0x00401000)\n"), std::string::npos) << all;
  // A nameless forwarder keeps the RVA of its text, which is no code to list.
  char expected[64];
  // The label shows the VA: an image base of 0x400000 plus the RVA of the string.
  std::snprintf(expected, sizeof expected, "---(10) forwarded to NTDLL.#12 (0x%08X)\n", 0x400000 + nameless);
  EXPECT_NE(all.find(expected), std::string::npos) << all;
  const image::TreeNode* exports = f.Tree().Tree().FindFirstNodeOfType(image::NodeExports);
  ASSERT_NE(exports, nullptr);
  // Only the real export "(9)" offers a listing; neither forwarder does.
  for (size_t i = 0; i < exports->ChildCount(); ++i) {
    const image::TreeNode* n = exports->Child(i);
    EXPECT_EQ(n->Data.OffersDisassembly(), n->Text().rfind("(9)", 0) == 0) << n->Text();
  }
}

// A PE32+ image gets "Optional Header64" of 240 bytes. Directories that lie in no section appear
// only under the optional header and not under .text.
TEST(ImageTree, Pe32PlusOptionalHeader64AndDirectoriesOutsideSections) {
  PeBuilder b = PeBuilder::Pe64();
  b.directories[pe::kDirDebug] = {0x9000, 28};  // in no section
  b.directories[pe::kDirSecurity] = {0x400, 8};
  b.sections = {{".text", 0x1000, 0, 0x60000020, std::vector<uint8_t>(0x200, 0xC3)}};
  OpenedBytes f(b.Build(), "pe64.dll");
  std::string expected =
      "DOS Header\nFile Header\nOptional Header64\n---Security\n---Debug\nSections\n---.text\nFile Image\n";
  EXPECT_EQ(f.Text(), expected);
  EXPECT_EQ(f.Find("Optional Header64")->Data.ItemSize, 240);
}

// Compared with the fixture's 0x1B view flags and 0x07 code flags, a zero entry point drops the
// 0x10 view bit and every code flag.
TEST(ImageTree, NoEntryPointOffersNoCodeViews) {
  PeBuilder b = PeBuilder::Pe32();
  b.entryPoint = 0;
  b.sections = {{".text", 0x1000, 0, 0x60000020, std::vector<uint8_t>(0x200, 0xC3)}};
  OpenedBytes f(b.Build(), "noentry.dll");
  TreeNode* n = f.Find("Optional Header");
  EXPECT_EQ(n->Data.ViewFlags, 0x0B);
  EXPECT_EQ(n->Data.CodeFlags, 0);
}

// Builds STRING (6) and RCDATA (10), followed by custom types numbered 100 + i. The custom data
// alternates: even i gets binary bytes and odd i gets "text", and item ids run from 1.
std::vector<uint8_t> ResourceFixture(int customTypes) {
  PeBuilder b = PeBuilder::Pe32();
  SectionLayout rsrc(0x2000);
  std::vector<ResourceTypeSpec> types;
  types.push_back({6, "", {{1, "strings"}}});
  types.push_back({10, "", {{0, "raw"}}});
  for (int i = 0; i < customTypes; ++i)
    types.push_back({static_cast<uint32_t>(100 + i), "", {{static_cast<uint32_t>(i + 1), i % 2 ? "text" : "\x01\x02"}}});
  b.directories[pe::kDirResource] = AddResources(rsrc, types);
  b.sections = {{".text", 0x1000, 0, 0x60000020, std::vector<uint8_t>(0x200, 0xC3)},
                {".rsrc", 0x2000, 0, 0x40000040, rsrc.Bytes()}};
  return b.Build();
}

// Seventeen custom types give sixteen custom groups, so the last group, "115", also holds item 17
// from type 116. Item "16" (i = 15) is text and item "17" (i = 16) is binary, which explains the
// flags 0xA7 and 0x27.
TEST(ResourceTree, SeventeenthCustomTypeLandsInTheSixteenthGroup) {
  OpenedBytes f(ResourceFixture(17), "res17.dll");
  TreeNode* resources = f.Tree().Tree().FindFirstNodeOfType(image::NodeResources);
  ASSERT_NE(resources, nullptr);
  std::vector<std::string> groups = ChildTexts(resources);
  ASSERT_EQ(groups.size(), 2u + 16u);
  EXPECT_EQ(groups[0], "STRING");
  EXPECT_EQ(groups[1], "RCDATA");
  EXPECT_EQ(groups[2], "\"100\"");
  EXPECT_EQ(groups[17], "\"115\"");
  std::vector<std::string> last = ChildTexts(resources->Child(17));
  EXPECT_EQ(last, (std::vector<std::string>{"16", "17"}));
  // Custom items: text data gives 0xA7, other data 0x27; known types take the table's flags.
  EXPECT_EQ(resources->Child(17)->Child(0)->Data.ViewFlags, 0xA7);
  EXPECT_EQ(resources->Child(17)->Child(1)->Data.ViewFlags, 0x27);
  EXPECT_EQ(resources->Child(17)->Child(1)->Picture, 5);
  TreeNode* string = resources->Child(0)->Child(0);
  EXPECT_EQ(string->Text(), "1");
  EXPECT_EQ(string->Data.ViewFlags, 0x0F);
  EXPECT_EQ(string->Data.StructureType, 15);
  EXPECT_EQ(string->Picture, 7);
  EXPECT_EQ(resources->Child(1)->Child(0)->Data.ViewFlags, 0x07);
  EXPECT_EQ(resources->Child(0)->Data.NodeType, image::NodeResourceGroup);
  EXPECT_EQ(resources->Child(0)->Data.ViewFlags, 0x01);
}

// An import library archive: signature, two linker members, and members.
std::vector<uint8_t> Archive(const std::vector<bool>& shortMembers) {
  std::vector<uint8_t> a = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
  auto header = [&](const std::string& name, size_t size) {
    char h[61];
    // A 60-byte ar header: name 16, date 12, two fields of 6, mode 8, size 10 and the two-byte end
    // marker. snprintf also writes a terminator, hence the 61-byte buffer, and only 60 bytes are
    // copied.
    std::snprintf(h, sizeof h, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "", "", "0", size);
    a.insert(a.end(), h, h + 60);
  };
  std::vector<uint8_t> first = {0, 0, 0, 0, 0};  // odd size: padded
  header("/", first.size());
  a.insert(a.end(), first.begin(), first.end());
  a.push_back('\n');
  size_t secondAt = a.size();
  size_t secondSize = 4 + 4 * shortMembers.size();
  header("/", secondSize);
  size_t offsets = a.size() + 4;
  a.resize(a.size() + secondSize);
  uint32_t count = static_cast<uint32_t>(shortMembers.size());
  // The second member's data starts right after its 60-byte header: a count, then one offset per
  // member pointing at that member's header.
  std::memcpy(a.data() + secondAt + 60, &count, 4);
  for (size_t i = 0; i < shortMembers.size(); ++i) {
    uint32_t at = static_cast<uint32_t>(a.size());
    std::memcpy(a.data() + offsets + 4 * i, &at, 4);
    std::vector<uint8_t> data = shortMembers[i] ? std::vector<uint8_t>{0, 0, 0xFF, 0xFF, 0, 0}
                                                : std::vector<uint8_t>{0x4C, 0x01, 0, 0, 0, 0};
    header("m.obj/", data.size());
    a.insert(a.end(), data.begin(), data.end());
  }
  return a;
}

// The first linker member's helper is its header offset, 8, just past the signature, and its size
// of 5 is padded up to 6. A member's ItemSize includes its header: 6 bytes of data plus 60.
TEST(ArchiveTree, MembersShortAndLong) {
  OpenedBytes f(Archive({true, false}), "members.lib");
  EXPECT_EQ(f.Result().kind, image::LoadKind::Archive);
  EXPECT_EQ(f.Text(),
            "Archive\n---1st Linker Member\n---2nd Linker Member\n---Short Member 1\n---Long Member 2\nFile Image\n");
  TreeNode* first = f.Find("1st Linker Member");
  EXPECT_EQ(first->Data.ItemSize, 6);  // 5 rounded up to even
  EXPECT_EQ(first->Data.NodeHelper, 8u);
  EXPECT_EQ(first->Data.StructureType, 42);
  TreeNode* member = f.Find("Short Member 1");
  EXPECT_EQ(member->Data.StructureType, 45);
  EXPECT_EQ(member->Data.ItemSize, 6 + 60);
  EXPECT_EQ(f.Find("Long Member 2")->Data.StructureType, 44);
  EXPECT_EQ(f.Find("Archive")->Data.StructureType, 41);
}

TEST(ArchiveTree, ZeroMembers) {
  OpenedBytes f(Archive({}), "empty.lib");
  EXPECT_EQ(f.Text(), "Archive\n---1st Linker Member\n---2nd Linker Member\nFile Image\n");
}

// Returns an empty vector when the file cannot be opened, so callers check the size before using
// it.
std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::ifstream in(std::string(TARVEX_SOURCE_ROOT) + "/tests/tree/fixtures/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// llvm-dlltool's GNU layout (dlltool-lib.sh): the symbol table, no 2nd linker member,
// then three object members (each with its object's nodes) and one short import member
// per export, some of odd size.
TEST(ArchiveTree, LlvmDlltoolLayout) {
  std::vector<uint8_t> bytes = ReadFixture("dlltool.lib");
  ASSERT_GT(bytes.size(), 0x600u);
  OpenedBytes f(bytes, "dlltool.lib");
  EXPECT_EQ(f.Result().kind, image::LoadKind::Archive);
  EXPECT_EQ(f.Text(),
            "Archive\n---1st Linker Member\n---Long Member 1\n------COFF Object\n------Symbol Table\n"
            "---Long Member 2\n------COFF Object\n------Symbol Table\n---Long Member 3\n------COFF Object\n"
            "------Symbol Table\n---Short Member 4\n---Short Member 5\n---Short Member 6\n---Short Member 7\n---Short Member 8\n"
            "---Short Member 9\nFile Image\n");
  // Each node stands on its member's header: the symbol table's big-endian offsets
  // name the same places, and every short member holds its export's import name.
  std::vector<uint32_t> tableOffsets;
  uint32_t symbols = 0;
  // The first linker member's symbol count is big-endian at 68 (an 8-byte signature plus a 60-byte
  // header), and its offsets start at 72. Several symbols share one member, so duplicate offsets
  // are dropped.
  for (int i = 0; i < 4; ++i) symbols = symbols << 8 | bytes[68 + i];
  for (uint32_t i = 0; i < symbols; ++i) {
    uint32_t at = 0;
    for (int k = 0; k < 4; ++k) at = at << 8 | bytes[72 + 4 * i + k];
    if (std::find(tableOffsets.begin(), tableOffsets.end(), at) == tableOffsets.end()) tableOffsets.push_back(at);
  }
  std::sort(tableOffsets.begin(), tableOffsets.end());
  TreeNode* root = f.Find("Archive");
  ASSERT_EQ(root->ChildCount(), 10u);
  const char* importNames[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta_name_longer_than_sixteen"};
  std::vector<uint32_t> nodeOffsets;
  for (size_t i = 1; i < root->ChildCount(); ++i) {
    const image::NodeData& d = root->Child(i)->Data;
    nodeOffsets.push_back(d.NodeHelper);
    // Each node's helper must point at a member header, whose end marker lies at byte 58.
    ASSERT_EQ(std::memcmp(bytes.data() + d.NodeHelper + 58, "`\n", 2), 0) << root->Child(i)->Text();
    if (i < 4) {
      EXPECT_EQ(d.StructureType, 44);
      continue;
    }
    EXPECT_EQ(d.StructureType, 45);
    // In a short member, the import name is a C string 20 bytes past the 60-byte header.
    const char* name = reinterpret_cast<const char*>(bytes.data() + d.NodeHelper + 60 + 20);
    EXPECT_STREQ(name, importNames[i - 4]);
    // The size field takes ten decimal bytes at 48. The node's size is the header plus the data
    // rounded up to even: a size of 5 gives 60 + 6.
    uint64_t size = std::strtoull(std::string(bytes.begin() + d.NodeHelper + 48, bytes.begin() + d.NodeHelper + 58).c_str(),
                                  nullptr, 10);
    EXPECT_EQ(d.ItemSize, static_cast<int64_t>(60 + size + (size & 1)));
  }
  // The nodes follow file order, so their offsets equal the sorted distinct offsets from the
  // symbol table.
  EXPECT_EQ(nodeOffsets, tableOffsets);
}

// The long-names member and GNU long-name references: the table is no member, a
// "/17" name is one.
TEST(ArchiveTree, LongNamesMemberIsNoMember) {
  // Builds a GNU archive: "/" is the symbol table and "//" is the long-names table, which gets no
  // node. "/0" names a member via the long-names table and is short, and x.obj is long. Each
  // member with odd-sized data is padded with '\n'.
  std::vector<uint8_t> a = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
  auto member = [&](const std::string& name, std::vector<uint8_t> data) {
    char h[61];
    std::snprintf(h, sizeof h, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "", "", "0", data.size());
    a.insert(a.end(), h, h + 60);
    a.insert(a.end(), data.begin(), data.end());
    if (data.size() & 1) a.push_back('\n');
  };
  member("/", {0, 0, 0, 0});
  member("//", {'a', '/', '\n'});
  member("/0", {0, 0, 0xFF, 0xFF, 0});
  member("x.obj/", {0x64, 0x86, 0});
  // A header without its end marker stops the walk: the sizes can no longer be trusted.
  member("y.obj/", {0, 0, 0xFF, 0xFF});
  // y.obj's data is 4 bytes with no padding, so the header's '`' sits six bytes from the end;
  // replacing it with a space breaks the end marker.
  a[a.size() - 4 - 2] = ' ';
  OpenedBytes f(a, "gnu.lib");
  EXPECT_EQ(f.Text(), "Archive\n---1st Linker Member\n---Short Member 1\n---Long Member 2\nFile Image\n");
}

struct KindRow {
  std::string name;
  std::vector<uint8_t> bytes;
  std::string tree;
};

// An MZ file whose e_lfanew (at 0x3C) points at an "NE" signature rather than "PE".
std::vector<uint8_t> NeFile() {
  std::vector<uint8_t> b(0x100, 0);
  b[0] = 'M';
  b[1] = 'Z';
  b[0x3C] = 0x80;
  b[0x80] = 'N';
  b[0x81] = 'E';
  return b;
}

std::vector<uint8_t> ReadTypeLibFixture() {
  std::ifstream in(std::string(TARVEX_SOURCE_ROOT) + "/tests/typelib/fixtures/noversion.tlb", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LoadInputFile, FallbackRules) {
  std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', '\n'};
  // The same NE bytes give a DOS Header node as .exe or as a .tlb the type-library loader rejects,
  // but only the raw image as .obj. rawFile is set exactly when the tree holds nothing but "File
  // Image".
  const KindRow rows[] = {
      {"ne.exe", NeFile(), "DOS Header\nFile Image\n"},
      {"object.obj", NeFile(), "File Image\n"},
      {"rejected.tlb", NeFile(), "DOS Header\nFile Image\n"},
      {"plain.bin", {1, 2, 3, 4}, "File Image\n"},
      {"notes.txt", text, "File Image\n"},
      // The loader decides, not the magic alone: a bare "MSFT" is rejected.
      {"typelib.tlb", ReadTypeLibFixture(), "TypeLib\nFile Image\n"},
      {"stub.tlb", {'M', 'S', 'F', 'T', 0, 0}, "File Image\n"},
  };
  for (const KindRow& r : rows) {
    OpenedBytes f(r.bytes, r.name);
    EXPECT_EQ(f.Text(), r.tree) << r.name;
    EXPECT_EQ(f.Result().rawFile, r.tree == "File Image\n") << r.name;
    EXPECT_NE(f.Result().caption.find(" - Tarvex Professional"), std::string::npos);
  }
  // A text file gets view flags 0x82 and no code flags, while a binary file gets 0x02 and code
  // flag 0x08.
  OpenedBytes t(text, "notes2.txt");
  EXPECT_EQ(t.Find("File Image")->Data.ViewFlags, 0x82);
  EXPECT_EQ(t.Find("File Image")->Data.CodeFlags, 0);
  OpenedBytes b(std::vector<uint8_t>{1, 2}, "bin2.bin");
  EXPECT_EQ(b.Find("File Image")->Data.ViewFlags, 0x02);
  EXPECT_EQ(b.Find("File Image")->Data.CodeFlags, 0x08);
}

TEST(LoadInputFile, MissingFileDoesNothing) {
  common::Settings s = TestSettings();
  image::ImageDocument doc(s);
  // A missing file is not opened and leaves the tree with no nodes.
  image::LoadResult r = doc.Open("/nonexistent/file.dll");
  EXPECT_FALSE(r.opened);
  EXPECT_TRUE(doc.tree.Tree().Empty());
}

TEST(LoadInputFile, TruncatedPeFallsBackToTheDosHeader) {
  std::vector<uint8_t> b = PeBuilder::Pe32().Build();
  // 0x80 + 4 + 10 keeps the DOS header, the signature at e_lfanew 0x80 and half of the file
  // header, so only the DOS header node is built.
  b.resize(0x80 + 4 + 10);  // the signature, half a file header
  OpenedBytes f(b, "truncated.exe");
  EXPECT_EQ(f.Text(), "DOS Header\nFile Image\n");
}

TEST(LoadInputFile, SessionLoadAddressZeroUsesImageBase) {
  std::vector<uint8_t> bytes = Fixture32();
  std::string path = WriteTempFile("session.dll", bytes);
  common::Settings s = TestSettings();
  // A stored load address of 0 is replaced by the image base, 0x400000; a non-zero one is kept. In
  // both cases no initial actions come back and the first node is selected.
  for (uint64_t stored : {uint64_t{0}, uint64_t{0x10000000}}) {
    image::ImageDocument doc(s);
    doc.source.FileName = path;
    doc.source.LoadAddress = stored;
    image::LoadResult r = doc.tree.LoadInputFile(false, true);
    EXPECT_TRUE(r.initialActions.empty());
    EXPECT_EQ(doc.source.LoadAddress, stored ? stored : 0x400000u);
    EXPECT_EQ(doc.tree.Tree().Selected(), doc.tree.Tree().First());
  }
  std::remove(path.c_str());
}

// Until it is expanded, the exports node holds one "DUMMY" placeholder. Filling it renames the
// node with the count and selects it. A second call changes nothing, so three children remain.
TEST(LazyNodes, PlaceholderUntilExpanded) {
  OpenedBytes f(Fixture32(), "lazy.dll");
  TreeNode* exports = f.Tree().Tree().FindFirstNodeOfType(image::NodeExports);
  ASSERT_NE(exports, nullptr);
  EXPECT_EQ(f.Tree().NodeLinks().exports, exports);
  EXPECT_EQ(ChildTexts(exports), std::vector<std::string>{"DUMMY"});
  EXPECT_EQ(exports->FirstChild()->Data.NodeType, image::NodeExportsPlaceholder);
  EXPECT_TRUE(f.Tree().IsLazyUnfilled(exports));
  f.Tree().InitializeLazyNode(exports);
  EXPECT_FALSE(f.Tree().IsLazyUnfilled(exports));
  EXPECT_EQ(exports->Text(), "Exports - 3 Items");
  EXPECT_EQ(f.Tree().Tree().Selected(), exports);
  f.Tree().InitializeLazyNode(exports);  // once only
  EXPECT_EQ(exports->ChildCount(), 3u);
}

// Records every question and error. It answers Yes unless told otherwise.
class CountingPrompt : public image::UserPrompt {
 public:
  bool answer = true;
  std::vector<std::string> questions, errors;
  bool AskYesNo(const std::string& q) override {
    questions.push_back(q);
    return answer;
  }
  void ShowError(const std::string& e) override { errors.push_back(e); }
};

// The exports are still unfilled, so the first search asks once before initializing them, then
// finds "foo" without regard to case. A repeat search continues after the last hit. Whole-word
// finds GetTickCount once; the next repeat finds nothing and shows an error. With matchCase on,
// lower case finds nothing. helperFilter 0x1110 keeps only nodes with that helper, which finds the
// delay-import "(12)".
TEST(SearchIndex, OffersToInitializeAndFindsInsideExports) {
  std::string path = WriteTempFile("search.dll", Fixture32());
  common::Settings s = TestSettings();
  image::InputSource source;
  image::StatusSink status;
  CountingPrompt prompt;
  image::ImageTree tree(source, s, status, prompt);
  source.FileName = path;
  tree.LoadInputFile();
  image::IndexSearch search;
  search.text = "foo";
  TreeNode* hit = tree.SearchIndex(search, false);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->Text(), "Foo (5) (0x00401000)");
  EXPECT_EQ(prompt.questions,
            std::vector<std::string>{"Some nodes need to be initialized.  Do you wish to initialize them now?"});
  // Repeat goes on after the hit; whole word must start the text.
  search.text = "GetTickCount";
  search.wholeWord = true;
  EXPECT_EQ(tree.SearchIndex(search, true)->Text(), "GetTickCount");
  EXPECT_EQ(tree.SearchIndex(search, true), nullptr);
  EXPECT_EQ(prompt.errors, std::vector<std::string>{"The text \"GetTickCount\" was not found."});
  search.text = "gettickcount";
  search.wholeWord = false;
  search.matchCase = true;
  EXPECT_EQ(tree.SearchIndex(search, false), nullptr);
  search.matchCase = false;
  search.helperFilter = 0x1110;
  search.text = "(";
  EXPECT_EQ(tree.SearchIndex(search, false)->Text(), "(12)");
  tree.CloseFile();
  std::remove(path.c_str());
}

// With initFirst false, the placeholder itself is searchable and can be the hit. The repeat with
// initFirst true fills the exports after the default Yes, and the search still goes on from there
// to "(7)".
TEST(SearchIndex, AHitOnThePlaceholderSurvivesTheFill) {
  OpenedBytes f(Fixture32(), "search-dummy.dll");
  image::IndexSearch search;
  search.text = "DUMMY";
  search.initFirst = false;
  TreeNode* hit = f.Tree().SearchIndex(search, false);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->Data.NodeType, image::NodeExportsPlaceholder);
  search.text = "(7)";
  search.initFirst = true;  // the default prompt answers Yes: the placeholder goes
  TreeNode* next = f.Tree().SearchIndex(search, true);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->Text(), "(7) (0x00401010)");
}

// After the rebuild, the selection is found again by type, text and parent, here the Import
// directory under .rdata, and the parent is expanded again.
TEST(RebuildTree, ReselectsByTypeTextAndParent) {
  OpenedBytes f(Fixture32(), "rebuild.dll");
  TreeNode* n = f.Find(".rdata");
  TreeNode* dir = n->Child(1);
  ASSERT_EQ(dir->Text(), "Import");
  f.Tree().Tree().Select(dir);
  // A mark the builder never sets: a rebuilt node does not carry it, even when the
  // allocator hands the new node the old one's address.
  dir->Picture = 12345;
  f.Tree().RebuildTree();
  TreeNode* again = f.Tree().Tree().Selected();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->Picture, 12345);
  EXPECT_EQ(again->Text(), "Import");
  EXPECT_EQ(again->Parent()->Text(), ".rdata");
  EXPECT_TRUE(again->Parent()->Expanded);
}

// AskRebaseAddress starts from the current image base. After the rebase, the labels read the new
// base plus the RVA, and an export list built afterwards uses the new VAs.
TEST(RebaseImage, MovesEveryAddressText) {
  OpenedBytes f(Fixture32(), "rebase.dll");
  EXPECT_EQ(f.Tree().AskRebaseAddress(), 0x400000u);
  f.Tree().RebaseImage(0x10000000);
  EXPECT_NE(f.Text().find("Foo (5) (0x10001000)"), std::string::npos);
  image::BuildExportAddressList(f.Doc().source);
  EXPECT_EQ(image::LookupExportName(f.Doc().source, 0x10001000), "Foo (5)");
}

// Class view replaces the sort text whatever the mode.
TEST(SortMode, PanelTexts) {
  EXPECT_EQ(image::ImageTree::SortPanelText(0, false), "NOT SORTED");
  EXPECT_EQ(image::ImageTree::SortPanelText(1, false), "SORTED NAME");
  EXPECT_EQ(image::ImageTree::SortPanelText(2, false), "SORTED ADDRESS");
  EXPECT_EQ(image::ImageTree::SortPanelText(1, true), "CLASSVIEW");
}

// Two open actions come back, Detail before Dump. The expand settings expand the Sections node and
// the Exports node, and the Exports node is also filled.
TEST(InitialActions, ExpandAndOpenBySettings) {
  common::Settings s = TestSettings();
  s.expandExport = true;
  s.expandSecHdr = true;
  s.openOptHdrDetail = true;
  s.openFileDump = true;
  OpenedBytes f(Fixture32(), "initial.dll", s);
  const auto& actions = f.Result().initialActions;
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].kind, image::InitialAction::Detail);
  EXPECT_EQ(actions[0].node->Text(), "Optional Header");
  EXPECT_EQ(actions[1].kind, image::InitialAction::Dump);
  EXPECT_EQ(actions[1].node->Text(), "File Image");
  TreeNode* exports = f.Tree().Tree().FindFirstNodeOfType(image::NodeExports);
  EXPECT_TRUE(exports->Expanded);
  EXPECT_EQ(exports->Text(), "Exports - 3 Items");  // filled without --fill
  EXPECT_TRUE(f.Tree().Tree().FindFirstNodeOfType(image::NodeSections)->Expanded);
}

// A decorated export is listed as "demangled - raw (ordinal)". Nameless ordinal 7 is just "(7)"
// because no debug-symbol hook is set. A VA that is not an export's exact start gives "". The
// import list keeps the four descriptors in table order without merging them, so modules[0] is the
// first kernel32 descriptor and modules[3] is gdi32. A by-ordinal item's name and hint are both
// 12, and PE32 lookup slots sit 4 bytes apart.
TEST(AddressLists, ExportNamesAndImportSlots) {
  OpenedBytes f(Fixture32(), "lists.dll");
  image::InputSource& source = f.Doc().source;
  image::BuildExportAddressList(source);
  EXPECT_EQ(image::LookupExportName(source, 0x401000), "Foo (5)");
  EXPECT_EQ(image::LookupExportName(source, 0x401020), "void __cdecl Fn(int) - ?Fn@@YAXH@Z (6)");
  EXPECT_EQ(image::LookupExportName(source, 0x401010), "(7)");
  EXPECT_EQ(image::LookupExportName(source, 0x401011), "");
  image::BuildImportAddressList(source);
  const auto& modules = source.importAddressList.modules;
  ASSERT_EQ(modules.size(), 4u);
  EXPECT_EQ(modules[0].ModuleName, "KERNEL32.DLL");
  ASSERT_EQ(modules[0].Items.size(), 2u);
  const image::TIATItem& byOrdinal = modules[0].Items[1];
  EXPECT_EQ(byOrdinal.Name, "12");
  EXPECT_EQ(byOrdinal.Hint, 12);
  auto slot = image::LookupImportSlot(source, byOrdinal.AddressVa);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->module, "KERNEL32.DLL");
  EXPECT_EQ(slot->name, "12");
  auto draw = image::LookupImportSlot(source, modules[3].Items[0].LookupVa);
  ASSERT_TRUE(draw);
  EXPECT_EQ(draw->name, "void __cdecl Draw(void)");
  EXPECT_EQ(modules[0].Items[0].LookupVa + 4, modules[0].Items[1].LookupVa);
  EXPECT_FALSE(image::LookupImportSlot(source, 0x12345678));
}

// Importing msvbvm60.dll marks the image as Visual Basic, while Fixture32 is not. The entry point
// here is only 0xC3 bytes, so no VB callbacks node is built.
TEST(VbCallbacks, OnlyForVisualBasicImports) {
  PeBuilder b = PeBuilder::Pe32();
  SectionLayout rdata(0x2000);
  b.directories[pe::kDirImport] = AddImports(rdata, {{"msvbvm60.dll", {{"ThunRTMain"}}}}, false);
  b.sections = {{".text", 0x1000, 0, 0x60000020, std::vector<uint8_t>(0x200, 0xC3)},
                {".rdata", 0x2000, 0, 0x40000040, rdata.Bytes()}};
  std::vector<uint8_t> bytes = b.Build();
  EXPECT_TRUE(image::IsVisualBasicImage(platform::ByteView(bytes.data(), bytes.size())));
  std::vector<uint8_t> other = Fixture32();
  EXPECT_FALSE(image::IsVisualBasicImage(platform::ByteView(other.data(), other.size())));
  // The entry point does not push a VB header: the subtree is left out silently.
  OpenedBytes f(bytes, "vb.exe");
  EXPECT_EQ(f.Tree().Tree().FindFirstNodeOfType(image::NodeVbCallbacks), nullptr);
}

}  // namespace
}  // namespace tarvex::test
