#include "image/PeRead.h"

namespace tarvex::image {

std::optional<pe::DataDirectory> DirectoryAt(ByteView image, int index) {
  auto h = platform::ReadPeHeaders(image);
  if (!h || index < 0 || index >= pe::kNumberOfDirectoryEntries) return std::nullopt;
  uint64_t offset = h->optionalOffset + (h->is64 ? pe::kDirectoriesOffset64 : pe::kDirectoriesOffset32) +
                    static_cast<uint64_t>(index) * sizeof(pe::DataDirectory);
  pe::DataDirectory d{};
  if (!image.Read(offset, d)) return std::nullopt;
  return d;
}

std::optional<std::string> StringAtRva(ByteView image, bool sectionMapped, uint64_t rva, size_t max) {
  auto off = RvaToOffset(image, sectionMapped, rva);
  if (!off) return std::nullopt;
  return image.ReadCString(*off, max);
}

std::optional<uint64_t> ValueAtRva(ByteView image, bool sectionMapped, uint64_t rva, unsigned width) {
  auto off = RvaToOffset(image, sectionMapped, rva);
  if (!off) return std::nullopt;
  if (width == 8) {
    uint64_t v = 0;
    if (image.Read(*off, v)) return v;
    return std::nullopt;
  }
  uint32_t v = 0;
  if (image.Read(*off, v)) return v;
  return std::nullopt;
}

}  // namespace tarvex::image
