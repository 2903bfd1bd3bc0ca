// The COFF debug information that a type-1 debug directory entry points at: the
// symbols header, the line-number table, the symbol table with its auxiliary records
// and the string table, read as plain lists for the symbol list and the listings'
// source display.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ByteView.h"

namespace tarvex::symbols {

constexpr uint32_t kDebugTypeCoff = 1;
constexpr uint64_t kCoffHeaderSize = 32;
constexpr uint64_t kCoffLineSize = 6;
constexpr uint64_t kCoffSymbolSize = 18;
constexpr uint8_t kClassExternal = 2;
constexpr uint8_t kClassStatic = 3;
constexpr uint8_t kClassFunction = 101;
constexpr uint8_t kClassFile = 103;
constexpr uint8_t kClassWeakExternal = 105;

struct CoffSymbolsHeader {
  uint32_t NumberOfSymbols = 0;
  uint32_t LvaToFirstSymbol = 0;
  uint32_t NumberOfLinenumbers = 0;
  uint32_t LvaToFirstLinenumber = 0;
  uint32_t RvaToFirstByteOfCode = 0;
  uint32_t RvaToLastByteOfCode = 0;
  uint32_t RvaToFirstByteOfData = 0;
  uint32_t RvaToLastByteOfData = 0;
};

struct CoffLine {
  uint32_t address = 0;
  uint16_t line = 0;
};

using CoffAux = std::array<uint8_t, kCoffSymbolSize>;

struct CoffSymbol {
  uint32_t index = 0;  // record index in the table, auxiliary records counted
  std::string name;    // short name, or the string table's text for a long name
  bool badName = false;  // a long name whose offset lies outside the string table
  uint32_t value = 0;
  uint16_t section = 0;
  uint16_t type = 0;
  uint8_t storageClass = 0;
  uint8_t auxCount = 0;
  std::vector<CoffAux> aux;
};

struct CoffDebugInfo {
  uint64_t start = 0;  // offset of the header in the view
  CoffSymbolsHeader header;
  std::vector<CoffLine> lines;
  std::vector<CoffSymbol> symbols;
  uint64_t stringTable = 0;      // offset of the string table in the view
  uint32_t stringTableSize = 0;  // its leading size word (0 when unreadable)
  // Empty when everything the header counts was read; otherwise why reading stopped.
  std::string problem;
};

// Reads the COFF debug information whose header is at start in view, with the fixed
// layout: line numbers right after the 32-byte header, the symbol table after them and
// the string table after the symbols. nullopt when the header is unreadable. Counts
// that run past the view stop the lists there and say so in problem.
std::optional<CoffDebugInfo> ReadCoffDebug(platform::ByteView view, uint64_t start);

// The COFF debug information of the type-1 entry of image's own debug directory (found
// section-mapped or not), read in view (the image's mapped file or the separate debug
// file). nullopt when there is no such entry or its data is unreadable.
std::optional<CoffDebugInfo> ReadCoffDebugOf(platform::ByteView image, bool sectionMapped, platform::ByteView view);

// The file-name text of a file symbol's auxiliary records (up to the first NUL).
std::string FileSymbolText(const CoffSymbol& symbol);

// A debug-symbol candidate: the symbol's value and name, and "%.8x : %s" of both.
struct CoffSymbolRecord {
  uint64_t value = 0;
  std::string name;  // at most 254 characters
  std::string text;  // at most 254 characters
};

// A source file the symbol table names, with its line-number entries.
struct SourceFileRecord {
  std::string name;        // without folder, at most 255 characters
  int32_t lineCount = -1;  // sum of the line counts of its static (section) symbols
  uint32_t firstAddress = 0;  // first non-zero line address
  uint32_t spare = 0;
  std::vector<CoffLine> lines;
  std::vector<std::string> text;  // the file's source lines, filled by the listing
};

// Appends a record for every external symbol with a non-zero value; returns list's count.
size_t ReadCoffSymbols(const CoffDebugInfo& info, std::vector<CoffSymbolRecord>& list);
size_t ReadCoffSymbols(platform::ByteView image, bool sectionMapped, platform::ByteView view,
                       std::vector<CoffSymbolRecord>& list);

// Appends a record for every file symbol followed by static symbols with line numbers;
// returns list's count.
size_t ReadCoffSourceFiles(const CoffDebugInfo& info, std::vector<SourceFileRecord>& list);
size_t ReadCoffSourceFiles(platform::ByteView image, bool sectionMapped, platform::ByteView view,
                           std::vector<SourceFileRecord>& list);

// Fills record's line entries: its lineCount entries from line-number entry firstIndex
// on (fewer when the table ends first).
void ReadCoffFileLines(const CoffDebugInfo& info, SourceFileRecord& record, uint32_t firstIndex);

// Appends the address of every line-number entry; returns list's count.
size_t ReadCoffLineAddresses(const CoffDebugInfo& info, std::vector<uint32_t>& list);
size_t ReadCoffLineAddresses(platform::ByteView view, platform::ByteView image, bool sectionMapped,
                             std::vector<uint32_t>& list);

}  // namespace tarvex::symbols
