// The debug-symbol list of an opened file: the three sources, the 64-bit retry,
// string literals, the dedupe, the .DBG search, the texts and the subtree.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>

#include "PdbFixtures.h"
#include "Samples.h"
#include "common/Corvane.h"
#include "image/ImageTree.h"
#include "symbols/DebugSymbols.h"
#include "symbols/ListingSymbols.h"
#include "tools/ErrorTable.h"

using namespace tarvex;
using namespace tarvex::test;
namespace fs = std::filesystem;

namespace {

// Prompt stub that keeps each question text in order and gives the same fixed answer to all of
// them, so a test can count the questions and steer a retry's outcome.
struct RecordingPrompt : image::UserPrompt {
  bool answer = true;
  std::vector<std::string> questions;
  bool AskYesNo(const std::string& q) override {
    questions.push_back(q);
    return answer;
  }
};

// One opened file with symbol loading installed and a prompt that records.
struct Opened {
  // The tree is declared after source, settings, status and prompt, so those four are already
  // built when it takes them. configure runs before the load so its settings take effect, and the
  // symbol hooks are installed before LoadInputFile so the load fills debugSymbols.
  explicit Opened(const std::string& path, bool answer = true, std::function<void(common::Settings&)> configure = {})
      : tree(source, settings, status, prompt) {
    if (configure) configure(settings);
    prompt.answer = answer;
    symbols::InstallDebugSymbols(tree);
    source.FileName = path;
    result = tree.LoadInputFile();
  }
  // Closing in the destructor lets each Opened in a loop release its file before the next row
  // opens the same fixture.
  ~Opened() { tree.CloseFile(); }
  // Linear search by exact name that returns the first match, or null when none matches.
  const symbols::DebugSymbol* Find(const std::string& name) const {
    for (const auto& s : source.debugSymbols.items)
      if (s.name == name) return &s;
    return nullptr;
  }
  image::InputSource source;
  common::Settings settings;
  image::StatusSink status;
  RecordingPrompt prompt;
  image::ImageTree tree;
  image::LoadResult result;
};

// A handler that, as an older one, takes only 32-bit module bases.
uint64_t LoadBelowFourGigabytes(uint32_t process, int file, const char* image, const char* module, uint64_t base,
                                uint32_t size) {
  // Returning 0 for any base that does not fit in 32 bits is how this handler reports a failed
  // load. Smaller bases go to the bound DBGHELP.DLL loader unchanged.
  if (base > 0xFFFFFFFFu) return 0;
  return symbols::BindSymbolHandler("DBGHELP.DLL").SymLoadModule(process, file, image, module, base, size);
}

// The 64-bit retry is offered only where the handler refused the full base and took
// the low 32 bits; ours takes the full base, so the listing keeps the image's addresses.
TEST(DebugSymbolList, AboveFourGigabytesTheRetryOnlyWhereTheFullBaseFails) {
  // The second address is the first with its upper 32 bits dropped: 0x140000000 becomes
  // 0x40000000.
  const std::string question =
      "No debug symbols were loaded for this 64-bit executable using the imagebase of 0x0000000140000000.\n"
      "Do you wish to try again with the imagebase set to 0x0000000040000000?";
  // A real binding whose module loader is swapped for the 32-bit-only one. It is installed only
  // for rows that ask for the old handler.
  symbols::DbgHelpBinding old = symbols::BindSymbolHandler("DBGHELP.DLL");
  old.SymLoadModule = &LoadBelowFourGigabytes;
  struct Row {
    bool oldHandler;
    bool answer;
    size_t questions;
    uint64_t loadAddress;
    image::SymbolSource type;
  };
  // Columns: old handler, answer, questions expected, load address afterwards, symbol source. With
  // our handler nothing is asked. With the old one "yes" moves the load address to the low 32 bits
  // and symbols load. "no" keeps the image base but leaves no symbols.
  const Row rows[] = {
      {false, true, 0, 0x140000000u, image::SymbolSource::DbgHelp},
      {false, false, 0, 0x140000000u, image::SymbolSource::DbgHelp},
      {true, true, 1, 0x40000000u, image::SymbolSource::DbgHelp},
      {true, false, 1, 0x140000000u, image::SymbolSource::None},
  };
  for (const Row& row : rows) {
    // The optional is destroyed at the end of each iteration, so an override made for one row is
    // gone before the next row.
    std::optional<symbols::DbgHelpOverride> handler;
    if (row.oldHandler) handler.emplace(old);
    Opened o(PdbFixture("symbols-x64.exe"), row.answer);
    const std::string label = std::string(row.oldHandler ? "old" : "ours") + (row.answer ? " yes" : " no");
    ASSERT_EQ(o.prompt.questions.size(), row.questions) << label;
    if (row.questions) {
      EXPECT_EQ(o.prompt.questions[0], question) << label;
    }
    EXPECT_EQ(o.source.LoadAddress, row.loadAddress) << label;
    EXPECT_EQ(o.source.SymbolType, row.type) << label;
    // The Debug Symbols node exists exactly when some source loaded symbols.
    EXPECT_EQ(o.tree.Tree().FindFirstNodeOfType(image::NodeDebugSymbols) != nullptr,
              row.type != image::SymbolSource::None) << label;
    // A row that loaded nothing has no symbols to look up.
    if (row.type == image::SymbolSource::None) continue;
    const symbols::DebugSymbol* add = o.Find("AddValues");
    ASSERT_TRUE(add) << label;
    EXPECT_EQ(add->kind, 2);
    EXPECT_EQ(add->typeName, "int (int, int)");
    // Source lines come from where the handler holds the module.
    auto services = symbols::MakeListingServices(o.source, o.settings);
    ASSERT_TRUE(services.sourceLinesAt) << label;
    // The lookup address is LoadAddress plus the RVA, so after the retry it is 0x40000000 + rva
    // rather than 0x140000000 + rva. Lines must still be found there.
    auto lines = services.sourceLinesAt(o.source.LoadAddress + add->rva);
    ASSERT_TRUE(lines) << label;
    EXPECT_EQ(lines->file, "symbols.cpp") << label;
  }
  // A 64-bit image without symbols is never asked about, whichever handler.
  for (bool oldHandler : {false, true}) {
    std::optional<symbols::DbgHelpOverride> handler;
    if (oldHandler) handler.emplace(old);
    // An image with no PDB behind it. Its base lies above 4 GB, yet the question must not come up.
    Opened plain(SamplePath("vscode-vsce-sign-win32-x64/bin/vsce-sign.exe"), true);
    EXPECT_GT(plain.source.LoadAddress, 0xFFFFFFFFu);
    EXPECT_TRUE(plain.prompt.questions.empty()) << oldHandler;
  }
}

// DIA and the symbol handler read the same database: the same routines at the same RVAs.
TEST(DebugSymbolList, DiaAndSymbolHandlerAgree) {
  for (const char* arch : {"x86", "x64"}) {
    Opened handler(PdbFixture(std::string("symbols-") + arch + ".exe"));
    // The same fixture opened a second time with useDia set. Only the symbol source differs
    // between the two.
    Opened dia(PdbFixture(std::string("symbols-") + arch + ".exe"), true, [](common::Settings& s) { s.useDia = true; });
    EXPECT_EQ(dia.source.SymbolType, image::SymbolSource::Dia) << arch;
    EXPECT_EQ(handler.source.SymbolType, image::SymbolSource::DbgHelp) << arch;
    // x64 with DIA needs no retry: DIA reports RVAs, not addresses.
    EXPECT_TRUE(dia.prompt.questions.empty());
    // a collects the DIA entries with kind 1. b collects the handler entries whose type text
    // contains '(', that is, function types. Both sets are keyed by (name, RVA).
    std::set<std::pair<std::string, uint32_t>> a, b;
    for (const auto& s : dia.source.debugSymbols.items)
      if (s.kind == 1) a.emplace(s.name, s.rva);
    for (const auto& s : handler.source.debugSymbols.items)
      if (s.typeName.find('(') != std::string::npos) b.emplace(s.name, s.rva);
    // The lower bound keeps an empty pair of sets from passing the equality check.
    EXPECT_GE(a.size(), 8u) << arch;
    EXPECT_EQ(a, b) << arch;
    const symbols::DebugSymbol* rect = dia.Find("gRect");
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->tag, 11);
    EXPECT_EQ(rect->kind, 0);
  }
}

