// The image helper routines behind ordinals 1 to 37.
#pragma once
#include <cstdint>

#include "corvane/corvane.h"

extern "C" {
int CvEntry(void* module, uint32_t reason, void* reserved);
int CvCopyDosHeader(const void* image, void* out64);
uint16_t CvGetImageKind(const void* image);
int CvCopyFileHeader(const void* image, void* out20);
int CvCopyOptionalHeader(const void* image, void* out224);
uint32_t CvGetImageEntryPoint(const void* image);
uint32_t CvGetSectionCount(const void* image);
const void* CvGetSeparateDebugHeader(const void* image);
int CvCopySectionHeader(const void* image, void* out40, int32_t index);
uint32_t CvGetSectionNames(const void* image, CvHeap* heap, char** outNames);
int CvFindSectionHeader(const void* image, void* out40, const char* name);
// Forwards to CvGetImportModuleNames with mappedAsFile set to 1, so the RVAs in the import tables
// are translated through the section table.
uint32_t CvGetImportModuleNamesMapped(const void* image, CvHeap* heap, char** outBlock, int distinct);
// Forwards to CvGetImportFunctions with mappedAsFile set to 1.
CvImportRecord* CvGetImportFunctionsMapped(const void* image, CvHeap* heap, const char* module, uint32_t* outCount,
                                           int delayLoad);
CvExportRecord* CvGetExportListMapped(const void* image, CvHeap* heap);
uint32_t CvGetExportCountMapped(const void* image);
// Same as CvGetResourceCount with mappedAsImage 0.
uint32_t CvGetResourceCountFile(const void* image);
// Same as CvGetResourceList with mappedAsImage 0.
CvResourceRecord* CvGetResourceListFile(const void* image, CvHeap* heap);
uint32_t CvGetResourceCount(const void* image, int mappedAsImage);
CvResourceRecord* CvGetResourceList(const void* image, CvHeap* heap, int mappedAsImage);
// Returns a static buffer that the next call overwrites. Returns null for a null or negative time,
// or for a year past 9999.
const char* CvFormatTime(const int64_t* time);
const void* CvGetSectionOfRva(const void* image, uint32_t rva, int usePlatform);
const void* CvGetSectionOfRvaOwn(const void* image, uint32_t rva);
// Returns the name count even when heap or outBlock is null or the block cannot be allocated;
// outBlock is written only when the block is filled.
uint32_t CvGetImportModuleNames(const void* image, CvHeap* heap, char** outBlock, int distinct, int mappedAsFile);
// The records end with an all-zero entry, and outCount receives how many come before it.
CvImportRecord* CvGetImportFunctions(const void* image, CvHeap* heap, const char* module, uint32_t* outCount,
                                     int delayLoad, int mappedAsFile);
CvExportRecord* CvGetExportList(const void* image, CvHeap* heap, int mappedAsFile);
uint32_t CvGetExportCount(const void* image, int mappedAsFile);
int CvCopyOptionalHeader64(const void* image, void* out240);
int CvDeclareReadableRange(const void* base, uint64_t size);
void CvForgetReadableRange(const void* base);
}
