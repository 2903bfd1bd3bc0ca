// The listing's symbol services over the debug-symbol list: names at and below an
// address, the symbol record holding an address, source lines (through the symbol
// handler) and DIA frame data.
#pragma once
#include "analysis/Disassembly.h"
#include "common/Settings.h"
#include "image/InputSource.h"

namespace tarvex::symbols {

// The services for a listing of source's image; every hook is left empty when the
// file has no debug symbols, so such a listing keeps its fast paths.
analysis::ListingServices MakeListingServices(image::InputSource& source, const common::Settings& settings);

// The parameters and locals of the routine at procRva, from the DIA wrapper: frame
// offset and register (CodeView numbering), name and type.
struct RoutineLocal {
  int32_t offset = 0;
  uint32_t reg = 0;
  bool isParameter = false;
  std::string name;
  std::string typeName;
};
std::vector<RoutineLocal> RoutineLocals(const std::string& fileName, uint32_t procRva);

}  // namespace tarvex::symbols
