// The load configuration in its current layout and the x64 exception directory:
// goldens of the built fixtures (tests/dumps/fixtures), hostile sizes and counts in
// patched copies of them, and the entries and unwind information of real files
// against llvm-readobj.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "DumpFixtures.h"
#include "RunCli.h"
#include "Samples.h"
#include "common/NumberFormats.h"
#include "dumps/DirectoryDumps.h"
#include "dumps/ModernDirectories.h"
#include "dumps/Structure.h"
#include "image/ImageHeaders.h"
#include "image/NodeData.h"

namespace tarvex::test {
namespace {

using dumps::Structure;

// Per the golden file names, style 0 is the "none" hex style, 1 is "c" and 2 is "pascal".
common::NumberFormats Style(int style) {
  common::NumberFormats f;
  f.ApplyHexStyle(style);
  return f;
}

// The fixtures are read from the source tree, not from the per-process folder WriteFixture writes
// to.
std::string FixturePath(const char* name) { return std::string(TARVEX_SOURCE_ROOT) + "/tests/dumps/fixtures/" + name; }

// If the headers do not parse or the index has no entry, a zeroed directory is returned. The
// caller then still builds a node, at RVA 0 with Size 0.
pe::DataDirectory DirectoryOf(platform::ByteView image, int index) {
  auto h = platform::ReadPeHeaders(image);
  const pe::DataDirectory* d = h ? platform::DataDirectoryOf(image, *h, index) : nullptr;
  return d ? *d : pe::DataDirectory{};
}

// The view of one of the new nodes on a file, as the tree makes it: the directory's
// place and Size, unless size says otherwise.
std::vector<std::string> Render(const image::InputSource& source, uint8_t structure, const common::NumberFormats& f,
                                int64_t size = -1) {
  // Only the load configuration layout uses the load config directory. Both the runtime functions
  // view and the unwind information view are opened on the exception directory.
  const int directory = structure == image::StructLoadConfigLayout ? pe::kDirLoadConfig : pe::kDirException;
  const pe::DataDirectory d = DirectoryOf(source.ImageView(), directory);
  // The helper value carries the directory's RVA. A negative size means "use the directory's
  // Size", while a caller's explicit size (0x5A, 0xFFFFFFF1, and so on) overrides it.
  TestNode node("node", 45, structure, d.VirtualAddress, size >= 0 ? size : int64_t{d.Size});
  Structure view(source, f);
  // This is EXPECT, not ASSERT, so a failed Open is reported and the lines are still returned to
  // the caller.
  EXPECT_TRUE(view.Open(node.get())) << view.Failure();
  return view.Lines();
}

// Every line gets its own newline, so an empty list joins to an empty string.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// Runs of spaces as one and no indent, so that expectations need not count columns.
std::string Squeezed(std::string s) {
  // std::unique with this predicate drops each space that follows another space, so "a   b"
  // becomes "a b".
  s.erase(std::unique(s.begin(), s.end(), [](char a, char b) { return a == ' ' && b == ' '; }), s.end());
  // On an all-space string, find_first_not_of returns npos. The min clamps it to the size, so
  // substr yields "" instead of throwing.
  return s.substr(std::min(s.find_first_not_of(' '), s.size()));
}

// Both sides are squeezed, so an expectation written with leading spaces, such as the "       3
// 00001070" entry line, matches however the view indents it.
bool HasLine(const std::vector<std::string>& lines, const std::string& want) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return Squeezed(l) == Squeezed(want); });
}

