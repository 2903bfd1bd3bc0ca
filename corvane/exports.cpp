// The one exported symbol of libcorvane: routines indexed by ordinal.
#include "corvane/corvane.h"
#include "dia/DiaExports.h"
#include "disasm/DecoderExports.h"
#include "imagehelpers/ImageHelpers.h"
#include "metadata/MetadataOrdinals.h"

namespace {

// Converts any function pointer to the common CvAnyFn slot type; callers must cast a slot back to
// the routine's real signature before calling it, since the table does not record signatures.
template <typename F>
CvAnyFn Entry(F f) {
  return reinterpret_cast<CvAnyFn>(f);
}

// Holds the table behind CorvaneOrdinalTable; the constructor fills it once, each slot indexed by
// a CvOrd constant.
struct Table {
  // The empty initializer zeroes every slot, so an ordinal that no line below assigns reads as a
  // null pointer.
  CvAnyFn slots[CvOrdCount] = {};
  Table() {
    slots[CvOrdEntry] = Entry(&CvEntry);
    slots[CvOrdCopyDosHeader] = Entry(&CvCopyDosHeader);
    slots[CvOrdGetImageKind] = Entry(&CvGetImageKind);
    slots[CvOrdCopyFileHeader] = Entry(&CvCopyFileHeader);
    slots[CvOrdCopyOptionalHeader] = Entry(&CvCopyOptionalHeader);
    slots[CvOrdGetImageEntryPoint] = Entry(&CvGetImageEntryPoint);
    slots[CvOrdGetSectionCount] = Entry(&CvGetSectionCount);
    slots[CvOrdGetSeparateDebugHeader] = Entry(&CvGetSeparateDebugHeader);
    slots[CvOrdCopySectionHeader] = Entry(&CvCopySectionHeader);
    slots[CvOrdGetSectionNames] = Entry(&CvGetSectionNames);
    slots[CvOrdFindSectionHeader] = Entry(&CvFindSectionHeader);
    slots[CvOrdGetImportModuleNamesMapped] = Entry(&CvGetImportModuleNamesMapped);
    slots[CvOrdGetImportFunctionsMapped] = Entry(&CvGetImportFunctionsMapped);
    slots[CvOrdGetExportListMapped] = Entry(&CvGetExportListMapped);
    slots[CvOrdGetExportCountMapped] = Entry(&CvGetExportCountMapped);
    slots[CvOrdGetResourceCountFile] = Entry(&CvGetResourceCountFile);
    slots[CvOrdGetResourceListFile] = Entry(&CvGetResourceListFile);
    slots[CvOrdGetResourceCount] = Entry(&CvGetResourceCount);
    slots[CvOrdGetResourceList] = Entry(&CvGetResourceList);
    slots[CvOrdFormatTime] = Entry(&CvFormatTime);
    slots[CvOrdDecodeInstruction] = Entry(&CvDecodeInstruction);
    slots[CvOrdGetSectionOfRva] = Entry(&CvGetSectionOfRva);
    slots[CvOrdGetSectionOfRvaOwn] = Entry(&CvGetSectionOfRvaOwn);
    slots[CvOrdGetImportModuleNames] = Entry(&CvGetImportModuleNames);
    slots[CvOrdGetImportFunctions] = Entry(&CvGetImportFunctions);
    slots[CvOrdGetExportList] = Entry(&CvGetExportList);
    slots[CvOrdGetExportCount] = Entry(&CvGetExportCount);
    slots[CvOrdCopyOptionalHeader64] = Entry(&CvCopyOptionalHeader64);
    slots[CvOrdDeclareReadableRange] = Entry(&CvDeclareReadableRange);
    slots[CvOrdForgetReadableRange] = Entry(&CvForgetReadableRange);
    slots[CvOrdDecodeInstructionBounded] = Entry(&CvDecodeInstructionBounded);
    // The same array is passed to AddMetadataOrdinals here; if it writes a slot that a DIA line
    // below also writes, the later DIA assignment wins because assignments run in order.
    corvane::metadata::AddMetadataOrdinals(slots);
    slots[CvOrdDiaInitialize] = Entry(&CvDiaInitialize);
    slots[CvOrdDiaUninitialize] = Entry(&CvDiaUninitialize);
    slots[CvOrdDiaIsInitialized] = Entry(&CvDiaIsInitialized);
    slots[CvOrdDiaOpenSession] = Entry(&CvDiaOpenSession);
    slots[CvOrdDiaCloseSession] = Entry(&CvDiaCloseSession);
    slots[CvOrdDiaEnumFrameData] = Entry(&CvDiaEnumFrameData);
    slots[CvOrdDiaGetIdentity] = Entry(&CvDiaGetIdentity);
    slots[CvOrdDiaFindSymbolByRva] = Entry(&CvDiaFindSymbolByRva);
    slots[CvOrdDiaFindLineByRva] = Entry(&CvDiaFindLineByRva);
    slots[CvOrdDiaEnumLocals] = Entry(&CvDiaEnumLocals);
    slots[CvOrdDiaEnumSymbols] = Entry(&CvDiaEnumSymbols);
    slots[CvOrdDiaFindSymbolByToken] = Entry(&CvDiaFindSymbolByToken);
    slots[CvOrdDiaFindFrameData] = Entry(&CvDiaFindFrameData);
  }
};

}  // namespace

// extern "C" with default visibility exports the function under its plain name even when other
// symbols are hidden; callers fetch routines as table[ordinal] for ordinals below CvOrdCount.
extern "C" __attribute__((visibility("default"))) const CvAnyFn* CorvaneOrdinalTable(void) {
  // A function-local static is built on the first call only, and C++ makes that construction
  // thread-safe; the returned pointer stays valid for the life of the library.
  static const Table table;
  return table.slots;
}
