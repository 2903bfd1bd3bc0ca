// Golden files and the shared fixture paths of the tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tarvex::test {

inline std::string GoldenPath(const std::string& name) { return std::string(TARVEX_SOURCE_ROOT) + "/tests/golden/" + name; }
inline std::string SamplePath() { return std::string(TARVEX_SOURCE_ROOT) + "/data/sample/sample64.dll"; }
inline std::string CorkamiDir() { return std::string(TARVEX_SHARED_ROOT) + "/corkami-pe"; }

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares text with a golden file byte for byte. With TARVEX_UPDATE_GOLDEN set the file
// is rewritten instead, so that a deliberate change is one command and a reviewed diff.
inline void ExpectGolden(const std::string& name, const std::string& text) {
  std::string path = GoldenPath(name);
  if (std::getenv("TARVEX_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  std::string golden = ReadText(path);
  ASSERT_FALSE(golden.empty()) << path << " is missing";
  EXPECT_EQ(golden, text) << "differs from " << path;
}

}  // namespace tarvex::test
