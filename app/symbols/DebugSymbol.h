// The debug-symbol list of the open file, its DIA frame list and the symbol
// handler's log: the records that InputSource keeps for the symbol subsystem.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tarvex::symbols {

struct DebugSymbol {
  uint32_t id = 0;       // sequence number of the list build
  uint8_t flag = 0;
  uint8_t tag = 0;       // the symbol handler's tag of the symbol's type (11 struct, 12 enum)
  uint8_t kind = 4;      // 0 data and 1 function (DIA), 2 symbol handler or COFF
  char stringMark = 0;   // ' ' for a compiler string literal
  uint32_t rva = 0;
  uint32_t offset = 0;       // members: offset in the type
  uint32_t bitPosition = 0;  // bit-field members
  uint32_t diaValue1 = 0, diaValue2 = 0;  // what the DIA report carried beside the symbol
  uint64_t size = 0;
  std::string name;       // "???" when empty
  std::string shortName;  // without a leading calling convention or "char * "
  std::string typeName;   // empty when none
  std::vector<DebugSymbol> members;
};

// A DIA frame-data record, as the DIA wrapper reports it.
struct DiaFrame {
  uint32_t start = 0, blockLength = 0, localsLength = 0, paramsLength = 0, savedRegsLength = 0, prologLength = 0,
           maxStack = 0, frameType = 3, cppExceptions = 0, systemExceptions = 0;
};

struct DebugSymbolList {
  std::vector<DebugSymbol> items;
  std::vector<size_t> byRva;  // indices of items, by RVA (rebuilt with the list)
  std::vector<DiaFrame> diaFrames;
  bool diaFramesBuilt = false;  // the frame list is built on first need, once
  std::vector<std::string> log;  // the symbol handler's log lines
  uint64_t moduleBase = 0;       // where the symbol handler holds the module (0: not loaded)
  bool exists = true;            // LoadDebugSymbols answers 4 when there is no list
};

}  // namespace tarvex::symbols
