// Header, section and kind queries of the image helper library.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "Readable.h"
#include "imagehelpers/ImageHelpers.h"
#include "imagehelpers/ImageModel.h"

using namespace corvane;
using platform::ByteView;
namespace pe = platform::pe;

namespace corvane {

// Returns the image kind from the leading bytes of the view. An MZ file whose e_lfanew is negative
// or outside the view falls through to the separate-debug test below. When fewer than two bytes
// remain at e_lfanew the answer is CvKindMZ. An NE or LE word is returned as the kind value
// itself.
uint16_t KindOf(ByteView v) {
  uint16_t first = 0;
  if (!v.Read(0, first)) return 0;
  int32_t lfanew = 0;
  if (first == pe::kDosSignature && v.Read(offsetof(pe::DosHeader, e_lfanew), lfanew) && lfanew >= 0 &&
      v.Contains(static_cast<uint64_t>(lfanew), 1)) {
    uint16_t word = 0;
    if (!v.Read(static_cast<uint64_t>(lfanew), word)) return CvKindMZ;
    if (word == CvKindNE || word == CvKindLE) return word;
    uint32_t sig = 0;
    if (v.Read(static_cast<uint64_t>(lfanew), sig) && sig == pe::kNtSignature) return CvKindPE;
    return CvKindMZ;
  }
  return first == pe::kSeparateDebugSignature ? CvKindDI : 0;
}

// For PE the table location and count come from the parsed headers; for a separate debug file the
// table follows the fixed header directly. The count is the header's claim and is not bounded by
// the view here, so callers check each entry.
std::optional<SectionTable> SectionTableOf(ByteView v) {
  uint16_t kind = KindOf(v);
  SectionTable t;
  if (kind == CvKindPE) {
    auto h = platform::ReadPeHeaders(v);
    if (!h) return std::nullopt;
    t.offset = h->sectionTableOffset;
    t.count = h->numberOfSections;
  } else if (kind == CvKindDI) {
    const auto* d = v.At<pe::SeparateDebugHeader>(0);
    if (!d) return std::nullopt;
    t.offset = sizeof(pe::SeparateDebugHeader);
    t.count = d->NumberOfSections;
  } else {
    return std::nullopt;
  }
  return t;
}

// Copies what is readable of a header of n bytes at offset and zero-fills the rest;
// a header shorter than the structure (a folded or truncated file) is common.
bool CopyPartial(ByteView v, uint64_t offset, void* out, size_t n) {
  // Needs at least one readable byte at offset; otherwise nothing is written to out.
  if (!out || !v.Contains(offset, 1)) return false;
  // Copies only what remains in the view; for example, a 64-byte header with 40 bytes left copies
  // 40 bytes and leaves 24 zeroed.
  size_t have = static_cast<size_t>(std::min<uint64_t>(n, v.Size() - offset));
  std::memset(out, 0, n);
  std::memcpy(out, v.Base() + offset, have);
  return true;
}

}  // namespace corvane

