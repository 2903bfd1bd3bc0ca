// Real C++/CLI images: edge-js's edge_nativeclr.node, built with /clr, holds native code,
// imports and an export beside a runtime header that is not IL-only. Both its native
// views and its .NET branch open. Skipped until scripts/fetch-samples has fetched them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include "RunCli.h"
#include "dotnet/IlListingView.h"
#include "image/ImageDocument.h"
#include "platform/MappedFile.h"
#include "platform/metadata/ClrImage.h"

namespace tarvex::test {
namespace {

struct MixedSample {
  const char* path;            // under the edge-js package folder
  const char* exportNode;      // the one export, as the tree names it
  const char* firstLine;       // its first instruction, as objdump decodes it
  const char* mnemonic;
  const char* importedModule;  // a native import besides mscoree.dll
  const char* importedName;
};

const MixedSample kSamples[] = {
    {"lib/native/win32/x64/26/edge_nativeclr.node", "node_register_module_v147 (1) (0x00000000000066B0)",
     "0x1800066B0: E90B010000", "JMP", "KERNEL32.DLL", "GetEnvironmentVariableA"},
    {"lib/native/win32/ia32/22/edge_nativeclr.node", "node_register_module_v127 (1) (0x00006090)",
     "0x10006090: FF742404", "PUSH", "KERNEL32.DLL", "GetCurrentThreadId"},
};

void PrintTo(const MixedSample& s, std::ostream* os) { *os << s.path; }

std::string SampleFile(const MixedSample& s) { return std::string(TARVEX_SAMPLES_DIR) + "/edge-js/" + s.path; }

image::TreeNode* Find(image::ImageTree& tree, const std::function<bool(image::TreeNode*)>& match) {
  image::TreeNode* found = nullptr;
  tree.Tree().ForEach([&](image::TreeNode* n) {
    if (match(n)) found = n;
    return !found;
  });
  return found;
}

std::vector<std::string> ChildTexts(const image::TreeNode* node) {
  std::vector<std::string> texts;
  for (size_t i = 0; node && i < node->ChildCount(); ++i) texts.push_back(node->Child(i)->Text());
  return texts;
}

// The row of a type's first method named `name`, from `monodis --method`'s listing of that type.
uint32_t MonodisMethodRow(const std::string& file, const std::string& type, const std::string& name) {
  CliRun r = RunCommand("monodis --method '" + file + "' 2>/dev/null");
  EXPECT_EQ(r.status, 0) << "monodis --method " << file;
  static const std::regex row(R"(^(\d+): .* '?([^ ']+)'? \(.*\(param: \d+ impl_flags: .*$)");
  std::istringstream in(r.out);
  bool inType = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("########## ", 0) == 0) {
      inType = line == "########## ." + type || line == "########## " + type;
      continue;
    }
    std::smatch m;
    if (inType && std::regex_match(line, m, row) && m[2] == name) return static_cast<uint32_t>(std::stoul(m[1]));
  }
  return 0;
}

class MixedModeSample : public ::testing::TestWithParam<MixedSample> {
 protected:
  void SetUp() override {
    path_ = SampleFile(GetParam());
    if (!std::filesystem::is_regular_file(path_)) GTEST_SKIP() << path_ << " is missing: run scripts/fetch-samples";
  }
  std::string path_;
};

TEST_P(MixedModeSample, RuntimeHeaderIsNotIlOnly) {
  platform::MappedFile f = platform::MapFileReadOnly(path_);
  auto clr = platform::metadata::FindClrImage(platform::ByteView(f.view, f.size));
  ASSERT_TRUE(clr);
  EXPECT_EQ(clr->clr.flags & 0x1, 0u) << "COMIMAGE_FLAGS_ILONLY";
  EXPECT_EQ(clr->clr.flags & 0x10, 0x10u) << "COMIMAGE_FLAGS_NATIVE_ENTRYPOINT";
  platform::UnmapFile(f);
}

