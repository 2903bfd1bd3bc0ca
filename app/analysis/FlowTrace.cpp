#include "analysis/FlowTrace.h"

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_map>

#include "analysis/Disassembler.h"

namespace tarvex::analysis {

namespace pe = platform::pe;

namespace {

constexpr uint32_t kQuickMode = 3;
constexpr int kNoiseRun = 5;
// A hostile image can make every byte a statement and every table huge; the trace
// keeps this many records at most and says that it stopped.
constexpr size_t kRecordLimit = size_t{1} << 23;
constexpr uint32_t kTableEntryLimit = 65536;

// Visited addresses, one bit each, in pages of 4,096 addresses that exist only where
// statements were traced (a section may claim gigabytes).
class AddressSet {
 public:
  bool Contains(uint64_t a) const {
    auto it = pages_.find(a >> 12);
    return it != pages_.end() && ((*it->second)[(a >> 6) & 63] >> (a & 63) & 1);
  }
  void Insert(uint64_t a) {
    auto& page = pages_[a >> 12];
    if (!page) page = std::make_unique<std::array<uint64_t, 64>>();
    (*page)[(a >> 6) & 63] |= uint64_t{1} << (a & 63);
  }

 private:
  std::unordered_map<uint64_t, std::unique_ptr<std::array<uint64_t, 64>>> pages_;
};

}  // namespace

class FlowTracer {
 public:
  FlowTracer(const CodeMap& map, const TraceRequest& request, FlowAnalysis& analysis, const TraceHooks& hooks)
      : map_(map), request_(request), a_(analysis), hooks_(hooks), options_(map.Is64() ? OptLongMode : 0) {}

  size_t Trace() {
    a_ = FlowAnalysis{};
    if (!request_.start || !decoder_.Ready()) return 0;
    startSection_ = map_.SectionOf(request_.start);
    if (startSection_) {
      // The range is the raw size, or the virtual size when the file does not hold that much.
      const uint64_t raw = startSection_->SizeOfRawData;
      rangeEnd_ = uint64_t{startSection_->VirtualAddress} +
                  (raw && map_.Maps(map_.ImageBase() + startSection_->VirtualAddress + raw - 1) ? raw : uint64_t{startSection_->VirtualSize});
    }
    Count(TraceRun(request_.start, nullptr), request_.start);
    while (!pending_.empty() && !a_.truncated_ && !map_.Exhausted()) {
      if (hooks_.cancelled && hooks_.cancelled()) break;
      FlowRecord* from = pending_.begin()->second;
      pending_.erase(pending_.begin());
      if (from->noBranch) continue;
      const uint64_t target = from->branchTarget;
      // A target already reached, or one the file does not hold, is never traced.
      if (visited_.Contains(target) || !map_.Maps(target)) continue;
      Count(TraceRun(target, from), target);
      from->noBranch = true;  // processed
    }
    a_.sorted_.reserve(a_.store_.size());
    for (const FlowRecord& r : a_.store_) a_.sorted_.push_back(&r);
    std::stable_sort(a_.sorted_.begin(), a_.sorted_.end(),
                     [](const FlowRecord* x, const FlowRecord* y) { return x->address < y->address; });
    return a_.sorted_.size();
  }

 private:
  void Count(StopReason reason, uint64_t runStart) {
    ++a_.stops_[reason];
    if (hooks_.progress) hooks_.progress(a_.store_.size(), runStart);
  }

  FlowRecord* NewRecord(uint64_t address) {
    if (a_.store_.size() >= kRecordLimit) {
      a_.truncated_ = true;
      return nullptr;
    }
    FlowRecord& r = a_.store_.emplace_back();
    r.address = address;
    return &r;
  }

  // A record whose target the driver must still visit.
  void Pending(FlowRecord* r) { pending_.emplace(std::make_pair(r->address, sequence_++), r); }

