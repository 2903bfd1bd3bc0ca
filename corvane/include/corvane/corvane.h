/* The public face of libcorvane: plain C records and the ordinal table.
 *
 * The library exports exactly one symbol, CorvaneOrdinalTable(); every routine is
 * reached through the table it returns, by ordinal. Records crossing the boundary are plain C structs
 * whose sizes are pinned below. */
#ifndef CORVANE_CORVANE_H
#define CORVANE_CORVANE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A heap that the caller creates for one query and destroys afterwards: list
 * builders allocate their (zero-filled) result blocks from it, and the caller frees
 * everything at once. Alloc returns null on failure. */
typedef struct CvHeap {
  void *(*Alloc)(struct CvHeap *heap, size_t size);
} CvHeap;

/* One non-zero entry of the export address table (ordinals 14 and 33). */
typedef struct CvExportRecord {
  char *Name;       /* heap string, "%s (%s)" for a forwarder; null when nameless */
  uint32_t Ordinal; /* Base + index */
  uint32_t Rva;     /* 0 for a forwarder */
} CvExportRecord;

/* One type or item of the resource tree (ordinals 18 and 20). */
typedef struct CvResourceRecord {
  int32_t Type;   /* type id; -1 for a named type */
  uint32_t NameId;
  char *Text;     /* heap string */
  uint32_t DataRva;
  uint32_t DataSize;
  uint32_t CodePage;
  uint32_t Level; /* 1 type record, 0 item record */
  uint32_t Characteristics;
  uint32_t TimeDateStamp;
  uint16_t MajorVersion;
  uint16_t MinorVersion;
  uint16_t NumberOfNamedEntries;
  uint16_t NumberOfIdEntries;
} CvResourceRecord;

/* One imported function (ordinals 13 and 32). */
typedef struct CvImportRecord {
  char *Module;   /* heap string: the DLL name */
  char *Text;     /* heap string: "(%u)" by ordinal, "%s (%u)" by name with its hint */
  uint32_t Ordinal; /* ordinal, or the hint of a named import */
  uint32_t ByOrdinal;
  uint64_t ThunkRva; /* RVA of the import address table slot */
} CvImportRecord;

#define CORVANE_RESOURCE_BLOCK_RECORDS 10000u

/* Ordinals. */
enum {
  CvOrdEntry = 1,
  CvOrdCopyDosHeader = 2,
  CvOrdGetImageKind = 3,
  CvOrdCopyFileHeader = 4,
  CvOrdCopyOptionalHeader = 5,
  CvOrdGetImageEntryPoint = 6,
  CvOrdGetSectionCount = 7,
  CvOrdGetSeparateDebugHeader = 8,
  CvOrdCopySectionHeader = 9,
  CvOrdGetSectionNames = 10,
  CvOrdFindSectionHeader = 11,
  CvOrdGetImportModuleNamesMapped = 12,
  CvOrdGetImportFunctionsMapped = 13,
  CvOrdGetExportListMapped = 14,
  CvOrdGetExportCountMapped = 16,
  CvOrdGetResourceCountFile = 17,
  CvOrdGetResourceListFile = 18,
  CvOrdGetResourceCount = 19,
  CvOrdGetResourceList = 20,
  CvOrdFormatTime = 21,
  CvOrdDecodeInstruction = 22,
  CvOrdGetSectionOfRva = 23,
  CvOrdGetSectionOfRvaOwn = 25,
  CvOrdGetImportModuleNames = 31,
  CvOrdGetImportFunctions = 32,
  CvOrdGetExportList = 33,
  CvOrdGetExportCount = 34,
  CvOrdCopyOptionalHeader64 = 35,
  /* Additions of this port. The published routines take a bare pointer and
   * relied on catching access faults; here the caller declares which bytes are
   * readable, and every read is checked against those ranges. */
  CvOrdDeclareReadableRange = 36,
  CvOrdForgetReadableRange = 37,
  CvOrdDecodeInstructionBounded = 38,
  /* The DIA wrapper over program databases. */
  CvOrdDiaInitialize = 400,
  CvOrdDiaUninitialize = 401,
  CvOrdDiaIsInitialized = 402,
  CvOrdDiaOpenSession = 403,
  CvOrdDiaCloseSession = 404,
  CvOrdDiaEnumFrameData = 405,
  CvOrdDiaGetIdentity = 406,
  CvOrdDiaFindSymbolByRva = 407,
  CvOrdDiaFindLineByRva = 408,
  CvOrdDiaEnumLocals = 409,
  CvOrdDiaEnumSymbols = 411,
  CvOrdDiaFindSymbolByToken = 414,
  CvOrdDiaFindFrameData = 415,
  CvOrdCount = 416
};

/* Image kinds (ordinal 3). */
enum {
  CvKindPE = 0x4550,
  CvKindMZ = 0x5A4D,
  CvKindNE = 0x454E,
  CvKindLE = 0x454C,
  CvKindDI = 0x4944
};

