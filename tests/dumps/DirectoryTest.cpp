// The Structure view of data directories and debug records: goldens of every renderer
// on real and built images in two hex styles, and the edge cases line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "DumpFixtures.h"
#include "common/NumberFormats.h"
#include "dumps/DirectoryDumps.h"
#include "dumps/Structure.h"
#include "image/NodeData.h"

namespace tarvex::test {
namespace {

using dumps::Structure;
using dumps::kOutsideSection;
using dumps::kPastEnd;

// Builds a NumberFormats with one hex style applied. The golden file names give the mapping: 0 is
// "none", 1 is "c", 2 is "pascal" and 3 is "suffix".
common::NumberFormats Style(int style) {
  common::NumberFormats f;
  f.ApplyHexStyle(style);
  return f;
}

// Node captions indexed by data directory number. RenderDirectories looks up entry i with
// DataDirectoryOf and names its node kDirectoryNames[i], so each position must match its
// directory's index.
const char* const kDirectoryNames[15] = {"Export",        "Import",     "Resource",      "Exception",   "Security",
                                         "Base Reloc",    "Debug",      "Architecture",  "Global Ptr",  "TLS",
                                         "Load Config",   "Bound Import", "IAT",         "Delay Import", "COM"};

// Every directory node as the tree makes it (the resource directory has its own
// renderer elsewhere), then the debug record nodes, rendered one after the other.
std::string RenderDirectories(const image::InputSource& source, const common::NumberFormats& f) {
  std::vector<std::unique_ptr<TestNode>> nodes;
  platform::ByteView image = source.ImageView();
  auto h = platform::ReadPeHeaders(image);
  // When the headers cannot be read, h is empty and the loop never runs. The output then holds
  // only the four debug record nodes.
  for (int i = 0; h && i < 15; ++i) {
    const pe::DataDirectory* d = platform::DataDirectoryOf(image, *h, i);
    // Directories that are missing or have RVA 0 are left out of the golden, and the resource
    // directory is always skipped.
    if (!d || d->VirtualAddress == 0 || i == pe::kDirResource) continue;
    // Each node carries its own structure type, RVA and size. The renderer reads the directory
    // from these values rather than from the header entry.
    nodes.push_back(std::make_unique<TestNode>(kDirectoryNames[i], 3, image::DirectoryStructureType(i),
                                               d->VirtualAddress, d->Size));
  }
  // Debug record nodes have no address or size; DebugRecords shows that 37, 38 and 39 render the
  // FPO, misc. and OMAP records of the image's debug directory.
  for (uint8_t type : {37, 38, 39, 40}) nodes.push_back(std::make_unique<TestNode>("Debug record", 15, type));
  std::string text;
  for (const auto& node : nodes) {
    // A fresh Structure for every node, so no state from one node's rendering reaches the next.
    Structure view(source, f);
    if (!view.Open(node->get())) {
      // A node that fails to open still adds its caption and failure text, so the goldens pin the
      // failures as well as the listings.
      text += node->view.text + ": " + view.Failure() + "\n\n";
      continue;
    }
    // Caption, then every line, then a blank line that separates this node from the next.
    text += view.Caption() + "\n";
    for (const std::string& line : view.Lines()) text += line + "\n";
    text += "\n";
  }
  return text;
}

// Little-endian writes into a section's bytes.
template <typename T>
void Set(std::vector<uint8_t>& bytes, size_t at, T value) {
  Put<T>(bytes, at, value);
}
void SetText(std::vector<uint8_t>& bytes, size_t at, const char* text) {
  // Copies the terminating NUL too (strlen + 1). The caller must leave room for it inside the
  // vector.
  std::memcpy(bytes.data() + at, text, std::strlen(text) + 1);
}

// An image with the directories the real fixtures lack: TLS, load configuration, COM
// runtime header, a debug directory whose FPO, misc. and OMAP records follow it,
// exception data, bound imports (one forwarder reference) and a certificate entry.
// .rdata sits at RVA 0x2000, file offset 0x400.
std::vector<uint8_t> FixtureDirectories(bool pe64) {
  // The PE32 and PE32+ builders differ in image base and pointer width. The expected TLS lines put
  // the base at 0x400000 for PE32 and 0x140000000 for PE32+.
  PeBuilder b = pe64 ? PeBuilder::Pe64() : PeBuilder::Pe32();
  const uint64_t base = b.imageBase;
  std::vector<uint8_t> rdata(0x600, 0);
  // TLS at +0x000
  if (pe64) {
    // PE32+ TLS: four 8-byte virtual addresses, then SizeOfZeroFill and Characteristics as dwords,
    // 40 bytes in all, which is the TLS directory size set below.
    Set<uint64_t>(rdata, 0x00, base + 0x3000);
    Set<uint64_t>(rdata, 0x08, base + 0x3010);
    Set<uint64_t>(rdata, 0x10, base + 0x2080);
    Set<uint64_t>(rdata, 0x18, base + 0x2090);
    Set<uint32_t>(rdata, 0x20, 0x20);
    Set<uint32_t>(rdata, 0x24, 0x00300000);
  } else {
    // PE32 TLS: the same six fields with 4-byte addresses, 24 bytes. For example, base + 0x2080
    // truncates to 0x00402080, the expected AddressOfIndex.
    Set<uint32_t>(rdata, 0x00, static_cast<uint32_t>(base + 0x3000));
    Set<uint32_t>(rdata, 0x04, static_cast<uint32_t>(base + 0x3010));
    Set<uint32_t>(rdata, 0x08, static_cast<uint32_t>(base + 0x2080));
    Set<uint32_t>(rdata, 0x0C, static_cast<uint32_t>(base + 0x2090));
    Set<uint32_t>(rdata, 0x10, 0x20);
    Set<uint32_t>(rdata, 0x14, 0x00300000);
  }
  // Load configuration at +0x100: every byte distinct, so each field shows its own bytes.
  const uint32_t loadConfigSize = pe64 ? 0x70 : 0x48;
  // The pattern byte at offset i is (i*7+1) mod 256. For example, offsets 0x20 to 0x23 give E1 E8
  // EF F6, read little-endian as 0xF6EFE8E1, the expected PE32 LockPrefixTable. For PE32+, offsets
  // 0x28 to 0x2F give 0x4A433C352E272019.
  for (uint32_t i = 0; i < loadConfigSize; ++i) rdata[0x100 + i] = static_cast<uint8_t>(i * 7 + 1);
  // Overwrites the pattern at load-config offset +4 so TimeDateStamp shows a readable stamp. The
  // Size field at +0 keeps its pattern bytes.
  Set<uint32_t>(rdata, 0x104, 0x5F5E1000);
  // COM runtime header at +0x200, cb 72: up to the EEInfoTable pair.
  for (uint32_t i = 0; i < 0x48; ++i) rdata[0x200 + i] = static_cast<uint8_t>(0x80 + i);
  // cb 0x48 is 72, which ends the header after the EEInfoTable pair. The row "CLR cb 72 has no
  // HelperTable" depends on this.
  Set<uint32_t>(rdata, 0x200, 0x48);
  // Offset +0x10 of the COM header is Flags. The "CLR flags" row expects one named flag from this
  // value.
  Set<uint32_t>(rdata, 0x210, 0x00010003);
  // Debug directory at +0x300: FPO, misc., OMAP to source, VC feature.
  const pe::DebugDirectory entries[4] = {{0, 0x5F5E1000, 0, 0, 3, 0x20, 0x2400, 0x800},
                                         {0, 0, 1, 2, 4, 0x20, 0x2440, 0x840},
                                         {0, 0, 0, 0, 7, 0x10, 0x2460, 0x860},
                                         {0, 0, 0, 0, 12, 0x14, 0, 0}};
  // Each debug entry is 28 bytes, so four entries fill the 4 * 28 = 112 bytes the debug directory
  // declares. The raw data RVAs map to files offsets by the .rdata delta: RVA 0x2400 lands at file
  // 0x800, which is rdata offset 0x400.
  for (int i = 0; i < 4; ++i) Put(rdata, 0x300 + 28 * static_cast<size_t>(i), entries[i]);
  // FPO at +0x400: a TSS frame, then TRAP with three registers, SEH and BP.
  Set<uint32_t>(rdata, 0x400, 0x1000);
  Set<uint32_t>(rdata, 0x404, 0x40);
  Set<uint32_t>(rdata, 0x408, 2);
  // In FPO_DATA order, 0x1000 is the start offset, 0x40 the procedure size, 2 the local dword
  // count and 3 the parameter count. Byte 5 is the prolog size and 0x80 the packed bits: frame
  // type 2 in the top two bits.
  Set<uint16_t>(rdata, 0x40C, 3);
  rdata[0x40E] = 5;
  rdata[0x40F] = 0x80;
  // Second 16-byte FPO record; the first entry's SizeOfData 0x20 covers both. 0x5B packs three
  // registers in bits 0 to 2, SEH and BP in bits 3 and 4, and frame type 1 in the top two bits.
  Set<uint32_t>(rdata, 0x410, 0x1040);
  Set<uint32_t>(rdata, 0x414, 0x18);
  rdata[0x41F] = 0x5B;
  // Misc. at +0x440.
  Set<uint32_t>(rdata, 0x440, 1);
  // Misc. record: DataType 1 and Length 0x20. The Unicode byte and the three reserved bytes at
  // +0x448 stay zero, so Data starts at +0x44C.
  Set<uint32_t>(rdata, 0x444, 0x20);
  SetText(rdata, 0x44C, "image.exe");
  // OMAP at +0x460.
  Set<uint32_t>(rdata, 0x460, 0x1000);
  Set<uint32_t>(rdata, 0x464, 0x1100);
  Set<uint32_t>(rdata, 0x468, 0x1010);
  Set<uint32_t>(rdata, 0x46C, 0x1200);

  b.directories[pe::kDirTls] = {0x2000, pe64 ? 40u : 24u};
  b.directories[pe::kDirLoadConfig] = {0x2100, loadConfigSize};
  b.directories[pe::kDirComDescriptor] = {0x2200, 0x48};
  b.directories[pe::kDirDebug] = {0x2300, 4 * 28};
  // The exception directory falls in the zeroed part of .rdata. Both it and the architecture
  // directory are expected to render as an unknown format.
  b.directories[pe::kDirException] = {0x2500, 0x18};
  // Bound imports and the certificate are placed by file offset. They land inside .rdata's raw
  // bytes, file 0x400 to 0xA00, at rdata offsets 0x500 and 0x580, which the section leaves zero.
  // The bytes are written after Build.
  b.directories[pe::kDirBoundImport] = {0x900, 0x38};
  b.directories[pe::kDirSecurity] = {0x980, 0x10};
  b.sections = {{".text", 0x1000, 0x200, 0x60000020, std::vector<uint8_t>(0x200, 0xCC)},
                {".rdata", 0x2000, 0x600, 0x40000040, rdata}};
  // The patches below use file offsets, so they must follow Build, which decides the layout.
  std::vector<uint8_t> f = b.Build();
  // Bound imports at file offset 0x900: one descriptor with a forwarder reference.
  Put<uint32_t>(f, 0x900, 0x5F5E1000);
  Put<uint16_t>(f, 0x904, 0x18);
  Put<uint16_t>(f, 0x906, 1);
  // The forwarder reference at 0x908 names 0x928. The entry at 0x910 is left zero and ends the
  // walk, which is why no "Table2" line is expected.
  Put<uint32_t>(f, 0x908, 0x5F5E2000);
  Put<uint16_t>(f, 0x90C, 0x28);
  Put<uint16_t>(f, 0x90E, 0);
  // The copy lengths 13 and 10 include each name's NUL.
  std::memcpy(f.data() + 0x918, "KERNEL32.dll", 13);
  std::memcpy(f.data() + 0x928, "NTDLL.DLL", 10);
  // The certificate entry's header at file offset 0x980.
  Put<uint32_t>(f, 0x980, 0x10);
  Put<uint32_t>(f, 0x984, 0x00020200);
  return f;
}

TEST(StructureDirectories, GoldensOfRealImages) {
  // These ASSERTs stop the test before any golden comparison if a fixture fails to load as
  // expected.
  OpenedFile msvc(std::string(TARVEX_SOURCE_ROOT) + "/tests/tree/fixtures/msvc32.dll");
  OpenedFile sample(SamplePath());
  ASSERT_EQ(msvc.kind, image::LoadKind::PeImage);
  ASSERT_TRUE(sample.source.Is64Bit);
  // Each image is checked in two hex styles, so both the number formatting and the layout are
  // pinned.
  ExpectGolden("structure_dir_msvc32_none.txt", RenderDirectories(msvc.source, Style(0)));
  ExpectGolden("structure_dir_msvc32_c.txt", RenderDirectories(msvc.source, Style(1)));
  ExpectGolden("structure_dir_sample64_none.txt", RenderDirectories(sample.source, Style(0)));
  ExpectGolden("structure_dir_sample64_suffix.txt", RenderDirectories(sample.source, Style(3)));
}

TEST(StructureDirectories, GoldensOfBuiltImages) {
  // The two builds differ only in the PE32 or PE32+ layout; the contents are the same.
  OpenedFile f32("dirs32.dll", FixtureDirectories(false)), f64("dirs64.dll", FixtureDirectories(true));
  ASSERT_EQ(f32.kind, image::LoadKind::PeImage);
  ASSERT_TRUE(f64.source.Is64Bit);
  ExpectGolden("structure_dir_built32_none.txt", RenderDirectories(f32.source, Style(0)));
  ExpectGolden("structure_dir_built32_c.txt", RenderDirectories(f32.source, Style(1)));
  ExpectGolden("structure_dir_built64_none.txt", RenderDirectories(f64.source, Style(0)));
  ExpectGolden("structure_dir_built64_pascal.txt", RenderDirectories(f64.source, Style(2)));
}

// The lines of one node, in the "None" style.
std::vector<std::string> LinesOf(const image::InputSource& source, uint8_t structure, uint64_t helper, int64_t size) {
  // Opening failures are reported through EXPECT with the failure text. The caller still gets
  // whatever Lines returns.
  TestNode node("node", 3, structure, helper, size);
  Structure view(source, Style(0));
  EXPECT_TRUE(view.Open(node.get())) << view.Failure();
  return view.Lines();
}

// Whole-line comparison: a row passes only if some line matches exactly, including its spacing.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Lines a built image must show (present) or must not show (absent).
struct ExpectRow {
  // Row label, printed when the check fails.
  const char* what;
  bool pe64;
  uint8_t structure;
  // RVA, or file offset for the placed directories, handed to the node as its address.
  uint64_t helper;
  int64_t size;
  const char* line;
  // True if the line must appear, false if it must not.
  bool present;
};

TEST(StructureDirectories, BuiltImageLines) {
  // Some rows check the PE32+ pointer widths. AddressOfIndex prints all 16 hex digits, while the
  // AddressOfCallBacks row expects only the 8 low ones. "debug entry 4 size" sits at 3 * 28 + 0x10
  // = +0x64.
  const ExpectRow rows[] = {
      {"PE32 TLS pointer", false, 25, 0x2000, 24, "(+08) AddressOfIndex:         0x00402080", true},
      {"PE32 TLS callbacks", false, 25, 0x2000, 24, "(+0C) AddressOfCallBacks:     0x00402090", true},
      {"PE32+ TLS start", true, 25, 0x2000, 40, "(+00) StartAddressOfRawData:  0000000140003000", true},
      {"PE32+ TLS index as a whole pointer", true, 25, 0x2000, 40, "(+10) AddressOfIndex:         0x0000000140002080",
       true},
      {"PE32+ TLS callbacks, low half", true, 25, 0x2000, 40, "(+18) AddressOfCallBacks:     0x40002090", true},
      {"PE32+ TLS zero fill", true, 25, 0x2000, 40, "(+20) SizeOfZeroFill:         32", true},
      {"PE32 lock prefix table", false, 26, 0x2100, 0x48, "(+20) LockPrefixTable:                0xF6EFE8E1", true},
      {"PE32+ lock prefix table", true, 26, 0x2100, 0x70,
       "(+28) LockPrefixTable:                0x4A433C352E272019", true},
      {"PE32+ heap flags after the affinity mask", true, 26, 0x2100, 0x70,
       "(+48) ProcessHeapFlags:               0E0700F9", true},
      {"PE32+ last field", true, 26, 0x2100, 0x70, "(+68) SEHandlerCount:                 0A03FCF5EEE7E0D9", true},
      {"load config stamp", false, 26, 0x2100, 0x48,
       "(+04) TimeDateStamp:                  5F5E1000 (Sun Sep 13 12:26:40 2020)", true},
      {"CLR cb 72 ends with EEInfoTable", false, 36, 0x2200, 0x48, "  EEInfoTable", true},
      {"CLR cb 72 has no HelperTable", false, 36, 0x2200, 0x48, "  HelperTable", false},
      {"CLR flags", false, 36, 0x2200, 0x48, "    COMIMAGE_FLAGS_TRACKDEBUGDATA", true},
      {"bound forwarder ref is a table", false, 27, 0x900, 0x38, "Table1", true},
      {"bound forwarder ref's name", false, 27, 0x900, 0x38, "(+0C)  OffsetModuleName:             0028 (NTDLL.DLL)",
       true},
      {"bound forwarder ref's reserved field", false, 27, 0x900, 0x38,
       "(+0E)  NumberOfModuleForwarderRefs:  0000", true},
      {"bound walk ends at the zero entry", false, 27, 0x900, 0x38, "Table2", false},
      {"security size", false, 20, 0x980, 0x10, "Size of data: 00000010", true},
      {"security revision and type", false, 20, 0x980, 0x10, "Flags:        00020200", true},
      {"security starting line", false, 20, 0x980, 0x10, "Starting at: 00400980", true},
      {"exception directory", true, 19, 0x2500, 0x18, "Unknown or undocumented format", true},
      {"architecture directory", false, 23, 0x2500, 0x18, "Unknown or undocumented format", true},
      {"global pointer directory", false, 24, 0x2500, 0, "Starting at: 00402500", true},
      {"debug type 12 has no Type line", false, 22, 0x2300, 112, "(+54  _Type:             12", false},
      {"debug entry 4 size", false, 22, 0x2300, 112, "(+64  SizeOfData:        00000014", true},
  };
  // Both images are built and opened once and shared by every row. Each row still gets its own
  // Structure through LinesOf.
  OpenedFile f32("lines32.dll", FixtureDirectories(false)), f64("lines64.dll", FixtureDirectories(true));
  for (const ExpectRow& r : rows) {
    auto lines = LinesOf(r.pe64 ? f64.source : f32.source, r.structure, r.helper, r.size);
    EXPECT_EQ(Has(lines, r.line), r.present) << r.what << ": " << r.line;
  }
}

TEST(StructureDirectories, DebugRecords) {
  OpenedFile file("records.dll", FixtureDirectories(false));
  auto fpo = LinesOf(file.source, 37, 0, -1);
  ASSERT_EQ(fpo.size(), 20u);
  EXPECT_EQ(fpo[0], "FPO Record    0");
  EXPECT_EQ(fpo[9], "  Frame Type:     TSS");
  EXPECT_EQ(fpo[16], "  Regs:           3");
  EXPECT_EQ(fpo[17], "  SEH:            TRUE");
  EXPECT_EQ(fpo[18], "  UseBP:          TRUE");
  EXPECT_EQ(fpo[19], "  Frame Type:     TRAP");
  auto misc = LinesOf(file.source, 38, 0, -1);
  EXPECT_EQ(misc, (std::vector<std::string>{"DataType:  00000001", "Length:    00000020", "Data:      image.exe"}));
  auto omap = LinesOf(file.source, 39, 0, -1);
  EXPECT_EQ(omap, (std::vector<std::string>{"        Target     Source", "    0 00001000 00001100",
                                            "    1 00001010 00001200"}));
}

// A load configuration whose Size ends inside a field: the fields before it and a
// line naming the cut field; the last whole field is still shown.
TEST(StructureDirectories, LoadConfigSizeEndsInsideAField) {
  // Rows: image kind, the Size handed to the node, the expected line count, and the prefix of the
  // last line.
  const struct {
    bool pe64;
    uint32_t size;
    size_t lines;
    const char* last;
  } rows[] = {
      {false, 0x46, 20, "Size 00000046 ends inside SEHandlerCount"},
      {false, 0x44, 19, "(+40) SEHandlerTable:                 "},
      {false, 0x0B, 4, "Size 0000000B ends inside MinorVersion"},
      {true, 0x64, 19, "Size 00000064 ends inside SEHandlerTable"},
      {true, 0x2C, 10, "Size 0000002C ends inside LockPrefixTable"},
      {true, 0xFFFFFFFF, 20, "(+68) SEHandlerCount:                 0A03FCF5EEE7E0D9"},
  };
  OpenedFile f32("cut32.dll", FixtureDirectories(false)), f64("cut64.dll", FixtureDirectories(true));
  for (const auto& r : rows) {
    auto lines = LinesOf(r.pe64 ? f64.source : f32.source, 26, 0x2100, r.size);
    ASSERT_EQ(lines.size(), r.lines) << r.size;
    // Only the prefix is compared, so the 0x44 row checks the padded field name and not its value.
    EXPECT_EQ(lines.back().substr(0, std::string(r.last).size()), r.last) << r.size;
  }
}

// An export directory in its own section whose tables lie in another one: the
// directory-relative reads leave the section and the listing says so.
std::vector<uint8_t> FixtureExportTables(uint32_t eatRva, uint32_t namesRva, uint32_t ordinalsRva) {
  std::vector<uint8_t> edata(0x200, 0);
  // Export directory fields at their offsets: name RVA, ordinal base 1, two functions and one
  // name. The three table RVAs come from the caller.
  Set<uint32_t>(edata, 0x0C, 0x2060);  // name
  Set<uint32_t>(edata, 0x10, 1);       // ordinal base
  Set<uint32_t>(edata, 0x14, 2);       // functions
  Set<uint32_t>(edata, 0x18, 1);       // names
  Set<uint32_t>(edata, 0x1C, eatRva);
  Set<uint32_t>(edata, 0x20, namesRva);
  Set<uint32_t>(edata, 0x24, ordinalsRva);
  // With the default RVAs, the address table sits at +0x40, the name pointer at +0x48 and the
  // ordinal at +0x50.
  Set<uint32_t>(edata, 0x40, 0x1000);
  Set<uint32_t>(edata, 0x44, 0x2070);  // forwarded: inside the export directory
  Set<uint32_t>(edata, 0x48, 0x2068);
  Set<uint16_t>(edata, 0x50, 1);
  SetText(edata, 0x60, "x.dll");
  SetText(edata, 0x68, "Fn");
  SetText(edata, 0x70, "y.Other");
  // .data is filled with 0x11, so a read that wandered into it would show nonzero bytes.
  std::vector<uint8_t> data(0x200, 0x11);
  PeBuilder b = PeBuilder::Pe32();
  // The directory spans 0x2000 to 0x2080. The second function's RVA 0x2070 lies inside it and is
  // therefore shown as a forwarder string.
  b.directories[pe::kDirExport] = {0x2000, 0x80};
  b.sections = {{".text", 0x1000, 0x200, 0x60000020, std::vector<uint8_t>(0x200, 0xCC)},
                {".edata", 0x2000, 0x200, 0x40000040, edata},
                {".data", 0x3000, 0x200, 0xC0000040, data}};
  return b.Build();
}

// Each row moves one table: into .data at 0x3000, to 0x21FE where a 4-byte read crosses the
// section's end at 0x2200, or to 0x10, below every section.
TEST(StructureDirectories, ExportReadsStayInTheDirectorySection) {
  const struct {
    const char* what;
    uint32_t eat, names, ordinals;
    const char* after;  // the line after the table's heading field
    const char* heading;
  } rows[] = {
      {"tables inside", 0x2040, 0x2048, 0x2050, "(+0028)    0 - 00001000", "(+001C) ExportAddressTableRVA:  00002040"},
      {"address table in .data", 0x3000, 0x2048, 0x2050, kOutsideSection,
       "(+001C) ExportAddressTableRVA:  00003000"},
      {"names past the section's end", 0x2040, 0x21FE, 0x2050, kOutsideSection,
       "(+0020) NamePointerRVA:         000021FE"},
      {"ordinals before the image", 0x2040, 0x2048, 0x10, kOutsideSection, "(+0024) OrdinalTableRVA:        00000010"},
  };
  for (const auto& r : rows) {
    // Rebuilt for each row because the table RVAs are part of the image.
    OpenedFile file("exports.dll", FixtureExportTables(r.eat, r.names, r.ordinals));
    auto lines = LinesOf(file.source, 16, 0x2000, 0x80);
    auto it = std::find(lines.begin(), lines.end(), r.heading);
    ASSERT_NE(it, lines.end()) << r.what;
    // Makes sure a following line exists before it is read.
    ASSERT_NE(it + 1, lines.end()) << r.what;
    EXPECT_EQ(*(it + 1), r.after) << r.what;
  }
  // Default layout: forwarder, name, ordinal and DLL name lines must all resolve.
  OpenedFile file("exports.dll", FixtureExportTables(0x2040, 0x2048, 0x2050));
  auto lines = LinesOf(file.source, 16, 0x2000, 0x80);
  EXPECT_TRUE(Has(lines, "            Forwarded to y.Other"));
  EXPECT_TRUE(Has(lines, "(+0030)    0 - 00002068 (Fn)"));
  EXPECT_TRUE(Has(lines, "(+0034)    0 - 2"));
  EXPECT_TRUE(Has(lines, "(+000C) NameRVA:                00002060 (x.dll)"));
}

// Imports, import address table, relocations, debug and delay imports on small
// built sections.
std::vector<uint8_t> FixtureImports(bool pe64, bool firstIsTerminator) {
  std::vector<uint8_t> idata(0x200, 0);
  // Thunk width: 8 bytes for PE32+, 4 for PE32.
  const unsigned w = pe64 ? 8 : 4;
  if (!firstIsTerminator) {
    // The first descriptor at +0 points at the lookup table, name and thunk table. The next 20
    // bytes stay zero as the delimiter, and the directory size 0x28 covers both descriptors.
    Set<uint32_t>(idata, 0x00, 0x2080);  // lookup table
    Set<uint32_t>(idata, 0x0C, 0x2100);  // name
    Set<uint32_t>(idata, 0x10, 0x20C0);  // thunk table
  }
  auto thunk = [&](size_t at, uint64_t v) {
    if (pe64)
      Set<uint64_t>(idata, at, v);
    else
      Set<uint32_t>(idata, at, static_cast<uint32_t>(v));
  };
  // Ordinal flag in the top bit of the thunk width. ordinal | 7 imports ordinal 7.
  const uint64_t ordinal = pe64 ? 0x8000000000000000ull : 0x80000000u;
  // The lookup and thunk tables are identical: name, ordinal, name, then a zero slot that ends
  // each list.
  for (size_t table : {0x80u, 0xC0u}) {
    thunk(table, 0x2110);
    thunk(table + w, ordinal | 7);
    thunk(table + 2 * w, 0x2120);
  }
  SetText(idata, 0x100, "lib.dll");
  // Hint/name entries: hint 3 "Alpha" at RVA 0x2110 and hint 9 "Beta" at 0x2120, which the name
  // thunks point at.
  Set<uint16_t>(idata, 0x110, 3);
  SetText(idata, 0x112, "Alpha");
  Set<uint16_t>(idata, 0x120, 9);
  SetText(idata, 0x122, "Beta");
  PeBuilder b = pe64 ? PeBuilder::Pe64() : PeBuilder::Pe32();
  b.directories[pe::kDirImport] = {0x2000, 0x28};
  // The IAT directory is 4 * w bytes: the three thunks plus the zero slot.
  b.directories[pe::kDirIat] = {0x20C0, 4 * w};
  b.sections = {{".text", 0x1000, 0x200, 0x60000020, std::vector<uint8_t>(0x200, 0xCC)},
                {".idata", 0x2000, 0x200, 0xC0000040, idata}};
  return b.Build();
}

TEST(StructureDirectories, ImportLists) {
  // Structure 17 renders the import directory (0x2000, 0x28) and 28 renders the IAT (0x20C0, 16 or
  // 32 bytes), as the call below selects.
  const struct {
    const char* what;
    bool pe64, terminator;
    uint8_t structure;
    const char* line;
  } rows[] = {
      {"PE32 name thunk", false, false, 17, "(+0000)    Thunk01:  00002110 (3, Alpha)"},
      {"PE32 ordinal thunk 4 on", false, false, 17, "(+0004)    Thunk02:  7"},
      {"PE32 third thunk", false, false, 17, "(+0008)    Thunk03:  00002120 (9, Beta)"},
      {"PE32 raw thunk table", false, false, 17, "(+0004)    Thunk02 = 80000007"},
      {"PE32+ name thunk", true, false, 17, "(+0000)    Thunk01:  00000000'00002110 (3, Alpha)"},
      {"PE32+ ordinal thunk 8 on", true, false, 17, "(+0008)    Thunk02:  7"},
      {"PE32+ third thunk", true, false, 17, "(+0010)    Thunk03:  00000000'00002120 (9, Beta)"},
      {"PE32+ raw thunk table, low half", true, false, 17, "(+0008)    Thunk02 = 00000000'00000007"},
      {"heading with the DLL", false, false, 17, "         Table #1 (lib.dll):"},
      {"name line", false, false, 17, "(+0C)  NameRVA:               00002100 (lib.dll)"},
      {"delimiter", false, false, 17, "         Table #2: (Directory Delimiter)"},
      {"delimiter offsets continue", false, false, 17, "(+24)  ThunkTableRVA :        00000000"},
      {"terminator first: table 1", false, true, 17, "         Table #1:"},
      {"terminator first: delimiter is table 2", false, true, 17, "         Table #2: (Directory Delimiter)"},
      {"terminator first: zero stamp label", false, true, 17, "(+18)  TimeDateStamp:         00000000"},
      {"IAT name", false, false, 28, "(+0000) 00002110 (3, Alpha)"},
      {"IAT ordinal without its top bit", false, false, 28, "(+0004) 00000007"},
      {"IAT zero entry", false, false, 28, " "},
      {"PE32+ IAT name", true, false, 28, "(+0000) 00000000'00002110 (3, Alpha)"},
      {"PE32+ IAT ordinal, low half", true, false, 28, "(+0008) 00000000'00000007"},
  };
  for (const auto& r : rows) {
    OpenedFile file("imports.dll", FixtureImports(r.pe64, r.terminator));
    // The address and size follow from the structure, so rows only name the structure.
    auto lines = LinesOf(file.source, r.structure, r.structure == 17 ? 0x2000 : 0x20C0,
                         r.structure == 17 ? 0x28 : (r.pe64 ? 32 : 16));
    EXPECT_TRUE(Has(lines, r.line)) << r.what << ": " << r.line;
  }
}

// The image laid out as the loader maps it: headers at 0, each section at its RVA.
std::vector<uint8_t> LoadedLayout(const std::vector<uint8_t>& file) {
  // Builds a 64 KiB image buffer. The first 0x200 file bytes serve as headers, then each section's
  // raw bytes are copied to its RVA. Every section must end below 0x10000.
  platform::ByteView view(file.data(), file.size());
  auto h = platform::ReadPeHeaders(view);
  std::vector<uint8_t> image(0x10000, 0);
  std::copy(file.begin(), file.begin() + 0x200, image.begin());
  for (uint32_t i = 0; h && i < h->numberOfSections; ++i) {
    const pe::SectionHeader s = *platform::SectionOf(view, *h, i);
    std::copy_n(file.begin() + s.PointerToRawData, s.SizeOfRawData, image.begin() + s.VirtualAddress);
  }
  return image;
}

// The thunk table of an unbound descriptor names its imports only in the loaded
// layout; in the file each thunk shows its own value. A bound descriptor
// (ForwarderChain 0xFFFFFFFF) shows the values alone in both.
TEST(StructureDirectories, ImportThunkTableByLayout) {
  const struct {
    bool pe64, loaded, bound;
    const char* line;
  } rows[] = {
      {false, true, false, "(+0000)    Thunk01 = 00002110 (3, Alpha)"},
      {false, true, false, "(+0004)    Thunk02 = 7"},
      {false, false, false, "(+0000)    Thunk01 = 00002110"},
      {false, true, true, "(+0000)    Thunk01 = 00002110"},
      {true, true, false, "(+0000)    Thunk01 = 00000000'00002110 (3, Alpha)"},
      {true, true, false, "(+0008)    Thunk02 = 7"},
      {true, false, false, "(+0000)    Thunk01 = 00000000'00002110"},
      {true, true, true, "(+0008)    Thunk02 = 80000000'00000007"},
  };
  for (const auto& r : rows) {
    std::vector<uint8_t> file = FixtureImports(r.pe64, false);
    // .idata starts at file 0x400, so +8 is the first descriptor's ForwarderChain. 0xFFFFFFFF
    // marks the descriptor as bound.
    if (r.bound) Put<uint32_t>(file, 0x400 + 8, 0xFFFFFFFFu);  // ForwarderChain of the first descriptor
    // The opened file supplies the file-layout source and the LoadAddress the hand-built source
    // reuses.
    OpenedFile opened("layout.dll", file);
    std::vector<uint8_t> loaded = LoadedLayout(file);
    // An InputSource over the loaded copy, with its bitness and load address set to match the
    // file.
    image::InputSource source;
    source.Image = loaded.data();
    source.ImageSize = loaded.size();
    source.SectionMapped = false;
    source.Is64Bit = r.pe64;
    source.LoadAddress = opened.source.LoadAddress;
    // r.loaded picks the loaded copy or the file as read from disk.
    auto lines = LinesOf(r.loaded ? source : opened.source, 17, 0x2000, 0x28);
    EXPECT_TRUE(Has(lines, r.line)) << r.line;
  }
}

TEST(StructureDirectories, RelocationAndDebugWalks) {
  std::vector<uint8_t> data(0x200, 0);
  // Relocations at +0: one block of two entries, then a block of size 8 that ends the walk.
  Set<uint32_t>(data, 0x00, 0x2000);
  // Block at page 0x2000, size 12: an 8-byte header and two 2-byte entries. 0x3180 is type 3 at
  // offset 0x180, so RVA 0x2180, whose dword at +0x180 is listed as its contents. The zero entry
  // is not counted, giving "1 Fixups".
  Set<uint32_t>(data, 0x04, 12);
  Set<uint16_t>(data, 0x08, 0x3180);
  Set<uint16_t>(data, 0x0A, 0x0000);
  // A block of only its 8-byte header ends the walk. Its PageRVA and BlockSize lines are the last
  // expected output.
  Set<uint32_t>(data, 0x0C, 0x1000);
  Set<uint32_t>(data, 0x10, 8);
  Set<uint32_t>(data, 0x14, 0x2000);  // never reached
  Set<uint32_t>(data, 0x18, 12);
  Set<uint32_t>(data, 0x180, 0xDEADBEEF);
  // Debug directory at +0x40: three entries of types 2, 9 and 12.
  const pe::DebugDirectory entries[3] = {
      {0, 0, 0, 0, 2, 0, 0, 0}, {0, 0, 0, 0, 9, 0, 0, 0}, {0, 0, 0, 0, 12, 0, 0, 0}};
  // The builder sets no directory entries; the nodes below pass the relocation and debug addresses
  // themselves.
  for (int i = 0; i < 3; ++i) Put(data, 0x40 + 28 * static_cast<size_t>(i), entries[i]);
  PeBuilder b = PeBuilder::Pe32();
  b.sections = {{".text", 0x1000, 0x200, 0x60000020, std::vector<uint8_t>(0x200, 0xCC)},
                {".data", 0x2000, 0x200, 0xC0000040, data}};
  OpenedFile file("walks.dll", b.Build());
  auto reloc = LinesOf(file.source, 21, 0x2000, 0x20);
  EXPECT_EQ(reloc, (std::vector<std::string>{"1 Fixups", "Starting at: 00402000", "PageRVA:  00002000 (Section: .data)",
                                             "BlockSize:  12", " Offset   RVA      Type    Contents",
                                             "  0001: 00002180, HIGHLOW DEADBEEF", "",
                                             "PageRVA:  00001000 (Section: .text)", "BlockSize:  8"}));
  auto debug = LinesOf(file.source, 22, 0x2040, 3 * 28);
  // Each entry gives a title and eight field lines. Entry 3 has type 12 and drops its _Type line,
  // so the total is 3 * 9 - 1 = 26. That is also why debug[23] is SizeOfData.
  ASSERT_EQ(debug.size(), 3u * 9 - 1);
  EXPECT_EQ(debug[1], "(+00  Characteristics:   00000000");
  EXPECT_EQ(debug[5], "(+0C  _Type:             2 (CodeView)");
  EXPECT_EQ(debug[10], "(+1C  Characteristics:   00000000");
  EXPECT_EQ(debug[14], "(+28  _Type:             9 (Borland)");
  EXPECT_EQ(debug[19], "(+38  Characteristics:   00000000");
  EXPECT_EQ(debug[23], "(+48  SizeOfData:        00000000");
}

TEST(StructureDirectories, DelayImportsWithVirtualAddresses) {
  std::vector<uint8_t> data(0x200, 0);
  // Attributes 0: the addresses are virtual, the image base comes off before translating.
  Set<uint32_t>(data, 0x04, 0x402100);  // name
  Set<uint32_t>(data, 0x0C, 0x402080);  // address table
  Set<uint32_t>(data, 0x10, 0x4020A0);  // name table
  // The address table at 0x80 has one entry and then zero. The name table at 0xA0 has a hint/name
  // RVA and an ordinal entry, listed as "4, Gamma" and "5".
  Set<uint32_t>(data, 0x80, 0x401000);
  Set<uint32_t>(data, 0xA0, 0x402110);
  Set<uint32_t>(data, 0xA4, 0x80000005);
  SetText(data, 0x100, "late.dll");
  Set<uint16_t>(data, 0x110, 4);
  SetText(data, 0x112, "Gamma");
  PeBuilder b = PeBuilder::Pe32();
  b.sections = {{".text", 0x1000, 0x200, 0x60000020, std::vector<uint8_t>(0x200, 0xCC)},
                {".data", 0x2000, 0x200, 0xC0000040, data}};
  OpenedFile file("delay.dll", b.Build());
  // A size of 0x40 makes room for a second descriptor. The expected lines show only Table1, whose
  // next 0x20 bytes are zero.
  auto lines = LinesOf(file.source, 29, 0x2000, 0x40);
  const std::vector<std::string> expected = {
      "       Table1",
      "(+00)  Attributes:               00000000",
      "(+04)  Name:                     00402100 (late.dll)",
      "(+08)  ModuleHandle:             00000000",
      "(+0C)  DelayImportAddressTable:  00402080",
      "           00401000    ",
      "(+10)  DelayImportNameTable:     004020A0",
      "           00402110    4, Gamma",
      "           80000005    5",
      "(+14)  BoundDelayImportTable:    00000000",
      "(+18)  UnloadDelayImportTable:   00000000",
      "(+1C)  TimeStamp:                00000000",
  };
  EXPECT_EQ(lines, expected);
}

// Hostile counts and sizes end in bounded time and lines, with a line saying why.
TEST(StructureDirectories, HostileCountsStayBounded) {
  std::vector<uint8_t> data(0x200, 0);
  // The export function and name counts are maximal. The expected 12 lines hold only the directory
  // fields.
  Set<uint32_t>(data, 0x14, 0xFFFFFFFF);  // export: functions beyond any section
  Set<uint32_t>(data, 0x18, 0xFFFFFFFF);
  // Relocation block at +0x100: page 0x2000 with a huge size. It lists no entries, only "0 Fixups"
  // and its start.
  Set<uint32_t>(data, 0x104, 0xFFFFFFF0);  // a relocation block far larger than any section
  Set<uint32_t>(data, 0x100, 0x2000);
  PeBuilder b = PeBuilder::Pe32();
  b.sections = {{".text", 0x1000, 0x200, 0x60000020, std::vector<uint8_t>(0x200, 0xCC)},
                {".data", 0x2000, 0x200, 0xC0000040, data}};
  OpenedFile file("hostile.dll", b.Build());
  auto exports = LinesOf(file.source, 16, 0x2000, 0x28);
  EXPECT_EQ(exports.size(), 12u);  // no table lines: the section is far too small
  auto debug = LinesOf(file.source, 22, 0x2000, 0xFFFFFFFF);
  // A loose bound: 0x400 / 28 = 36 entries of 9 lines, plus 2, so 326. The walk must end with
  // kPastEnd.
  EXPECT_LT(debug.size(), 0x400u / 28 * 9 + 2);  // stops where the file ends
  EXPECT_EQ(debug.back(), kPastEnd);
  auto iat = LinesOf(file.source, 28, 0x2000, 0xFFFFFFFF);
  EXPECT_EQ(iat.back(), kPastEnd);
  auto reloc = LinesOf(file.source, 21, 0x2100, 0x10);
  EXPECT_EQ(reloc, (std::vector<std::string>{"0 Fixups", "Starting at: 00402100"}));
  // Starting at: base plus address in 32 bits, 0x400000 + 0x7FFFFFFF = 0x803FFFFF. Nothing there
  // is readable, so kPastEnd follows.
  auto bound = LinesOf(file.source, 27, 0x7FFFFFFF, 0x10);
  EXPECT_EQ(bound, (std::vector<std::string>{"Starting at: 803FFFFF", kPastEnd}));
}

// Import descriptors that all share one long thunk list would ask for hundreds of
// millions of lines; the view stops at its cap with a line saying so.
TEST(StructureDirectories, SharedThunkListsStopAtTheLineCap) {
  std::vector<uint8_t> idata(0x8000, 0);
  // 819 descriptors of 20 bytes fill the 0x4000-byte directory with no zero descriptor. Each
  // points its lookup table, name and thunk table at RVA 0x6000, which is idata offset 0x4000.
  for (size_t at = 0; at + 20 <= 0x4000; at += 20) {
    Set<uint32_t>(idata, at, 0x6000);       // lookup table
    Set<uint32_t>(idata, at + 12, 0x6000);  // name
    Set<uint32_t>(idata, at + 16, 0x6000);  // thunk table
  }
  // 4095 ordinal thunks, with the zero at 0x7FFC ending the shared list. Every descriptor walks
  // the same list.
  for (size_t at = 0x4000; at < 0x7FFC; at += 4) Set<uint32_t>(idata, at, 0x80000001);
  PeBuilder b = PeBuilder::Pe32();
  b.sections = {{".text", 0x1000, 0x200, 0x60000020, std::vector<uint8_t>(0x200, 0xCC)},
                {".idata", 0x2000, 0x8000, 0xC0000040, idata}};
  OpenedFile file("shared.dll", b.Build());
  auto lines = LinesOf(file.source, 17, 0x2000, 0x4000);
  // The cap line itself is the one line past kMaxStructureLines.
  ASSERT_EQ(lines.size(), dumps::kMaxStructureLines + 1);
  EXPECT_EQ(lines.back(), dumps::kTooManyLines);
}

// Built images with random bytes overwritten in their directories and data: every
// directory and debug record view opens or fails with its text, and stays bounded.
TEST(StructureDirectories, MutatedImagesStayBounded) {
  // A fixed seed gives the same mutations on every run, so a failure can be reproduced.
  std::mt19937 random(20261214);
  const std::vector<uint8_t> bases[] = {FixtureDirectories(false), FixtureDirectories(true),
                                        FixtureImports(false, false), FixtureImports(true, false),
                                        FixtureExportTables(0x2040, 0x2048, 0x2050)};
  int opened = 0;
  for (int round = 0; round < 120; ++round) {
    // Rounds take the five bases in turn, each from a fresh copy.
    std::vector<uint8_t> bytes = bases[round % std::size(bases)];
    // Data directory entries and section bytes alike.
    for (int i = 0; i < 24; ++i) {
      // Every third round writes within 128 bytes from 0xF8 in the headers; the others write
      // anywhere from 0x400 to the end. About a quarter of the writes use 0xFF, pushing sizes and
      // counts toward their maximum.
      size_t at = round % 3 == 0 ? 0x80 + 24 + 96 + random() % 128 : 0x400 + random() % (bytes.size() - 0x400);
      bytes[at] = static_cast<uint8_t>(random() % 4 == 0 ? 0xFF : random());
    }
    OpenedFile file("mutated.dll", bytes);
    // Mutations that break loading are skipped; only images that still load as PE are viewed.
    if (file.kind != image::LoadKind::PeImage) continue;
    auto h = platform::ReadPeHeaders(file.source.ImageView());
    for (int i = 0; h && i < 15; ++i) {
      const pe::DataDirectory* d = platform::DataDirectoryOf(file.source.ImageView(), *h, i);
      // Unlike RenderDirectories, directories with RVA 0 are viewed here too. Only the resource
      // directory is left out.
      if (!d || i == pe::kDirResource) continue;
      TestNode node("node", 3, image::DirectoryStructureType(i), d->VirtualAddress, d->Size);
      Structure view(file.source, Style(1));
      if (view.Open(node.get())) {
        ++opened;
        EXPECT_LE(view.Lines().size(), dumps::kMaxStructureLines + 1);
      } else {
        // This is the one failure text allowed, so any other failure counts as an error.
        EXPECT_EQ(view.Failure(), "Internal logic error (StructureForm) - unable to recognize StructureType");
      }
    }
    for (uint8_t type : {37, 38, 39, 40}) {
      TestNode node("record", 15, type);
      Structure view(file.source, Style(1));
      // Record views are counted when they open, but their lines are not bounded here.
      if (view.Open(node.get())) ++opened;
    }
  }
  // Requires enough successful opens over the 120 rounds that the bounds above were checked on
  // real listings.
  EXPECT_GT(opened, 500);
}

}  // namespace

// The built image for the comparison with python3-pefile.
std::vector<uint8_t> FixtureDirectoriesForPeers(bool pe64) { return FixtureDirectories(pe64); }

}  // namespace tarvex::test