TEST_P(MixedModeSample, NativeViewsBesideTheNetBranch) {
  const MixedSample& s = GetParam();
  common::Settings settings;
  settings.RestoreDefaults();
  image::ImageDocument doc(settings);
  int scans = 0;
  doc.tree.Extensions().scanCodeSections = [&scans](image::ImageTree&) { ++scans; };
  ASSERT_TRUE(doc.Open(path_).treeBuilt);
  doc.tree.FillAllLazyNodes();
  image::ImageTree& tree = doc.tree;

  // Native side: the sections as objdump lists them, the imports with the runtime's
  // loader and native ones, and the native export.
  image::TreeNode* sections = Find(tree, [](image::TreeNode* n) { return n->Data.NodeType == image::NodeSections; });
  ASSERT_NE(sections, nullptr);
  CliRun headers = RunCommand("x86_64-w64-mingw32-objdump -h '" + path_ + "' | awk '/^ *[0-9]+ /{print $2}'");
  ASSERT_EQ(headers.status, 0);
  std::vector<std::string> names;
  std::istringstream lines(headers.out);
  for (std::string name; std::getline(lines, name);) names.push_back(name);
  EXPECT_GE(names.size(), 5u);
  EXPECT_EQ(ChildTexts(sections), names);
  // An image with a runtime header gets no code scan, so its code section offers no
  // listing of its own; the native routines are reached through their exports.
  EXPECT_EQ(scans, 0);
  image::TreeNode* text = Find(tree, [](image::TreeNode* n) {
    return n->Data.NodeType == image::NodeSection && n->Text() == ".text";
  });
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(text->Data.OffersDisassembly());

  auto imported = [&](const std::string& module, const std::string& name) {
    return Find(tree, [&](image::TreeNode* n) {
      return n->Data.NodeType == image::NodeImportFunction && n->Text() == name && n->Parent() &&
             n->Parent()->Data.NodeType == image::NodeImportModule && n->Parent()->Text().rfind(module + " - ", 0) == 0;
    });
  };
  EXPECT_NE(imported("MSCOREE.DLL", "_CorDllMain"), nullptr);
  EXPECT_NE(imported(s.importedModule, s.importedName), nullptr);

  image::TreeNode* exported = Find(tree, [&](image::TreeNode* n) { return n->Text() == s.exportNode; });
  ASSERT_NE(exported, nullptr);
  ASSERT_NE(exported->Parent(), nullptr);
  EXPECT_EQ(exported->Parent()->Text(), "Exports - 1 Items");
  EXPECT_TRUE(exported->Data.OffersDisassembly());

  // Managed side: the metadata branch and its categories.
  image::TreeNode* md = Find(tree, [](image::TreeNode* n) { return !n->Parent() && n->Text() == ".NET MetaData (2.0)"; });
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(ChildTexts(md), (std::vector<std::string>{"Assembly", "Global Fields", "Global Methods", "TypeDefs",
                                                       "AssemblyRefs", "ModuleRefs", "Signatures", "TypeSpecs",
                                                       "UserStrings"}));
  // Every TypeDef row but <Module> is a child of "TypeDefs", named as monodis names it.
  CliRun typedefs = RunCommand("monodis --typedef '" + path_ + "' 2>/dev/null");
  ASSERT_EQ(typedefs.status, 0);
  static const std::regex typedefLine(R"(^(\d+): ([A-Za-z_][A-Za-z0-9_.]*) \(flist=.*$)");
  std::istringstream in(typedefs.out);
  int checked = 0;
  const auto types = ChildTexts(md->Child(3));
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, typedefLine)) continue;
    char token[16];
    std::snprintf(token, sizeof token, "%08x", 0x02000000u | static_cast<uint32_t>(std::stoul(m[1])));
    const std::string node = m[2].str() + " (" + token + ") TypeDef";
    EXPECT_NE(std::find(types.begin(), types.end(), node), types.end()) << node;
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

