// Fuzzes everything that reads an image: the kind query, the header copies, the
// section, export, import and resource lists, RVA translation and relocation targets.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/Corvane.h"
#include "common/QueryHeap.h"
#include "image/ImageHeaders.h"

namespace {

// Resolves the export with this ordinal as a function of type Fn. Each call below resolves its
// export again.
template <typename Fn>
Fn Ord(int ordinal) {
  return tarvex::CorvaneFn<Fn>(ordinal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A private copy, so that reading one byte too far is caught by the sanitizer.
  std::vector<uint8_t> bytes(data, data + size);
  const uint8_t* image = bytes.data();
  // data() of an empty vector may be null, so an empty input stops here.
  if (!image) return 0;
  // Every call below runs between this declaration and the matching forget at the end, and the
  // range is the copy's exact size.
  Ord<CvDeclareReadableRangeFn>(CvOrdDeclareReadableRange)(image, size);

  // One 256-byte buffer takes every header and section copy; what is copied is never read.
  uint8_t out[256];
  Ord<CvGetImageKindFn>(CvOrdGetImageKind)(image);
  Ord<CvCopyDosHeaderFn>(CvOrdCopyDosHeader)(image, out);
  Ord<CvCopyFileHeaderFn>(CvOrdCopyFileHeader)(image, out);
  Ord<CvCopyOptionalHeaderFn>(CvOrdCopyOptionalHeader)(image, out);
  Ord<CvCopyOptionalHeader64Fn>(CvOrdCopyOptionalHeader64)(image, out);
  Ord<CvGetImageEntryPointFn>(CvOrdGetImageEntryPoint)(image);
  Ord<CvGetSeparateDebugHeaderFn>(CvOrdGetSeparateDebugHeader)(image);
  uint32_t sections = Ord<CvGetSectionCountFn>(CvOrdGetSectionCount)(image);
  // The copies are capped at 64, so a section count that claims too much cannot make a run long.
  for (uint32_t i = 0; i < sections && i < 64; ++i) Ord<CvCopySectionHeaderFn>(CvOrdCopySectionHeader)(image, out, i);
  Ord<CvFindSectionHeaderFn>(CvOrdFindSectionHeader)(image, out, ".text");
  // 0xFFFFFFFF probes the top end of the RVA range, where adding a size could wrap.
  for (uint32_t rva : {0u, 0x1000u, 0x2000u, 0xFFFFFFFFu}) {
    Ord<CvGetSectionOfRvaFn>(CvOrdGetSectionOfRva)(image, rva, 1);
    Ord<CvGetSectionOfRvaOwnFn>(CvOrdGetSectionOfRvaOwn)(image, rva);
  }
  // Each list is built twice, for asFile 0 and 1, and each pass gets a fresh heap.
  for (int asFile = 0; asFile < 2; ++asFile) {
    tarvex::common::QueryHeap heap;
    char* names = nullptr;
    Ord<CvGetSectionNamesFn>(CvOrdGetSectionNames)(image, heap.Heap(), &names);
    uint32_t exports = Ord<CvGetExportCountFn>(CvOrdGetExportCount)(image, asFile);
    // The list is walked as long as the export count says; an entry's Name may be null and is then
    // skipped.
    if (auto* list = Ord<CvGetExportListFn>(CvOrdGetExportList)(image, heap.Heap(), asFile))
      for (uint32_t i = 0; i < exports; ++i)
        if (list[i].Name) (void)std::strlen(list[i].Name);
    Ord<CvGetResourceCountFn>(CvOrdGetResourceCount)(image, asFile);
    if (auto* r = Ord<CvGetResourceListFn>(CvOrdGetResourceList)(image, heap.Heap(), asFile))
      for (size_t i = 0; r[i].Text || r[i].Type || r[i].DataRva; ++i) (void)std::strlen(r[i].Text ? r[i].Text : "");
    Ord<CvGetImportModuleNamesFn>(CvOrdGetImportModuleNames)(image, heap.Heap(), &names, 1, asFile);
    uint32_t count = 0;
    Ord<CvGetImportFunctionsFn>(CvOrdGetImportFunctions)(image, heap.Heap(), nullptr, &count, asFile, 1);
  }

  // The same bytes then go to the tarvex-side section lookup, RVA translation and relocation
  // builder.
  platform::ByteView view(image, size);
  for (uint32_t rva : {0u, 0x400u, 0x1000u, 0x2345u}) {
    tarvex::image::FindSectionOfRva(view, rva);
    tarvex::image::RvaToPointer(view, true, rva);
  }
  tarvex::image::BuildRelocationTargets(view);
  Ord<CvForgetReadableRangeFn>(CvOrdForgetReadableRange)(image);
  return 0;
}
