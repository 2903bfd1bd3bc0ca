#include "image/Overlay.h"

#include <algorithm>

#include "platform/PeImage.h"

namespace tarvex::image {

namespace {

// Certificates are padded to 8 bytes, so up to 7 bytes may separate them from the data before.
constexpr uint64_t kCertificateAlignment = 8;

}  // namespace

std::optional<OverlaySpan> FindOverlay(platform::ByteView file) {
  auto h = platform::ReadPeHeaders(file);
  if (!h) return std::nullopt;
  const uint64_t size = file.Size();
  // The loader maps SizeOfHeaders bytes whatever the section table says, and an image
  // aligned below a page 1:1 up to SizeOfImage (tiny files without sections live there).
  constexpr uint32_t kSectionAlignmentAt = 32, kSizeOfImageAt = 56, kSizeOfHeadersAt = 60;  // in both forms
  auto field = [&](uint32_t at) { return platform::OptionalField(file, *h, at, at, 4, 4); };
  uint64_t end = std::max(h->sectionTableOffset + uint64_t{h->numberOfSections} * sizeof(platform::pe::SectionHeader),
                          field(kSizeOfHeadersAt));
  if (field(kSectionAlignmentAt) < 0x1000) end = std::max(end, field(kSizeOfImageAt));
  for (uint32_t i = 0; i < h->numberOfSections; ++i) {
    const auto* s = platform::SectionOf(file, *h, i);
    if (!s) break;
    if (s->SizeOfRawData == 0) continue;
    end = std::max(end, uint64_t{s->PointerToRawData} + s->SizeOfRawData);
  }
  if (end >= size) return std::nullopt;
  uint64_t last = size;
  if (const auto* cert = platform::DataDirectoryOf(file, *h, platform::pe::kDirSecurity);
      cert && cert->VirtualAddress != 0 && cert->Size != 0) {
    const uint64_t from = cert->VirtualAddress, to = from + cert->Size;
    if (from >= end && to <= size) {
      if (from - end < kCertificateAlignment)
        end = to;
      else if (size - to < kCertificateAlignment)
        last = from;
    }
  }
  if (end >= last) return std::nullopt;
  return OverlaySpan{end, last - end};
}

}  // namespace tarvex::image
