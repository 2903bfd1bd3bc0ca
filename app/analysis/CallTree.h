// The call tree: the calls a routine makes on its reachable paths, the calls its
// callees make, and so on down to a depth. Each routine is traced once; a callee seen
// before is shown as a duplicate and not expanded again. TCallTreeForm shows the rows;
// `tarvex calltree` prints them.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/CodeMap.h"
#include "analysis/RoutineStart.h"
#include "common/Settings.h"
#include "image/InputSource.h"

namespace tarvex::analysis {

struct CallNode {
  uint64_t callAddress = 0;  // the root: the start address
  uint64_t target = 0;       // the callee, or the memory slot of an indirect call
  uint32_t registers = 0;    // the operand's registers of a call through a register or [register]
  uint32_t stackParameters = 0;
  uint8_t category = 0;  // 9 direct, 19 through memory or a register
  bool external = false;
  bool duplicate = false;
  bool recursive = false;
  bool repeated = false;
  std::string name;  // the callee's symbol (direct calls)
  CallNode* parent = nullptr;
  std::vector<std::unique_ptr<CallNode>> children;
};

enum class CallTreeSort { CallingAddress, CalledAddress, Name, StackParameters };

// One shown node: its depth (0 the root's summary line), text, image (0 normal,
// 1 external or register call, 2 duplicate, 3 recursive) and the node itself.
struct CallTreeRow {
  int level = 0;
  std::string text;
  int image = 0;
  const CallNode* node = nullptr;
};

class CallTree {
 public:
  static constexpr int kMaxDepth = 100;

  struct Options {
    int depth = 1;
    CallTreeSort sort = CallTreeSort::CallingAddress;
    bool prune = false;
  };

  CallTree(image::InputSource& source, const common::Settings& settings, RoutineSymbols symbols = {});

  // Rebuilds the whole tree from start. progress, when set, gets the status text of
  // each routine collected and returns false to stop with what was found.
  void Build(uint64_t start, const Options& options, const std::function<bool(const std::string&)>& progress = {});

  const CallNode& Root() const { return root_; }
  const Options& Settings() const { return options_; }
  int MaximumReached() const { return reached_; }
  size_t CallStatements() const { return statements_; }
  size_t Duplicates() const { return duplicates_; }
  // "No call statements were found." or "N call statements (D duplicates) were found."
  std::string RootText() const;
  // "Maximum Depth: %d Maximum Reached: %d [(Duplicates pruned.) ]Sorted by ..."
  std::string StatusText() const;
  // True when the whole tree fits in the depth: "Maximum depth displayed for this function".
  bool Complete() const { return reached_ < options_.depth; }
  // The shown nodes in display order (each level sorted, hidden nodes left out).
  const std::vector<CallTreeRow>& Rows() const { return rows_; }
  // Copy: caption, ["Duplicates pruned."], every row indented by "---" per level, CR LF.
  std::string CopyText(const std::string& caption) const;
  // The first row after `after` whose text holds text (any case); -1 when none.
  int Find(const std::string& text, int after) const;
  // The text of one node as the current sort shows it.
  std::string NodeText(const CallNode& node) const;
  static std::string SortText(CallTreeSort sort);

 private:
  void Collect(CallNode& node, int depth, const std::function<bool(const std::string&)>& progress);
  uint32_t StackParameters(uint64_t target);
  bool Recursive(const CallNode& parent, uint64_t call, uint64_t target) const;
  bool Hidden(const CallNode& node) const;
  void Sort(std::vector<const CallNode*>& nodes) const;
  void AddRows(const CallNode& node, int level);
  std::string Address(uint64_t va) const;
  std::string SymbolName(uint64_t va) const;

  image::InputSource& source_;
  const common::Settings& settings_;
  RoutineSymbols symbols_;
  CodeMap map_;
  Options options_;
  CallNode root_;
  int reached_ = 0;
  size_t statements_ = 0, duplicates_ = 0;
  bool stopped_ = false;
  std::unordered_set<uint64_t> targets_;  // the targets of non-register calls in the tree
  std::unordered_map<uint64_t, uint32_t> stackCounts_;
  std::vector<CallTreeRow> rows_;
};

}  // namespace tarvex::analysis
