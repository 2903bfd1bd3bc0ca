// The export list of an image (ordinals 14, 16, 33, 34).
#include <vector>

#include "imagehelpers/ImageHelpers.h"
#include "imagehelpers/ImageModel.h"

using namespace corvane;
namespace pe = platform::pe;

namespace {

constexpr size_t kMaxName = 4096;

struct ExportTables {
  PeImageRef img;
  DirectoryRef dir;
  pe::ExportDirectory header{};
  uint64_t functionsOffset = 0;
  uint32_t functionCount = 0;  // entries of the address table that lie in the view
};

std::optional<ExportTables> OpenExports(const void* image, bool mappedAsFile) {
  auto img = OpenPe(image);
  if (!img) return std::nullopt;
  auto dir = LocateDirectory(*img, pe::kDirExport, mappedAsFile);
  if (!dir) return std::nullopt;
  ExportTables t{*img, *dir, {}, 0, 0};
  if (!img->view.Read(dir->offset, t.header)) return std::nullopt;
  auto functions = dir->mapping.Offset(t.header.AddressOfFunctions);
  if (!functions) return std::nullopt;
  t.functionsOffset = *functions;
  // A lying NumberOfFunctions is bounded by what the view holds.
  uint64_t room = img->view.Size() > *functions ? (img->view.Size() - *functions) / 4 : 0;
  t.functionCount = static_cast<uint32_t>(std::min<uint64_t>(t.header.NumberOfFunctions, room));
  return t;
}

uint32_t FunctionRva(const ExportTables& t, uint32_t i) {
  return t.img.view.ReadOr<uint32_t>(t.functionsOffset + uint64_t{i} * 4, 0);
}

bool IsForwarder(const ExportTables& t, uint32_t rva) {
  return rva >= t.dir.rva && uint64_t{rva} < uint64_t{t.dir.rva} + t.dir.size;
}

// For each function index, the first entry of the name-ordinal table naming it.
std::vector<int64_t> FirstNameIndex(const ExportTables& t) {
  std::vector<int64_t> first(t.functionCount, -1);
  auto ordinals = t.dir.mapping.Offset(t.header.AddressOfNameOrdinals);
  if (!ordinals) return first;
  const auto& v = t.img.view;
  uint64_t room = v.Size() > *ordinals ? (v.Size() - *ordinals) / 2 : 0;
  uint64_t names = std::min<uint64_t>(t.header.NumberOfNames, room);
  for (uint64_t j = 0; j < names; ++j) {
    uint16_t ord = v.ReadOr<uint16_t>(*ordinals + j * 2, 0xFFFF);
    if (ord < first.size() && first[ord] < 0) first[ord] = static_cast<int64_t>(j);
  }
  return first;
}

}  // namespace

extern "C" {

uint32_t CvGetExportCount(const void* image, int mappedAsFile) {
  auto t = OpenExports(image, mappedAsFile != 0);
  if (!t) return 0;
  uint32_t count = 0;
  for (uint32_t i = 0; i < t->functionCount; ++i)
    if (FunctionRva(*t, i) != 0) ++count;
  return count;
}

CvExportRecord* CvGetExportList(const void* image, CvHeap* heap, int mappedAsFile) {
  auto t = OpenExports(image, mappedAsFile != 0);
  if (!t) return nullptr;
  uint32_t count = CvGetExportCount(image, mappedAsFile);
  if (count == 0) return nullptr;
  auto* records = static_cast<CvExportRecord*>(HeapAllocZero(heap, uint64_t{count} * sizeof(CvExportRecord)));
  if (!records) return nullptr;
  const auto& v = t->img.view;
  std::vector<int64_t> firstName = FirstNameIndex(*t);
  auto names = t->dir.mapping.Offset(t->header.AddressOfNames);
  uint32_t n = 0;
  for (uint32_t i = 0; i < t->functionCount && n < count; ++i) {
    uint32_t rva = FunctionRva(*t, i);
    if (rva == 0) continue;
    CvExportRecord& r = records[n++];
    r.Ordinal = t->header.Base + i;
    r.Rva = rva;
    if (firstName[i] < 0 || !names) continue;
    uint32_t nameRva = v.ReadOr<uint32_t>(*names + uint64_t(firstName[i]) * 4, 0);
    // Names are translated one by one, as the loader does: they need not share the
    // directory's section, and a name keeps its export wherever the function lies.
    auto name = StringAtRva(t->img, mappedAsFile != 0, nameRva, kMaxName);
    if (!name) continue;
    // The loader's rule: an entry that points into the export directory itself holds
    // the text of a forwarder ("DLL.Name" or "DLL.#ordinal") and no code or data.
    if (IsForwarder(*t, rva)) {
      if (auto target = StringAtRva(t->img, mappedAsFile != 0, rva, kMaxName)) *name += " (" + *target + ")";
      r.Rva = 0;
    }
    r.Name = HeapString(heap, *name);
  }
  return records;
}

uint32_t CvGetExportCountMapped(const void* image) { return CvGetExportCount(image, 1); }
CvExportRecord* CvGetExportListMapped(const void* image, CvHeap* heap) { return CvGetExportList(image, heap, 1); }

}  // extern "C"
