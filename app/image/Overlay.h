// The overlay: bytes appended to a PE file after everything its headers describe
// (installers' payloads, archives, signatures' leftovers).
#pragma once
#include <cstdint>
#include <optional>

#include "platform/ByteView.h"

namespace tarvex::image {

struct OverlaySpan {
  uint64_t offset = 0;  // in the file
  uint64_t size = 0;
};

// The bytes after everything the loader maps (the headers, SizeOfHeaders, each section's
// raw data, and below page alignment the file up to SizeOfImage), past the certificate
// table when that follows them; nullopt when there are none. When the certificate table
// ends the file, the overlay is what lies before it.
std::optional<OverlaySpan> FindOverlay(platform::ByteView file);

}  // namespace tarvex::image
