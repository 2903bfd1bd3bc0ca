// The graph layout library's role: a graph in the DOT language laid out by the
// hierarchical ("dot") layout, as positions a view can draw, or rendered to SVG.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct GraphPoint {
  double x = 0, y = 0;  // points; y grows downwards
};

struct LaidOutNode {
  std::string name;
  GraphPoint center;
  double width = 0, height = 0;  // points
};

struct LaidOutEdge {
  std::string id;  // the edge's "id" attribute
  // Cubic Bezier control points: p0, then three more per segment.
  std::vector<GraphPoint> points;
  std::optional<GraphPoint> arrowTip;  // where the arrow head points to
};

struct GraphLayout {
  bool ok = false;
  std::string error;
  double width = 0, height = 0;  // the bounding box, points
  std::vector<LaidOutNode> nodes;
  std::vector<LaidOutEdge> edges;
};

// Lays out a DOT graph with the "dot" layout.
GraphLayout LayoutDotGraph(const std::string& dot);
// Lays out and renders a DOT graph to a format of the library ("svg", "dot" with
// positions); nullopt when the text does not parse or the format is missing.
std::optional<std::string> RenderDotGraph(const std::string& dot, const std::string& format);

}  // namespace platform
