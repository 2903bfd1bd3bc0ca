// The symbol handler's role: the binding by name, symbol paths as users write
// them, the symbol-store layout with downstream copies, and the GUID check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "PdbFixtures.h"
#include "platform/Pdb.h"
#include "platform/SymbolHandler.h"
#include "symbols/DebugSymbols.h"

using namespace tarvex::test;
namespace dh = platform::dbghelp;
namespace fs = std::filesystem;

namespace {

// Each row pairs a path as a user would write it with the elements ParseSymbolPath should return,
// in order, as a kind plus a chain of locations.
TEST(SymbolPath, ParsesTheFormsUsersWrite) {
  struct Row {
    const char* path;
    std::vector<std::pair<dh::SymbolPathElement::Kind, std::vector<std::string>>> expected;
  };
  using K = dh::SymbolPathElement;
  const Row rows[] = {
      {"", {}},
      {"/a;/b", {{K::Directory, {"/a"}}, {K::Directory, {"/b"}}}},
      {"cache*/c;srv*/down*https://host/sym",
       {{K::Cache, {"/c"}}, {K::Store, {"/down", "https://host/sym"}}}},
      {"SRV*/down*http://x/y", {{K::Store, {"/down", "http://x/y"}}}},
      {"symsrv*symsrv.dll*/down*http://x", {{K::Store, {"/down", "http://x"}}}},
      {"srv*/only", {{K::Store, {"/only"}}}},
      // Odd entries: blanks, empty elements, unknown and empty prefixed forms are skipped.
      {" ;;  /a  ;foo*bar;srv*;cache*;srv**", {{K::Directory, {"/a"}}}},
  };
  for (const Row& r : rows) {
    auto parsed = dh::ParseSymbolPath(r.path);
    // ASSERT ends the whole test on a count mismatch, so the loop below never indexes past either
    // vector; streaming r.path names the failing row.
    ASSERT_EQ(parsed.size(), r.expected.size()) << r.path;
    for (size_t i = 0; i < parsed.size(); ++i) {
      EXPECT_EQ(parsed[i].kind, r.expected[i].first) << r.path;
      EXPECT_EQ(parsed[i].chain, r.expected[i].second) << r.path;
    }
  }
}

// Entry points are bound one name at a time: a name the library lacks comes back null without
// spoiling the others, and a library that does not load leaves the binding's members null.
TEST(SymbolHandlerBinding, AMissingEntryPointStaysNull) {
  const void* lib = dh::LoadSymbolLibrary("dbghelp.dll");
  ASSERT_TRUE(lib);
  // The same handle gives one name and not the other, so both outcomes of GetEntryPoint are seen
  // on one library.
  EXPECT_TRUE(dh::GetEntryPoint(lib, "SymEnumSymbols"));
  EXPECT_FALSE(dh::GetEntryPoint(lib, "MiniDumpWriteDump"));
  EXPECT_FALSE(dh::LoadSymbolLibrary("IMAGEHLP.DLL"));
  // Binding against a library that does not load; the library and the two entry points checked
  // below are all null.
  auto missing = tarvex::symbols::BindSymbolHandler("IMAGEHLP.DLL");
  EXPECT_FALSE(missing.library);
  EXPECT_FALSE(missing.SymEnumSymbols);
  EXPECT_FALSE(missing.SymLoadModule);
  // The list builder tests every entry point before use: with none it finds nothing.
  tarvex::symbols::DebugSymbolList list;
  tarvex::symbols::LoadOptions options;
  // The image and its base 0x140000000 are real, so only the binding is lacking; the expected
  // outcome is None with nothing added to the list.
  std::vector<uint8_t> exe = ReadFileBytes(PdbFixture("symbols-x64.exe"));
  auto source = tarvex::symbols::LoadDebugSymbols(PdbFixture("symbols-x64.exe"), platform::ByteView(exe.data(), exe.size()),
                                                  false, &list, options, 0x140000000ull, {}, missing);
  EXPECT_EQ(source, tarvex::image::SymbolSource::None);
  EXPECT_TRUE(list.items.empty());
  // With an empty file name, empty bytes and a null list the call returns Undetermined rather than
  // None, which separates a call with no input from a search that found nothing.
  EXPECT_EQ(tarvex::symbols::LoadDebugSymbols("", {}, false, nullptr, options, 0, {}, missing),
            tarvex::image::SymbolSource::Undetermined);
}

// A scratch directory with the x64 image alone, and helpers to lay PDBs out in it.
class SymbolSearch : public ::testing::Test {
 protected:
  // Each test gets its own directory, named from the process id and test name, e.g.
  // tarvex-symsearch-1234-PlainDirectory. It is removed first, so leftovers from an earlier run
  // cannot supply a PDB.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tarvex-symsearch-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "image");
    // Only the image is copied; each test places the PDBs it needs, so a search finds nothing the
    // test did not lay out.
    fs::copy_file(PdbFixture("symbols-x64.exe"), root_ / "image/symbols-x64.exe");
    std::string error;
    auto pdb = platform::pdb::PdbFile::OpenPath(PdbFixture("symbols-x64.pdb"), error);
    ASSERT_TRUE(pdb) << error;
    // key_ is the store subdirectory derived from the x64 fixture's GUID and age; StoreRelative
    // builds the name/key/name path from it.
    key_ = platform::pdb::SymbolStoreKey(pdb->Identity().guid, pdb->Identity().age);
    // Every test uses the binding from DbgHelp() through b_; TearDown calls SymCleanup only when
    // that entry point is bound.
    b_ = tarvex::symbols::DbgHelp();
  }
  void TearDown() override {
    // Handle 1 is cleaned up before the directory holding the image and PDBs is removed.
    if (b_.SymCleanup) b_.SymCleanup(1);
    fs::remove_all(root_);
  }
  std::string Path(const std::string& relative) const { return (root_ / relative).string(); }
  void Place(const std::string& fixture, const std::string& relative) {
    fs::create_directories((root_ / relative).parent_path());
    fs::copy_file(PdbFixture(fixture), root_ / relative);
  }
  // e.g. symbols-x64.pdb/<key>/symbols-x64.pdb, taken relative to a store root such as up/ or
  // down/.
  std::string StoreRelative() const { return "symbols-x64.pdb/" + key_ + "/symbols-x64.pdb"; }

