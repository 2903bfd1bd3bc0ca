// The COFF reader against llvm-readobj: the symbol and string tables of a mingw
// object (tests/symbols/fixtures/coffsyms.o, built by build.sh there), laid out as the
// COFF debug information of a debug entry, must give the symbols the peer lists.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "PeBuilder.h"
#include "RunCli.h"
#include "symbols/CoffDebug.h"

namespace tarvex::test {
namespace {

struct PeerSymbol {
  std::string name;
  uint32_t value = 0;
  int section = 0;
  unsigned storageClass = 0;
  unsigned auxCount = 0;
  std::string fileName;
  long sectionLength = -1;
};

std::string After(const std::string& line, const std::string& key) {
  size_t at = line.find(key);
  return at == std::string::npos ? std::string() : line.substr(at + key.size());
}

// The number in the last "(...)" of a line: "(0x67)", "(-2)", "(1)".
long LastParenthesised(const std::string& line) {
  size_t open = line.rfind('('), close = line.rfind(')');
  if (open == std::string::npos || close < open) return 0;
  return std::stol(line.substr(open + 1, close - open - 1), nullptr, 0);
}

std::vector<PeerSymbol> PeerSymbols(const std::string& path) {
  CliRun r = RunCommand("llvm-readobj --symbols '" + path + "' 2>/dev/null");
  std::vector<PeerSymbol> out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("  Symbol {") != std::string::npos) out.emplace_back();
    if (out.empty()) continue;
    PeerSymbol& s = out.back();
    if (line.rfind("    Name: ", 0) == 0) s.name = After(line, "Name: ");
    if (line.rfind("    Value: ", 0) == 0) s.value = static_cast<uint32_t>(std::stoul(After(line, "Value: ")));
    if (line.rfind("    Section: ", 0) == 0) s.section = static_cast<int>(LastParenthesised(line));
    if (line.rfind("    StorageClass: ", 0) == 0) s.storageClass = static_cast<unsigned>(LastParenthesised(line));
    if (line.rfind("    AuxSymbolCount: ", 0) == 0) s.auxCount = static_cast<unsigned>(std::stoul(After(line, ": ")));
    if (line.find("FileName: ") != std::string::npos) s.fileName = After(line, "FileName: ");
    if (line.find("      Length: ") != std::string::npos) s.sectionLength = std::stol(After(line, "Length: "));
  }
  return out;
}

TEST(CoffOracle, MingwObjectSymbolsEqualLlvmReadobj) {
  const std::string path = std::string(TARVEX_SOURCE_ROOT) + "/tests/symbols/fixtures/coffsyms.o";
  if (RunCommand("command -v llvm-readobj >/dev/null").status != 0) GTEST_SKIP() << "llvm-readobj is not installed";
  std::vector<uint8_t> obj = ReadFileBytes(path);
  ASSERT_GE(obj.size(), 20u);
  uint32_t pointer = 0, count = 0;
  std::memcpy(&pointer, obj.data() + 8, 4);
  std::memcpy(&count, obj.data() + 12, 4);
  ASSERT_LE(uint64_t{pointer} + 18ull * count, obj.size());

  // Header with no line numbers, then the object's symbol and string tables as they are.
  std::vector<uint8_t> blob(32, 0);
  Put<uint32_t>(blob, 0, count);
  Put<uint32_t>(blob, 4, 32);
  blob.insert(blob.end(), obj.begin() + pointer, obj.end());
  auto info = symbols::ReadCoffDebug(platform::ByteView(blob.data(), blob.size()), 0);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->problem, "");

  std::vector<PeerSymbol> peer = PeerSymbols(path);
  ASSERT_EQ(info->symbols.size(), peer.size());
  bool sawLongName = false, sawAux = false;
  for (size_t i = 0; i < peer.size(); ++i) {
    const symbols::CoffSymbol& s = info->symbols[i];
    SCOPED_TRACE(peer[i].name);
    EXPECT_EQ(s.name, peer[i].name);
    EXPECT_EQ(s.value, peer[i].value);
    EXPECT_EQ(static_cast<int16_t>(s.section), peer[i].section);
    EXPECT_EQ(s.storageClass, peer[i].storageClass);
    EXPECT_EQ(s.aux.size(), peer[i].auxCount);
    if (!peer[i].fileName.empty()) {
      EXPECT_EQ(symbols::FileSymbolText(s), peer[i].fileName);
    }
    if (peer[i].sectionLength >= 0) {
      ASSERT_FALSE(s.aux.empty());
      uint32_t length = 0;
      std::memcpy(&length, s.aux[0].data(), 4);
      EXPECT_EQ(length, static_cast<uint32_t>(peer[i].sectionLength));
    }
    sawLongName |= s.name.size() > 8;
    sawAux |= !s.aux.empty();
  }
  EXPECT_TRUE(sawLongName);
  EXPECT_TRUE(sawAux);

  // The external functions with a value become symbol records ("short_fn" and the weak
  // hook's definition; the first function sits at value 0 and gives none).
  std::vector<symbols::CoffSymbolRecord> records;
  symbols::ReadCoffSymbols(*info, records);
  size_t expected = 0;
  for (const PeerSymbol& p : peer) expected += p.storageClass == 2 && p.value != 0;
  EXPECT_EQ(records.size(), expected);
  EXPECT_GE(records.size(), 1u);
}

}  // namespace
}  // namespace tarvex::test
