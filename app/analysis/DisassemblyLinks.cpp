/*
 * Traces a routine from a start address and turns the visited code into an outline of chains,
 * blocks and statements. Build clears earlier results and then runs its steps in a fixed order: it
 * traces the flow, makes the statement list, adds "came from" notes, cuts the statements into
 * blocks, groups the blocks into chains and writes the outline rows. Each step reads what the step
 * before it produced. Edges, BlockOf, Caption, RowOf and CopyText only read this state, so Build
 * must run first. StatementAt and BlockOf use binary search, which assumes the statements are in
 * ascending address order, as taken from the trace records.
 */
#include "analysis/DisassemblyLinks.h"

#include <algorithm>

#include "corvane/DecodedInstruction.h"

namespace tarvex::analysis {

namespace {

// Only jumps count as branches; calls are not included, so a call neither closes a block nor adds
// an incoming note.
bool IsBranch(uint8_t c) { return c == CategoryConditionalJump || c == CategoryIndirectJump || c == CategoryJump; }
bool ClosesBlock(uint8_t c) { return c == CategoryReturn || IsBranch(c); }

// For n == 1 the text `one` is used as it stands; otherwise the count is prefixed, e.g. Plural(3,
// "1 Link", " Links") gives "3 Links".
std::string Plural(size_t n, const char* one, const char* many) {
  return n == 1 ? std::string(one) : std::to_string(n) + many;
}

}  // namespace

DisassemblyLinks::DisassemblyLinks(const image::InputSource& source, const common::Settings& settings,
                                   RoutineSymbols symbols)
    : source_(source), settings_(settings), symbols_(std::move(symbols)), map_(source) {}

void DisassemblyLinks::Build(uint64_t start, uint64_t stop, bool upperCase, const std::string& title,
                             const TraceHooks& hooks) {
  // Every output is cleared here, so calling Build again replaces the earlier results instead of
  // adding to them.
  start_ = start;
  stop_ = stop;
  title_ = title;
  statements_.clear();
  blocks_.clear();
  chains_.clear();
  rows_.clear();
  tableLinks_.clear();
  FlowAnalysis analysis;
  TraceRequest request;
  request.start = start;
  request.stop = stop;
  // With the disassembleData setting on, the trace is made tolerant.
  request.tolerant = settings_.disassembleData;
  TraceFlow(map_, request, analysis, hooks);
  truncated_ = analysis.Truncated();
  MakeStatements(analysis, upperCase);
  // AddCameFrom needs the statements, MakeBlocks needs their incoming lists, and MakeChains needs
  // the blocks, so this order must stay.
  AddCameFrom();
  MakeBlocks();
  MakeChains();
}

void DisassemblyLinks::MakeStatements(const FlowAnalysis& analysis, bool upperCase) {
  StatementText text(source_, map_, settings_, symbols_, upperCase);
  // The zero-test state carries from one decoded instruction to the next. An instruction whose
  // category SetsZeroTest turns it on and a compare turns it off; every other instruction leaves
  // it as it is.
  bool zeroTest = false;
  for (const FlowRecord* r : analysis.Records()) {
    // Only records carrying kVisitedMark become statements, and a record at the same address as
    // the previous statement is skipped.
    if (r->visitedMark != kVisitedMark) continue;
    if (!statements_.empty() && statements_.back().address == r->address) continue;
    if (!text.Decode(r->address, zeroTest)) {
      if (!map_.Maps(r->address)) break;  // statements stop at the first unreadable address
      LinkStatement s;
      s.address = r->address;
      s.length = 1;
      s.text = AddressText(source_, settings_.formats, r->address) + ": ???";
      s.instruction = "???";
      statements_.push_back(std::move(s));
      continue;
    }
    const DecodedInstruction& d = text.Record();
    LinkStatement s;
    s.address = r->address;
    s.target = d.Target;
    s.length = d.Length;
    s.category = static_cast<uint8_t>(d.Category);
    s.text = text.Text();
    s.instruction = text.Instruction();
    statements_.push_back(std::move(s));
    if (SetsZeroTest(d.Category)) zeroTest = true;
    else if (d.Category == CategoryCompare) zeroTest = false;
  }
  // A link whose source statement is an indirect jump is kept as a jump-table entry.
  for (const JumpPair& j : analysis.Links()) {
    const int s = StatementAt(j.source);
    if (s >= 0 && statements_[s].category == CategoryIndirectJump) tableLinks_.push_back(j);
  }
  // The stable sort keeps the entries of one source in their trace order; Edges finds them by
  // binary search on source.
  std::stable_sort(tableLinks_.begin(), tableLinks_.end(), [](const JumpPair& a, const JumpPair& b) { return a.source < b.source; });
}

// Returns the index of the statement that starts exactly at va, or -1 when va falls inside a
// statement or outside all of them.
int DisassemblyLinks::StatementAt(uint64_t va) const {
  auto it = std::lower_bound(statements_.begin(), statements_.end(), va,
                             [](const LinkStatement& s, uint64_t a) { return s.address < a; });
  return it != statements_.end() && it->address == va ? static_cast<int>(it - statements_.begin()) : -1;
}

// For each jump with a nonzero target that is itself a statement, the jump's address is appended
// to the target's text, e.g. " ; <==A" and then ", B". The text is cut to 255 characters, but
// `incoming` keeps every source.
void DisassemblyLinks::AddCameFrom() {
  for (const LinkStatement& s : statements_) {
    if (!s.target || !IsBranch(s.category)) continue;
    const int t = StatementAt(s.target);
    if (t < 0) continue;
    LinkStatement& to = statements_[t];
    to.text += to.incoming.empty() ? " ; <==" : ", ";
    to.text += AddressText(source_, settings_.formats, s.address);
    if (to.text.size() > 255) to.text.resize(255);
    to.incoming.push_back(s.address);
  }
}

// A block opens at a statement that is reached by a jump, that follows an address gap, or that
// follows a jump or return. Blocks are never empty, because one opens only at a statement. close
// does nothing when no block is open.
void DisassemblyLinks::MakeBlocks() {
  bool open = false;
  auto close = [&](size_t end) {
    if (!open) return;
    LinkBlock& b = blocks_.back();
    b.end = end;
    b.last = statements_[end - 1].address;
    b.lastCategory = statements_[end - 1].category;
    open = false;
  };
  for (size_t i = 0; i < statements_.size(); ++i) {
    const LinkStatement& s = statements_[i];
    // A gap in the addresses (code not reached between) also ends a block.
    const bool gap = i > 0 && statements_[i - 1].address + statements_[i - 1].length != s.address;
    if (!s.incoming.empty() || gap) close(i);
    if (!open) {
      blocks_.push_back({});
      blocks_.back().first = s.address;
      blocks_.back().begin = i;
      open = true;
    }
    if (ClosesBlock(s.category)) close(i + 1);
  }
  // Closes the final block, which may end in an ordinary instruction.
  close(statements_.size());
  // Images: the statements' by kind, the block's by how it ends.
  for (LinkBlock& b : blocks_) {
    bool inner = false;
    // blockEnd is exclusive: the address just past the last statement's bytes.
    const uint64_t blockEnd = statements_[b.end - 1].address + statements_[b.end - 1].length;
    for (size_t i = b.begin; i < b.end; ++i) {
      LinkStatement& s = statements_[i];
      const bool targetInside = s.target && s.target >= b.first && s.target < blockEnd;
      if (s.category == CategoryCall || s.category == CategoryIndirectCall) s.image = 0;
      else if (!s.incoming.empty()) s.image = 1;
      else if (s.category == CategoryCompare || s.category == CategoryTest) s.image = 2;
      else if (IsBranch(s.category)) s.image = targetInside ? 5 : 3;
      else if (s.category == CategoryReturn) s.image = 4;
      else s.image = targetInside ? 5 : 6;
      // A block with any jump, or any other statement, whose target lies inside the block gets
      // image 5, whatever its last statement is.
      if (targetInside && (IsBranch(s.category) || s.image == 5)) inner = true;
    }
    if (inner) b.image = 5;
    else if (IsBranch(b.lastCategory)) b.image = 3;
    else if (b.lastCategory == CategoryReturn) b.image = 4;
    else b.image = 6;
  }
}

// Only a return, a jump or an indirect jump ends a chain; conditional jumps do not. Whatever
// blocks remain at the end form a last chain. For example, blocks ending in jcc, jcc, ret, jmp
// give chains of 3 blocks and 1 block.
void DisassemblyLinks::MakeChains() {
  size_t first = 0;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    const uint8_t c = blocks_[i].lastCategory;
    const bool last = i + 1 == blocks_.size();
    if (c == CategoryReturn || c == CategoryJump || c == CategoryIndirectJump || last) {
      chains_.push_back({first, i - first + 1, c == CategoryReturn});
      first = i + 1;
    }
  }
  auto address = [&](uint64_t va) { return AddressText(source_, settings_.formats, va); };
  for (const LinkChain& ch : chains_) {
    const LinkBlock& a = blocks_[ch.firstBlock];
    const LinkBlock& z = blocks_[ch.firstBlock + ch.blocks - 1];
    // The chain row (level 0) spans from the first block's start to the last block's last
    // statement, and is marked "*" with image 4 when the chain returns.
    rows_.push_back({0, (ch.returns ? "*" : "") + address(a.first) + "-" + address(z.last) + " (" +
                            Plural(ch.blocks, "1 Link", " Links") + ")",
                     a.first, ch.returns ? 4 : 3});
    for (size_t b = ch.firstBlock; b < ch.firstBlock + ch.blocks; ++b) {
      const LinkBlock& block = blocks_[b];
      rows_.push_back({1, address(block.first) + "-" + address(block.last) + " (" +
                              Plural(block.end - block.begin, "1 Statement", " Statements") + ")",
                       block.first, block.image});
      for (size_t i = block.begin; i < block.end; ++i)
        rows_.push_back({2, statements_[i].text, statements_[i].address, statements_[i].image});
    }
  }
}