// lc32 is compared in styles 0 and 1. lc64's three views are joined into one golden per style,
// each view followed by a blank line.
TEST(ModernDirectories, GoldensOfBuiltFixtures) {
  OpenedFile f32(FixturePath("lc32.dll")), f64(FixturePath("lc64.dll"));
  // These checks ensure the fixtures load as PE images, and lc64 as 64-bit, before any golden is
  // compared.
  ASSERT_EQ(f32.kind, image::LoadKind::PeImage);
  ASSERT_TRUE(f64.source.Is64Bit);
  for (int style : {0, 1}) {
    const char* name = style == 0 ? "structure_modern_lc32_none.txt" : "structure_modern_lc32_c.txt";
    ExpectGolden(name, Joined(Render(f32.source, image::StructLoadConfigLayout, Style(style))));
  }
  for (int style : {0, 2}) {
    std::string text;
    for (uint8_t s : {image::StructLoadConfigLayout, image::StructRuntimeFunctions, image::StructUnwindInfo})
      text += Joined(Render(f64.source, s, Style(style))) + "\n";
    ExpectGolden(style == 0 ? "structure_modern_lc64_none.txt" : "structure_modern_lc64_pascal.txt", text);
  }
}

// A copy of a fixture with values written at RVAs.
struct Patch {
  // This is an RVA; Patched turns it into a file offset through the image's sections.
  uint32_t rva;
  // The first width bytes of value's storage are copied. On a little-endian host these are its low
  // bytes.
  unsigned width;
  uint64_t value;
};

// The patches are applied in order, so a later patch at the same RVA overwrites an earlier one.
std::vector<uint8_t> Patched(const char* fixture, const std::vector<Patch>& patches) {
  std::vector<uint8_t> bytes = ReadFileBytes(FixturePath(fixture));
  platform::ByteView view(bytes.data(), bytes.size());
  for (const Patch& p : patches) {
    auto off = image::RvaToOffset(view, true, p.rva);
    // An RVA that maps to no file offset fails the test and is skipped without writing.
    EXPECT_TRUE(off && *off + p.width <= bytes.size()) << p.rva;
    if (!off) continue;
    std::memcpy(bytes.data() + *off, &p.value, p.width);
  }
  return bytes;
}

// The fixtures' places (see lc32.s, lc64.s and loadconfig.inc).
constexpr uint32_t kConfig = 0x2000;       // the load configuration in both
constexpr uint32_t kUnwind1 = 0x2180;      // lc64: the first function's unwind information
constexpr uint32_t kUnwindChain = 0x21D8;  // lc64: the chained one
constexpr uint32_t kPdata = 0x4000;        // lc64: the exception directory

