// A COFF object file, also one inside a library archive and a big object (/bigobj,
// 32-bit section numbers and 20-byte symbol records): its header, section table,
// relocations, line numbers, symbol table with auxiliary records and string table,
// read as plain lists. Counts from the file bound the lists only together with the
// bytes that are there; where a list stops early, problems says why.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ByteView.h"

namespace tarvex::coff {

constexpr uint64_t kFileHeaderSize = 20;
constexpr uint64_t kBigObjHeaderSize = 56;
constexpr uint64_t kSectionHeaderSize = 40;
constexpr uint64_t kRelocationSize = 10;
constexpr uint64_t kLineNumberSize = 6;

// Storage classes that select how auxiliary records read.
enum : uint8_t {
  kClassExternal = 2,
  kClassStatic = 3,
  kClassFunction = 101,
  kClassFile = 103,
  kClassSection = 104,
  kClassWeakExternal = 105,
  kClassClrToken = 107,
};

struct CoffHeader {
  bool bigObj = false;
  uint16_t Machine = 0;
  uint32_t NumberOfSections = 0;  // 16 bits wide unless big
  uint32_t TimeDateStamp = 0;
  uint32_t PointerToSymbolTable = 0;
  uint32_t NumberOfSymbols = 0;
  uint16_t SizeOfOptionalHeader = 0;  // not in a big object
  uint16_t Characteristics = 0;       // not in a big object
  // A big object's own fields.
  uint16_t Version = 0;
  uint32_t Flags = 0, MetaDataSize = 0, MetaDataOffset = 0;
};

struct CoffRelocation {
  uint32_t VirtualAddress = 0;
  uint32_t SymbolTableIndex = 0;
  uint16_t Type = 0;
};

struct CoffLineNumber {
  uint32_t address = 0;  // the symbol index of the function when line is 0
  uint16_t line = 0;
};

struct CoffSection {
  uint32_t number = 0;            // from 1
  uint64_t headerOffset = 0;      // in the view
  std::string rawName;            // the 8 bytes up to the first NUL
  std::string name;               // a "/123" name resolved through the string table
  uint32_t VirtualSize = 0, VirtualAddress = 0, SizeOfRawData = 0, PointerToRawData = 0;
  uint32_t PointerToRelocations = 0, PointerToLinenumbers = 0;
  uint32_t NumberOfRelocations = 0;  // the true count of an overflowed table
  uint16_t NumberOfLinenumbers = 0;
  uint32_t Characteristics = 0;
  std::vector<CoffRelocation> relocations;
  std::vector<CoffLineNumber> lineNumbers;
};

using CoffAuxRecord = std::array<uint8_t, 20>;  // 18 bytes used unless big

struct CoffSymbolEntry {
  uint32_t index = 0;  // record index, auxiliary records counted
  std::string name;
  bool badName = false;  // a long name whose offset lies outside the string table
  uint32_t Value = 0;
  int32_t SectionNumber = 0;  // sign-extended from 16 bits unless big
  uint16_t Type = 0;
  uint8_t StorageClass = 0;
  uint8_t NumberOfAuxSymbols = 0;
  std::vector<CoffAuxRecord> aux;  // the records that are there (fewer when the table ends)
};

struct CoffObject {
  uint64_t start = 0;  // offset of the file header in the view
  uint64_t size = 0;   // bytes of the object (the member's size inside an archive)
  CoffHeader header;
  uint64_t optionalHeader = 0;  // offset in the view, when SizeOfOptionalHeader is not 0
  std::vector<CoffSection> sections;
  uint64_t symbolRecordSize = 18;
  uint64_t symbolTable = 0;  // offset in the view
  std::vector<CoffSymbolEntry> symbols;
  uint64_t stringTable = 0;      // offset in the view
  uint32_t stringTableSize = 0;  // its leading size word, 0 when there is none
  std::vector<std::string> problems;
};

// Reads the object of size bytes at start in view (size is cut to the view).
// nullopt when not even the file header is there.
std::optional<CoffObject> ReadCoffObject(platform::ByteView view, uint64_t start, uint64_t size);

// The string at offset in the object's string table (offset counts the size word).
std::optional<std::string> StringAt(platform::ByteView view, const CoffObject& object, uint64_t offset);

// Auxiliary record views, each reading the fields at their published offsets.
struct AuxFunctionDefinition {
  uint32_t TagIndex, TotalSize, PointerToLinenumber, PointerToNextFunction;
};
struct AuxBfEf {
  uint16_t Linenumber;
  uint32_t PointerToNextFunction;
};
struct AuxWeakExternal {
  uint32_t TagIndex, Characteristics;
};
struct AuxSectionDefinition {
  uint32_t Length;
  uint16_t NumberOfRelocations, NumberOfLinenumbers;
  uint32_t CheckSum;
  uint32_t Number;  // with the high 16 bits of a big object
  uint8_t Selection;
};
AuxFunctionDefinition ReadAuxFunction(const CoffAuxRecord& a);
AuxBfEf ReadAuxBfEf(const CoffAuxRecord& a);
AuxWeakExternal ReadAuxWeakExternal(const CoffAuxRecord& a);
AuxSectionDefinition ReadAuxSection(const CoffAuxRecord& a, bool bigObj);

// How a symbol's auxiliary records read.
enum class AuxKind { None, FunctionDefinition, BfEf, File, SectionDefinition, WeakExternal, ClrToken, Other };
AuxKind AuxKindOf(const CoffSymbolEntry& s);

// The file name spread over a file symbol's auxiliary records (up to the first NUL).
std::string FileNameOf(const CoffSymbolEntry& s, uint64_t recordSize);

// Texts of the published names.
const char* MachineName(uint16_t machine);              // "AMD64"; "" when unknown
const char* StorageClassName(uint8_t storageClass);     // "EXTERNAL"; "" when unknown
const char* ComdatSelectionName(uint8_t selection);     // "ANY"; "" when unknown
const char* WeakSearchName(uint32_t characteristics);   // "ALIAS"; "" when unknown
const char* RelocationTypeName(uint16_t machine, uint16_t type);  // "IMAGE_REL_AMD64_REL32"; "" when unknown

}  // namespace tarvex::coff
