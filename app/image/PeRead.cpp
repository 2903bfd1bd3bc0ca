/*
 * Reads single data directory entries, strings, and 32- or 64-bit values from a PE image,
 * translating RVAs through LocateRva or ReadAtRva.
 */
#include "image/PeRead.h"

#include <algorithm>

namespace tarvex::image {

std::optional<pe::DataDirectory> DirectoryAt(ByteView image, int index) {
  auto h = platform::ReadPeHeaders(image);
  if (!h || index < 0 || index >= pe::kNumberOfDirectoryEntries) return std::nullopt;
  // The array's offset differs between PE32 and PE32+. Each entry lies sizeof(pe::DataDirectory)
  // bytes after the one before.
  uint64_t offset = h->optionalOffset + (h->is64 ? pe::kDirectoriesOffset64 : pe::kDirectoriesOffset32) +
                    static_cast<uint64_t>(index) * sizeof(pe::DataDirectory);
  pe::DataDirectory d{};
  if (!image.Read(offset, d)) return std::nullopt;
  return d;
}

std::optional<std::string> StringAtRva(ByteView image, bool sectionMapped, uint64_t rva, size_t max) {
  auto run = LocateRva(image, sectionMapped, rva);
  if (!run) return std::nullopt;
  // A virtual tail holds zeros; a text ends with its section's raw data at the latest.
  if (run->zeros) return std::string();
  // The length cap is the smaller of max and the bytes left in the located run.
  return image.ReadCString(run->offset, static_cast<size_t>(std::min<uint64_t>(max, run->size)));
}

std::optional<uint64_t> ValueAtRva(ByteView image, bool sectionMapped, uint64_t rva, unsigned width) {
  auto h = sectionMapped ? platform::ReadPeHeaders(image) : std::nullopt;
  uint64_t v = 0;
  // Any width other than 8, such as 2, reads 4 bytes. A short read returns nullopt.
  const uint64_t size = width == 8 ? 8 : 4;
  if (ReadAtRva(image, h ? &*h : nullptr, sectionMapped, rva, &v, size) != size) return std::nullopt;
  return v;
}

}  // namespace tarvex::image