// One hostile case: which fixture to patch, the patches, the view to open, an optional size
// override, and lines that must appear or must not. Both kinds of line are compared after
// squeezing.
struct HostileRow {
  const char* what;
  bool pe64;
  std::vector<Patch> patches;
  uint8_t structure;
  int64_t size;  // -1: the directory's
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// The hybrid metadata of an ARM64X image: its fields, the code map with the machine of
// each range, the entry points and redirections; a count past the image stops where
// the data does.
TEST(ModernDirectories, ChpeMetadataOfAHybridImage) {
  // kChpe matches the RVA that lc64's CHPEMetadataPointer points to, 00003058 in the expected
  // lines. The map, ranges and redirection tables are placed after it.
  constexpr uint32_t kChpe = 0x3058, kMap = 0x3100, kRanges = 0x3120, kRedirect = 0x3140;
  // Each code map entry keeps its machine in the start's low bits. 0x1000 | 1 with length 0x30
  // shows as "00001000 - 00001030 ARM64EC", and 0x1100 | 2 with length 0x40 shows as "00001100 -
  // 00001140 X64". The counts at +48 and +52 give one range entry and one redirection.
  std::vector<Patch> patches = {{kChpe, 4, 1},           {kChpe + 4, 4, kMap},      {kChpe + 8, 4, 2},
                                {kChpe + 12, 4, kRanges}, {kChpe + 16, 4, kRedirect}, {kChpe + 48, 4, 1},
                                {kChpe + 52, 4, 1},      {kMap, 4, 0x1000 | 1},     {kMap + 4, 4, 0x30},
                                {kMap + 8, 4, 0x1100 | 2}, {kMap + 12, 4, 0x40},   {kRanges, 4, 0x1000},
                                {kRanges + 4, 4, 0x1020}, {kRanges + 8, 4, 0x1000}, {kRedirect, 4, 0x1000},
                                {kRedirect + 4, 4, 0x1100}};
  for (size_t i = 20 * 4; i < 0x40; i += 4) patches.push_back({kChpe + static_cast<uint32_t>(i), 4, 0});
  // Each OpenedFile uses its own file name, so writing the hostile copy below does not overwrite
  // this one while both are open.
  OpenedFile file("hybrid-chpe.dll", Patched("lc64.dll", patches));
  auto lines = Render(file.source, image::StructLoadConfigLayout, Style(0));
  for (const char* want : {"CHPE metadata at RVA 00003058", "Version: 00000001", "CodeMapCount: 00000002",
                           "Code map: 2 entries at RVA 00003100", "00001000 - 00001030 ARM64EC",
                           "00001100 - 00001140 X64", "Code ranges to entry points: 1 entries at RVA 00003120",
                           "00001000 - 00001020 -> 00001000", "Redirection metadata: 1 entries at RVA 00003140",
                           "00001000 -> 00001100"})
    EXPECT_TRUE(HasLine(lines, want)) << want << "\n" << Joined(lines);

  // Only the code map count changes, to 0xFFFFFFF0. The listing must stay small and still print
  // that count in decimal.
  patches.push_back({kChpe + 8, 4, 0xFFFFFFF0});
  OpenedFile hostile("hybrid-chpe-count.dll", Patched("lc64.dll", patches));
  lines = Render(hostile.source, image::StructLoadConfigLayout, Style(0));
  EXPECT_LT(lines.size(), 5000u);
  EXPECT_TRUE(HasLine(lines, "Code map: 4294967280 entries at RVA 00003100")) << Joined(lines);
}

// Each row patches a fresh copy of lc32 or lc64 and renders one view with style 0.
TEST(ModernDirectories, SizesCountsAndPointers) {
  const uint8_t layout = image::StructLoadConfigLayout, unwind = image::StructUnwindInfo,
                functions = image::StructRuntimeFunctions;
  const HostileRow rows[] = {
      {"PE32+ pointer fields are eight bytes",
       true,
       {},
       layout,
       -1,
       {"(+0080) GuardCFFunctionTable: 0000000180002148", "(+0088) GuardCFFunctionCount: 0000000000000004",
        "(+0040) ProcessAffinityMask: 000000000000000F", "(+0048) ProcessHeapFlags: 00040000",
        "(+0100) VolatileMetadataPointer: 000000018000305C", "(+00C8) CHPEMetadataPointer: 0000000180003058",
        "(+00C0) DynamicValueRelocTable: 0000000180003050", "(+0140) UmaFunctionPointers: 0000000000000000",
        "       3 00001070 [0C] FID_LANGEXCPTHANDLER | FID_XFG"},
       {"SEHandlerTable: "}},
      {"PE32 pointer fields are four bytes",
       false,
       {},
       layout,
       -1,
       {"(+002C) ProcessHeapFlags: 00040000", "(+0030) ProcessAffinityMask: 0000000F",
        "(+0050) GuardCFFunctionTable: 100020C4", "(+0058) GuardFlags: 13C35D00",
        "(+00C0) UmaFunctionPointers: 00000000", "SEHandlerTable: 3 entries of 4 bytes at RVA 000020F1",
        "       2 00001040"},
       {}},
      {"the structure's Size ends inside GuardFlags",
       true,
       {{kConfig, 4, 0x92}},
       layout,
       -1,
       {"The structure's Size 00000092 and the directory's Size 00000148 differ: the structure's Size is followed, "
        "as the loader does",
        "Size 00000092 ends inside GuardFlags (2 of its 4 bytes): it is not shown",
        "(+0088) GuardCFFunctionCount: 0000000000000004",
        "(GuardFlags lies past Size: the guard tables' entry size is unknown and they are not listed)"},
       {"CF_INSTRUMENTED", "(+0094) CodeIntegrity.Flags: 0001"}},
      {"a directory Size shorter than the structure's: the structure's Size counts, as for the loader",
       false,
       {},
       layout,
       0x5A,
       {"The structure's Size 000000C4 and the directory's Size 0000005A differ: the structure's Size is followed, "
        "as the loader does",
        "SEHandlerTable: 3 entries of 4 bytes at RVA 000020F1", "GuardCFFunctionTable: 4 entries of 5 bytes at RVA 000020C4"},
       {"Size 0000005A ends inside GuardFlags (2 of its 4 bytes): it is not shown"}},
      {"Size 0xFFFFFFFF: the section bounds it",
       true,
       {{kConfig, 4, 0xFFFFFFFF}},
       layout,
       -1,
       {"(+0000) Size: FFFFFFFF", "(+0140) UmaFunctionPointers: 0000000000000000"},
       {"Size FFFFFFFF goes past the known layout (00000148 bytes): the remaining bytes are not shown"}},
      {"Size and directory Size 0xFFFFFFFF: the known layout, and a line",
       false,
       {{kConfig, 4, 0xFFFFFFFF}},
       layout,
       0xFFFFFFFF,
       {"(+00C0) UmaFunctionPointers: 00000000",
        "Size FFFFFFFF reaches past the section that holds the structure: the fields within 00000200 bytes are shown",
        "Size 00000200 goes past the known layout (000000C4 bytes): the remaining bytes are not shown"},
       {}},
      {"Size 0: the Size field alone",
       true,
       {{kConfig, 4, 0}},
       layout,
       -1,
       {"(+0000) Size: 00000000"},
       {"(+0004) TimeDateStamp: 5F5E1000 (Sun Sep 13 12:26:40 2020)"}},
      {"a guard count of 0xFFFFFFFF stops where the image does",
       false,
       {{kConfig + 0x54, 4, 0xFFFFFFFF}},
       layout,
       -1,
       {"GuardCFFunctionTable: 4294967295 entries of 5 bytes at RVA 000020C4",
        "  (the count exceeds the image: it holds at most 2418 entries from there)"},
       {}},
      {"a PE32+ guard count of 2^64-1",
       true,
       {{kConfig + 0x88, 8, UINT64_MAX}, {kConfig + 0xA8, 8, 0x40000000}},
       layout,
       -1,
       {"GuardCFFunctionTable: 18446744073709551615 entries of 5 bytes at RVA 00002148",
        "GuardAddressTakenIatEntryTable: 1073741824 entries of 5 bytes at RVA 0000215C"},
       {}},
      {"a guard table outside the image",
       true,
       {{kConfig + 0x80, 8, 0x1234}},
       layout,
       -1,
       {"GuardCFFunctionTable: 4 entries of 5 bytes at 0000000000001234 (the address lies outside the image)"},
       {}},
      {"a handler table count past the image",
       false,
       {{kConfig + 0x44, 4, 0x7FFFFFFF}},
       layout,
       -1,
       {"SEHandlerTable: 2147483647 entries of 4 bytes at RVA 000020F1"},
       {}},
      {"unwind information outside the image",
       true,
       {{kPdata + 8, 4, 0x7FFFFFF0}},
       unwind,
       -1,
       {"Function 0: 00001000 - 00001020, unwind information at 7FFFFFF0",
        "  (the unwind information lies outside the image's data)"},
       {}},
      {"a chain that loops on itself",
       true,
       {{kUnwindChain + 12, 4, kUnwindChain}},
       unwind,
       -1,
       {"(the chain is too deep: it stops here)"},
       {}},
      {"codes that claim more slots than CountOfCodes",
       true,
       {{kUnwind1 + 2, 1, 1}, {kUnwind1 + 4, 2, 0x0104}},
       unwind,
       -1,
       {"    04  UWOP_ALLOC_LARGE size 00030030  (its slots run past CountOfCodes)"},
       {}},
      {"an exception directory Size past the file, not a multiple of 12",
       true,
       {},
       functions,
       0xFFFFFFF1,
       {"(the directory's Size FFFFFFF1 is not a multiple of 12: the last 1 bytes are not an entry)",
        "357913940 runtime functions", dumps::kPastEnd},
       {}},
  };
  for (const HostileRow& r : rows) {
    // The trace labels every failure with the row's description, because all rows share one loop.
    SCOPED_TRACE(r.what);
    // Every row reuses the name "modern.dll". Each OpenedFile is destroyed at the end of its
    // iteration, so the next write truncates a closed file.
    OpenedFile file("modern.dll", Patched(r.pe64 ? "lc64.dll" : "lc32.dll", r.patches));
    auto lines = Render(file.source, r.structure, Style(0), r.size);
    // Hostile counts cost what the file holds: a few thousand lines at most here.
    EXPECT_LT(lines.size(), 5000u);
    // On a miss, the whole listing is printed so the actual line can be found.
    for (const std::string& want : r.present) EXPECT_TRUE(HasLine(lines, want)) << want << "\n" << Joined(lines);
    for (const std::string& not_ : r.absent) EXPECT_FALSE(HasLine(lines, not_)) << not_;
  }
}

// Thousands of sections and unwind information scattered outside all of them: every
// read walks the whole section table, and the listing stops on its budget instead of
// growing with sections times entries.
TEST(ModernDirectories, ScatteredReadsOverManySectionsStop) {
  // There are enough entries and sections that walking the section table once per entry would
  // exceed the walk budget many times over.
  constexpr uint32_t kEntries = 20000, kSections = 4000;
  std::vector<uint8_t> pdata(kEntries * 12);
  for (uint32_t i = 0; i < kEntries; ++i) {
    // Each entry covers 8 bytes, and its unwind RVA of 0xF0000000 + 4i lies past every section:
    // the last "e" section ends at 0x100000 + 4000 * 0x1000 = 0x10A0000.
    Put<uint32_t>(pdata, i * 12, 0x1000 + i * 16);
    Put<uint32_t>(pdata, i * 12 + 4, 0x1000 + i * 16 + 8);
    Put<uint32_t>(pdata, i * 12 + 8, 0xF0000000u + i * 4);
  }
  PeBuilder b = PeBuilder::Pe64();
  b.sections.push_back({".pdata", 0x1000, 0, 0x40000040, pdata});
  // These sections have a virtual size but no raw data, so they only lengthen the table each
  // lookup walks.
  for (uint32_t i = 0; i < kSections; ++i) b.sections.push_back({"e", 0x100000 + i * 0x1000, 0x1000, 0x40000040, {}});
  b.directories[pe::kDirException] = {0x1000, kEntries * 12};
  OpenedFile file("scattered.dll", b.Build());
  ASSERT_EQ(file.kind, image::LoadKind::PeImage);
  auto lines = Render(file.source, image::StructUnwindInfo, Style(0));
  // The listing ends on the kScattered marker, not on the last entry.
  EXPECT_EQ(lines.back(), dumps::kScattered);
  // The entries before the stop are each shown with the reason they go no further.
  EXPECT_GT(lines.size(), 2 * (dumps::kSectionWalkBudget / (kSections + 1)));
  EXPECT_TRUE(HasLine(lines, "(the unwind information lies outside the image's data)"));
}

// These two words expect 11 and 6 names in a fixed order, one per set flag.
TEST(ModernDirectories, GuardFlagNames) {
  EXPECT_EQ(dumps::GuardFlagNames(0x13C35D00),
            (std::vector<std::string>{"CF_INSTRUMENTED", "CF_FUNCTION_TABLE_PRESENT", "SECURITY_COOKIE_UNUSED",
                                      "PROTECT_DELAYLOAD_IAT", "CF_EXPORT_SUPPRESSION_INFO_PRESENT",
                                      "CF_LONGJUMP_TABLE_PRESENT", "RF_INSTRUMENTED", "EH_CONTINUATION_TABLE_PRESENT",
                                      "XFG_ENABLED", "CASTGUARD_PRESENT", "MEMCPY_PRESENT"}));
  EXPECT_EQ(dumps::GuardFlagNames(0x000EA200),
            (std::vector<std::string>{"CFW_INSTRUMENTED", "DELAYLOAD_IAT_IN_ITS_OWN_SECTION",
                                      "CF_ENABLE_EXPORT_SUPPRESSION", "RF_INSTRUMENTED", "RF_ENABLE", "RF_STRICT"}));
  // These sizes are the "known layout" in the size messages: 000000C4 for PE32 and 00000148 for
  // PE32+.
  EXPECT_EQ(dumps::LoadConfigLayoutSize(false), 0xC4u);
  EXPECT_EQ(dumps::LoadConfigLayoutSize(true), 0x148u);
}

// The command line reaches the new nodes by their text, under either parent.
TEST(ModernDirectories, CommandLineReachesTheNodes) {
  // Each command must exit with status 0 and print the given line somewhere in its output.
  const std::string lc64 = FixturePath("lc64.dll"), lc32 = FixturePath("lc32.dll");
  const struct {
    std::string args;
    const char* line;  // a line the output holds
  } rows[] = {
      {"structure " + lc64 + " --node 'Current Layout'", "(+0x0090) GuardFlags:"},
      {"structure " + lc32 + " --node 'Current Layout' --parent 'Load Config'", "SEHandlerTable: 3 entries"},
      {"structure " + lc64 + " --node 'Runtime Functions' --parent Exception", "5 runtime functions"},
      {"structure " + lc64 + " --node 'Unwind Information' --node-type 47", "UWOP_PUSH_MACHFRAME (with error code)"},
      {"dump " + lc64 + " --node 'Runtime Functions'", "0x0000000180004000  00 10 00 00 20 10 00 00"},
      {"dump " + lc64 + " --node 'Current Layout'", "0x0000000180002000  48 01 00 00 00 10 5E 5F"},
      {"detail " + lc64 + " --node 'Current Layout'", "GuardFlags: 0x13C35D00"},
      {"detail " + lc32 + " --node 'Current Layout' --decimal", "GuardCFFunctionCount: 4"},
  };
  for (const auto& r : rows) {
    CliRun run = RunCli(r.args);
    EXPECT_EQ(run.status, 0) << r.args;
    EXPECT_NE(run.out.find(r.line), std::string::npos) << r.args << "\n" << run.out;
  }
  // An ARM64 image's exception entries have another form: no x64 views for them.
  std::vector<uint8_t> arm = ReadFileBytes(lc64);
  ASSERT_GT(arm.size(), 0x40u);
  // The byte at 0x3C is read as the PE header offset, and Machine lies four bytes past the
  // signature there. Only that one byte is read, so this needs the header to start below 0x100.
  // 0xAA64 is the value MachineText names ARM64.
  Put<uint16_t>(arm, arm[0x3C] + 4u, 0xAA64);
  const std::string armPath = WriteFixture("arm64.dll", arm);
  // The Exception node still opens on the ARM64 image, but asking for Runtime Functions must fail
  // with a nonzero status.
  EXPECT_EQ(RunCli("structure " + armPath + " --node Exception").status, 0);
  EXPECT_NE(RunCli("structure " + armPath + " --node 'Runtime Functions'").status, 0);
}

// ---------------------------------------------------------------------------------
// Against llvm-readobj --unwind

struct Function {
  // All three are RVAs. ReadLlvm subtracts the image base, while our views already print RVAs.
  uint64_t begin = 0, end = 0, unwind = 0;
  // -1 marks a field that no line set. A field found by only one parser then makes the two
  // functions unequal.
  int version = -1, flags = -1, prolog = -1, codeCount = -1;
  std::vector<std::pair<int, std::string>> codes;  // prologue offset, operation
  std::optional<uint64_t> handler;
  // In order: the chained entry's begin, end and unwind RVAs.
  std::optional<std::array<uint64_t, 3>> chained;
  // The defaulted == compares every field, including each code's offset and name.
  bool operator==(const Function&) const = default;
};

// Parsing starts after the first "0x", or at the start if there is none. stoull stops at the first
// non-hex character, so "0x1A (x)" gives 0x1A.
uint64_t Hex(const std::string& s) {
  size_t at = s.find("0x");
  return std::stoull(s.substr(at == std::string::npos ? 0 : at + 2), nullptr, 16);
}

// llvm-readobj's blocks, the complete ones (it stops short on some files).
std::vector<Function> ReadLlvm(const std::string& text, uint64_t imageBase) {
  std::vector<Function> out;
  std::istringstream in(text);
  Function cur;
  bool open = false, inChain = false, inCodes = false;
  int chainField = 0;
  std::array<uint64_t, 3> chain{};
  for (std::string line; std::getline(in, line);) {
    // t drops the indentation for matching. The untrimmed line is still needed below to find the
    // closing brace of the block itself.
    std::string t = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    // This reads the hex number after the first '('. If there is no '(', npos + 1 wraps to 0 and
    // the whole line is parsed.
    auto value = [&] { return Hex(t.substr(t.find('(') + 1)) - imageBase; };
    // Each block starts from a fresh Function and restarts the chain field counter.
    if (t == "RuntimeFunction {") {
      cur = Function{};
      open = true;
      chainField = 0;
    } else if (!open) {
      continue;
    } else if (t == "Chained {") {
      inChain = true;
    } else if (inChain && t.rfind("StartAddress:", 0) == 0) {
      // Chain fields are stored in arrival order: start, end, unwind. The % 3 keeps the index in
      // range if a fourth field arrives.
      chain[chainField++ % 3] = value();
    } else if (inChain && (t.rfind("EndAddress:", 0) == 0 || t.rfind("UnwindInfoAddress:", 0) == 0)) {
      chain[chainField++ % 3] = value();
      // The chain is recorded only once its third field has been read.
      if (chainField == 3) cur.chained = chain;
    } else if (inChain && t == "}") {
      inChain = false;
    } else if (t.rfind("StartAddress:", 0) == 0) {
      cur.begin = value();
    } else if (t.rfind("EndAddress:", 0) == 0) {
      cur.end = value();
    } else if (t.rfind("UnwindInfoAddress:", 0) == 0) {
      cur.unwind = value();
    } else if (t.rfind("Version:", 0) == 0) {
      // The 8 characters of "Version:" are skipped; stoi skips the spaces that follow.
      cur.version = std::stoi(t.substr(8));
    } else if (t.rfind("Flags [", 0) == 0) {
      cur.flags = static_cast<int>(Hex(t));
    } else if (t.rfind("PrologSize:", 0) == 0) {
      cur.prolog = std::stoi(t.substr(11));
    } else if (t.rfind("UnwindCodeCount:", 0) == 0) {
      cur.codeCount = std::stoi(t.substr(16));
    } else if (t == "UnwindCodes [") {
      inCodes = true;
    } else if (inCodes && t == "]") {
      inCodes = false;
    } else if (inCodes) {
      // The offset is the text before the colon. The operation is the word from two characters
      // past the colon up to the next space, or to the end if there is none.
      const size_t colon = t.find(':'), space = t.find_first_of(" \n", colon + 2);
      cur.codes.emplace_back(static_cast<int>(Hex(t.substr(0, colon))), t.substr(colon + 2, space - colon - 2));
    } else if (t.rfind("Handler:", 0) == 0) {
      cur.handler = value();
    } else if (line == "  }") {
      out.push_back(cur);
      open = false;
    }
  }
  return out;
}

// Ours, from the "None"-style views: the functions list and the unwind information.
std::vector<Function> ReadOurs(const image::InputSource& source) {
  std::vector<Function> out;
  const common::NumberFormats none = Style(0);
  for (const std::string& line : Render(source, image::StructRuntimeFunctions, none)) {
    // Only entry lines start with "(+". The first four words after the ')' are index, begin, end
    // and unwind.
    if (line.rfind("(+", 0) != 0) continue;
    std::istringstream in(line.substr(line.find(')') + 1));
    std::string index, b, e, u;
    in >> index >> b >> e >> u;
    Function fn;
    fn.begin = Hex(b), fn.end = Hex(e), fn.unwind = Hex(u);
    out.push_back(fn);
  }
  // Unwind blocks are paired with entries by order. A "Function " line past the last entry sets
  // cur to null, so its lines are skipped.
  size_t k = 0;
  Function* cur = nullptr;
  for (const std::string& line : Render(source, image::StructUnwindInfo, none)) {
    auto after = [&](const char* label) { return line.substr(std::string(label).size()); };
    if (line.rfind("Function ", 0) == 0) {
      cur = k < out.size() ? &out[k++] : nullptr;
    } else if (!cur) {
      continue;
    } else if (line.rfind("  Version: ", 0) == 0) {
      cur->version = std::stoi(after("  Version: "));
    } else if (line.rfind("  Flags: ", 0) == 0) {
      // Only the first two hex digits after the label are taken as the flags.
      cur->flags = static_cast<int>(Hex(after("  Flags: ").substr(0, 2)));
    } else if (line.rfind("  SizeOfProlog: ", 0) == 0) {
      cur->prolog = static_cast<int>(Hex(after("  SizeOfProlog: ")));
    } else if (line.rfind("  CountOfCodes: ", 0) == 0) {
      cur->codeCount = std::stoi(after("  CountOfCodes: "));
    } else if (line.rfind("    ", 0) == 0 && line.size() > 4 && line[4] != ' ' &&
               line.find("  UWOP_") != std::string::npos) {  // the function's own codes, not a chained entry's
      std::istringstream in(line);
      std::string offset, op;
      in >> offset >> op;
      // The first five characters are dropped so the operation compares with the llvm-readobj
      // names stored by ReadLlvm.
      cur->codes.emplace_back(static_cast<int>(Hex(offset)), op.substr(5));  // without "UWOP_"
    } else if (line.rfind("  Handler: ", 0) == 0) {
      cur->handler = Hex(after("  Handler: "));
    } else if (line.rfind("  Chained to: ", 0) == 0) {
      std::istringstream in(after("  Chained to: "));
      std::string b, dash, e, w1, w2, w3, u;
      in >> b >> dash >> e >> w1 >> w2 >> w3 >> u;
      // The end word loses its last character, and the three words after it are skipped. The
      // seventh word is the chained unwind RVA.
      cur->chained = std::array<uint64_t, 3>{Hex(b), Hex(e.substr(0, e.size() - 1)), Hex(u)};
    }
  }
  return out;
}

// Each real x64 file's functions, unwind codes, handlers and chains must match llvm-readobj's,
// entry by entry.
TEST(ModernDirectories, RuntimeFunctionsAgreeWithLlvmReadobj) {
  const struct {
    std::string path;
    size_t atLeast;  // llvm-readobj 14 stops short on vsce-sign.exe
  } files[] = {
      {SamplePath("electron-winstaller/vendor/7z-x64.dll"), 5953},
      {SamplePath("vscode-vsce-sign-win32-x64/bin/vsce-sign.exe"), 14000},
      {"/usr/lib/gcc/x86_64-w64-mingw32/12-win32/libgcc_s_seh-1.dll", 211},
      {"/usr/lib/gcc/x86_64-w64-mingw32/12-win32/libstdc++-6.dll", 5000},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.path);
    OpenedFile opened(file.path);
    ASSERT_TRUE(opened.source.Is64Bit);
    auto h = platform::ReadPeHeaders(opened.source.ImageView());
    ASSERT_TRUE(h);
    const uint64_t imageBase = platform::ImageBaseOf(opened.source.ImageView(), *h);
    // Errors are discarded. If no output arrives, theirs stays empty and the atLeast check below
    // fails.
    std::vector<Function> theirs = ReadLlvm(RunCommand("/usr/bin/llvm-readobj-14 --unwind '" + file.path + "' 2>/dev/null").out,
                                            imageBase);
    std::vector<Function> ours = ReadOurs(opened.source);
    // atLeast proves llvm-readobj ran and its blocks were parsed. Ours may list more, because
    // llvm-readobj can stop early.
    ASSERT_GE(theirs.size(), file.atLeast);
    ASSERT_GE(ours.size(), theirs.size());
    size_t codes = 0;
    for (size_t i = 0; i < theirs.size(); ++i) {
      // ASSERT stops at the first mismatching function, so one bad parse does not flood the
      // output.
      ASSERT_EQ(ours[i], theirs[i]) << "function " << i;
      codes += ours[i].codes.size();
    }
    EXPECT_GT(codes, theirs.size());  // the codes were really compared
  }
}

}  // namespace
}  // namespace tarvex::test
