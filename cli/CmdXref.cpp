// tarvex xref: the global cross-reference groups, or one address's group.
#include <cstdio>

#include "Commands.h"
#include "RoutineArgs.h"
#include "analysis/GlobalXref.h"

namespace tarvex::cli {

int CmdXref(CommandContext& ctx) {
  analysis::GlobalXref::Options options;
  std::optional<std::string> at, sort;
  // Both options are optional; only a flag with no value fails.
  if (!TakeOption(ctx.args, "--at", at) || !TakeOption(ctx.args, "--sort", sort)) return ExitUsage;
  options.suppressSingletons = TakeFlag(ctx.args, "--suppress-singletons");
  if (at) {
    uint64_t address = 0;
    if (!ParseUnsigned(*at, address)) return ExitUsage;
    // --at limits the output to the group of that one address.
    options.single = address;
  }
  if (sort) {
    if (*sort == "name") options.sort = analysis::XrefSort::Name;
    else if (*sort == "address") options.sort = analysis::XrefSort::Address;
    else if (*sort == "count") options.sort = analysis::XrefSort::Count;
    else return ExitUsage;
  }
  // With the options removed, only FILE may remain.
  if (ctx.args.size() != 1) return ExitUsage;
  const bool caption = ctx.caption;
  ctx.caption = false;
  image::ImageDocument doc(*ctx.settings);
  if (int status = OpenDocument(ctx, doc); status != ExitDone) return status;
  analysis::GlobalXref xref(doc.source, *ctx.settings, analysis::ExportSymbols(doc.source));
  if (!xref.Build(options)) {
    std::fprintf(stderr, "%s\n", xref.Failure().c_str());
    return ExitViewFailed;
  }
  if (caption) std::printf("%s\n", xref.Caption().c_str());
  std::string out;
  // A row at a non-zero level gets a "----" prefix whatever the level, and all rows go out in a
  // single write.
  for (const analysis::XrefRow& r : xref.Rows()) out += (r.level ? "----" : "") + r.text + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return ExitDone;
}

}  // namespace tarvex::cli
