// Import module names and imported functions (ordinals 12, 13, 31, 32).
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <cctype>
#include <unordered_set>
#include <vector>

#include "imagehelpers/ImageHelpers.h"
#include "imagehelpers/ImageModel.h"

using namespace corvane;
namespace pe = platform::pe;

namespace {

// Longest module or function name read, in characters, passed as the max of StringAtRva.
constexpr size_t kMaxName = 512;
// Import tables end with an all-zero entry; a file without one stops at this many.
constexpr uint32_t kMaxDescriptors = 1u << 13;
constexpr uint32_t kMaxThunks = 1u << 16;  // imported functions listed at most

// One descriptor as read. thunkOffset is UINT64_MAX when the thunk table's RVA could not be
// translated, and CvGetImportFunctions then lists nothing for that module.
struct ImportModule {
  std::string name;
  uint64_t thunkOffset = 0;  // name table (or address table when there is none)
  // RVA of the address table; each record's ThunkRva is this plus the thunk index times the thunk
  // width.
  uint32_t firstThunkRva = 0;
};

// The descriptors of one import or delay-import directory, kept with the image and layout needed
// to translate the RVAs inside their thunks later.
struct ImportWalk {
  PeImageRef img;
  bool asFile = false;
  std::vector<ImportModule> modules;

  // Import tables spread over several sections, so each RVA is translated on its own.
  std::optional<uint64_t> Offset(uint64_t rva) const {
    if (!asFile) return rva;
    if (rva > 0xFFFFFFFFu) return std::nullopt;
    const uint8_t* p = platform::ImageRvaToVa(img.view, img.headers, static_cast<uint32_t>(rva), nullptr);
    if (!p) return std::nullopt;
    return img.view.OffsetOf(p);
  }
};

// Reads descriptors from the directory's start until an end entry, an unreadable entry or
// kMaxDescriptors. Every descriptor read becomes one ImportModule, even when its name or thunk
// table cannot be read.
std::optional<ImportWalk> ReadImports(const void* image, bool mappedAsFile, bool delayLoad) {
  auto img = OpenPe(image);
  if (!img) return std::nullopt;
  auto dir = LocateDirectory(*img, delayLoad ? pe::kDirDelayImport : pe::kDirImport, mappedAsFile);
  if (!dir) return std::nullopt;
  ImportWalk w{*img, mappedAsFile, {}};
  const auto& v = img->view;
  uint64_t imageBase = platform::ImageBaseOf(v, img->headers);
  for (uint32_t i = 0; i < kMaxDescriptors; ++i) {
    uint32_t nameRva = 0, thunkRva = 0, firstThunk = 0;
    if (delayLoad) {
      const auto* d = v.At<pe::DelayImportDescriptor>(dir->offset + uint64_t{i} * sizeof(pe::DelayImportDescriptor));
      if (!d || d->DllNameRva == 0) break;
      // Old descriptors hold VAs (attribute bit 0 clear), newer ones RVAs.
      uint64_t bias = (d->Attributes & 1) ? 0 : imageBase;
      // Example: an old descriptor with DllNameRva 0x10003000 and image base 0x10000000 gives
      // nameRva 0x3000; the difference is cut to 32 bits.
      nameRva = static_cast<uint32_t>(d->DllNameRva - bias);
      thunkRva = static_cast<uint32_t>(d->ImportNameTableRva - bias);
      firstThunk = static_cast<uint32_t>(d->ImportAddressTableRva - bias);
    } else {
      const auto* d = v.At<pe::ImportDescriptor>(dir->offset + uint64_t{i} * sizeof(pe::ImportDescriptor));
      // A regular table ends at an entry whose Name and FirstThunk are both zero; the other fields
      // are not checked.
      if (!d || (d->Name == 0 && d->FirstThunk == 0)) break;
      nameRva = d->Name;
      // The name table is walked when present; when OriginalFirstThunk is zero, the address table
      // stands in for it.
      thunkRva = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
      firstThunk = d->FirstThunk;
    }
    auto thunkOffset = w.Offset(thunkRva);
    ImportModule m;
    // An unreadable name becomes an empty string, so only an empty module filter can match it.
    m.name = StringAtRva(*img, mappedAsFile, nameRva, kMaxName).value_or("");
    m.thunkOffset = thunkOffset.value_or(UINT64_MAX);
    m.firstThunkRva = firstThunk;
    w.modules.push_back(std::move(m));
  }
  return w;
}

}  // namespace

