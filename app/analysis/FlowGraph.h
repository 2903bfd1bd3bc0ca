// The control-flow graph of a routine: the links (basic blocks) of the chains view as
// nodes with their instruction lines, and the branches between them as edges, taken,
// not taken or unconditional. Laid out by the graph layout library; TFlowGraphForm
// draws it and `tarvex graph` prints it as DOT or SVG.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/DisassemblyLinks.h"
#include "platform/GraphLayout.h"

namespace tarvex::analysis {

struct FlowGraphLine {
  uint64_t address = 0;
  std::string text;  // "ADDRESS: mnemonic operands"
};

struct FlowGraphNode {
  std::string name;  // "b" + block index
  uint64_t first = 0;
  std::vector<FlowGraphLine> lines;
  size_t columns = 0;  // the longest line
};

struct FlowGraphEdge {
  size_t from = 0, to = 0;
  EdgeKind kind = EdgeKind::Unconditional;
};

class FlowGraph {
 public:
  // Past this many blocks the graph is not laid out (dot's time grows faster than
  // linearly); the window offers the links view instead.
  static constexpr size_t kBlockLimit = 1500;
  // The size of a character cell, in points, that node sizes are made of.
  static constexpr double kCharWidth = 6.0, kLineHeight = 12.0;

  explicit FlowGraph(const DisassemblyLinks& links, const std::string& title = {});

  const std::vector<FlowGraphNode>& Nodes() const { return nodes_; }
  const std::vector<FlowGraphEdge>& Edges() const { return edges_; }
  const std::string& Title() const { return title_; }
  bool TooLarge() const { return nodes_.size() > kBlockLimit; }
  // "The routine has N blocks; graphs are drawn for up to 1500 blocks."
  std::string TooLargeText() const;
  // The node holding an address, or -1.
  int NodeOf(uint64_t va) const;
  // The graph in the DOT language: boxes of fixed size holding the lines, edges coloured by kind.
  std::string Dot() const;
  platform::GraphLayout Layout() const;
  std::optional<std::string> Svg() const;
  static const char* EdgeColour(EdgeKind kind);

 private:
  std::string title_;
  std::vector<FlowGraphNode> nodes_;
  std::vector<FlowGraphEdge> edges_;
};

}  // namespace tarvex::analysis