TEST(DebugSymbolList, StringLiteralsSkippedOrIncluded) {
  for (bool dia : {false, true}) {
    // Each source is run twice: once with string literals excluded and once with them included.
    Opened without(PdbFixture("symbols-x86.exe"), true, [dia](common::Settings& s) {
      s.inclStrings = false;
      s.useDia = dia;
    });
    Opened with(PdbFixture("symbols-x86.exe"), true, [dia](common::Settings& s) {
      s.inclStrings = true;
      s.useDia = dia;
    });
    auto literals = [](const Opened& o) {
      std::vector<const symbols::DebugSymbol*> out;
      // An entry whose stringMark is a space is counted as a string literal.
      for (const auto& s : o.source.debugSymbols.items)
        if (s.stringMark == ' ') out.push_back(&s);
      return out;
    };
    EXPECT_TRUE(literals(without).empty()) << dia;
    auto found = literals(with);
    ASSERT_EQ(found.size(), 1u) << dia;
    const std::string label = symbols::SymbolLabel(*found[0], with.source, with.settings);
    // On x86 the image base is 0x400000, so the literal's address text starts with 0x004.
    EXPECT_NE(label.find(" <Char[]> - hello symbols (0x004"), std::string::npos) << label;
  }
}

// --- COFF symbols and the .DBG search, on images built here ---