extern "C" {

// Only the regular import directory is read here; delay-load descriptors never appear in this
// list.
uint32_t CvGetImportModuleNames(const void* image, CvHeap* heap, char** outBlock, int distinct, int mappedAsFile) {
  auto w = ReadImports(image, mappedAsFile != 0, false);
  if (!w) return 0;
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;  // upper-cased, for the distinct list
  for (const auto& m : w->modules) {
    if (distinct) {
      std::string key = m.name;
      // Distinct matching ignores case but keeps the first spelling seen. For example,
      // KERNEL32.dll followed by kernel32.DLL yields the single name KERNEL32.dll.
      for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (!seen.insert(key).second) continue;
    }
    names.push_back(m.name);
  }
  // With no names, or nowhere to put them, only the count comes back and outBlock is left
  // untouched.
  if (names.empty() || !heap || !outBlock) return static_cast<uint32_t>(names.size());
  // Packed NUL-terminated names, ending with an empty one.
  uint64_t total = 1;
  // Example: the names A.dll and B.dll need 6 + 6 + 1 = 13 bytes. The zero fill supplies every
  // terminator, so the copy loop only steps one byte past each name.
  for (const auto& n : names) total += n.size() + 1;
  auto* block = static_cast<char*>(HeapAllocZero(heap, total));
  if (!block) return static_cast<uint32_t>(names.size());
  char* p = block;
  for (const auto& n : names) {
    std::memcpy(p, n.data(), n.size());
    p += n.size() + 1;
  }
  *outBlock = block;
  return static_cast<uint32_t>(names.size());
}

// Lists the functions of every module, or only of those whose name equals module ignoring case. It
// walks all matching descriptors in table order and stops at kMaxThunks records in total.
CvImportRecord* CvGetImportFunctions(const void* image, CvHeap* heap, const char* module, uint32_t* outCount,
                                     int delayLoad, int mappedAsFile) {
  // The count is cleared first so every failure path reports zero.
  if (outCount) *outCount = 0;
  auto w = ReadImports(image, mappedAsFile != 0, delayLoad != 0);
  if (!w) return nullptr;
  const auto& v = w->img.view;
  bool is64 = w->img.headers.is64;
  unsigned width = is64 ? 8 : 4;
  // The top bit of a thunk marks an import by ordinal: bit 63 for 64-bit images, bit 31 for 32-bit
  // ones.
  uint64_t ordinalFlag = is64 ? 0x8000000000000000ull : 0x80000000ull;
  struct Found {
    const ImportModule* module;
    uint64_t thunkRva;
    std::string text;
    uint32_t ordinal;
    bool byOrdinal;
  };
  std::vector<Found> found;
  for (const auto& m : w->modules) {
    if (module && strcasecmp(module, m.name.c_str()) != 0) continue;
    // The first bound caps thunks per module; the second caps records over all modules together.
    for (uint32_t i = 0; i < kMaxThunks && found.size() < kMaxThunks; ++i) {
      if (m.thunkOffset == UINT64_MAX) break;
      uint64_t at = m.thunkOffset + uint64_t{i} * width;
      uint64_t thunk = 0;
      uint32_t thunk32 = 0;
      if (is64 ? !v.Read(at, thunk) : !v.Read(at, thunk32)) break;
      if (!is64) thunk = thunk32;
      if (thunk == 0) break;
      // ThunkRva is this function's slot in the address table. For example, firstThunkRva 0x5000
      // with i 3 on a 64-bit image gives 0x5018.
      Found f{&m, uint64_t{m.firstThunkRva} + uint64_t{i} * width, {}, 0, false};
      if (thunk & ordinalFlag) {
        f.byOrdinal = true;
        // Only the low 16 bits carry the ordinal; the text is that number in parentheses, such as
        // (17).
        f.ordinal = static_cast<uint32_t>(thunk & 0xFFFF);
        f.text = "(" + std::to_string(f.ordinal) + ")";
      } else {
        // A name thunk holds the RVA of a 16-bit hint followed by the name at +2. The hint becomes
        // Ordinal and is appended to the name, as in CreateFileW (204).
        auto hint = w->Offset(thunk & 0x7FFFFFFF);
        if (hint) {
          f.ordinal = v.ReadOr<uint16_t>(*hint, 0);
          f.text = StringAtRva(w->img, w->asFile, (thunk & 0x7FFFFFFF) + 2, kMaxName).value_or("") + " (" +
                   std::to_string(f.ordinal) + ")";
        }
      }
      // A name thunk whose RVA cannot be translated is still recorded, with empty text and ordinal
      // 0.
      found.push_back(std::move(f));
    }
  }
  if (found.empty()) return nullptr;
  // The one extra zeroed record ends the array.
  auto* records = static_cast<CvImportRecord*>(HeapAllocZero(heap, (found.size() + 1) * sizeof(CvImportRecord)));
  if (!records) return nullptr;
  for (size_t i = 0; i < found.size(); ++i) {
    // Each string is its own heap block; a failed copy leaves that field null.
    records[i].Module = HeapString(heap, found[i].module->name);
    records[i].Text = HeapString(heap, found[i].text);
    records[i].Ordinal = found[i].ordinal;
    records[i].ByOrdinal = found[i].byOrdinal ? 1 : 0;
    records[i].ThunkRva = found[i].thunkRva;
  }
  if (outCount) *outCount = static_cast<uint32_t>(found.size());
  return records;
}

uint32_t CvGetImportModuleNamesMapped(const void* image, CvHeap* heap, char** outBlock, int distinct) {
  return CvGetImportModuleNames(image, heap, outBlock, distinct, 1);
}

CvImportRecord* CvGetImportFunctionsMapped(const void* image, CvHeap* heap, const char* module, uint32_t* outCount,
                                           int delayLoad) {
  return CvGetImportFunctions(image, heap, module, outCount, delayLoad, 1);
}

}  // extern "C"
