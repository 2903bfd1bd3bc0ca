// tarvex graph: a routine's control-flow graph as DOT or, laid out, as SVG.
#include <cstdio>

#include "Commands.h"
#include "RoutineArgs.h"
#include "analysis/FlowGraph.h"

namespace tarvex::cli {

int CmdGraph(CommandContext& ctx) {
  std::optional<std::string> format, stopText;
  if (!TakeOption(ctx.args, "--format", format) || !TakeOption(ctx.args, "--stop", stopText)) return ExitUsage;
  // Only "dot" and "svg" are accepted. Without --format the output is DOT.
  if (format && *format != "dot" && *format != "svg") return ExitUsage;
  uint64_t stop = 0;
  // Without --stop, stop stays 0.
  if (stopText && !ParseUnsigned(*stopText, stop)) return ExitUsage;
  image::ImageDocument doc(*ctx.settings);
  analysis::RoutineSymbols symbols;
  analysis::RoutineStart start;
  if (int status = OpenRoutine(ctx, doc, "FlowGraphForm", symbols, start); status != ExitDone) return status;
  analysis::DisassemblyLinks links(doc.source, *ctx.settings, symbols);
  // Links are always built with upper case off and captioned with the routine's subject. The graph
  // is then built from these links.
  links.Build(start.address, stop, false, "Links for " + start.subject);
  analysis::FlowGraph graph(links, "Flow Graph of " + start.subject);
  // The DOT path never runs the size check that guards the SVG layout.
  if (!format || *format == "dot") {
    const std::string dot = graph.Dot();
    std::fwrite(dot.data(), 1, dot.size(), stdout);
    return ExitDone;
  }
  // An oversized graph is refused before any layout is attempted.
  if (graph.TooLarge()) {
    std::fprintf(stderr, "%s\n", graph.TooLargeText().c_str());
    return ExitViewFailed;
  }
  auto svg = graph.Svg();
  // An empty result from Svg() means the layout failed.
  if (!svg) {
    std::fprintf(stderr, "The graph could not be laid out.\n");
    return ExitViewFailed;
  }
  std::fwrite(svg->data(), 1, svg->size(), stdout);
  return ExitDone;
}

}  // namespace tarvex::cli