// A PE32 image whose debug directory has one COFF entry; the COFF data (header,
// symbol table, string table) sits at coffOffset of the file it is written into.
struct CoffSymbol {
  const char* name;
  uint32_t value;
};
std::vector<uint8_t> CoffData(const std::vector<CoffSymbol>& symbols) {
  // The 32-byte header holds the symbol count at 0 and, at 4, the offset of the first symbol,
  // which is 32, right after the header.
  std::vector<uint8_t> d(32, 0);
  Put<uint32_t>(d, 0, static_cast<uint32_t>(symbols.size()));
  Put<uint32_t>(d, 4, 32);
  // Each symbol takes 18 bytes: an 8-byte name, the value at 8, section 1 at 12 and a storage
  // class at 16. Names longer than 8 bytes are cut, because no string-table names are written.
  for (const CoffSymbol& s : symbols) {
    size_t at = d.size();
    d.resize(at + 18, 0);
    std::memcpy(d.data() + at, s.name, std::min<size_t>(8, std::strlen(s.name)));
    Put<uint32_t>(d, at + 8, s.value);
    Put<uint16_t>(d, at + 12, 1);
    d[at + 16] = 2;  // external
  }
  // The string table's size word counts only itself, so the table holds no strings.
  Put<uint32_t>(d, d.size(), 4);  // empty string table
  return d;
}
// coffOffset is stored as the entry's file pointer. When embedded is given it is copied right
// after the 28-byte entry in .rdata, whose raw data starts at 0x600, so a caller points at it with
// 0x600 + 28.
std::vector<uint8_t> CoffImage(uint32_t coffOffset, uint32_t coffSize, bool stripped,
                               const std::vector<uint8_t>& embedded = {}) {
  PeBuilder b = PeBuilder::Pe32();
  // Sets the characteristics bit that the stripped parameter asks for.
  if (stripped) b.characteristics |= 0x0200;
  b.sections.push_back({".text", 0x1000, 0x100, 0x60000020, std::vector<uint8_t>(0x200, 0xC3), 0, 0x400});
  std::vector<uint8_t> rdata(0x200, 0);
  Put<uint32_t>(rdata, 12, 1);  // Type COFF
  Put<uint32_t>(rdata, 16, coffSize);
  Put<uint32_t>(rdata, 24, coffOffset);
  std::copy(embedded.begin(), embedded.end(), rdata.begin() + 28);
  b.sections.push_back({".rdata", 0x2000, 0x200, 0x40000040, rdata, 0, 0x600});
  // Directory 6 is the debug directory. It spans exactly one 28-byte entry at the start of .rdata.
  b.directories[6] = {0x2000, 28};
  return b.Build();
}

TEST(DebugSymbolList, CoffNamesDifferingInCaseAtOneRvaAreOneEntry) {
  // Foo and FOO share RVA 0x1010 and should merge into one entry. foo has its own RVA and stays
  // separate.
  std::vector<uint8_t> coff = CoffData({{"Foo", 0x1010}, {"FOO", 0x1010}, {"foo", 0x1020}, {"Bar", 0x1030}});
  std::string path = WriteTempFile("coffcase.exe", CoffImage(0x600 + 28, static_cast<uint32_t>(coff.size()), false, coff));
  Opened o(path);
  EXPECT_EQ(o.source.SymbolType, image::SymbolSource::Coff);
  std::vector<std::pair<std::string, uint32_t>> got;
  for (const auto& s : o.source.debugSymbols.items) got.emplace_back(s.name, s.rva);
  // Only the first-listed spelling, Foo, survives at 0x1010, and the list comes back in name
  // order.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, uint32_t>>{{"Bar", 0x1030}, {"Foo", 0x1010}, {"foo", 0x1020}}));
  std::remove(path.c_str());
}

class DbgSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Adding the process id keeps parallel test processes out of each other's directory.
    // remove_all first clears anything left by an earlier run with the same id.
    root_ = fs::temp_directory_path() / ("tarvex-dbg-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "SYM/symbols/exe");
    fs::create_directories(root_ / "bin");
    // The stripped image's COFF entry points at offset 0x40 of its .DBG file.
    std::vector<uint8_t> coff = CoffData({{"Start", 0x1000}, {"Helper", 0x1040}});
    // The .DBG file gets a 0x40-byte prefix starting with two signature bytes and zeros after
    // them, then the COFF data at 0x40.
    std::vector<uint8_t> dbg(0x40 + coff.size(), 0);
    dbg[0] = 'D', dbg[1] = 'I';
    std::memcpy(dbg.data() + 0x40, coff.data(), coff.size());
    // The image is marked stripped and embeds nothing. Its COFF entry's file pointer 0x40 only
    // makes sense inside the .DBG file, which each test places itself.
    WriteBytes(root_ / "bin/app.exe", CoffImage(0x40, static_cast<uint32_t>(coff.size()), true));
    dbg_ = dbg;
  }
  void TearDown() override { fs::remove_all(root_); }
  static void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  fs::path root_;
  std::vector<uint8_t> dbg_;
};