// Edges follow the last statement of each block. A fall-through edge is added only when the next
// block starts exactly where this one ends, so an address gap gives none, and a return gives no
// edge.
std::vector<LinkEdge> DisassemblyLinks::Edges() const {
  std::vector<LinkEdge> edges;
  for (size_t b = 0; b < blocks_.size(); ++b) {
    const LinkBlock& block = blocks_[b];
    const LinkStatement& last = statements_[block.end - 1];
    const bool fallsInto = b + 1 < blocks_.size() && blocks_[b + 1].first == last.address + last.length;
    auto to = [&](uint64_t va, EdgeKind kind) {
      const int t = BlockOf(va);
      // A table entry may land inside a block: the edge goes to the block that holds it.
      if (t >= 0) edges.push_back({b, static_cast<size_t>(t), kind});
    };
    switch (last.category) {
      case CategoryReturn: break;
      case CategoryConditionalJump:
        to(last.target, EdgeKind::Taken);
        if (fallsInto) edges.push_back({b, b + 1, EdgeKind::NotTaken});
        break;
      case CategoryJump: to(last.target, EdgeKind::Unconditional); break;
      case CategoryIndirectJump: {
        auto it = std::lower_bound(tableLinks_.begin(), tableLinks_.end(), last.address,
                                   [](const JumpPair& j, uint64_t a) { return j.source < a; });
        std::vector<uint64_t> seen;
        // One table may list the same target several times; `seen` makes sure each target gets
        // only one edge.
        for (; it != tableLinks_.end() && it->source == last.address; ++it) {
          if (std::find(seen.begin(), seen.end(), it->target) != seen.end()) continue;
          seen.push_back(it->target);
          to(it->target, EdgeKind::Unconditional);
        }
        break;
      }
      default:
        if (fallsInto) edges.push_back({b, b + 1, EdgeKind::Unconditional});
        break;
    }
  }
  return edges;
}