TEST_P(MixedModeSample, NativeExportListing) {
  const MixedSample& s = GetParam();
  CliRun listing = RunCli("disasm '" + path_ + "' --node '" + s.exportNode + "'");
  ASSERT_EQ(listing.status, 0);
  std::istringstream in(listing.out);
  std::vector<std::string> code;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("0x", 0) == 0) code.push_back(line);
  ASSERT_GT(code.size(), 3u) << listing.out;
  EXPECT_EQ(code[0].rfind(s.firstLine, 0), 0u) << code[0];
  EXPECT_NE(code[0].find(std::string(" ") + s.mnemonic + " "), std::string::npos) << code[0];
}

TEST_P(MixedModeSample, ManagedMethodListings) {
  // ClrFunc's constructor, as monodis lists it: ldarg.0, call Object's constructor, ret.
  const uint32_t row = MonodisMethodRow(path_, "ClrFunc", ".ctor");
  ASSERT_NE(row, 0u);
  const uint32_t token = 0x06000000 | row;
  char tokenText[16];
  std::snprintf(tokenText, sizeof tokenText, "%08X", token);
  platform::MappedFile f = platform::MapFileReadOnly(path_);
  dotnet::IlListingView v;
  ASSERT_TRUE(v.Open(path_, platform::ByteView(f.view, f.size), token));
  EXPECT_EQ(v.Caption(), std::string("Disassembly of ClrFunc::.ctor (") + tokenText + ")");
  std::vector<std::string> code;
  for (size_t i = 0; i < v.LineCount(); ++i)
    if (v.Line(i).text.rfind("IL_", 0) == 0) code.push_back(v.Line(i).text.substr(0, v.Line(i).text.find(" //")));
  EXPECT_EQ(code, (std::vector<std::string>{"IL_0000: ldarg.0", "IL_0001: call Void System.Object::.ctor", "IL_0006: ret"}));
  platform::UnmapFile(f);

  CliRun metadata = RunCli("metadata '" + path_ + "'");
  EXPECT_EQ(metadata.status, 0);
  EXPECT_NE(metadata.out.find("ClrFunc (020000"), std::string::npos);
  CliRun all = RunCli("il '" + path_ + "' --all");
  EXPECT_EQ(all.status, 0);
  EXPECT_NE(all.out.find(std::string("Disassembly of ClrFunc::.ctor (") + tokenText + ")\n"), std::string::npos);
  // One listing per method with a body: every MethodDef row whose RVA is not 0.
  std::string error;
  auto md = platform::metadata::MetadataFile::Open(path_, error);
  ASSERT_TRUE(md) << error;
  size_t withBody = 0, native = 0;
  for (uint32_t rid = 1; rid <= md->Tables().RowCount(platform::metadata::kMethod); ++rid) {
    const bool body = md->Tables().CellUnchecked(platform::metadata::kMethod, rid, 0) != 0;
    const uint32_t implFlags = md->Tables().CellUnchecked(platform::metadata::kMethod, rid, 1);
    withBody += body;
    native += body && ((implFlags & 3) == 1 || (implFlags & 4));
  }
  size_t listings = 0;
  for (size_t at = all.out.find("Disassembly of "); at != std::string::npos; at = all.out.find("Disassembly of ", at + 1))
    listings += at == 0 || all.out[at - 1] == '\n';
  EXPECT_GT(withBody, 300u);
  EXPECT_EQ(listings, withBody);
  // The native methods' RVAs hold machine code: their listings say so and decode nothing.
  EXPECT_GT(native, 90u);
  size_t refused = 0;
  for (size_t at = all.out.find("\nNative method at RVA 0x"); at != std::string::npos;
       at = all.out.find("\nNative method at RVA 0x", at + 1))
    ++refused;
  EXPECT_EQ(refused, native);
}

INSTANTIATE_TEST_SUITE_P(EdgeJs, MixedModeSample, ::testing::ValuesIn(kSamples),
                         [](const ::testing::TestParamInfo<MixedSample>& i) {
                           return std::string(i.param.path).find("x64") != std::string::npos ? "x64" : "ia32";
                         });

}  // namespace
}  // namespace tarvex::test