TEST_F(DbgSearch, FollowsDebugSymbolsPath) {
  const std::string sym = (root_ / "SYM").string();
  struct Row {
    int option;
    std::string path;
    std::string ntSymbolPath;
    std::string placed;  // where the .DBG lies, relative to root
    std::string expected;
  };
  // Columns: search option, user path, _NT_SYMBOL_PATH, where the file is placed, and the path
  // expected to be found ("" means not found).
  const std::vector<Row> rows = {
      {2, sym + ";", "", "SYM/app.DBG", sym + "/app.DBG"},
      {2, "/nowhere;" + sym + "/;", "", "SYM/app.DBG", sym + "/app.DBG"},
      // Without a trailing ";" the last element is the last candidate.
      {2, "/nowhere;" + sym, "", "SYM/app.DBG", sym + "/app.DBG"},
      // Option 0: a directory that _NT_SYMBOL_PATH names is searched as a symbol tree.
      {0, sym + ";", sym, "SYM/symbols/exe/app.DBG", sym + "/symbols/exe/app.DBG"},
      {2, "/nowhere;", "", "SYM/app.DBG", ""},
  };
  for (const Row& r : rows) {
    // The SYM tree is rebuilt for each row, so only that row's copy of the .DBG exists when the
    // search runs.
    fs::remove_all(root_ / "SYM");
    fs::create_directories(root_ / "SYM/symbols/exe");
    WriteBytes(root_ / r.placed, dbg_);
    image::InputSource source;
    source.FileName = (root_ / "bin/app.exe").string();
    std::vector<uint8_t> image = ReadFileBytes(source.FileName);
    // Image points into the local vector, which lives until the end of the iteration, past the
    // search that reads it.
    source.Image = image.data();
    source.ImageSize = image.size();
    common::Settings s;
    s.debugSymbolsOption = r.option;
    s.debugSymbolsPath = r.path;
    symbols::SearchEnvironment env;
    env.ntSymbolPath = r.ntSymbolPath;
    bool found = symbols::FindSeparateDebugFile(source, s, env);
    EXPECT_EQ(found, !r.expected.empty()) << r.path;
    EXPECT_EQ(source.DebugFileName, r.expected) << r.path;
    if (found) {
      EXPECT_EQ(source.debugFile.size, dbg_.size());
      // A found file stays mapped in source.debugFile, so it is unmapped here before the next row.
      platform::UnmapFile(source.debugFile);
    }
  }
}

TEST_F(DbgSearch, CoffSymbolsComeFromTheDbgFile) {
  WriteBytes(root_ / "SYM/app.DBG", dbg_);
  Opened o((root_ / "bin/app.exe").string(), true, [&](common::Settings& s) {
    s.debugSymbolsOption = 2;
    s.debugSymbolsPath = (root_ / "SYM").string() + ";";
  });
  EXPECT_EQ(o.source.DebugFileName, (root_ / "SYM/app.DBG").string());
  EXPECT_EQ(o.source.SymbolType, image::SymbolSource::Coff);
  ASSERT_EQ(o.source.debugSymbols.items.size(), 2u);
  // Helper comes before Start even though Start has the lower RVA, so the items are in name order.
  EXPECT_EQ(o.source.debugSymbols.items[0].name, "Helper");
  EXPECT_EQ(o.source.debugSymbols.items[0].rva, 0x1040u);
}

// --- Texts ---