  void AddTarget(uint64_t source, uint64_t target, const FlowRecord* predecessor) {
    FlowRecord* t = NewRecord(source);
    if (!t) return;
    t->branchTarget = target;
    t->predecessor = predecessor;
    a_.links_.push_back({source, target});
    Pending(t);
  }

  bool LeftRange(uint64_t a) const {
    if (request_.extended) return a < map_.ImageBase() || a - map_.ImageBase() > rangeEnd_;
    return map_.SectionOf(a) != startSection_;
  }

  // The entries of a jump table from `table` on, at most limit of them, each a code
  // address (relativeTo 0) or a 32-bit offset from relativeTo, up to the first that is
  // not code or whose slot was traced as code.
  void ReadTable(uint64_t jump, FlowRecord* rec, uint64_t table, uint64_t relativeTo, uint32_t limit) {
    uint32_t entry = 0;
    for (uint32_t n = 0; table && n < limit; ++n) {
      const uint64_t slot = table + 4 * uint64_t{n};
      if (visited_.Contains(slot) || !map_.ReadU32(slot, entry)) break;
      const uint64_t target = relativeTo ? relativeTo + static_cast<int64_t>(static_cast<int32_t>(entry)) : entry;
      if (!map_.IsCode(target)) break;
      FlowRecord* t = NewRecord(slot);
      if (!t) break;
      t->branchTarget = target;
      t->predecessor = rec;
      a_.links_.push_back({jump, target});
      Pending(t);
    }
  }

  StopReason TraceRun(uint64_t a, FlowRecord* from) {
    if (visited_.Contains(a)) return StopVisited;
    const uint64_t base = map_.ImageBase();
    FlowRecord* previous = nullptr;
    bool first = true, afterPush255 = false;
    int noise = 0;
    TableBound bound;
    // The table's base register is often loaded in the run that jumps here.
    relative_.NewRun();
    RelativeTable& relative = relative_;
    for (;;) {
      uint64_t available = 0;
      const uint8_t* p = map_.Bytes(a, &available);
      if (!p) return StopUnreadable;
      if (auto end = map_.DataRangeEnd(a - base)) {
        // Data inside code (a directory, the import data) is stepped over unrecorded.
        a = base + *end;
      } else {
        if (request_.stop && a == request_.stop) return StopAtStopAddress;
        FlowRecord* rec = NewRecord(a);
        if (!rec) return StopUnreadable;
        rec->visitedMark = kVisitedMark;
        visited_.Insert(a);
        decoder_.DecodeBytes(p, available, a, kQuickMode, 0, options_);
        const DecodedInstruction& r = decoder_.Record();
        const bool decoded = r.Status == DecodeStatusOk;
        const bool isNoise = !decoded || r.Category == CategoryNoise || (r.Length == 2 && p[0] == 0 && p[1] == 0);
        noise = isNoise ? noise + 1 : 0;
        if (noise > kNoiseRun && !request_.tolerant) return StopNoise;
        if (!decoded) {
          if (!request_.extended && !request_.tolerant) return StopUndecodable;
          rec->length = 1;
          rec->noBranch = true;
          a += 1;
        } else {
          rec->length = r.Length;
          rec->immediate = static_cast<uint32_t>(r.Immediate);
          rec->instructionCategory = static_cast<uint8_t>(r.Category);
          rec->registers = static_cast<uint32_t>(r.RegistersUsed);
          if (previous && previous->address + previous->length == a) rec->predecessor = previous;
          else if (first && from && from->branchTarget == a) rec->predecessor = from;
          const bool push255 = afterPush255;
          afterPush255 = false;
          bound.Note(p, r);
          if (map_.Is64()) relative.Note(p, r.Length, a);
          switch (r.Category) {
            case CategoryPush: {
              rec->noBranch = true;
              const uint64_t x = r.Immediate;
              uint32_t head = 0;
              if ((first || push255) && x && map_.ReadU32(x, head) && head == 0xFFFFFFFF) {
                // An exception-handler scope table: its filters and handlers are code.
                uint32_t entry = 0;
                for (uint32_t n = 0; n < kTableEntryLimit && map_.ReadU32(x + 4 + 4 * uint64_t{n}, entry) &&
                                     entry != 0xFFFFFFFF && entry != 0 && map_.IsCode(entry);
                     ++n)
                  AddTarget(a, entry, rec);
              } else {
                afterPush255 = r.Immediate == 0xFF;
              }
              break;
            }
            case CategoryReturn:
              rec->noBranch = true;
              return StopReturn;
            case CategoryCall:
            case CategoryIndirectCall:
              rec->callTarget = r.Target;
              // An indirect call names the slot it reads, which is traced only when it is code.
              if (request_.extended && r.Target && map_.IsCode(r.Target)) {
                rec->branchTarget = r.Target;
                Pending(rec);
              } else {
                rec->noBranch = true;
              }
              break;
            case CategoryConditionalJump:
              rec->branchTarget = r.Target;
              if (r.Target) Pending(rec);
              break;
            case CategoryIndirectJump: {
              rec->noBranch = true;
              uint64_t table = JumpTableAddress(p, r.Length, map_.Is64());
              if (!table) table = r.Target;
              ReadTable(a, rec, table, 0, bound.Limit(r) ? bound.Limit(r) : kTableEntryLimit);
              return StopJumpTable;
            }
            case CategoryJump:
              // jmp reg after an x64 switch's table read: the table's offsets are the
              // targets, as many as its range check allows.
              if (!r.Target && map_.Is64())
                if (auto t = relative.At(p, r.Length)) {
                  if (const uint32_t limit = bound.LimitFor(t->indexMask)) {
                    rec->noBranch = true;
                    ReadTable(a, rec, t->address, t->address, limit);
                    return StopJumpTable;
                  }
                }
              if (!request_.extended && !map_.IsCode(r.Target)) {
                rec->noBranch = true;
                return StopJumpOutsideCode;
              }
              rec->branchTarget = r.Target;
              if (r.Target) Pending(rec);
              return StopJump;
            default:
              rec->noBranch = true;
              break;
          }
          a += r.Length ? r.Length : 1;
        }
        previous = rec;
        first = false;
      }
      if (LeftRange(a)) return StopLeftRange;
      if (visited_.Contains(a)) return StopVisited;
    }
  }