  // Collect has the callback signature SymRegisterCallback takes and forwards to LogCallback with
  // &log_ as context. That is how messages from the search reach log_, where LogHas and the row
  // checks read them.
  static int Collect(uint32_t process, uint32_t action, const void* data, void* context) {
    return tarvex::symbols::LogCallback(process, action, data, context);
  }

  // Loads the image with path as the search path; the number of symbols enumerated.
  size_t Load(const std::string& path) {
    // Process handle 1 is used for every call, matching the SymCleanup calls in TearDown and in
    // the table test.
    b_.SymInitialize(1, path.c_str(), 0);
    b_.SymRegisterCallback(1, &Collect, &log_);
    // The module is asked to load at 0x40000000; the log messages the tests check quote this base
    // as "at 40000000".
    base_ = b_.SymLoadModule(1, 0, Path("image/symbols-x64.exe").c_str(), nullptr, 0x40000000, 0);
    EXPECT_EQ(base_, 0x40000000u);
    size_t count = 0;
    // The mask "*" visits every symbol and the lambda counts through the context pointer. The
    // tests treat more than 15 counted symbols as proof that the PDB loaded.
    b_.SymEnumSymbols(1, base_, "*", [](const dh::SymbolInfo*, uint32_t, void* c) {
      ++*static_cast<size_t*>(c);
      return 1;
    }, &count);
    return count;
  }
  // Matches a substring of any one collected line; tests that need exactly one matching line count
  // the lines themselves.
  bool LogHas(const std::string& text) const {
    for (const std::string& l : log_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  fs::path root_;
  std::string key_;
  tarvex::symbols::DbgHelpBinding b_;
  std::vector<std::string> log_;
  uint64_t base_ = 0;
};

// With an empty search path no PDB is found: zero symbols, and the failure line names the image
// and the base in hex.
TEST_F(SymbolSearch, NoPathNoSymbols) {
  EXPECT_EQ(Load(""), 0u);
  EXPECT_TRUE(LogHas("DEFERRED_SYMBOL_LOAD_FAILURE for " + Path("image/symbols-x64.exe") + " at 40000000"));
  EXPECT_TRUE(LogHas("no matching symbols found for symbols-x64.pdb"));
}

TEST_F(SymbolSearch, PlainDirectory) {
  Place("symbols-x64.pdb", "plain/symbols-x64.pdb");
  // The missing directory comes first, so the search must step past an element that does not exist
  // to reach plain.
  EXPECT_GT(Load(Path("missing") + ";" + Path("plain")), 15u);
  EXPECT_TRUE(LogHas("DEFERRED_SYMBOL_LOAD_START"));
  EXPECT_TRUE(LogHas("DEFERRED_SYMBOL_LOAD_COMPLETE"));
  // Lookups by address, by name and for lines.
  dh::SymbolInfo info;
  std::string name;
  uint64_t displacement = 0;
  ASSERT_TRUE(b_.SymFromName(1, "AddValues", &info, &name));
  // An address 3 bytes into AddValues resolves back to it, with the displacement being the
  // distance from the symbol's start.
  ASSERT_TRUE(b_.SymFromAddr(1, info.Address + 3, &displacement, &info, &name));
  EXPECT_EQ(name, "AddValues");
  EXPECT_EQ(displacement, 3u);
  dh::LineInfo line;
  uint32_t lineDisplacement = 0;
  ASSERT_TRUE(b_.SymGetLineFromAddr(1, info.Address, &lineDisplacement, &line));
  EXPECT_EQ(line.LineNumber, 29u);  // the line of AddValues' opening in symbols.cpp
  EXPECT_NE(std::string(line.FileName).find("symbols.cpp"), std::string::npos);
}

TEST_F(SymbolSearch, StoreWithDownstreamCopy) {
  // The database sits only upstream; srv*down*upstream is expected to copy it into down under the
  // same name/key/name path.
  Place("symbols-x64.pdb", "upstream/" + StoreRelative());
  EXPECT_GT(Load("srv*" + Path("down") + "*" + Path("upstream")), 15u);
  EXPECT_TRUE(fs::exists(root_ / "down" / StoreRelative()));
  // No temporary file is left beside the copy.
  size_t files = 0;
  // Counts regular files anywhere under down, not directories; exactly one means the copy and
  // nothing else.
  for (const auto& e : fs::recursive_directory_iterator(root_ / "down")) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST_F(SymbolSearch, SymsrvFormAndCache) {
  Place("symbols-x64.pdb", "upstream/" + StoreRelative());
  // The cache element names a local directory for copies, so a store reached through the symsrv
  // form leaves its database under cache/ with the store layout.
  EXPECT_GT(Load("cache*" + Path("cache") + ";symsrv*symsrv.dll*" + Path("upstream")), 15u);
  EXPECT_TRUE(fs::exists(root_ / "cache" / StoreRelative()));
}

TEST_F(SymbolSearch, MismatchedPdbIsRefused) {
  // The x86 database under the x64 image's name, in a directory and in a store.
  Place("symbols-x86.pdb", "plain/symbols-x64.pdb");
  Place("symbols-x86.pdb", "store/" + StoreRelative());
  // Both places hold the x86 database under the x64 name. The GUID check refuses both, so nothing
  // loads, and the log names the plain copy as mismatched.
  EXPECT_EQ(Load(Path("plain") + ";srv*" + Path("store")), 0u);
  EXPECT_TRUE(LogHas(Path("plain/symbols-x64.pdb") + " - mismatched pdb"));
  EXPECT_TRUE(LogHas("DEFERRED_SYMBOL_LOAD_FAILURE"));
}

TEST_F(SymbolSearch, TruncatedPdbIsRefusedWithOneLine) {
  std::vector<uint8_t> bytes = ReadFileBytes(PdbFixture("symbols-x64.pdb"));
  // Keeping a third of the bytes leaves a file with the expected name that no longer reads as a
  // whole database.
  bytes.resize(bytes.size() / 3);
  fs::create_directories(root_ / "plain");
  FILE* f = std::fopen(Path("plain/symbols-x64.pdb").c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  EXPECT_EQ(Load(Path("plain")), 0u);
  size_t lines = 0;
  // Counting matching lines, rather than LogHas, checks that the bad file is reported on exactly
  // one line.
  for (const std::string& l : log_) lines += l.find("plain/symbols-x64.pdb - bad MSF") != std::string::npos;
  EXPECT_EQ(lines, 1u);
}

// Symbol stores keep a database as name.pdb, compressed as name.pd_, or as a file.ptr
// naming where it is kept. What the search makes of each, and of hostile ones.
TEST_F(SymbolSearch, CompressedFilesAndPointers) {
  // The directory inside a store for this key, e.g. symbols-x64.pdb/<key>/, where the pd_ and
  // file.ptr entries are placed.
  const std::string keyDir = "symbols-x64.pdb/" + key_ + "/";
  auto write = [&](const std::string& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << text;
  };
  // Keeps the first half of the compressed fixture, so a file exists under the expected name but
  // cannot be expanded.
  auto damaged = [&](const std::string& relative) {
    std::vector<uint8_t> bytes = ReadFileBytes(PdbFixture("symbols-x64.pd_"));
    bytes.resize(bytes.size() / 2);
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<std::streamsize>(bytes.size()));
  };
  struct Row {
    const char* what;
    std::function<void()> lay;
    std::string path;
    bool loads;
    std::string logged;  // "" or a text that one log line holds
    std::string kept;    // "" or where the database ends up, relative to the root
  };
  // A store with down as the downstream copy and up as the source; most rows search this path.
  const std::string upDown = "srv*" + Path("down") + "*" + Path("up");
  const Row rows[] = {
      {"compressed upstream", [&] { Place("symbols-x64.pd_", "up/" + keyDir + "symbols-x64.pd_"); }, upDown, true, "",
       "down/" + StoreRelative()},
      {"compressed in a lone store", [&] { Place("symbols-x64.pd_", "up/" + keyDir + "symbols-x64.pd_"); },
       "srv*" + Path("up"), true, "", "up/" + StoreRelative()},
      {"pointer to a database",
       [&] {
         Place("symbols-x64.pdb", "kept/any-name.pdb");
         // The pointer names an absolute path whose file name differs from the database's. The row
         // still expects the copy under down with the store name and the fixture's bytes.
         write("up/" + keyDir + "file.ptr", "PATH:" + Path("kept/any-name.pdb") + "\r\n");
       },
       upDown, true, "", "down/" + StoreRelative()},
      {"relative pointer to a compressed database",
       [&] {
         Place("symbols-x64.pd_", "up/packed/symbols-x64.pd_");
         // A relative PATH with a backslash; the row expects it to resolve against the store root
         // up, where packed/symbols-x64.pd_ was placed.
         write("up/" + keyDir + "file.ptr", "PATH:packed\\symbols-x64.pd_");
       },
       upDown, true, "", "down/" + StoreRelative()},
      {"pointer with a message", [&] { write("up/" + keyDir + "file.ptr", "MSG:kept on tape"); }, upDown, false,
       "file.ptr - kept on tape", ""},
      {"pointer to neither", [&] { write("up/" + keyDir + "file.ptr", "symbols-x64.pdb"); }, upDown, false,
       "file.ptr holds neither PATH: nor MSG:", ""},
      {"pointer to a device", [&] { write("up/" + keyDir + "file.ptr", "PATH:/dev/zero"); }, upDown, false,
       "points to /dev/zero, which is not a file that can be read", ""},
      {"pointer to a directory", [&] { write("up/" + keyDir + "file.ptr", "PATH:" + Path("up")); }, upDown, false,
       "which is not a file that can be read", ""},
      {"pointer to a share", [&] { write("up/" + keyDir + "file.ptr", "PATH:\\\\server\\share\\symbols-x64.pdb"); },
       upDown, false, "which is not a file that can be read", ""},
      {"pointer to another database",
       [&] {
         // The x86 database reached through the pointer is refused, and the log line names the
         // pointed-to file.
         Place("symbols-x86.pdb", "kept/symbols-x86.pdb");
         write("up/" + keyDir + "file.ptr", "PATH:" + Path("kept/symbols-x86.pdb"));
       },
       upDown, false, Path("kept/symbols-x86.pdb") + " - mismatched pdb", ""},
      {"damaged compressed database", [&] { damaged("up/" + keyDir + "symbols-x64.pd_"); }, upDown, false,
       "symbols-x64.pd_ - ", ""},
  };
  for (const Row& row : rows) {
    // Each row starts with no up, down or kept directory and an empty log, so one row's files and
    // messages cannot satisfy the next.
    for (const char* dir : {"up", "down", "kept"}) fs::remove_all(root_ / dir);
    log_.clear();
    row.lay();
    // Loaded means more than 15 symbols, the same threshold the other tests use.
    EXPECT_EQ(Load(row.path) > 15u, row.loads) << row.what;
    // Cleaning up handle 1 after each row lets the next Load initialize it again.
    b_.SymCleanup(1);
    if (!row.logged.empty()) {
      size_t lines = 0;
      for (const std::string& l : log_) lines += l.find(row.logged) != std::string::npos;
      EXPECT_EQ(lines, 1u) << row.what << "\n" << ::testing::PrintToString(log_);
    }
    size_t downstream = 0;
    if (fs::exists(root_ / "down"))
      for (const auto& e : fs::recursive_directory_iterator(root_ / "down")) downstream += e.is_regular_file();
    // rfind(..., 0) is a prefix test. A row kept at "down/symbols-x64.pdb/..." expects exactly one
    // file under down; rows kept under up/ or nowhere expect none, so failed rows leave no partial
    // download.
    EXPECT_EQ(downstream, row.kept.rfind("down/", 0) == 0 ? 1u : 0u) << row.what;
    if (!row.kept.empty()) {
      // In whatever form the database arrived, the kept file must equal the uncompressed fixture
      // byte for byte. For the lone-store row that file is under up/, beside the pd_ it came from.
      EXPECT_EQ(ReadFileBytes(Path(row.kept)), ReadFileBytes(PdbFixture("symbols-x64.pdb"))) << row.what;
    }
  }
}

}  // namespace