TEST(DebugSymbolTexts, LogLines) {
  platform::dbghelp::DeferredSymbolLoad load{};
  // Only the low 32 bits of this base appear in the expected texts: 0x140001000 shows as 40001000.
  load.BaseOfImage = 0x140001000ull;
  std::snprintf(load.FileName, sizeof load.FileName, "app.exe");
  platform::dbghelp::CallbackEvent event{0, 0, "two\nlines"};
  struct Row {
    uint32_t action;
    const void* data;
    const char* expected;  // null: no line
    int answer;
  };
  // Columns: action code, callback data, expected log line (null means none) and return value. The
  // cancel action is the one row expected to return 0. The newline in the event text becomes a
  // space. Empty debug text logs nothing. An unknown code is printed as 8 hex digits.
  const Row rows[] = {
      {1, &load, "DBGHELP: DEFERRED_SYMBOL_LOAD_START for app.exe at 40001000", 1},
      {2, &load, "DBGHELP: DEFERRED_SYMBOL_LOAD_COMPLETE for app.exe at 40001000", 1},
      {3, &load, "DBGHELP: DEFERRED_SYMBOL_LOAD_FAILURE for app.exe at 40001000", 1},
      {32, &load, "DBGHELP: DEFERRED_SYMBOL_LOAD_PARTIAL for app.exe at 40001000", 1},
      {4, nullptr, "DBGHELP: SYMBOLS_UNLOADED", 1},
      {5, nullptr, "DBGHELP: DUPLICATE_SYMBOL", 1},
      {6, nullptr, "DBGHELP: READ_MEMORY", 1},
      {7, nullptr, "DBGHELP: DEFERRED_SYMBOL_LOAD_CANCEL", 0},
      {8, nullptr, "DBGHELP: SET_OPTIONS", 1},
      {16, &event, "two lines", 1},
      {0x10000000, "debug text\n", "DBGHELP: debug text", 1},
      {0x10000000, "", nullptr, 1},
      {0x1234, nullptr, "DBGHELP: ActionCode = 00001234", 1},
  };
  for (const Row& r : rows) {
    std::vector<std::string> log;
    EXPECT_EQ(symbols::LogCallback(1, r.action, r.data, &log), r.answer) << r.action;
    if (r.expected) {
      ASSERT_EQ(log.size(), 1u) << r.action;
      EXPECT_EQ(log[0], r.expected);
    } else {
      EXPECT_TRUE(log.empty());
    }
  }
}

TEST(DebugSymbolTexts, OptionsPanelsAndNames) {
  common::Settings s;
  struct Row {
    int match, pathOption;
    bool debug;
    uint32_t word;
    const char *matchText, *pathText;
  };
  // Each row sets the match option, the path option and the debug flag together, and checks the
  // resulting option word and the two panel captions.
  const Row rows[] = {{0, 0, false, 0x10, "DEFAULT", "_NT_SYMBOL_PATH"},
                      {1, 1, false, 0x410, "EXACT SYMBOLS", "CURRENT PATH"},
                      {2, 2, true, 0x80000050, "ANY SYMBOLS", "USER SUPPLIED"}};
  for (const Row& r : rows) {
    s.matchSymbolsOption = r.match;
    s.debugSymbolsOption = r.pathOption;
    s.dbgHelpDebug = r.debug;
    EXPECT_EQ(symbols::SymbolOptionsWord(s), r.word);
    auto panels = symbols::ApplySymbolOptions(s, {});
    EXPECT_EQ(panels.match, r.matchText);
    EXPECT_EQ(panels.path, r.pathText);
  }
  s.debugSymbolsOption = 0;
  // With option 0 no search path is built, so the optional is empty.
  EXPECT_FALSE(symbols::BuildSymbolSearchPath(s));
  s.debugSymbolsOption = 2;
  s.debugSymbolsPath = "srv*/a*/b";
  EXPECT_EQ(symbols::BuildSymbolSearchPath(s), "srv*/a*/b");
  // ShortName keeps only what follows the last space before any parenthesis, which drops a calling
  // convention or return type.
  EXPECT_EQ(symbols::ShortName("__stdcall Foo(int)"), "Foo(int)");
  EXPECT_EQ(symbols::ShortName("char * Text"), "Text");
  EXPECT_EQ(symbols::ShortName("Plain"), "Plain");
  EXPECT_EQ(symbols::BasicTypeText(0), "Void");
  EXPECT_EQ(symbols::BasicTypeText(21), "Unsigned __int128");
  // 22 is past the last named basic type, so it gets the fallback text.
  EXPECT_EQ(symbols::BasicTypeText(22), "Unknown Type");
}

TEST(DebugSymbolTexts, DescribeWithDiaFrameData) {
  Opened o(PdbFixture("symbols-x86.exe"), true, [](common::Settings& s) { s.useDia = true; });
  image::TreeNode* root = o.tree.Tree().FindFirstNodeOfType(image::NodeDebugSymbols);
  ASSERT_TRUE(root);
  // Children of the Debug Symbols node are created only when it is initialised, so it must be
  // initialised before they are counted or searched.
  o.tree.InitializeLazyNode(root);
  EXPECT_EQ(root->Text(), "Debug Symbols - " + std::to_string(o.source.debugSymbols.items.size()) + " Items");
  const image::TreeNode* add = nullptr;
  const image::TreeNode* rect = nullptr;
  for (size_t i = 0; i < root->ChildCount(); ++i) {
    if (root->Child(i)->Text().rfind("AddValues <", 0) == 0) add = root->Child(i);
    if (root->Child(i)->Text().rfind("gRect <Rect>", 0) == 0) rect = root->Child(i);
  }
  ASSERT_TRUE(add);
  ASSERT_TRUE(rect);
  // 0x00401010 is the x86 image base 0x400000 plus the routine's RVA 0x1010.
  EXPECT_EQ(add->Text(), "AddValues <int (int, int)> (0x00401010)");
  // With the last flag set, the DIA frame data for the routine is appended. With it cleared, the
  // text is just the node's own text. For the global, the type's kind, name and size follow on
  // separate lines.
  EXPECT_EQ(symbols::DescribeSymbol(o.source, o.settings, *add, true, true),
            add->Text() + " Params: 2 Size: 43 NONFPO");
  EXPECT_EQ(symbols::DescribeSymbol(o.source, o.settings, *add, true, false), add->Text());
  EXPECT_EQ(symbols::DescribeSymbol(o.source, o.settings, *rect, false, true), rect->Text() + "\nstruct\nType: Rect\n20 Bytes");
}

