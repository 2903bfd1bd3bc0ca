// Chains and links: a routine traced by the flow tracer, cut into blocks ("links")
// that end at a branch or return, strung into chains that end at a return or a jump.
// TDisassemblyLinksForm shows the outline, `tarvex links` prints it, and the flow
// graph takes its blocks and edges from here.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/CodeMap.h"
#include "analysis/FlowTrace.h"
#include "analysis/RoutineStart.h"
#include "common/Settings.h"
#include "image/InputSource.h"

namespace tarvex::analysis {

struct LinkStatement {
  uint64_t address = 0;
  uint64_t target = 0;  // branch or call target
  uint32_t length = 0;
  uint8_t category = 0;
  int image = 6;
  std::string text;
  std::string instruction;       // mnemonic and operands, for the graph
  std::vector<uint64_t> incoming;  // the branches that reach it
};

struct LinkBlock {
  uint64_t first = 0, last = 0;
  uint8_t lastCategory = 0;
  int image = 6;
  size_t begin = 0, end = 0;  // its statements: [begin, end) of Statements()
};

struct LinkChain {
  size_t firstBlock = 0, blocks = 0;
  bool returns = false;  // closed by a return (its text starts with "*")
};

// How control leaves a block.
enum class EdgeKind { Taken, NotTaken, Unconditional };

struct LinkEdge {
  size_t from = 0, to = 0;  // block indexes
  EdgeKind kind = EdgeKind::Unconditional;
};

struct LinksRow {
  int level = 0;  // 0 chain, 1 block, 2 statement
  std::string text;
  uint64_t address = 0;
  int image = 0;
};

class DisassemblyLinks {
 public:
  DisassemblyLinks(const image::InputSource& source, const common::Settings& settings, RoutineSymbols symbols = {});

  // Traces from start (up to stop, when non-zero) and builds the blocks, chains and
  // rows. title is "Links for ..." as the caption begins.
  void Build(uint64_t start, uint64_t stop, bool upperCase, const std::string& title, const TraceHooks& hooks = {});

  const std::vector<LinkStatement>& Statements() const { return statements_; }
  const std::vector<LinkBlock>& Blocks() const { return blocks_; }
  const std::vector<LinkChain>& Chains() const { return chains_; }
  const std::vector<LinksRow>& Rows() const { return rows_; }
  // The edges between blocks: taken and not-taken branches, jumps, table entries and
  // fall-through into a block that others reach.
  std::vector<LinkEdge> Edges() const;
  // The block holding va, or -1.
  int BlockOf(uint64_t va) const;
  // "N Links for ... in M Chains" or "Links for ... Terminating at ADDRESS".
  std::string Caption() const;
  // The row of the start address's statement, or -1.
  int StartRow() const;
  int RowOf(uint64_t va) const;
  // The rows (all, or those whose parents pass `shown`), indented by "---" per level, CR LF.
  std::string CopyText(const std::function<bool(int row)>& shown = {}) const;
  bool Truncated() const { return truncated_; }
  uint64_t Start() const { return start_; }

 private:
  void MakeStatements(const FlowAnalysis& analysis, bool upperCase);
  void AddCameFrom();
  void MakeBlocks();
  void MakeChains();
  int StatementAt(uint64_t va) const;

  const image::InputSource& source_;
  const common::Settings& settings_;
  RoutineSymbols symbols_;
  CodeMap map_;
  uint64_t start_ = 0, stop_ = 0;
  std::string title_;
  bool truncated_ = false;
  std::vector<LinkStatement> statements_;
  std::vector<LinkBlock> blocks_;
  std::vector<LinkChain> chains_;
  std::vector<JumpPair> tableLinks_;  // jump-table entries: source statement and target
  std::vector<LinksRow> rows_;
};

}  // namespace tarvex::analysis