extern "C" {

// Only reason 1 stores the module in g_module; every reason returns 1.
int CvEntry(void* module, uint32_t reason, void*) {
  if (reason == 1) g_module = module;
  return 1;
}

// Refuses anything without the DOS signature, then copies the DOS header partially so a short file
// still yields its leading fields.
int CvCopyDosHeader(const void* image, void* out64) {
  ByteView v = ReadableFrom(image);
  uint16_t mz = 0;
  if (!v.Read(0, mz) || mz != pe::kDosSignature) return 0;
  return CopyPartial(v, 0, out64, sizeof(pe::DosHeader)) ? 1 : 0;
}

uint16_t CvGetImageKind(const void* image) { return KindOf(ReadableFrom(image)); }

// Unlike the optional header, the file header is copied only when the PE headers parse, and always
// whole from the parsed copy.
int CvCopyFileHeader(const void* image, void* out20) {
  ByteView v = ReadableFrom(image);
  auto h = KindOf(v) == CvKindPE ? platform::ReadPeHeaders(v) : std::nullopt;
  if (!h || !out20) return 0;
  std::memcpy(out20, &h->file, sizeof(pe::FileHeader));
  return 1;
}

// The caller's size, not the image's own format, decides how many bytes are copied, so either
// layout can be requested from any PE image.
static int CopyOptional(const void* image, void* out, size_t n) {
  ByteView v = ReadableFrom(image);
  auto h = KindOf(v) == CvKindPE ? platform::ReadPeHeaders(v) : std::nullopt;
  if (!h) return 0;
  return CopyPartial(v, h->optionalOffset, out, n) ? 1 : 0;
}

int CvCopyOptionalHeader(const void* image, void* out224) {
  return CopyOptional(image, out224, sizeof(pe::OptionalHeader32));
}

int CvCopyOptionalHeader64(const void* image, void* out240) {
  return CopyOptional(image, out240, sizeof(pe::OptionalHeader64));
}

// The entry-point field sits at the same offset in the 32- and 64-bit layouts, so this read serves
// both; 0 means no parsed PE headers or an unreadable field.
uint32_t CvGetImageEntryPoint(const void* image) {
  ByteView v = ReadableFrom(image);
  auto h = KindOf(v) == CvKindPE ? platform::ReadPeHeaders(v) : std::nullopt;
  if (!h) return 0;
  return v.ReadOr<uint32_t>(h->optionalOffset + offsetof(pe::OptionalHeader32, AddressOfEntryPoint), 0);
}

uint32_t CvGetSectionCount(const void* image) {
  auto t = SectionTableOf(ReadableFrom(image));
  return t ? t->count : 0;
}

// Returns the image pointer itself, as the header starts at offset 0, and only when the whole
// fixed header is readable.
const void* CvGetSeparateDebugHeader(const void* image) {
  ByteView v = ReadableFrom(image);
  return KindOf(v) == CvKindDI && v.Contains(uint64_t{0}, sizeof(pe::SeparateDebugHeader)) ? image : nullptr;
}

int CvCopySectionHeader(const void* image, void* out40, int32_t index) {
  ByteView v = ReadableFrom(image);
  auto t = SectionTableOf(v);
  // Rejects negative and out-of-range indices before computing the offset; a header beyond the
  // view makes At fail and the call return 0.
  if (!t || !out40 || index < 0 || t->count == 0 || static_cast<uint32_t>(index) >= t->count) return 0;
  const auto* s = v.At<pe::SectionHeader>(t->offset + uint64_t(index) * sizeof(pe::SectionHeader));
  if (!s) return 0;
  std::memcpy(out40, s, sizeof(pe::SectionHeader));
  return 1;
}

uint32_t CvGetSectionNames(const void* image, CvHeap* heap, char** outNames) {
  ByteView v = ReadableFrom(image);
  auto t = SectionTableOf(v);
  if (!t) return 0;
  if (t->count == 0) return 0;
  // Without a heap or output pointer the call only reports the section count, which lets a caller
  // query before asking for names.
  if (!heap || !outNames) return t->count;
  // Only the headers that lie inside the view can be named.
  uint64_t readable = v.Size() > t->offset ? (v.Size() - t->offset) / sizeof(pe::SectionHeader) : 0;
  uint32_t named = static_cast<uint32_t>(std::min<uint64_t>(t->count, readable));
  // Nine bytes per section fit an 8-character name plus its terminator; names are packed one after
  // another, so ".text" takes 6 bytes and the next name starts right after it. The zero fill
  // supplies every terminator, and unreadable headers leave empty space at the end.
  auto* block = static_cast<char*>(HeapAllocZero(heap, uint64_t{t->count} * 9));
  // Allocation failure still returns the count, with *outNames untouched.
  if (!block) return t->count;
  char* p = block;
  for (uint32_t i = 0; i < named; ++i) {
    const auto* s = v.At<pe::SectionHeader>(t->offset + uint64_t(i) * sizeof(pe::SectionHeader));
    size_t n = strnlen(reinterpret_cast<const char*>(s->Name), 8);
    std::memcpy(p, s->Name, n);
    p += n + 1;
  }
  *outNames = block;
  return t->count;
}

int CvFindSectionHeader(const void* image, void* out40, const char* name) {
  ByteView v = ReadableFrom(image);
  auto t = SectionTableOf(v);
  if (!t || !out40 || !name) return 0;
  // Compares at most eight characters with case folded, so ".TEXT" finds ".text"; the first
  // matching header wins.
  auto upper8 = [](const char* s, size_t max) {
    std::string u(s, strnlen(s, max));
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  };
  std::string wanted = upper8(name, 8);
  for (uint32_t i = 0; i < t->count; ++i) {
    const auto* s = v.At<pe::SectionHeader>(t->offset + uint64_t(i) * sizeof(pe::SectionHeader));
    // Stops at the first header outside the view, since later ones lie further out.
    if (!s) break;
    if (upper8(reinterpret_cast<const char*>(s->Name), 8) == wanted) {
      std::memcpy(out40, s, sizeof(pe::SectionHeader));
      return 1;
    }
  }
  return 0;
}

const void* CvGetSectionOfRva(const void* image, uint32_t rva, int usePlatform) {
  ByteView v = ReadableFrom(image);
  auto h = KindOf(v) == CvKindPE ? platform::ReadPeHeaders(v) : std::nullopt;
  if (!h) return nullptr;
  // A nonzero usePlatform sends the lookup to platform::ImageRvaToSection; zero uses
  // SectionByVirtualSize. Either returns a section header pointer or null.
  if (usePlatform) return platform::ImageRvaToSection(v, *h, rva);
  return SectionByVirtualSize(v, *h, rva);
}

const void* CvGetSectionOfRvaOwn(const void* image, uint32_t rva) { return CvGetSectionOfRva(image, rva, 0); }

}  // extern "C"