TEST(DebugSymbolTree, ClassViewGroupsMembersUnderTheirClass) {
  Opened o(PdbFixture("symbols-x86.exe"));
  // Sort mode 1 groups class members under a node for their class. The rebuild makes the new mode
  // take effect.
  o.tree.SetSortModeOnly(1, true);
  o.tree.RebuildTree();
  image::TreeNode* root = o.tree.Tree().FindFirstNodeOfType(image::NodeDebugSymbols);
  ASSERT_TRUE(root);
  // Until it is initialised, the subtree holds only a placeholder child.
  ASSERT_EQ(root->FirstChild()->Data.NodeType, image::NodeDebugSymbolsPlaceholder);
  o.tree.InitializeLazyNode(root);
  const image::TreeNode* rect = nullptr;
  for (size_t i = 0; i < root->ChildCount(); ++i)
    if (root->Child(i)->Text() == "Rect") rect = root->Child(i);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->Data.NodeType, image::NodeDebugSymbolClass);
  std::set<std::string> names;
  // Only the text before the first space is kept, which is the qualified member name without its
  // type and address.
  for (size_t i = 0; i < rect->ChildCount(); ++i) names.insert(rect->Child(i)->Text().substr(0, rect->Child(i)->Text().find(' ')));
  EXPECT_TRUE(names.count("Rect::Area")) << rect->ChildCount();
  EXPECT_TRUE(names.count("Rect::Rect"));
}

TEST(DebugSymbolTree, ReloadSymbols) {
  Opened o(PdbFixture("symbols-x86.exe"));
  // The count is checked to be above 10 so the comparison after the reload is not trivially met by
  // an empty list.
  const size_t count = o.source.debugSymbols.items.size();
  ASSERT_GT(count, 10u);
  EXPECT_EQ(symbols::ReloadSymbols(o.tree), "Symbols were reloaded.");
  EXPECT_EQ(o.source.debugSymbols.items.size(), count);
  EXPECT_TRUE(o.tree.Tree().FindFirstNodeOfType(image::NodeDebugSymbols));
}

TEST(DebugSymbolCli, SymbolsCommand) {
  CliRun run = RunCli("symbols " + PdbFixture("symbols-x86.exe"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("Debug Symbols Type: DbgHelp\n", 0), 0u) << run.out;
  // The fields before the name are an RVA and three numbers. For AddValues the last of these is
  // 43, the same size as in the DIA frame-data text above.
  EXPECT_NE(run.out.find("0x00001010 2 13 43 AddValues int (int, int)\n"), std::string::npos) << run.out;
  CliRun decorated = RunCli("symbols --decorated --dia " + PdbFixture("symbols-x86.exe"));
  EXPECT_EQ(decorated.out.rfind("Debug Symbols Type: Dia\n", 0), 0u);
  EXPECT_NE(decorated.out.find("??_7Rect@@6B@"), std::string::npos) << decorated.out;
  // With no file named, and with --symbol-path given no value, the command must exit with status
  // 1.
  EXPECT_EQ(RunCli("symbols").status, 1);
  EXPECT_EQ(RunCli("symbols --symbol-path").status, 1);
}

}  // namespace

