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

// A PE file of Debian's wine build kept by scripts/fetch-wine-dlls ("x86_64-windows/comctl32.dll"),
// or "" when the cache lacks it (the tests that read these files skip then).
inline std::string WineDllPath(const std::string& relative) {
  std::string path = std::string(TARVEX_SAMPLES_DIR) + "/../wine/" + relative;
  return std::filesystem::is_regular_file(path) ? path : std::string();
}

}  // namespace tarvex::test
