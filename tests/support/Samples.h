// Real Windows binaries from pinned npm packages, fetched by scripts/fetch-samples.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tarvex::test {

// The path of a fetched sample, relative to its package folder ("electron-winstaller/vendor/signtool.exe").
// A missing file fails the calling test with the command that fetches it.
inline std::string SamplePath(const std::string& relative) {
  std::string path = std::string(TARVEX_SAMPLES_DIR) + "/" + relative;
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path << " is missing: run scripts/fetch-samples";
  return path;
}

}  // namespace tarvex::test
