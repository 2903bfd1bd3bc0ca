// Symbol-server downloads from a local HTTP server (python3's http.server on
// 127.0.0.1, started and stopped here): download into the downstream store, a 404, a
// cut response, an endless body, a mismatched download and the setting that turns
// lookups off.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "PdbFixtures.h"
#include "image/ImageTree.h"
#include "platform/Pdb.h"
#include "symbols/DebugSymbols.h"

using namespace tarvex;
using namespace tarvex::test;
namespace fs = std::filesystem;

namespace {

// The script run as the child process serves root on a free port of 127.0.0.1. It writes the port
// to portfile.tmp and renames it, so a reader never sees a partial number. /endless/ streams zeros
// forever, and /endlessptr/.../file.ptr streams repeated PATH: text. /cut/ promises 100000 bytes,
// sends a few and closes. Any other path is served from the directory.
const char kServer[] = R"(import http.server, os, sys
root, portfile = sys.argv[1], sys.argv[2]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def log_message(self, *a):
        pass
    def do_GET(self):
        if self.path.startswith('/endless/'):
            self.send_response(200)
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b'\0' * 65536)
            except Exception:
                return
        if self.path.startswith('/endlessptr/') and self.path.endswith('/file.ptr'):
            self.send_response(200)
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b'PATH:' * 8192)
            except Exception:
                return
        if self.path.startswith('/cut/'):
            self.send_response(200)
            self.send_header('Content-Length', '100000')
            self.end_headers()
            self.wfile.write(b'Microsoft C/C++ MSF 7.00')
            self.wfile.flush()
            self.close_connection = True
            return
        return super().do_GET()
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
with open(portfile + '.tmp', 'w') as f:
    f.write(str(server.server_address[1]))
os.rename(portfile + '.tmp', portfile)
server.serve_forever()
)";

