/*
 * Shared plumbing for the image helpers. OpenPe checks that a pointer names a PE image and reads
 * its headers. The other routines turn RVAs into offsets in that view, laid out either as the file
 * or as in memory. LocateDirectory records both where a data directory sits and how later RVAs of
 * its tables are mapped. StringAtRva and RawRunAt read through the same choice of layout. Heap
 * blocks come from the caller's CvHeap and are zero-filled, which leaves any unused trailing
 * record all zero.
 */
#include "imagehelpers/ImageModel.h"

#include <cstring>

#include "Readable.h"

namespace corvane {

namespace pe = platform::pe;

const pe::SectionHeader* SectionByVirtualSize(platform::ByteView v, const platform::PeHeaders& h, uint32_t rva) {
  for (uint32_t i = 0; i < h.numberOfSections; ++i) {
    const pe::SectionHeader* s = platform::SectionOf(v, h, i);
    if (!s) return nullptr;
    // The end is summed in 64 bits so it cannot wrap. For example, VirtualAddress 0xFFFFF000 with
    // VirtualSize 0x2000 ends at 0x100001000 and still covers rva 0xFFFFF800.
    if (rva >= s->VirtualAddress && uint64_t{rva} < uint64_t{s->VirtualAddress} + s->VirtualSize) return s;
  }
  return nullptr;
}

void* HeapAllocZero(CvHeap* heap, uint64_t size) {
  constexpr uint64_t kLargestBlock = uint64_t{1} << 30;
  // Requests of zero bytes or above 1 GiB (1 << 30) return null without calling the heap.
  if (!heap || !heap->Alloc || size == 0 || size > kLargestBlock) return nullptr;
  void* p = heap->Alloc(heap, static_cast<size_t>(size));
  if (p) std::memset(p, 0, static_cast<size_t>(size));
  return p;
}

char* HeapString(CvHeap* heap, const std::string& text) {
  auto* p = static_cast<char*>(HeapAllocZero(heap, text.size() + 1));
  if (p) std::memcpy(p, text.data(), text.size());
  return p;
}

std::optional<PeImageRef> OpenPe(const void* image) {
  platform::ByteView v = ReadableFrom(image);
  if (KindOf(v) != CvKindPE) return std::nullopt;
  auto h = platform::ReadPeHeaders(v);
  if (!h) return std::nullopt;
  return PeImageRef{v, *h};
}

platform::ByteView RawRunAt(const PeImageRef& img, bool mappedAsFile, uint64_t rva) {
  if (!mappedAsFile) return img.view.Sub(rva);
  // The platform translation takes 32-bit RVAs, so larger ones have no file position.
  if (rva > 0xFFFFFFFFu) return {};
  return platform::ImageRvaToRawRun(img.view, img.headers, static_cast<uint32_t>(rva));
}

std::optional<std::string> StringAtRva(const PeImageRef& img, bool mappedAsFile, uint64_t rva, size_t max) {
  platform::ByteView run = RawRunAt(img, mappedAsFile, rva);
  if (!run.Empty()) return run.ReadCString(0, max);
  if (mappedAsFile && rva <= 0xFFFFFFFFu && SectionByVirtualSize(img.view, img.headers, static_cast<uint32_t>(rva)))
    return std::string();
  return std::nullopt;
}

std::optional<DirectoryRef> LocateDirectory(const PeImageRef& img, int index, bool mappedAsFile) {
  const pe::DataDirectory* d = platform::DataDirectoryOf(img.view, img.headers, index);
  if (!d || d->VirtualAddress == 0) return std::nullopt;
  DirectoryRef r;
  r.rva = d->VirtualAddress;
  r.size = d->Size;
  r.mapping.asFile = mappedAsFile;
  if (mappedAsFile) {
    const pe::SectionHeader* s = nullptr;
    const uint8_t* p = platform::ImageRvaToVa(img.view, img.headers, d->VirtualAddress, &s);
    if (!s || !p) return std::nullopt;
    // Example: a section at VirtualAddress 0x2000 whose raw data starts at 0x400 gives adjust
    // 0x1C00, so RvaMapping::Offset(0x2050) is 0x450.
    r.mapping.adjust = int64_t{s->VirtualAddress} - int64_t{s->PointerToRawData};
    r.offset = img.view.OffsetOf(p);
  } else {
    // Laid out as in memory, the directory's RVA is its offset, but it must still fall inside some
    // section's virtual range.
    if (!SectionByVirtualSize(img.view, img.headers, d->VirtualAddress)) return std::nullopt;
    r.offset = d->VirtualAddress;
  }
  return r;
}

}  // namespace corvane