namespace {

// A listing of a routine shows its name, its source lines and the names of the
// globals it touches; its parameters and locals come from the DIA wrapper.
TEST(DebugSymbolListing, RoutineWithNameLinesAndLocals) {
  // 0x401010 is AddValues on x86, so the twelve lines start at that routine.
  CliRun run = RunCli("disasm " + PdbFixture("symbols-x86.exe") + " --at 0x401010 --count 12");
  EXPECT_EQ(run.status, 0);
  for (const char* expected : {"; SYM:AddValues\n", "; symbols.cpp - Line 29\n", "; symbols.cpp - Line 31\n",
                               "DWORD PTR [sCounter]"})
    EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
  auto locals = symbols::RoutineLocals(PdbFixture("symbols-x86.exe"), 0x1010);
  std::vector<std::string> got;
  for (const auto& v : locals)
    got.push_back((v.isParameter ? "ARG " : "VAR ") + v.name + " " + std::to_string(v.offset) + " " + v.typeName);
  // Parameters have positive frame offsets and the local has a negative one: first at 8, second at
  // 12, total at -4.
  EXPECT_EQ(got, (std::vector<std::string>{"ARG first 8 int", "ARG second 12 int", "VAR total -4 int"}));
  // 0x1011 lies inside AddValues but is not its start, so the lookup must match the exact starting
  // RVA.
  EXPECT_TRUE(symbols::RoutineLocals(PdbFixture("symbols-x86.exe"), 0x1011).empty());
}

// With DIA the analyze-mode listing names the routine's EBP-relative parameters and
// locals after the PDB, with their types; the panel lists them with their references.
TEST(DebugSymbolListing, ParametersAndLocalsNamedInTheListing) {
  Opened o(PdbFixture("symbols-x86.exe"), true, [](common::Settings& s) {
    s.useDia = true;
    s.analyzeMode = true;
    s.upperCase = false;
    s.embedSymbols = false;
  });
  tools::ErrorTable errors;
  analysis::RemarkList remarks;
  analysis::Disassembly d(o.source, o.settings, &errors, &remarks, symbols::MakeListingServices(o.source, o.settings));
  ASSERT_TRUE(d.OpenAddress(0x401010));
  d.Build();
  // Returns an empty string when no listing line starts at va, so a missing line fails the find
  // checks below instead of indexing with -1.
  auto text = [&](uint64_t va) { return d.FindLine(va) < 0 ? std::string() : d.DisplayText(static_cast<size_t>(d.FindLine(va))); };
  EXPECT_NE(text(0x401014).find("; ARG:second <int>"), std::string::npos) << text(0x401014);
  EXPECT_NE(text(0x401017).find("; ARG:first <int>"), std::string::npos) << text(0x401017);
  EXPECT_NE(text(0x401020).find("; VAR:total <int>"), std::string::npos) << text(0x401020);
  std::vector<std::string> rows;
  for (const analysis::VariableRow& r : d.VariableRows()) rows.push_back(r.name + " | " + r.characteristics);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "total (EBP-4) | <int> (+0x04) "), rows.end()) << ::testing::PrintToString(rows);
}

// x64 routines address their slots from RSP after the prologue: the listing names
// them by the PDB all the same, parameters as ARG: though they are spilled below the
// entry stack pointer, and without DIA the generated names stay.
TEST(DebugSymbolListing, X64ParametersAndLocalsNamedInTheListing) {
  struct Row {
    uint64_t va;
    const char* withDia;
    const char* without;
  };
  // Columns: instruction address, the note expected with DIA, and the note expected without it.
  // Two instructions touch first, which shows that the same slot is named at each use.
  const Row rows[] = {
      {0x140001024, "; ARG:second <int>", "; VAR:"},
      {0x140001028, "; ARG:first <int>", "; VAR:"},
      {0x14000102C, "; ARG:first <int>", "; VAR:"},
      {0x140001034, "; VAR:total <int>", "; VAR:"},
  };
  for (bool dia : {true, false}) {
    Opened o(PdbFixture("symbols-x64.exe"), true, [dia](common::Settings& s) {
      s.useDia = dia;
      s.analyzeMode = true;
      s.upperCase = false;
      s.embedSymbols = false;
    });
    // The x64 image is loaded at its own base, not shifted by a retry, so these absolute addresses
    // are valid.
    EXPECT_EQ(o.source.LoadAddress, 0x140000000u);
    tools::ErrorTable errors;
    analysis::RemarkList remarks;
    analysis::Disassembly d(o.source, o.settings, &errors, &remarks, symbols::MakeListingServices(o.source, o.settings));
    ASSERT_TRUE(d.OpenAddress(0x140001020));
    d.Build();
    for (const Row& row : rows) {
      const int at = d.FindLine(row.va);
      ASSERT_GE(at, 0) << std::hex << row.va;
      const std::string text = d.DisplayText(static_cast<size_t>(at));
      EXPECT_NE(text.find(dia ? row.withDia : row.without), std::string::npos) << dia << " " << text;
      if (!dia) {
        // Without DIA, no PDB parameter name may appear in the listing.
        EXPECT_EQ(text.find("ARG:first"), std::string::npos) << text;
      }
    }
    if (!dia) continue;
    std::vector<std::string> rows;
    for (const analysis::VariableRow& r : d.VariableRows()) rows.push_back(r.name + " | " + r.characteristics);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "first (rsp+0x8) | <int> (+0x08) "), rows.end())
        << ::testing::PrintToString(rows);
  }
}

}  // namespace

