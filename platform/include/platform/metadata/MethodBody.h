// A managed method's body as ECMA-335 II.25.4 lays it out: the tiny or fat header, the
// IL code, and the extra data sections with their exception clauses.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ByteView.h"

namespace platform::metadata {

struct ExceptionClause {
  uint32_t flags = 0;  // 0 catch, 1 filter, 2 finally, 4 fault
  uint32_t tryOffset = 0;
  uint32_t tryLength = 0;
  uint32_t handlerOffset = 0;
  uint32_t handlerLength = 0;
  uint32_t classTokenOrFilter = 0;
};

struct MethodBody {
  bool fat = false;
  uint32_t flags = 0;  // low 12 bits of a fat header
  uint32_t headerSize = 1;
  uint32_t maxStack = 0;
  uint32_t codeSize = 0;
  uint32_t localSignature = 0;
  ByteView code;  // cut to the bytes present when the code size runs past them
  std::vector<ExceptionClause> clauses;
  std::string error;  // why the body or its sections are not whole ("" when they are)
};

// Reads the body at rva from bytes (the run from that RVA to the end of its section).
// False when even the header cannot be read; otherwise error names the first lie found.
bool ReadMethodBody(ByteView bytes, uint32_t rva, MethodBody& body);

}  // namespace platform::metadata
