// The reader behind a PdbFile. The one over LLVM's native PDB readers lives in a module
// of its own (libtarvex_pdb.so), loaded when a run opens its first program database:
// LLVM's library takes a tenth of a second to load, and most runs read no PDB.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Pdb.h"

namespace platform::pdb {

// What is read at open, and the type queries answered as they come.
struct PdbReader {
  virtual ~PdbReader() = default;
  PdbIdentity identity;
  bool is64 = false;
  std::vector<PdbSymbol> symbols;
  std::vector<PdbFrame> frames;
  std::vector<PdbLine> lines;
  std::vector<std::string> files;
  std::vector<PdbLocal> locals;
  std::vector<std::string> warnings;

  virtual uint32_t Rva(uint16_t section, uint32_t offset) const = 0;
  virtual std::string TypeName(uint32_t index) const = 0;
  virtual uint8_t TypeTag(uint32_t index) const = 0;
  virtual uint64_t TypeSize(uint32_t index) const = 0;
  virtual bool HasMembers(uint32_t index) const = 0;
  virtual std::vector<PdbMember> Members(uint32_t index) const = 0;
};

// The module's entry: reads size bytes at data (a container CheckMsfContainer passed;
// they outlive the reader). Null, and error set, when the file is no usable PDB.
using OpenPdbReaderFn = PdbReader* (*)(const uint8_t* data, size_t size, std::string* error);
constexpr const char* kPdbReaderModule = "libtarvex_pdb.so";
constexpr const char* kOpenPdbReaderEntry = "TarvexOpenPdbReader";

}  // namespace platform::pdb