// All state is static: one server and one www tree serve every test in the suite, while SetUp
// resets only the downstream store and the image.
class SymbolServer : public ::testing::Test {
 protected:
  // Lays out the www tree once, then starts the server. store and wrong hold the x64 and x86
  // databases, packed holds the compressed form, and the pointer stores hold file.ptr texts.
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("tarvex-symserver-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "www");
    std::ofstream(root_ / "server.py") << kServer;
    std::string error;
    auto pdb = platform::pdb::PdbFile::OpenPath(PdbFixture("symbols-x64.pdb"), error);
    ASSERT_TRUE(pdb) << error;
    relative_ = "symbols-x64.pdb/" + platform::pdb::SymbolStoreKey(pdb->Identity().guid, pdb->Identity().age) +
                "/symbols-x64.pdb";
    // Both stores use the x64 path, so a request to wrong returns a database whose identity does
    // not match the image.
    for (auto [store, fixture] : {std::pair{"store", "symbols-x64.pdb"}, std::pair{"wrong", "symbols-x86.pdb"}}) {
      fs::create_directories((root_ / "www" / store / relative_).parent_path());
      fs::copy_file(PdbFixture(fixture), root_ / "www" / store / relative_);
    }
    // The compressed form, and pointer files good and hostile.
    const fs::path keyDir = fs::path(relative_).parent_path();
    fs::create_directories(root_ / "www/packed" / keyDir);
    fs::copy_file(PdbFixture("symbols-x64.pd_"), root_ / "www/packed" / keyDir / "symbols-x64.pd_");
    fs::create_directories(root_ / "www/pointer/files");
    fs::copy_file(PdbFixture("symbols-x64.pd_"), root_ / "www/pointer/files/symbols-x64.pd_");
    // Each of these stores holds only a file.ptr under the key directory. pointer resolves to
    // files/symbols-x64.pd_ inside the served tree, while outside, upward and otherhost name
    // places beyond the store, which the failure test expects to be refused.
    const std::pair<const char*, std::string> pointers[] = {
        {"pointer", "PATH:files\\symbols-x64.pd_"},
        {"outside", "PATH:/etc/passwd"},
        {"upward", "PATH:../store/" + relative_},
        {"otherhost", "PATH:http://127.0.0.2:9/store/" + relative_},
        {"message", "MSG:no longer kept"},
    };
    for (const auto& [store, text] : pointers) {
      fs::create_directories(root_ / "www" / store / keyDir);
      std::ofstream(root_ / "www" / store / keyDir / "file.ptr") << text;
    }
    // The child replaces itself with python3; if exec fails it exits with 127 and the port file
    // never appears.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("python3", "python3", (root_ / "server.py").c_str(), (root_ / "www").c_str(), (root_ / "port").c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Waits up to 200 × 50 ms = 10 s for the port file. If it never appears, the read fails, port_
    // stays 0 and every SetUp fails its assertion.
    for (int i = 0; i < 200 && !fs::exists(root_ / "port"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream(root_ / "port") >> port_;
  }
  static void TearDownTestSuite() {
    // Only a started child is signalled and reaped.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(root_);
  }
  // Every test starts with no downstream store and a fresh copy of the image, so a download from
  // an earlier test cannot satisfy a lookup.
  void SetUp() override {
    ASSERT_GT(port_, 0) << "the HTTP server did not start";
    fs::remove_all(root_ / "down");
    fs::remove_all(root_ / "image");
    fs::create_directories(root_ / "image");
    fs::copy_file(PdbFixture("symbols-x64.exe"), root_ / "image/symbols-x64.exe");
  }
  static std::string Url(const std::string& store) { return "http://127.0.0.1:" + std::to_string(port_) + "/" + store; }
  static size_t FilesIn(const fs::path& dir) {
    size_t n = 0;
    if (fs::exists(dir))
      for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file();
    return n;
  }

  struct Result {
    image::SymbolSource type;
    size_t symbols;
    std::vector<std::string> log;
  };
  // Runs the full load path. The settings give a srv path with down as the downstream store and
  // the given server store, InstallDebugSymbols attaches symbol loading to the tree, and
  // LoadInputFile opens the image.
  Result Open(const std::string& store, bool downloads = true) {
    image::InputSource source;
    common::Settings settings;
    image::StatusSink status;
    image::UserPrompt prompt;  // answers Yes to the 64-bit retry
    settings.debugSymbolsOption = 2;
    settings.debugSymbolsPath = "srv*" + (root_ / "down").string() + "*" + Url(store);
    settings.symbolServerDownloads = downloads;
    settings.dbgHelpDebug = true;
    image::ImageTree tree(source, settings, status, prompt);
    symbols::InstallDebugSymbols(tree);
    source.FileName = (root_ / "image/symbols-x64.exe").string();
    tree.LoadInputFile();
    // Type, count and log are copied out before CloseFile ends the load.
    Result r{source.SymbolType, source.debugSymbols.items.size(), source.debugSymbols.log};
    tree.CloseFile();
    return r;
  }
  static size_t LinesWith(const std::vector<std::string>& log, const std::string& text) {
    size_t n = 0;
    for (const std::string& l : log) n += l.find(text) != std::string::npos;
    return n;
  }

  static inline fs::path root_;
  static inline std::string relative_;
  static inline pid_t pid_ = -1;
  static inline int port_ = 0;
};

// The database itself, its compressed form, or the compressed form through a
// file.ptr: each ends as the database in the downstream store, and nothing else.
TEST_F(SymbolServer, DownloadsIntoTheDownstreamStore) {
  for (const char* store : {"store", "packed", "pointer"}) {
    fs::remove_all(root_ / "down");
    Result r = Open(store);
    EXPECT_EQ(r.type, image::SymbolSource::DbgHelp) << store;
    EXPECT_GT(r.symbols, 15u) << store;
    EXPECT_EQ(ReadFileBytes((root_ / "down" / relative_).string()), ReadFileBytes(PdbFixture("symbols-x64.pdb"))) << store;
    EXPECT_EQ(FilesIn(root_ / "down"), 1u) << store;
    EXPECT_EQ(LinesWith(r.log, "http://"), 0u) << store;
  }
  // The second open finds the downstream copy without the server.
  Result again = Open("nowhere");
  EXPECT_EQ(again.type, image::SymbolSource::DbgHelp);
}

TEST_F(SymbolServer, FailuresAreOneLineAndLeaveNoFile) {
  struct Row {
    const char* store;
    const char* logged;
  };
  // Each row must fail with exactly one log line holding its text and nothing in down. missing
  // does not exist on the server, so it gives a 404. The pointer rows show that a PATH leaving the
  // store is refused, whether absolute, upward or on another host, and endlessptr stops reading
  // the pointer at 4096 bytes.
  const Row rows[] = {
      {"missing", "HTTP 404"},
      {"cut", "/cut/symbols-x64.pdb/"},
      {"wrong", "mismatched pdb"},
      {"outside", "file.ptr - file.ptr points outside the store (/etc/passwd)"},
      {"upward", "file.ptr points outside the store (../store/"},
      {"otherhost", "file.ptr points outside the store (http://127.0.0.2:9/"},
      {"message", "file.ptr - no longer kept"},
      {"endlessptr", "file.ptr - the response is larger than 4096 bytes"},
  };
  for (const Row& row : rows) {
    fs::remove_all(root_ / "down");
    Result r = Open(row.store);
    EXPECT_EQ(r.type, image::SymbolSource::None) << row.store;
    EXPECT_EQ(r.symbols, 0u) << row.store;
    EXPECT_EQ(LinesWith(r.log, row.logged), 1u) << row.store;
    EXPECT_EQ(FilesIn(root_ / "down"), 0u) << row.store;
  }
}

TEST_F(SymbolServer, TheSettingTurnsLookupsOff) {
  Result r = Open("store", false);
  EXPECT_EQ(r.symbols, 0u);
  EXPECT_EQ(FilesIn(root_ / "down"), 0u);
  EXPECT_EQ(LinesWith(r.log, "http://"), 0u);
}

TEST_F(SymbolServer, AnEndlessBodyStopsAtTheLimit) {
  fs::create_directories(root_ / "down");
  const std::string destination = (root_ / "down/endless.pdb").string();
  platform::dbghelp::DownloadLimits limits;
  // 1 << 20 is 1048576, the number the expected message quotes.
  limits.maxBytes = 1 << 20;
  limits.timeoutSeconds = 30;
  auto started = std::chrono::steady_clock::now();
  std::string why = platform::dbghelp::DownloadFile(Url("endless/x.pdb"), destination, limits);
  EXPECT_EQ(why, "the response is larger than 1048576 bytes");
  // Finishing well under 30 s shows that the byte limit, not the timeout, ended the download.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  // The partial file is removed when the limit is hit.
  EXPECT_EQ(FilesIn(root_ / "down"), 0u);
  // Cancelling through the progress callback ends it the same way.
  limits.maxBytes = 1ull << 40;
  // The callback returns false once 2 << 20 = 2097152 bytes are done. With maxBytes at 2^40 the
  // limit cannot be reached first, so only the cancel can end it.
  why = platform::dbghelp::DownloadFile(Url("endless/x.pdb"), destination, limits,
                                        [](uint64_t done, uint64_t) { return done < (2u << 20); });
  EXPECT_EQ(why, "cancelled");
  EXPECT_EQ(FilesIn(root_ / "down"), 0u);
}

}  // namespace