namespace {

// Counts the frame callbacks. The count lambda resets it before each enumeration.
int gFrames = 0;
// Frame callback that ignores its arguments, counts the call, and returns 1.
int CountFrame(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  ++gFrames;
  return 1;
}

// The DIA wrapper's frame enumeration through the ordinal table: an item at the same
// address as the one before it is reported once.
TEST(DiaWrapper, FrameDataSkipsARepeatedAddress) {
  // Each entry point is fetched from the wrapper's ordinal table. A null result fails the
  // assertion below, not a call.
  const auto init = CorvaneFn<CvDiaInitializeFn>(CvOrdDiaInitialize);
  const auto uninit = CorvaneFn<CvDiaUninitializeFn>(CvOrdDiaUninitialize);
  const auto open = CorvaneFn<CvDiaOpenSessionFn>(CvOrdDiaOpenSession);
  const auto close = CorvaneFn<CvDiaCloseSessionFn>(CvOrdDiaCloseSession);
  const auto frames = CorvaneFn<CvDiaEnumFrameDataFn>(CvOrdDiaEnumFrameData);
  ASSERT_TRUE(init && uninit && open && close && frames);
  std::vector<uint8_t> bytes = ReadFileBytes(PdbFixture("symbols-x86.pdb"));
  MsfLayout l(bytes);
  std::vector<uint8_t> dbi = l.Stream(bytes, 3);
  // The DBI header is 64 bytes. After it come the substreams whose sizes are at header offsets 24
  // to 40, then the EC substream whose size is at 52, and then the optional header, so their sum
  // is where that header starts.
  uint64_t optional = 64;
  for (int field = 24; field <= 40; field += 4) optional += MsfLayout::U32(dbi, field);
  optional += MsfLayout::U32(dbi, 52);  // the EC substream comes before the optional header
  uint16_t newFpo = 0;
  // The optional header is an array of 16-bit stream indexes, and the newFpo name is given to the
  // one at index 9.
  std::memcpy(&newFpo, dbi.data() + optional + 2 * 9, 2);
  ASSERT_LT(newFpo, l.sizes.size());
  // Record 1 gets record 0's start (the stream holds 32-byte records and no prefix).
  ASSERT_EQ(l.sizes[newFpo] % 32, 0u);
  // FileOffset maps each of the four bytes through the stream's block list, so the copy still
  // lands correctly if record 1 starts in a different block.
  for (int k = 0; k < 4; ++k) bytes[l.FileOffset(newFpo, 32 + k)] = bytes[l.FileOffset(newFpo, k)];
  const std::string edited = WriteTempFile("frames-x86.pdb", bytes);

  // Runs one full cycle: initialise, open, enumerate, close, enumerate again, uninitialise.
  // Enumeration returns the session id on success. Each cycle leaves the wrapper uninitialised for
  // the next call.
  auto count = [&](const std::string& path) {
    gFrames = 0;
    EXPECT_EQ(init(), 1);
    uint32_t session = 0;
    EXPECT_EQ(open(path.c_str(), &session), 1) << path;
    EXPECT_EQ(frames(session, &CountFrame), session);
    close(session);
    EXPECT_EQ(frames(session, &CountFrame), 0u);  // a closed session finds nothing
    uninit();
    return gFrames;
  };
  const int original = count(PdbFixture("symbols-x86.pdb"));
  // One callback per 32-byte record in the unedited stream.
  EXPECT_EQ(original, static_cast<int>(l.sizes[newFpo] / 32));
  EXPECT_EQ(count(edited), original - 1);
  // The executable's path opens its database through the image's CodeView record.
  EXPECT_EQ(count(PdbFixture("symbols-x86.exe")), original);
  // Session 0 was never opened, so enumeration reports nothing.
  EXPECT_EQ(frames(0, &CountFrame), 0u);
  uint32_t session = 0;
  // The wrapper was uninitialised at the end of the last count call, so opening must fail here.
  EXPECT_EQ(open(PdbFixture("symbols-x86.pdb").c_str(), &session), 0);  // not initialised
  std::remove(edited.c_str());
}

TEST(DebugSymbolCli, TreeShowsTheFilledSubtree) {
  CliRun run = RunCli("tree --fill " + PdbFixture("symbols-x86.exe"));
  EXPECT_EQ(run.status, 0);
  // Each level of the tree is prefixed with three dashes, so the routine's six dashes put it one
  // level below the Debug Symbols node.
  EXPECT_NE(run.out.find("---Debug Symbols - "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("------AddValues <int (int, int)> (0x00401010)"), std::string::npos) << run.out;
  // A symbol path that does not exist must still let the tree command finish with status 0.
  CliRun none = RunCli("tree --fill --symbol-path /nonexistent " + PdbFixture("symbols-x86.exe"));
  EXPECT_EQ(none.status, 0);
}

}  // namespace
