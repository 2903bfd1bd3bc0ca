// Renderers of the data directories and debug records for the Structure view. Each
// reads the image in place through bounded reads and appends its lines.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/NumberFormats.h"
#include "platform/ByteView.h"

namespace tarvex::dumps {

// Everything a directory renderer reads: the bytes the node's offsets refer to, where
// the structure starts in them, and how RVAs translate.
struct DirectoryInput {
  platform::ByteView view;
  uint64_t start = 0;     // offset of the structure's first byte in view
  uint64_t size = 0;      // the directory's Size, or the debug entry's SizeOfData
  uint64_t location = 0;  // the directory's RVA (a file offset for the security and bound import directories)
  uint64_t imageBase = 0;
  bool is64 = false;
  bool sectionMapped = true;  // false: the view is laid out as a loaded image
  // The symbol for an RVA (delay-load slots); empty or unset: none shown.
  std::function<std::optional<std::string>(uint32_t rva)> symbolAt;
};

// The most lines one view holds; a listing that would grow past it ends with a line
// saying so (hostile counts would otherwise ask for gigabytes of text).
constexpr size_t kMaxStructureLines = 500000;

// Texts of the lines that say why a listing stops early.
inline constexpr const char* kOutsideSection = "  (the data lies outside the directory's section)";
inline constexpr const char* kPastEnd = "  (the data runs past the end of the file)";
inline constexpr const char* kTooManyLines = "  (the listing stops here: too many lines)";
inline constexpr const char* kUnknownFormat = "Unknown or undocumented format";

// Appends lines up to the view's limit, after which one line says the listing stops.
class LineSink {
 public:
  explicit LineSink(std::vector<std::string>& lines) : lines_(lines) {}
  bool Add(std::string line) {
    if (full_) return false;
    if (lines_.size() >= kMaxStructureLines) {
      full_ = true;
      lines_.push_back(kTooManyLines);
      return false;
    }
    lines_.push_back(std::move(line));
    return true;
  }
  bool Full() const { return full_; }

 private:
  std::vector<std::string>& lines_;
  bool full_ = false;
};

using DirectoryRenderer = void (*)(const DirectoryInput&, const common::NumberFormats&, std::vector<std::string>&);

void DumpExportDirectory(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpImportDirectory(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpUnknownDirectory(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpSecurityDirectory(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpBaseRelocations(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpDebugDirectory(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpTlsDirectory(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpLoadConfig(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpBoundImports(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpImportAddressTable(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpDelayImports(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpComHeader(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpFpoRecords(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpMiscRecord(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpOmapToSource(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpOmapFromSource(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);
void DumpCoffSymbols(const DirectoryInput& in, const common::NumberFormats& f, std::vector<std::string>& lines);

// The renderer for a StructureType of a directory or debug record (null: none here).
DirectoryRenderer DirectoryRendererFor(uint8_t structureType);

}  // namespace tarvex::dumps
