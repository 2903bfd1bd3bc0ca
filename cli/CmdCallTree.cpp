// tarvex calltree: the call tree window's rows as its Copy writes them.
#include <cstdio>

#include "Commands.h"
#include "RoutineArgs.h"
#include "analysis/CallTree.h"

namespace tarvex::cli {

int CmdCallTree(CommandContext& ctx) {
  analysis::CallTree::Options options;
  std::optional<std::string> depth, sort;
  // A malformed --depth or --sort option ends the command with ExitUsage before any file is
  // opened.
  if (!TakeOption(ctx.args, "--depth", depth) || !TakeOption(ctx.args, "--sort", sort)) return ExitUsage;
  options.prune = TakeFlag(ctx.args, "--prune-duplicates");
  if (depth) {
    uint64_t n = 0;
    // The depth must lie in 1..kMaxDepth, so "--depth 0", a non-number, or anything above the
    // limit is a usage error. The checked range also keeps the int cast below in bounds.
    if (!ParseUnsigned(*depth, n) || n < 1 || n > analysis::CallTree::kMaxDepth) return ExitUsage;
    options.depth = static_cast<int>(n);
  }
  if (sort) {
    // Only these four words select a CallTreeSort. Any other --sort value is a usage error, and
    // without --sort the sort in Options is left as it is.
    if (*sort == "calling") options.sort = analysis::CallTreeSort::CallingAddress;
    else if (*sort == "called") options.sort = analysis::CallTreeSort::CalledAddress;
    else if (*sort == "name") options.sort = analysis::CallTreeSort::Name;
    else if (*sort == "params") options.sort = analysis::CallTreeSort::StackParameters;
    else return ExitUsage;
  }
  image::ImageDocument doc(*ctx.settings);
  analysis::RoutineSymbols symbols;
  analysis::RoutineStart start;
  if (int status = OpenRoutine(ctx, doc, "AnalyzeForm", symbols, start); status != ExitDone) return status;
  analysis::CallTree tree(doc.source, *ctx.settings, symbols);
  tree.Build(start.address, options);
  // The caption and the tree's status line print only when ctx.caption is set. The rows follow
  // either way.
  if (ctx.caption) std::printf("Call Tree for %s\n%s\n", start.subject.c_str(), tree.StatusText().c_str());
  for (const analysis::CallTreeRow& r : tree.Rows()) {
    // Each level adds "---" before the row's text. For example, a row at level 2 prints as
    // "------" followed by its text, and a level-0 row has no prefix.
    for (int i = 0; i < r.level; ++i) std::fputs("---", stdout);
    std::printf("%s\n", r.text.c_str());
  }
  return ExitDone;
}

}  // namespace tarvex::cli
