// tarvex links and tarvex outline: the chains/links outline and the analysis outline,
// fully expanded, each row indented by "---" per level.
#include <cstdio>

#include "Commands.h"
#include "RoutineArgs.h"
#include "analysis/AnalyzeOutline.h"
#include "analysis/DisassemblyLinks.h"

namespace tarvex::cli {

namespace {

// A malformed --stop gives ExitUsage. Without --stop, stop keeps the caller's 0.
int TakeStop(CommandContext& ctx, uint64_t& stop) {
  std::optional<std::string> text;
  if (!TakeOption(ctx.args, "--stop", text)) return ExitUsage;
  if (text && !ParseUnsigned(*text, stop)) return ExitUsage;
  return ExitDone;
}

}  // namespace

int CmdLinks(CommandContext& ctx) {
  uint64_t stop = 0;
  if (TakeStop(ctx, stop) != ExitDone) return ExitUsage;
  // --uppercase is taken before the routine is opened, and the flag is passed to the builder.
  const bool upper = TakeFlag(ctx.args, "--uppercase");
  image::ImageDocument doc(*ctx.settings);
  analysis::RoutineSymbols symbols;
  analysis::RoutineStart start;
  // Links open the routine under the DisassemblyLinksForm name, while the outline uses
  // AnalyzeForm.
  if (int status = OpenRoutine(ctx, doc, "DisassemblyLinksForm", symbols, start); status != ExitDone) return status;
  analysis::DisassemblyLinks links(doc.source, *ctx.settings, symbols);
  links.Build(start.address, stop, upper, "Links for " + start.subject);
  if (ctx.caption) std::printf("%s\n", links.Caption().c_str());
  std::string out = links.CopyText();
  // Carriage returns are removed, so the copy text ends its lines with a bare line feed.
  std::erase(out, '\r');
  std::fwrite(out.data(), 1, out.size(), stdout);
  return ExitDone;
}

int CmdOutline(CommandContext& ctx) {
  uint64_t stop = 0;
  if (TakeStop(ctx, stop) != ExitDone) return ExitUsage;
  const bool upper = TakeFlag(ctx.args, "--uppercase");
  image::ImageDocument doc(*ctx.settings);
  analysis::RoutineSymbols symbols;
  analysis::RoutineStart start;
  if (int status = OpenRoutine(ctx, doc, "AnalyzeForm", symbols, start); status != ExitDone) return status;
  analysis::AnalyzeOutline outline(doc.source, *ctx.settings, symbols);
  // When the routine cannot be analyzed, the outline's question text goes to stderr and the
  // command returns ExitViewFailed.
  if (!outline.Build(start.address, stop, upper)) {
    std::fprintf(stderr, "%s\n", outline.CannotAnalyzeQuestion().c_str());
    return ExitViewFailed;
  }
  // Every node is expanded first, so the copy text contains every level of the outline.
  outline.ExpandAll();
  if (ctx.caption) std::printf("Analysis of %s\n", start.subject.c_str());
  std::string out = outline.CopyText();
  std::erase(out, '\r');
  std::fwrite(out.data(), 1, out.size(), stdout);
  return ExitDone;
}

}  // namespace tarvex::cli
