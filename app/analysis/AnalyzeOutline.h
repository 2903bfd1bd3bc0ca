// The analysis outline: a routine as an expandable outline whose conditional branches
// are decoded only when expanded. Statements reached a second time are marked with
// "; <==" and the source; a branch back to a statement above it is a loop, whose
// beginning can be found. TAnalyzeForm shows it; `tarvex outline` prints it expanded.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/CodeMap.h"
#include "analysis/RoutineStart.h"
#include "common/Settings.h"
#include "image/InputSource.h"

namespace tarvex::analysis {

struct TAnalyzeItem {
  uint64_t address = 0;
  uint64_t target = 0;
  uint32_t length = 0;
  uint8_t category = 0;
  std::string text;
};

struct OutlineNode {
  int item = -1;  // -1: the "DUMMY" placeholder of an unexpanded branch
  int parent = -1;
  int order = 0;  // its place among its parent's children
  std::vector<int> children;
  int image = 2;  // 0 loop, 1 return, 2 statement, 7 reached again
  std::string text;
};

class AnalyzeOutline {
 public:
  AnalyzeOutline(const image::InputSource& source, const common::Settings& settings, RoutineSymbols symbols = {});

  // Collects the items from start and shows the first run. False when nothing can be
  // analyzed (the window asks "... cannot be analyzed." and offers a dump).
  bool Build(uint64_t start, uint64_t stop, bool upperCase);
  std::string CannotAnalyzeQuestion() const;

  const std::vector<TAnalyzeItem>& Items() const { return items_; }
  const std::vector<OutlineNode>& Nodes() const { return nodes_; }
  // The top-level nodes.
  const std::vector<int>& Top() const { return top_; }
  bool HasPlaceholder(int node) const;
  // Replaces a node's placeholder by the run from its branch's target.
  void Expand(int node);
  // Expands every placeholder, as far as the items reach.
  void ExpandAll();
  // The node of an address, or -1 when it is not shown yet.
  int NodeOf(uint64_t va) const;
  // "Find Loop Beginning": the node above (earlier sibling or ancestor) whose address is
  // the selected statement's target; -1 when none.
  int LoopBeginning(int node) const;
  // Every shown node in outline order with its depth.
  std::vector<std::pair<int, int>> Rows() const;
  // The shown nodes indented by "---" per level, CR LF after each.
  std::string CopyText() const;
  uint64_t Address(int node) const { return nodes_[node].item >= 0 ? items_[nodes_[node].item].address : 0; }

 private:
  void Collect(uint64_t start);
  int ItemAt(uint64_t va) const;
  int AddNode(int parent, int item);
  void ShowRun(int parent, int item);
  void Note(int node, uint64_t source);
  bool Above(int node, uint64_t va) const;
  std::string AddressOf(uint64_t va) const { return AddressText(source_, settings_.formats, va); }

  const image::InputSource& source_;
  const common::Settings& settings_;
  RoutineSymbols symbols_;
  CodeMap map_;
  uint64_t start_ = 0, stop_ = 0;
  bool upperCase_ = false;
  std::vector<TAnalyzeItem> items_;
  std::vector<OutlineNode> nodes_;
  std::vector<int> top_;
  std::unordered_map<uint64_t, int> shown_;  // address -> node
};

}  // namespace tarvex::analysis
