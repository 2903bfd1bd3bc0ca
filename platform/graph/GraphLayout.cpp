/*
 * Wraps Graphviz for two entry points: both parse DOT text from memory and run the "dot" layout on
 * a process-wide context, then either copy node and edge geometry into plain structs or render to
 * a named format. Each successful layout is freed with gvFreeLayout before GraphDeleter closes the
 * graph.
 */
#include "platform/GraphLayout.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <memory>

namespace platform {

namespace {

// One context for the process: creating it loads the plugin configuration.
GVC_t* Context() {
  // A function-local static is created once even with concurrent first calls; a null context makes
  // every call fail.
  static GVC_t* gvc = gvContext();
  return gvc;
}

struct GraphDeleter {
  void operator()(Agraph_t* g) const { agclose(g); }
};
using GraphPtr = std::unique_ptr<Agraph_t, GraphDeleter>;

GraphPtr Parse(const std::string& dot) { return GraphPtr(agmemread(dot.c_str())); }

}  // namespace

GraphLayout LayoutDotGraph(const std::string& dot) {
  GraphLayout out;
  GVC_t* gvc = Context();
  GraphPtr g = Parse(dot);
  if (!gvc || !g) {
    out.error = "The graph could not be read.";
    return out;
  }
  if (gvLayout(gvc, g.get(), "dot") != 0) {
    out.error = "The graph could not be laid out.";
    return out;
  }
  // Coordinates are shifted by the box's lower-left corner, so the drawing starts at 0,0.
  const boxf bb = GD_bb(g.get());
  out.width = bb.UR.x - bb.LL.x;
  out.height = bb.UR.y - bb.LL.y;
  // Graphviz's y grows upwards; views draw downwards.
  auto flip = [&](pointf p) { return GraphPoint{p.x - bb.LL.x, bb.UR.y - p.y}; };
  for (Agnode_t* n = agfstnode(g.get()); n; n = agnxtnode(g.get(), n)) {
    // Node sizes come in inches; 72 points per inch converts them, so a 0.75 inch node is 54
    // points wide.
    out.nodes.push_back({agnameof(n), flip(ND_coord(n)), ND_width(n) * 72.0, ND_height(n) * 72.0});
    for (Agedge_t* e = agfstout(g.get(), n); e; e = agnxtout(g.get(), e)) {
      LaidOutEdge edge;
      const char* id = agget(e, const_cast<char*>("id"));
      edge.id = id ? id : "";
      if (const splines* spl = ED_spl(e); spl && spl->size > 0) {
        // Only the first Bezier of an edge's spline is kept.
        const bezier& b = spl->list[0];
        for (size_t i = 0; i < static_cast<size_t>(b.size); ++i) edge.points.push_back(flip(b.list[i]));
        if (b.eflag) edge.arrowTip = flip(b.ep);
      }
      out.edges.push_back(std::move(edge));
    }
  }
  gvFreeLayout(gvc, g.get());
  out.ok = true;
  return out;
}

std::optional<std::string> RenderDotGraph(const std::string& dot, const std::string& format) {
  GVC_t* gvc = Context();
  GraphPtr g = Parse(dot);
  if (!gvc || !g || gvLayout(gvc, g.get(), "dot") != 0) return std::nullopt;
  char* data = nullptr;
  unsigned int length = 0;
  std::optional<std::string> out;
  if (gvRenderData(gvc, g.get(), format.c_str(), &data, &length) == 0 && data)
    out = std::string(data, length);
  if (data) gvFreeRenderData(data);
  gvFreeLayout(gvc, g.get());
  return out;
}

}  // namespace platform
