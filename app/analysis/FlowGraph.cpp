/*
 * Turns the blocks and edges of a DisassemblyLinks into a Graphviz DOT graph and hands it to
 * platform layout or SVG rendering. The constructor makes one node per block, named "b" plus its
 * index, with one line per statement, and records its widest line. Edges keep their block indices
 * and kind. Dot sizes each fixed-size box from those widths and line counts. Layout and Svg refuse
 * graphs that TooLarge reports.
 */
#include "analysis/FlowGraph.h"

#include <algorithm>
#include <cstdio>

namespace tarvex::analysis {

namespace {

// A DOT string's body: quotes and backslashes escaped, control bytes dropped.
std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    // Newlines, tabs and other control bytes are dropped from the label.
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  return out;
}

std::string Inches(double points) {
  char buf[32];
  // 72 points per inch: 144 points give "2.000".
  std::snprintf(buf, sizeof buf, "%.3f", points / 72.0);
  return buf;
}

}  // namespace

FlowGraph::FlowGraph(const DisassemblyLinks& links, const std::string& title) : title_(title) {
  const auto& statements = links.Statements();
  for (size_t b = 0; b < links.Blocks().size(); ++b) {
    const LinkBlock& block = links.Blocks()[b];
    FlowGraphNode node;
    node.name = "b" + std::to_string(b);
    node.first = block.first;
    for (size_t i = block.begin; i < block.end; ++i) {
      const LinkStatement& s = statements[i];
      const std::string& full = s.text;
      // The address as the statement text starts with it, then the instruction.
      const size_t colon = full.find(": ");
      // Keeps the statement text's prefix up to and including ": ", then the instruction. Text
      // without ": " gives the instruction alone.
      FlowGraphLine line{s.address, (colon == std::string::npos ? std::string() : full.substr(0, colon + 2)) + s.instruction};
      // Counts bytes, not display characters.
      node.columns = std::max(node.columns, line.text.size());
      node.lines.push_back(std::move(line));
    }
    nodes_.push_back(std::move(node));
  }
  for (const LinkEdge& e : links.Edges()) edges_.push_back({e.from, e.to, e.kind});
}

std::string FlowGraph::TooLargeText() const {
  return "The routine has " + std::to_string(nodes_.size()) + " blocks; graphs are drawn for up to " +
         std::to_string(kBlockLimit) + " blocks.";
}

int FlowGraph::NodeOf(uint64_t va) const {
  for (size_t n = 0; n < nodes_.size(); ++n)
    for (const FlowGraphLine& l : nodes_[n].lines)
      if (l.address == va) return static_cast<int>(n);
  return -1;
}

const char* FlowGraph::EdgeColour(EdgeKind kind) {
  switch (kind) {
    case EdgeKind::Taken: return "#008000";
    case EdgeKind::NotTaken: return "#C00000";
    case EdgeKind::Unconditional: return "#0040C0";
  }
  // Reached only for a kind outside the three cases.
  return "#000000";
}

std::string FlowGraph::Dot() const {
  std::string out = "digraph flow {\n";
  if (!title_.empty()) out += "  label=\"" + Escape(title_) + "\";\n  labelloc=t;\n";
  out += "  node [shape=box, fixedsize=true, fontname=\"Courier\", fontsize=10];\n";
  for (const FlowGraphNode& n : nodes_) {
    // Room for the lines in character cells, plus a margin of one cell around them.
    const double width = (static_cast<double>(n.columns) + 2) * kCharWidth;
    const double height = (static_cast<double>(n.lines.size()) + 1) * kLineHeight;
    out += "  " + n.name + " [width=" + Inches(width) + ", height=" + Inches(height) + ", label=\"";
    // "\l" ends each label line left-justified.
    for (const FlowGraphLine& l : n.lines) out += Escape(l.text) + "\\l";
    out += "\"];\n";
  }
  for (size_t i = 0; i < edges_.size(); ++i) {
    const FlowGraphEdge& e = edges_[i];
    // Edge ids "e" plus an index follow edges_ order, so a drawn edge maps back to its entry.
    // Not-taken edges are dashed.
    out += "  " + nodes_[e.from].name + " -> " + nodes_[e.to].name + " [id=\"e" + std::to_string(i) + "\", color=\"" +
           EdgeColour(e.kind) + "\"" + (e.kind == EdgeKind::NotTaken ? ", style=dashed" : "") + "];\n";
  }
  out += "}\n";
  return out;
}

platform::GraphLayout FlowGraph::Layout() const {
  if (TooLarge()) {
    // A too-large graph yields a layout carrying only the error text.
    platform::GraphLayout none;
    none.error = TooLargeText();
    return none;
  }
  return platform::LayoutDotGraph(Dot());
}

std::optional<std::string> FlowGraph::Svg() const {
  if (TooLarge()) return std::nullopt;
  return platform::RenderDotGraph(Dot(), "svg");
}

}  // namespace tarvex::analysis
