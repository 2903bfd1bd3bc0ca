// Small readers over an image that the tree and list builders share.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "image/ImageHeaders.h"

namespace tarvex::image {

constexpr uint32_t kScnCntCode = 0x00000020;
constexpr uint16_t kFileDll = 0x2000;

// Data directory entry index (0 to 15) read at its fixed place in the optional
// header of the image's own form. The tree reads all of them whatever
// NumberOfRvaAndSizes says, as the published program did; nullopt when the entry
// lies outside the image or the image is not PE.
std::optional<pe::DataDirectory> DirectoryAt(ByteView image, int index);

// The NUL-terminated text at an RVA (through the section table when sectionMapped),
// at most max characters; nullopt when the RVA does not translate.
std::optional<std::string> StringAtRva(ByteView image, bool sectionMapped, uint64_t rva, size_t max);

// A 32-bit or 64-bit value at an RVA; nullopt when it does not translate or ends outside.
std::optional<uint64_t> ValueAtRva(ByteView image, bool sectionMapped, uint64_t rva, unsigned width);

}  // namespace tarvex::image
