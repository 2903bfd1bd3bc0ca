// Internal helpers shared by the image helper routines.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "corvane/corvane.h"
#include "platform/ByteView.h"
#include "platform/PeImage.h"

namespace corvane {

inline void* g_module = nullptr;  // stored at process attach

struct SectionTable {
  uint64_t offset = 0;
  uint32_t count = 0;
};

uint16_t KindOf(platform::ByteView v);
std::optional<SectionTable> SectionTableOf(platform::ByteView v);
bool CopyPartial(platform::ByteView v, uint64_t offset, void* out, size_t n);

// The library's own section lookup: VirtualAddress <= rva < VirtualAddress + VirtualSize.
const platform::pe::SectionHeader* SectionByVirtualSize(platform::ByteView v, const platform::PeHeaders& h,
                                                        uint32_t rva);

// A zero-filled block from the caller's heap, or null.
void* HeapAllocZero(CvHeap* heap, uint64_t size);
// A heap copy of text, or null.
char* HeapString(CvHeap* heap, const std::string& text);

// How RVAs of one directory become offsets in the view: laid out as in memory
// (offset = rva) or as in the file (offset = rva - adjust, the adjustment of the
// section that holds the directory).
struct RvaMapping {
  bool asFile = false;
  int64_t adjust = 0;  // VirtualAddress - PointerToRawData of the directory's section
  // Offset of rva in the view, or nullopt when it would lie before the start.
  std::optional<uint64_t> Offset(uint64_t rva) const {
    int64_t off = static_cast<int64_t>(rva) - (asFile ? adjust : 0);
    if (off < 0) return std::nullopt;
    return static_cast<uint64_t>(off);
  }
};

// A PE image with its headers, or nullopt for any other kind.
struct PeImageRef {
  platform::ByteView view;
  platform::PeHeaders headers;
};
std::optional<PeImageRef> OpenPe(const void* image);

// The bytes from rva on as far as they belong to one run: laid out as in the file,
// through the section that holds rva, up to the end of its raw data (never into the
// next section); laid out as in memory, up to the end of the view. Empty when no
// byte of the file stands for rva.
platform::ByteView RawRunAt(const PeImageRef& img, bool mappedAsFile, uint64_t rva);
// The NUL-terminated text at rva, at most max characters, read inside its run. A
// section's virtual tail holds zeros, so a text there is empty; nullopt when rva lies
// in no section (as file) or outside the view (as memory).
std::optional<std::string> StringAtRva(const PeImageRef& img, bool mappedAsFile, uint64_t rva, size_t max);

// Locates directory index: its offset in the view and the RVA mapping for the
// tables it points at. mappedAsFile uses the platform translation; otherwise the
// section holding it must exist (by virtual size).
struct DirectoryRef {
  uint64_t offset = 0;
  uint32_t rva = 0;
  uint32_t size = 0;
  RvaMapping mapping;
};
std::optional<DirectoryRef> LocateDirectory(const PeImageRef& pe, int index, bool mappedAsFile);

}  // namespace corvane
