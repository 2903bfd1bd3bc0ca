// The flow tracer: the statements reachable from a start address by following the
// control flow (fall-through, conditional and unconditional jumps, jump tables,
// exception-handler scope tables and, in extended mode, calls). Analyze-mode listings
// and the chains view are built on its records.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "analysis/CodeMap.h"
#include "analysis/ListingLine.h"

namespace tarvex::analysis {

// Why a traced run ended.
enum StopReason : uint8_t {
  StopVisited = 1,
  StopNoise = 2,
  StopUndecodable = 3,
  StopJumpTable = 4,
  StopReturn = 5,
  StopJump = 6,
  StopLeftRange = 7,
  StopJumpOutsideCode = 8,
  StopUnreadable = 9,
  StopAtStopAddress = 10,
};

constexpr int32_t kVisitedMark = 999;

struct TraceRequest {
  uint64_t start = 0;
  uint64_t stop = 0;      // the chains view's stop address (0: none)
  bool extended = false;  // follow calls, and range by length rather than by section
  bool tolerant = false;  // step over undecodable bytes and noise runs
};

// The records of one analysis, sorted by address; a record's predecessor points into
// the same analysis, whose records never move.
class FlowAnalysis {
 public:
  const std::vector<const FlowRecord*>& Records() const { return sorted_; }
  const std::vector<JumpPair>& Links() const { return links_; }
  // Runs ended per reason (index = StopReason).
  const std::array<uint32_t, 11>& StopCounts() const { return stops_; }
  bool Empty() const { return sorted_.empty(); }
  bool IsVisited(uint64_t address) const;
  // The record at address, or the one just before it when the next one lies past the
  // address and the two are at most 10 bytes apart (a start inside a statement).
  const FlowRecord* FindStatement(uint64_t address) const;
  // True when the trace stopped at its record limit (a hostile image).
  bool Truncated() const { return truncated_; }

 private:
  friend class FlowTracer;
  std::deque<FlowRecord> store_;
  std::vector<const FlowRecord*> sorted_;
  std::vector<JumpPair> links_;
  std::array<uint32_t, 11> stops_{};
  bool truncated_ = false;
};

struct TraceHooks {
  // After every run: the record count and the run's start.
  std::function<void(size_t records, uint64_t runStart)> progress;
  // Asked between runs; true stops the trace with what it has.
  std::function<bool()> cancelled;
};

// Traces from request.start over the image that map describes; returns the number of records.
size_t TraceFlow(const CodeMap& map, const TraceRequest& request, FlowAnalysis& analysis, const TraceHooks& hooks = {});

}  // namespace tarvex::analysis
