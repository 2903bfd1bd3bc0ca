// tarvex path: the shortest execution path of an analyze-mode listing from one address
// to another, first line to last, as the listing draws it.
#include <cstdio>

#include "Commands.h"
#include "analysis/Disassembly.h"
#include "image/ImageDocument.h"
#include "tools/ErrorTable.h"

namespace tarvex::cli {

int CmdPath(CommandContext& ctx) {
  std::optional<uint64_t> from, to;
  std::vector<std::string> rest;
  // "--from VA" and "--to VA" consume the next argument; anything else is kept in rest, which
  // becomes the new ctx.args.
  for (size_t i = 0; i < ctx.args.size(); ++i) {
    const std::string& a = ctx.args[i];
    if (a == "--from" || a == "--to") {
      uint64_t n;
      // ParseUnsigned accepts C notation, so "--from 0x401000" works. A flag with no value after
      // it, or a value that does not parse, is a usage error.
      if (i + 1 >= ctx.args.size() || !ParseUnsigned(ctx.args[++i], n)) return ExitUsage;
      (a == "--from" ? from : to) = n;
    } else {
      rest.push_back(a);
    }
  }
  ctx.args = rest;
  // Both addresses are required, together with exactly one FILE.
  if (ctx.args.size() != 1 || !from || !to) return ExitUsage;
  const bool caption = ctx.caption;
  ctx.caption = false;
  image::ImageDocument doc(*ctx.settings);
  if (int status = OpenDocument(ctx, doc); status != ExitDone) return status;
  tools::ErrorTable errors;
  errors.LoadResource(ctx.settings->autoSort);
  analysis::RemarkList remarks;
  analysis::Disassembly listing(doc.source, *ctx.settings, &errors, &remarks);
  if (!listing.OpenAddress(*from)) {
    std::fprintf(stderr, "%s\n", listing.Failure().c_str());
    return ExitViewFailed;
  }
  // Analyze mode is switched on after OpenAddress and before Build, so the listing is built
  // already analyzed; extended analysis stays off.
  listing.Options().analyze = true;
  listing.Options().extendedAnalyze = false;
  listing.Build();
  // A non-empty ForeignMachine text means the listing cannot be used for this image, so it is
  // reported as a view failure.
  if (!listing.ForeignMachine().empty()) {
    std::fprintf(stderr, "%s\n", listing.ForeignMachine().c_str());
    return ExitViewFailed;
  }
  const int target = listing.FindLine(*to);
  // The target must be an instruction line of a built listing; FindLine returns a negative value
  // when the address has no line.
  if (!listing.Built() || target < 0 || !listing.Line(static_cast<size_t>(target)).instructionLine) {
    std::fprintf(stderr, "tarvex: %s is not reached from %s\n", listing.AddressText(*to).c_str(),
                 listing.AddressText(*from).c_str());
    return ExitViewFailed;
  }
  // The shortest path is toggled on for the target before its caption and the PathTo line indices
  // are read.
  listing.ToggleShortestPath(target);
  if (caption) std::printf("%s\n", listing.ShortestPathCaption().c_str());
  for (int line : listing.PathTo(target)) std::printf("%s\n", listing.DisplayText(static_cast<size_t>(line)).c_str());
  return ExitDone;
}

}  // namespace tarvex::cli