// upper_bound finds the first block starting after va; the block before it holds va when va is no
// greater than that block's last statement address.
int DisassemblyLinks::BlockOf(uint64_t va) const {
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), va, [](uint64_t a, const LinkBlock& b) { return a < b.first; });
  if (it == blocks_.begin()) return -1;
  --it;
  return va <= it->last ? static_cast<int>(it - blocks_.begin()) : -1;
}

std::string DisassemblyLinks::Caption() const {
  // A nonzero stop gives the "Terminating at" form; otherwise, e.g. 5 blocks in 2 chains gives "5
  // " + title + " in 2 Chains".
  if (stop_) return title_ + " Terminating at " + AddressText(source_, settings_.formats, stop_);
  return std::to_string(blocks_.size()) + " " + title_ + (chains_.size() == 1 ? " in 1 Chain" : " in " + std::to_string(chains_.size()) + " Chains");
}

// This is a linear scan that matches only statement rows (level 2); StartRow returns -1 when the
// start address is not a statement.
int DisassemblyLinks::RowOf(uint64_t va) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].level == 2 && rows_[i].address == va) return static_cast<int>(i);
  return -1;
}

int DisassemblyLinks::StartRow() const { return RowOf(start_); }

std::string DisassemblyLinks::CopyText(const std::function<bool(int row)>& shown) const {
  std::string out;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (shown && !shown(static_cast<int>(i))) continue;
    // Each level adds "---", so a statement row begins with "------".
    for (int l = 0; l < rows_[i].level; ++l) out += "---";
    out += rows_[i].text + "\r\n";
  }
  return out;
}

}  // namespace tarvex::analysis
