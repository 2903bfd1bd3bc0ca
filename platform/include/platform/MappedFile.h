// Read-only mapping of a whole file.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

struct MappedFile {
  int fileHandle = -1;      // open descriptor, -1 when closed
  void* mappingHandle = nullptr;  // the mapping's base as the OS knows it (null when none)
  const uint8_t* view = nullptr;  // first byte of the read-only view
  uint64_t size = 0;        // size of the file
  std::string error;        // why opening or mapping failed
};

// Opens path for reading and maps all of it read-only. On failure the view is
// null and error says why; the handles that were obtained are kept so that
// UnmapFile releases them.
MappedFile MapFileReadOnly(const std::string& path);

// What failed while releasing a file: the errno of each step, 0 when it went well.
struct UnmapResult {
  int viewError = 0;
  int mappingError = 0;
  int handleError = 0;
};

// Releases view, mapping and handle; the record is cleared in any case.
UnmapResult UnmapFile(MappedFile& file);

bool FileExists(const std::string& path);

// Writes data to path through a temporary file in the same directory and a rename,
// so that a failure never leaves half a file. Returns an empty string or the reason.
std::string WriteFileAtomically(const std::string& path, const std::string& data);

}  // namespace platform