typedef int (*CvEntryFn)(void *module, uint32_t reason, void *reserved);
typedef int (*CvCopyDosHeaderFn)(const void *image, void *out64);
typedef uint16_t (*CvGetImageKindFn)(const void *image);
typedef int (*CvCopyFileHeaderFn)(const void *image, void *out20);
typedef int (*CvCopyOptionalHeaderFn)(const void *image, void *out224);
typedef uint32_t (*CvGetImageEntryPointFn)(const void *image);
typedef uint32_t (*CvGetSectionCountFn)(const void *image);
typedef const void *(*CvGetSeparateDebugHeaderFn)(const void *image);
typedef int (*CvCopySectionHeaderFn)(const void *image, void *out40, int32_t index);
typedef uint32_t (*CvGetSectionNamesFn)(const void *image, CvHeap *heap, char **outNames);
typedef int (*CvFindSectionHeaderFn)(const void *image, void *out40, const char *name);
typedef uint32_t (*CvGetImportModuleNamesMappedFn)(const void *image, CvHeap *heap, char **outBlock, int distinct);
typedef CvImportRecord *(*CvGetImportFunctionsMappedFn)(const void *image, CvHeap *heap, const char *module, uint32_t *outCount, int reserved);
typedef CvExportRecord *(*CvGetExportListMappedFn)(const void *image, CvHeap *heap);
typedef uint32_t (*CvGetExportCountMappedFn)(const void *image);
typedef uint32_t (*CvGetResourceCountFileFn)(const void *image);
typedef CvResourceRecord *(*CvGetResourceListFileFn)(const void *image, CvHeap *heap);
typedef uint32_t (*CvGetResourceCountFn)(const void *image, int mappedAsImage);
typedef CvResourceRecord *(*CvGetResourceListFn)(const void *image, CvHeap *heap, int mappedAsImage);
typedef const char *(*CvFormatTimeFn)(const int64_t *time);
typedef const void *(*CvGetSectionOfRvaFn)(const void *image, uint32_t rva, int usePlatform);
typedef const void *(*CvGetSectionOfRvaOwnFn)(const void *image, uint32_t rva);
typedef uint32_t (*CvGetImportModuleNamesFn)(const void *image, CvHeap *heap, char **outBlock, int distinct, int mappedAsFile);
typedef CvImportRecord *(*CvGetImportFunctionsFn)(const void *image, CvHeap *heap, const char *module, uint32_t *outCount, int reserved, int mappedAsFile);
typedef CvExportRecord *(*CvGetExportListFn)(const void *image, CvHeap *heap, int mappedAsFile);
typedef uint32_t (*CvGetExportCountFn)(const void *image, int mappedAsFile);
typedef int (*CvCopyOptionalHeader64Fn)(const void *image, void *out240);
typedef int (*CvDeclareReadableRangeFn)(const void *base, uint64_t size);
typedef void (*CvForgetReadableRangeFn)(const void *base);

/* DIA wrapper (ordinals 400 to 415). A session is an opaque non-zero value. */
typedef int (*CvDiaFrameCallback)(uint32_t startRva, uint32_t blockLength, uint32_t localsLength,
                                  uint32_t paramsLength, uint32_t savedRegsLength, uint32_t prologLength,
                                  uint32_t maxStack, uint32_t frameType, uint32_t hasCppEh, uint32_t hasSeh);
/* value1: the tag of the symbol's type (0 untyped); value2: 1 for code. The
 * length comes as two 32-bit halves, low first. */
typedef int (*CvDiaSymbolCallback)(uint32_t value1, uint32_t value2, uint32_t rva, uint32_t memberOffset,
                                   uint32_t bitPosition, uint8_t tag, char stringMark, uint32_t lengthLow,
                                   uint32_t lengthHigh, const char *name, const char *undecoratedName,
                                   const char *typeName);
/* One parameter or local of the routine at procRva (ordinal 409): frame-relative
 * offset from register reg (CodeView numbering). */
typedef int (*CvDiaLocalCallback)(uint32_t procRva, int32_t offset, uint32_t reg, uint32_t isParameter,
                                  const char *name, const char *typeName);
typedef int (*CvDiaInitializeFn)(void);
typedef void (*CvDiaUninitializeFn)(void);
typedef int (*CvDiaIsInitializedFn)(void);
typedef int (*CvDiaOpenSessionFn)(const char *path, uint32_t *outSession);
typedef void (*CvDiaCloseSessionFn)(uint32_t session);
typedef uint32_t (*CvDiaEnumFrameDataFn)(uint32_t session, CvDiaFrameCallback callback);
typedef int (*CvDiaGetIdentityFn)(uint32_t session, uint8_t *outGuid16, uint32_t *outAge);
typedef int (*CvDiaFindSymbolByRvaFn)(uint32_t session, uint32_t rva, CvDiaSymbolCallback callback);
/* Writes the source file name (cut to size - 1) and returns the line number, 0 when none. */
typedef uint32_t (*CvDiaFindLineByRvaFn)(uint32_t session, uint32_t rva, char *fileName, uint32_t size,
                                         uint32_t *outLineRva, uint32_t *outLineLength);
typedef int (*CvDiaEnumLocalsFn)(uint32_t session, uint32_t procRva, CvDiaLocalCallback callback);
typedef void (*CvDiaEnumSymbolsFn)(uint32_t session, uint32_t selector, CvDiaSymbolCallback callback);
typedef int (*CvDiaFindSymbolByTokenFn)(uint32_t session, uint32_t token, CvDiaSymbolCallback callback);
typedef void (*CvDiaFindFrameDataFn)(uint32_t session, uint32_t rva, CvDiaFrameCallback callback);

typedef void (*CvAnyFn)(void);

/* The library's one exported symbol: the table of CvOrdCount routines, index =
 * ordinal; unused ordinals are null. */
const CvAnyFn *CorvaneOrdinalTable(void);

#ifdef __cplusplus
}
#endif

#endif
