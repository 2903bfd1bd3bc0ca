// The DIA wrapper's exports (ordinals 400 to 415) over the program-database reader.
#pragma once
#include "corvane/corvane.h"

extern "C" {
// Must come first: until it runs, every session call fails, returning 0 or doing nothing.
int CvDiaInitialize(void);
void CvDiaUninitialize(void);
int CvDiaIsInitialized(void);
// On success writes a non-zero id. path may name a program database, or an executable whose
// database is then searched for.
int CvDiaOpenSession(const char* path, uint32_t* outSession);
void CvDiaCloseSession(uint32_t session);
uint32_t CvDiaEnumFrameData(uint32_t session, CvDiaFrameCallback callback);
int CvDiaGetIdentity(uint32_t session, uint8_t* outGuid16, uint32_t* outAge);
int CvDiaFindSymbolByRva(uint32_t session, uint32_t rva, CvDiaSymbolCallback callback);
// Returns the source line number, or 0 when no line record covers rva.
uint32_t CvDiaFindLineByRva(uint32_t session, uint32_t rva, char* fileName, uint32_t size, uint32_t* outLineRva,
                            uint32_t* outLineLength);
int CvDiaEnumLocals(uint32_t session, uint32_t procRva, CvDiaLocalCallback callback);
void CvDiaEnumSymbols(uint32_t session, uint32_t selector, CvDiaSymbolCallback callback);
int CvDiaFindSymbolByToken(uint32_t session, uint32_t token, CvDiaSymbolCallback callback);
void CvDiaFindFrameData(uint32_t session, uint32_t rva, CvDiaFrameCallback callback);
}
