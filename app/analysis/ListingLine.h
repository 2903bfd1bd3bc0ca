// The line model shared by listings, call trees and the chains/links view.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/LargeAllocator.h"

namespace tarvex::analysis {

enum LineCategory : int32_t {
  LineCode = 0,
  LineJump = 1,
  LineCall = 2,
  LineReturn = 3,
  LineReference = 4,
  LineCodeReference = 998,
  LineRemark = 999,
};

// A jump-list entry: a branch, table slot or handler table and the address it reaches.
struct JumpPair {
  uint64_t source = 0;
  uint64_t target = 0;
};

// One visited instruction or recorded branch target of the flow tracer.
struct FlowRecord {
  uint64_t address = 0;
  uint64_t branchTarget = 0;
  uint64_t callTarget = 0;
  int32_t visitedMark = 0;  // 999 visited, 0 target-only
  uint32_t length = 0;
  uint32_t immediate = 0;
  bool noBranch = false;
  uint8_t instructionCategory = 0;
  uint32_t registers = 0;
  const FlowRecord* predecessor = nullptr;
};

struct BranchTarget {
  uint64_t address = 0;
  uint8_t flag = 0;  // 1 a target of this branch, 0 a source that reaches this line
};

// One row of a listing: a fixed-size record of one cache line. An instruction's text
// is drawn from the record when the row is shown (see Disassembly::LineText); a remark
// row's text is kept by the listing and named by `remark`. Branch targets live in the
// listing's target pool (first, count); the sources that reach a line come from its
// jump list. The operand register masks of the decode are summed up in one flag (a
// branch through a register shows no target popup); the implicit mask is kept whole
// for the register highlight.
struct ListingLine {
  const uint8_t* bytes = nullptr;  // null for remark lines
  uint64_t address = 0;            // 0 for remark lines
  uint64_t target = 0;
  uint64_t implicitRegisters = 0;
  const FlowRecord* predecessorRecord = nullptr;
  int32_t category = LineRemark;
  int32_t predecessor = -1;  // line index, -1 when none
  union {
    uint32_t remark = 0;   // remark lines: index of the text
    uint32_t firstTarget;  // instruction lines: own branch targets in the listing's pool
  };
  uint32_t targetCount = 0;
  uint8_t length = 0;  // at most 15
  uint8_t instructionCategory = 0;
  bool registerOperands = false;  // an operand or index register is named
  bool passiveTarget = false;
  bool sourceMarker = false;
  bool instructionLine = false;
  bool onPath = false;
  bool zeroTest = false;  // decoded after a test/arith (jz) rather than a compare (je)
};
static_assert(sizeof(ListingLine) == 64, "one listing line per cache line");

using LineList = std::vector<ListingLine, platform::LargeAllocator<ListingLine>>;
// A listing's branches, one per jump or call (millions in a large section).
using JumpPairs = std::vector<JumpPair, platform::LargeAllocator<JumpPair>>;

// Display texts are stored as at most 255 characters.
constexpr size_t kLineTextMax = 255;
inline void CutLineText(std::string& text) {
  if (text.size() > kLineTextMax) text.resize(kLineTextMax);
}

}  // namespace tarvex::analysis
