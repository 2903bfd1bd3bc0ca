// The CodeView record of a type-2 debug entry: the PDB 7.0 ("RSDS") and PDB 2.0
// ("NB10") forms, which name the program database that belongs to the image.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ByteView.h"
#include "platform/PeFormat.h"

namespace tarvex::symbols {

enum class CodeViewFormat : uint8_t { Rsds, Nb10 };

struct CodeViewRecord {
  CodeViewFormat format = CodeViewFormat::Rsds;
  std::array<uint8_t, 16> guid{};  // RSDS: the PDB's GUID as stored
  uint32_t offset = 0;             // NB10: the CodeView offset (0 for a PDB)
  uint32_t signature = 0;          // NB10: the PDB's time stamp
  uint32_t age = 0;
  std::string path;              // the PDB path as stored (UTF-8 for RSDS)
  uint64_t pathOffset = 0;       // from the record's first byte
  bool pathUnterminated = false; // no terminator inside the entry's data: path holds what was there
};

struct CodeViewRead {
  std::optional<CodeViewRecord> record;
  std::string problem;  // why there is no record, or what is wrong with the one read; empty when all is well
};

// A PDB path longer than this is cut: no file system takes one.
constexpr size_t kMaxPdbPath = 4096;

// The record of size bytes at offset in view (a debug entry's data).
CodeViewRead ReadCodeViewRecord(platform::ByteView view, uint64_t offset, uint64_t size);

// Where a debug entry's data lies in the view: PointerToRawData in a file, AddressOfRawData
// in an image laid out as loaded; nullopt when that place is 0.
std::optional<uint64_t> DebugDataOffset(const platform::pe::DebugDirectory& entry, bool sectionMapped);

// The record of the image's first CodeView entry with data (for finding its PDB).
CodeViewRead ReadImageCodeViewRecord(platform::ByteView image, bool sectionMapped);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": the registry form, the first three groups
// little-endian as stored.
std::string GuidText(const std::array<uint8_t, 16>& guid);

}  // namespace tarvex::symbols
