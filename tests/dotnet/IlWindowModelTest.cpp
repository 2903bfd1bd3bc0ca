// The models behind the .NET windows: the IL listing window's commands, the token detail
// view, the managed method behind an RVA, the managed resources and the dump regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "RunCli.h"
#include "Samples.h"
#include "dotnet/DotNetResources.h"
#include "dotnet/IlListingView.h"
#include "dotnet/TokenDetail.h"
#include "image/ImageDocument.h"
#include "PeBuilder.h"
#include "platform/MappedFile.h"
#include "platform/metadata/ClrImage.h"

namespace tarvex::test {
namespace {

std::string Fixture() { return std::string(TARVEX_SOURCE_ROOT) + "/tests/dotnet/fixtures/Sample.exe"; }
std::string Native() { return std::string(TARVEX_SOURCE_ROOT) + "/tests/tree/fixtures/msvc64.dll"; }

// Maps the file for the life of this object and unmaps it in the destructor, so a view from View()
// is valid only while the Mapped object lives.
struct Mapped {
  explicit Mapped(const std::string& path) : file(platform::MapFileReadOnly(path)) {}
  ~Mapped() { platform::UnmapFile(file); }
  platform::ByteView View() const { return platform::ByteView(file.view, file.size); }
  platform::MappedFile file;
};

// Returns the index of the first line that starts with the prefix (rfind at position 0), or -1
// when no line does.
int RowStarting(const dotnet::IlListingView& v, const std::string& prefix) {
  for (size_t i = 0; i < v.LineCount(); ++i)
    if (v.Line(i).text.rfind(prefix, 0) == 0) return static_cast<int>(i);
  return -1;
}

// Reads column 0 of the Method row given by the token's low 24 bits (0x06000019 gives row 0x19)
// and treats it as the body's RVA. Returns 0 when the bytes have no metadata.
uint32_t MethodRva(platform::ByteView file, uint32_t token) {
  std::string error;
  auto md = platform::metadata::MetadataFile::FromBytes(file, error);
  return md ? md->Tables().CellUnchecked(platform::metadata::kMethod, token & 0xFFFFFF, 0) : 0;
}

TEST(IlListingView, FindStatusGoToAndTokens) {
  Mapped f(Fixture());
  dotnet::IlListingView v;
  ASSERT_TRUE(v.Open(Fixture(), f.View(), 0x06000019));  // Program.Main
  EXPECT_EQ(v.Caption(), "Disassembly of Fixture.Program::Main (06000019)");
  // StatusText counts from 1: row 4 reads "5 of N lines", and -1 (nothing selected) reads as 0.
  const std::string total = std::to_string(v.LineCount());
  EXPECT_EQ(v.StatusText(-1), "0 of " + total + " lines");
  EXPECT_EQ(v.StatusText(4), "5 of " + total + " lines");

  const int call = RowStarting(v, "IL_005F: call Int32 Fixture.Program::Classify");
  ASSERT_GT(call, 0);
  // The arguments are the text, match case and whole word. With match case off, the mixed-case
  // query still finds the call row.
  auto hit = v.Find("fixture.program::CLASSIFY", false, false);
  EXPECT_TRUE(hit.found);
  EXPECT_EQ(hit.line, static_cast<size_t>(call));
  EXPECT_FALSE(v.Find("fixture.program::CLASSIFY", true, false).found) << "match case";
  EXPECT_TRUE(v.Find("ldlen", false, true).found);
  // As a whole word, "ldle" does not match, because it is only part of "ldlen".
  EXPECT_FALSE(v.Find("ldle", false, true).found) << "whole word";
  hit = v.Find("Guarded", true, false);
  ASSERT_TRUE(hit.found);
  // "Guarded" occurs once, so FindAgain misses and reports this status text. The next FindAgain
  // starts again from the top and finds the same line.
  auto again = v.FindAgain();
  EXPECT_FALSE(again.found);
  EXPECT_EQ(again.status, "The text \"Guarded\" was not found.");
  EXPECT_EQ(v.FindAgain().line, hit.line) << "after a miss the search starts again at the top";

  // Go To and token details by the line's operand.
  struct Case {
    // nullopt means the menu item is not offered for that row.
    const char* line;
    std::optional<std::string> goTo, details;
  };
  // Only a MethodDef operand offers Go To, since only it has a listing of its own. Any token
  // operand offers Token Details. A row without an operand, or one that is not an instruction,
  // offers neither.
  const Case cases[] = {
      {"IL_005F:", "&Go To 06000016", "&Token Details for 06000016"},   // MethodDef
      {"IL_0057:", std::nullopt, "&Token Details for 0a00001b"},       // MemberRef: no listing of its own
      {"IL_0029:", std::nullopt, "&Token Details for 04000007"},       // FieldDef
      {"IL_004C:", std::nullopt, "&Token Details for 70000017"},       // user string
      {"IL_0066:", std::nullopt, std::nullopt},                        // add: no operand
      {"// Calling Convention:", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const int row = RowStarting(v, c.line);
    ASSERT_GE(row, 0) << c.line;
    EXPECT_EQ(v.GoToCaption(row), c.goTo) << c.line;
    EXPECT_EQ(v.TokenDetailsCaption(row), c.details) << c.line;
  }
  // GoToMethod returns the MethodDef token of the call on that row.
  EXPECT_EQ(v.GoToMethod(call), 0x06000016u);
  // A row outside the listing, on either side, gives token 0.
  EXPECT_EQ(v.TokenOf(-1), 0u);
  EXPECT_EQ(v.TokenOf(static_cast<int>(v.LineCount())), 0u);
}

TEST(IlListingView, JumpMarksOptionsAndCopy) {
  Mapped f(Fixture());
  dotnet::IlListingView v;
  ASSERT_TRUE(v.Open(Fixture(), f.View(), 0x06000019));
  const int branch = RowStarting(v, "IL_002E: brtrue.s IL_0041");
  const int target = RowStarting(v, "IL_0041:");
  ASSERT_GT(branch, 0);
  ASSERT_GT(target, branch);
  // TargetRow maps a branch row to the row of its target; a row that does not jump gives -1.
  EXPECT_EQ(v.TargetRow(branch), target);
  EXPECT_EQ(v.TargetRow(target), -1);
  using Mark = dotnet::IlListingView::Mark;
  // Selecting the branch marks its target; selecting the target marks its source; turning
  // HighlightJumps off clears the marks.
  v.Select(branch);
  EXPECT_EQ(v.MarkOf(target), Mark::JumpTarget);
  EXPECT_EQ(v.MarkOf(branch + 1), Mark::None);
  v.Select(target);
  EXPECT_EQ(v.MarkOf(branch), Mark::JumpSource);
  v.HighlightJumps() = false;
  EXPECT_EQ(v.MarkOf(branch), Mark::None);

  // CopyText ends the caption and each line with CRLF, so there is one more newline than
  // LineCount.
  const std::string copy = v.CopyText();
  EXPECT_EQ(copy.rfind(v.Caption() + "\r\n" + v.Line(0).text + "\r\n", 0), 0u);
  EXPECT_EQ(static_cast<size_t>(std::count(copy.begin(), copy.end(), '\n')), v.LineCount() + 1);
  // A row index past the end is skipped, so only the branch row is copied.
  EXPECT_EQ(v.CopyRows({static_cast<size_t>(branch), 100000}), v.Line(branch).text + "\r\n");
  // Each local is copied as its name, its type and an empty third field, separated by tabs and
  // ended with CRLF.
  EXPECT_EQ(v.CopyLocals(), "V_0\tClass Fixture.Box`1<Class Fixture.Circle>\t\r\nV_1\tReal64\t\r\n");

  // The options take effect on the rebuild, and the selection survives it.
  v.Options().opcodes = dotnet::IlOpcodeBytes::Spaced;
  v.Options().metaTags = false;
  v.Rebuild();
  // With Spaced bytes, the call shows opcode 28 and then the token 06000016 in little-endian
  // order, 16 00 00 06.
  EXPECT_GE(RowStarting(v, "IL_005F: 28 16 00 00 06 call Int32 Fixture.Program::Classify"), 0);
  // With metaTags off, the trailing " // token" comment is gone from the call row.
  EXPECT_EQ(v.Line(RowStarting(v, "IL_005F:")).text.find(" // "), std::string::npos);
  // HighlightJumps was turned off before the rebuild, so no mark appears on the branch row.
  EXPECT_EQ(v.MarkOf(branch), Mark::None);
}

TEST(IlListingView, ExitTextsKeepACaption) {
  Mapped f(Fixture());
  dotnet::IlListingView abstractMethod;
  // Open fails on an abstract method but still sets the caption and leaves two lines: the header
  // and the exit text.
  EXPECT_FALSE(abstractMethod.Open(Fixture(), f.View(), 0x06000006));
  EXPECT_EQ(abstractMethod.Caption(), "Disassembly of Fixture.Shape::Area (06000006)");
  ASSERT_EQ(abstractMethod.LineCount(), 2u);
  EXPECT_EQ(abstractMethod.StatusText(1), "2 of 2 lines");
  Mapped n(Native());
  dotnet::IlListingView none;
  EXPECT_FALSE(none.Open(Native(), n.View(), 0x06000001));
  // Without metadata no name can be read, so the caption falls back to the bare token.
  EXPECT_EQ(none.Caption(), "Disassembly of 06000001");
  EXPECT_EQ(none.Line(0).text, "Unable to load metadata.  Exiting.");
  // Searching a listing that failed to open finds nothing.
  EXPECT_FALSE(none.Find("ldarg", false, false).found);
}

TEST(ManagedMethodAt, TheBodyThatHoldsAnRva) {
  Mapped f(Fixture());
  // ManagedMethodAt maps an RVA to the method whose header plus code contains it.
  const uint32_t main = MethodRva(f.View(), 0x06000019);
  const uint32_t classify = MethodRva(f.View(), 0x06000016);
  ASSERT_NE(main, 0u);
  ASSERT_NE(classify, 0u);
  struct Case {
    uint32_t rva;
    std::optional<uint32_t> method;
  };
  // The fat header is 12 bytes, so the code starts at rva + 12. Main's code is 0x78 bytes, so its
  // last byte is at + 0x77. Classify's code is 153 = 0x99 bytes, so + 0x98 is its last byte and +
  // 0x99 lies outside it. 0x10 and 0xFFFFFFF0 lie outside any body.
  const Case cases[] = {
      {main, 0x06000019},             // the fat header
      {main + 12, 0x06000019},        // the first instruction
      {main + 12 + 0x77, 0x06000019},  // the final ret (code size 0x78)
      {classify + 12 + 0x98, 0x06000016},  // Classify's last byte (code size 153)
      {classify + 12 + 0x99, std::nullopt},  // past it: padding before the next body
      {0x10, std::nullopt},
      {0xFFFFFFF0, std::nullopt},
  };
  for (const Case& c : cases) {
    auto m = dotnet::ManagedMethodAt(f.View(), c.rva);
    // A missing result where one is expected fails without dereferencing it.
    if (c.method && !m) ADD_FAILURE() << std::hex << c.rva;
    if (c.method && m) {
      EXPECT_EQ(*m, *c.method) << std::hex << c.rva;
    }
    if (!c.method) {
      EXPECT_FALSE(m.has_value()) << std::hex << c.rva;
    }
  }
  // An empty view and a native image both give no method.
  EXPECT_FALSE(dotnet::ManagedMethodAt(platform::ByteView(), 0x2000).has_value());
  Mapped n(Native());
  EXPECT_FALSE(dotnet::ManagedMethodAt(n.View(), 0x1000).has_value());
}

bool Has(const dotnet::TokenDetail& d, const std::string& line) {
  // A line must match exactly; a line that only contains the expected text does not count.
  return std::find(d.lines.begin(), d.lines.end(), line) != d.lines.end();
}

TEST(TokenDetail, PropertiesByTable) {
  struct Case {
    uint32_t token;
    std::vector<std::string> lines;
  };
  // Each case lists lines that must be present; other lines and their order are not checked.
  const Case cases[] = {
      {0x06000016,
       {"Token:           06000016", "Table:           MethodDef", "Name:            Classify",
        "Class:           Fixture.Program (02000009) TypeDef", "  Public", "  Static", "  IL", "  Managed",
        "Convention:      Default", "Type:            Int32", "  Item 1:       Int32",
        "Parameter:       n (0800000e) ParamDef"}},
      {0x06000014,
       {"Name:            GetTickCount", "P/Invoke import: GetTickCount",
        "P/Invoke module: kernel32.dll (1a000001) ModuleRef", "  CharSetUnicode", "  SupportsLastError",
        "  PinvokeImpl"}},
      {0x02000005, {"Name:            Fixture.Circle", "Extends:         Fixture.Shape (02000004) TypeDef", "  Public"}},
      {0x04000003, {"Name:            Sides", "  Literal", "  HasDefault", "Type:            Int32"}},
      {0x17000001, {"Name:            Text", "Getter:          get_Text (06000002) MethodDef",
                    "Setter:          set_Text (06000003) MethodDef", "Convention:      Property HasThis"}},
      {0x14000001, {"Name:            Changed", "AddOn:           add_Changed (06000007) MethodDef",
                    "RemoveOn:        remove_Changed (06000008) MethodDef", "Fire:            none"}},
      {0x1A000002, {"Name:            user32.dll"}},
      {0x70000001, {"Text:            short"}},
      {0x2B000001, {"No properties can be read for this token."}},
  };
  for (const Case& c : cases) {
    dotnet::TokenDetail d = dotnet::BuildTokenDetail(Fixture(), c.token);
    ASSERT_TRUE(d.Ok());
    char caption[64];
    // The caption gives the token as eight lower-case hex digits.
    std::snprintf(caption, sizeof caption, "Token Details for %8.8x", c.token);
    EXPECT_EQ(d.caption, caption);
    for (const std::string& line : c.lines) EXPECT_TRUE(Has(d, line)) << std::hex << c.token << ": " << line;
  }
  // The marshalled parameter of MessageBox.
  bool marshal = false;
  // ParamDef rows 5 through 0xD are searched, and any one row holding the marshalling line is
  // enough.
  for (uint32_t p = 0x08000005; p <= 0x0800000D; ++p)
    marshal = marshal || Has(dotnet::BuildTokenDetail(Fixture(), p), "Marshal:         Marshal As Lpwstr");
  EXPECT_TRUE(marshal);
  // For a row past the table, the last line begins with the HRESULT failure text.
  EXPECT_EQ(dotnet::BuildTokenDetail(Fixture(), 0x0600FFFF).lines.back().rfind("The properties cannot be read (HRESULT ", 0),
            0u);
  dotnet::TokenDetail none = dotnet::BuildTokenDetail(Native(), 0x06000001);
  EXPECT_EQ(none.failure, "No metadata available.");
  // CopyText writes the caption and each line, each ended with CRLF.
  EXPECT_EQ(dotnet::BuildTokenDetail(Fixture(), 0x1A000001).CopyText(),
            "Token Details for 1a000001\r\nToken:           1a000001\r\nTable:           ModuleRef\r\n"
            "Name:            kernel32.dll\r\n");
}

TEST(DefinitionRegion, MethodsFieldsAndFailures) {
  Mapped f(Fixture());
  const uint32_t main = MethodRva(f.View(), 0x06000019);
  // DefinitionRegion gives the RVA and size of a definition's bytes. For a method that is its
  // 12-byte fat header plus its code, so Main gives 12 + 0x78 = 0x84.
  auto d = dotnet::DefinitionRegion(Fixture(), f.View(), 0x06000019);
  EXPECT_EQ(d.failure, "");
  EXPECT_EQ(d.rva, main);
  EXPECT_EQ(d.size, 12u + 0x78u) << "fat header and code";
  // A method with RVA 0, here an abstract one and an imported one, gives this exit text instead of
  // a region.
  EXPECT_EQ(dotnet::DefinitionRegion(Fixture(), f.View(), 0x06000006).failure, "RVA = 0.  Exiting.");
  EXPECT_EQ(dotnet::DefinitionRegion(Fixture(), f.View(), 0x06000014).failure, "RVA = 0.  Exiting.");
  EXPECT_EQ(dotnet::DefinitionRegion(Fixture(), f.View(), 0x0600FFFF).failure, "GetMethodProperties failed.  Exiting.");
  // A field without initial data has no FieldRVA row to read.
  EXPECT_EQ(dotnet::DefinitionRegion(Fixture(), f.View(), 0x04000005).failure, "GetRVA failed.  Exiting.");
  EXPECT_EQ(dotnet::DefinitionRegion(Fixture(), f.View(), 0x0400FFFF).failure, "GetRVA failed.  Exiting.");
  Mapped n(Native());
  EXPECT_EQ(dotnet::DefinitionRegion(Native(), n.View(), 0x06000001).failure, "Unable to load metadata.  Exiting.");
}

// The resources embedded in real assemblies: one node each, as many as monodis lists in
// the current module, each region starting with its length word and a .resources header
// where the name says so.
TEST(DotNetResources, EmbeddedResourcesOfRealAssemblies) {
  // For each assembly, monodis's manifest gives the expected count, and the tree and the regions
  // are checked against it.
  for (const char* name : {"Microsoft.Deployment.WindowsInstaller.dll", "nuget.exe", "wix.dll"}) {
    const std::string path = SamplePath(std::string("electron-winstaller/vendor/") + name);
    CliRun manifest = RunCommand("monodis --manifest " + path + " 2>/dev/null");
    ASSERT_EQ(manifest.status, 0);
    size_t expected = 0;
    // Each "in current module" entry in the manifest is counted as one embedded resource.
    for (size_t at = 0; (at = manifest.out.find("in current module", at)) != std::string::npos; ++at) ++expected;
    CliRun tree = RunCli("tree " + path);
    ASSERT_EQ(tree.status, 0);
    const size_t group = tree.out.find("\n---.NET Resources\n");
    ASSERT_NE(group, std::string::npos) << name;
    size_t nodes = 0;
    // Only nodes after the start of the .NET Resources group are counted.
    for (size_t at = group; (at = tree.out.find(") ManifestResource - ", at)) != std::string::npos; ++at) ++nodes;
    EXPECT_EQ(nodes, expected) << name;

    Mapped f(path);
    // The first `expected` ManifestResource rows, numbered from 0x28000001, are checked.
    for (uint32_t token = 0x28000001; token < 0x28000001 + expected; ++token) {
      auto d = dotnet::DefinitionRegion(path, f.View(), token);
      ASSERT_TRUE(d.rva.has_value()) << name << std::hex << token;
      auto clr = platform::metadata::FindClrImage(f.View());
      ASSERT_TRUE(clr);
      platform::ByteView run = clr->AtRva(*d.rva);
      ASSERT_GE(run.Size(), d.size);
      // A region begins with a 4-byte length word and covers that length plus the word itself.
      EXPECT_EQ(run.ReadOr<uint32_t>(0, 0) + 4u, d.size);
      dotnet::TokenDetail detail = dotnet::BuildTokenDetail(path, token);
      // The third detail line holds the name; a name ending in ".resources" must be followed by
      // the .resources header after its length word.
      if (detail.lines.size() > 2 && detail.lines[2].size() > 10 &&
          detail.lines[2].compare(detail.lines[2].size() - 10, 10, ".resources") == 0) {
        EXPECT_EQ(run.ReadOr<uint32_t>(4, 0), 0xBEEFCACEu) << detail.lines[2];
      }
    }
  }
}

// An image with metadata is not scanned for native code and its code section offers no
// native listing; a native image is scanned once.
TEST(DotNetImage, NoCodeScanAndNoNativeListing) {
  struct Case {
    std::string path;
    int scans;
  };
  for (const Case& c : {Case{Fixture(), 0}, Case{Native(), 1}}) {
    common::Settings settings;
    settings.RestoreDefaults();
    image::ImageDocument doc(settings);
    int scans = 0;
    // This hook counts calls to the code-section scan instead of scanning.
    doc.tree.Extensions().scanCodeSections = [&scans](image::ImageTree&) { ++scans; };
    ASSERT_TRUE(doc.Open(c.path).treeBuilt) << c.path;
    EXPECT_EQ(scans, c.scans) << c.path;
    image::TreeNode* text = nullptr;
    // The callback returns false once a .text section node has been found.
    doc.tree.Tree().ForEach([&](image::TreeNode* n) {
      if (n->Data.NodeType == image::NodeSection && n->Text() == ".text") text = n;
      return !text;
    });
    ASSERT_NE(text, nullptr) << c.path;
    // .text offers a native listing only when the image was scanned, which is only the native
    // image.
    EXPECT_EQ(text->Data.OffersDisassembly(), c.scans == 1) << c.path;
  }
}

// A mixed image: native code behind an export, and the fixture's metadata behind a
// runtime header (the shape a C++/CLI DLL has). Method bodies are not carried over.
std::string MixedImage() {
  const std::vector<uint8_t> sample = ReadFileBytes(Fixture());
  auto clr = platform::metadata::FindClrImage(platform::ByteView(sample.data(), sample.size()));
  // Without a runtime header in the source image there is nothing to copy, and the empty path
  // makes the test fail.
  if (!clr) return {};
  PeBuilder b = PeBuilder::Pe32();
  b.characteristics = 0x2102;  // a DLL
  PeSection text;
  text.name = ".text";
  text.virtualAddress = 0x1000;
  text.data = {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3};  // mov eax,1; ret
  // The export directory at 0x1100: one function, NativeEntry, at 0x1000.
  std::vector<uint8_t>& d = text.data;
  // The section is padded to 0x200 bytes, so the export directory at section offset 0x100 lies at
  // RVA 0x1100.
  d.resize(0x200);
  const uint32_t dir = 0x1100;
  Put<uint32_t>(d, 0x100 + 12, dir + 0x40);  // Name
  Put<uint32_t>(d, 0x100 + 16, 1);           // Base
  Put<uint32_t>(d, 0x100 + 20, 1);           // NumberOfFunctions
  Put<uint32_t>(d, 0x100 + 24, 1);           // NumberOfNames
  Put<uint32_t>(d, 0x100 + 28, dir + 0x28);  // AddressOfFunctions
  Put<uint32_t>(d, 0x100 + 32, dir + 0x2C);  // AddressOfNames
  Put<uint32_t>(d, 0x100 + 36, dir + 0x30);  // AddressOfNameOrdinals
  // The single AddressOfFunctions entry (dir + 0x28, section offset 0x128) points at the code at
  // RVA 0x1000.
  Put<uint32_t>(d, 0x128, 0x1000);
  // The single name pointer (dir + 0x2C) points at "NativeEntry" at dir + 0x50.
  Put<uint32_t>(d, 0x12C, dir + 0x50);
  // Ordinal index 0 pairs the name with the first function; with Base 1 it is listed as ordinal 1.
  Put<uint16_t>(d, 0x130, 0);
  std::memcpy(&d[0x140], "mixed.dll", 10);
  std::memcpy(&d[0x150], "NativeEntry", 12);
  // Data directory 0 is the export table, 0x60 bytes from the directory start.
  b.directories[0] = {dir, 0x60};
  PeSection meta;
  meta.name = ".clr";
  meta.virtualAddress = 0x2000;
  meta.characteristics = 0x40000040;
  // A 0x48-byte runtime header: its size, runtime version 2.5, and a metadata directory at RVA
  // 0x2048, where the fixture's metadata bytes are appended just after the header.
  meta.data.resize(0x48);
  Put<uint32_t>(meta.data, 0, 0x48);
  Put<uint16_t>(meta.data, 4, 2);
  Put<uint16_t>(meta.data, 6, 5);
  Put<uint32_t>(meta.data, 8, 0x2048);
  Put<uint32_t>(meta.data, 12, clr->clr.metadataSize);
  Put<uint32_t>(meta.data, 16, 0);  // flags: not IL only
  meta.data.insert(meta.data.end(), clr->metadata.Base(), clr->metadata.Base() + clr->metadata.Size());
  // Data directory 14 points at the runtime header.
  b.directories[14] = {0x2000, 0x48};
  b.sections = {text, meta};
  // The image is written to a temporary file, and its path is returned.
  return WriteTempFile("mixed.dll", b.Build());
}

// A mixed image opens with its native views and its .NET branch side by side.
TEST(DotNetImage, MixedImageHasNativeViewsAndTheNetBranch) {
  const std::string path = MixedImage();
  ASSERT_FALSE(path.empty());
  CliRun tree = RunCli("tree " + path);
  ASSERT_EQ(tree.status, 0);
  // The native tree and the .NET placeholder appear side by side.
  EXPECT_NE(tree.out.find("\n.NET MetaData (2.0)\n---DUMMY\n"), std::string::npos) << tree.out;
  CliRun filled = RunCli("tree " + path + " --fill");
  const size_t at = filled.out.find("NativeEntry (1) (");
  ASSERT_NE(at, std::string::npos) << filled.out;
  // The whole export node line is passed as the --node text.
  const std::string node = filled.out.substr(at, filled.out.find('\n', at) - at);
  CliRun listing = RunCli("disasm " + path + " --node '" + node + "'");
  EXPECT_EQ(listing.status, 0);
  // RVA 0x1000 is shown under the image base as 0x401000, with the bytes of mov eax,1.
  EXPECT_NE(listing.out.find("0x401000: B801000000"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("MOV"), std::string::npos);
  CliRun md = RunCli("metadata " + path);
  EXPECT_EQ(md.status, 0);
  EXPECT_NE(md.out.find("Fixture.Program (02000009) TypeDef"), std::string::npos);
  // The methods' bodies are not in this image: their listing ends at the translation.
  CliRun il = RunCli("il " + path + " --token 0x06000019");
  // The listing checks only the caption, because the bodies were not copied into this image.
  EXPECT_NE(il.out.find("Disassembly of Fixture.Program::Main (06000019)\n"), std::string::npos) << il.out;
}

}  // namespace
}  // namespace tarvex::test