  const CodeMap& map_;
  const TraceRequest& request_;
  FlowAnalysis& a_;
  const TraceHooks& hooks_;
  const uint32_t options_;
  Disassembler decoder_;
  RelativeTable relative_;
  const pe::SectionHeader* startSection_ = nullptr;
  uint64_t rangeEnd_ = 0;
  AddressSet visited_;
  // Records with a target still to visit, by address (then by age): the driver takes
  // the first, as a scan of the sorted list from its front would.
  std::set<std::pair<std::pair<uint64_t, uint64_t>, FlowRecord*>> pending_;
  uint64_t sequence_ = 0;
};

bool FlowAnalysis::IsVisited(uint64_t address) const {
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), address,
                             [](const FlowRecord* r, uint64_t a) { return r->address < a; });
  for (; it != sorted_.end() && (*it)->address == address; ++it)
    if ((*it)->visitedMark == kVisitedMark) return true;
  return false;
}

const FlowRecord* FlowAnalysis::FindStatement(uint64_t address) const {
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), address,
                             [](const FlowRecord* r, uint64_t a) { return r->address < a; });
  if (it != sorted_.end() && (*it)->address == address) return *it;
  if (it == sorted_.begin() || it == sorted_.end()) return nullptr;
  const FlowRecord* before = *(it - 1);
  return (*it)->address - before->address <= 10 ? before : nullptr;
}

size_t TraceFlow(const CodeMap& map, const TraceRequest& request, FlowAnalysis& analysis, const TraceHooks& hooks) {
  return FlowTracer(map, request, analysis, hooks).Trace();
}

}  // namespace tarvex::analysis
