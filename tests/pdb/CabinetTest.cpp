// The compressed form of a program database in a symbol store (name.pd_, a cabinet):
// the fixture expands to the database byte for byte; a lying or damaged cabinet ends
// in one reason, in bounded time, with no file left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include "PdbFixtures.h"
#include "platform/Cabinet.h"

using namespace tarvex::test;
namespace fs = std::filesystem;

namespace {

// Offsets in the fixture (one folder, one file, MS-ZIP), as fixtures/build.sh makes it.
constexpr size_t kFolder = 36;          // CFFOLDER: coffCabStart, cCFData, typeCompress
constexpr size_t kFilesAt = 16;         // CFHEADER.coffFiles
constexpr size_t kFileCount = 28;       // CFHEADER.cFiles
constexpr size_t kFolderCount = 26;     // CFHEADER.cFolders

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

class Cabinet : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tarvex-cab-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    cab_ = ReadFileBytes(PdbFixture("symbols-x64.pd_"));
    pdb_ = ReadFileBytes(PdbFixture("symbols-x64.pdb"));
    ASSERT_GT(cab_.size(), 80u);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Expand(const std::vector<uint8_t>& bytes, uint64_t max = 1ull << 32) {
    return platform::ExpandCabinet(platform::ByteView(bytes.data(), bytes.size()), Out(), max);
  }
  std::string Out() const { return (dir_ / "out.pdb").string(); }
  size_t Files() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir_)) n += e.is_regular_file();
    return n;
  }
  size_t FileEntry() const { return Get32(cab_, kFilesAt); }
  size_t FirstBlock() const { return Get32(cab_, kFolder); }

  fs::path dir_;
  std::vector<uint8_t> cab_, pdb_;
};

TEST_F(Cabinet, ExpandsToTheDatabase) {
  ASSERT_EQ(Expand(cab_), "");
  EXPECT_EQ(ReadFileBytes(Out()), pdb_);
  EXPECT_EQ(Files(), 1u);
}

TEST_F(Cabinet, HostileCabinetsLeaveNoFile) {
  struct Row {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> edit;
    const char* reason;  // nullptr: any reason
    uint64_t max = 1ull << 32;
  };
  const size_t file = FileEntry(), block = FirstBlock();
  const Row rows[] = {
      {"not a cabinet", [](auto& b) { b[0] = 'X'; }, "not a cabinet"},
      {"claims more than allowed", [](auto&) {}, "the cabinet claims 73728 bytes, more than 4096", 4096},
      {"claims 4 GB", [&](auto& b) { Put32(b, file, 0xFFFFFFFFu); }, nullptr},
      {"starts 4 GB into its folder", [&](auto& b) { Put32(b, file + 4, 0xFFFFF000u); }, nullptr},
      {"claims a byte more than it holds", [&](auto& b) { Put32(b, file, Get32(b, file) + 1); }, nullptr},
      {"a block expands past its claim", [&](auto& b) { Put16(b, block + 6, 0x1000); }, nullptr},
      {"a block claims more than it expands to", [&](auto& b) { Put16(b, block + 6, 0xFFFF); }, nullptr},
      {"a block's data runs past the end", [&](auto& b) { Put16(b, block + 4, 0xFFFF); }, nullptr},
      {"blocks start past the end", [&](auto& b) { Put32(b, kFolder, 0x7FFFFFF0u); }, nullptr},
      {"LZX over MS-ZIP data", [&](auto& b) { Put16(b, kFolder + 6, 0x1503); }, nullptr},
      {"stored over MS-ZIP data", [&](auto& b) { Put16(b, kFolder + 6, 0); }, nullptr},
      {"no file", [&](auto& b) { Put16(b, kFileCount, 0); }, nullptr},
      {"no folder", [&](auto& b) { Put16(b, kFolderCount, 0); }, nullptr},
      {"a flipped data byte", [&](auto& b) { b[block + 8 + 40] ^= 0x55; }, nullptr},
      {"cut in half", [](auto& b) { b.resize(b.size() / 2); }, nullptr},
      {"the header alone", [](auto& b) { b.resize(36); }, nullptr},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> bytes = cab_;
    row.edit(bytes);
    const auto started = std::chrono::steady_clock::now();
    const std::string why = Expand(bytes, row.max);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << row.what;
    if (row.reason) EXPECT_EQ(why, row.reason) << row.what;
    else EXPECT_NE(why, "") << row.what;
    EXPECT_EQ(why.find('\n'), std::string::npos) << row.what;
    EXPECT_EQ(Files(), 0u) << row.what;
    fs::remove(Out());
  }
}

// Every header byte and some of the data flipped in turn: each ends with the database
// or a reason, and a file is left only when it is whole.
TEST_F(Cabinet, FlippedBytesNeverCrash) {
  const size_t end = std::min<size_t>(cab_.size(), FirstBlock() + 64);
  for (size_t at = 0; at < end; ++at) {
    for (uint8_t mask : {0x01, 0x80, 0xFF}) {
      std::vector<uint8_t> bytes = cab_;
      bytes[at] ^= mask;
      const std::string why = Expand(bytes);
      if (why.empty()) {
        // (The reader takes the file entries from after the folders, as the fixture has them.)
        EXPECT_EQ(fs::file_size(Out()), Get32(bytes, FileEntry())) << at;
        fs::remove(Out());
      }
      ASSERT_EQ(Files(), 0u) << at;
    }
  }
}

}  // namespace
