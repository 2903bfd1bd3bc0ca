// tarvex subroutines: the Subroutines window's tree as its "Save To File" writes it.
#include <cstdio>

#include "Commands.h"
#include "analysis/Subroutines.h"
#include "image/ImageDocument.h"

namespace tarvex::cli {

int CmdSubroutines(CommandContext& ctx) {
  analysis::SubroutineList::Options options;
  // The symbol suppression setting is copied from settings first, so no argument can change it.
  options.suppressSymbols = ctx.settings->suppressSymbols;
  std::vector<std::string> rest;
  for (size_t i = 0; i < ctx.args.size(); ++i) {
    const std::string& a = ctx.args[i];
    // Arguments other than --exports and "--sort KEY" are kept, including unknown flags, which
    // then fail the single-FILE check below.
    if (a == "--exports") {
      options.includeExports = true;
    } else if (a == "--sort") {
      // --sort needs a value after it, and only address, name or count are accepted.
      if (i + 1 >= ctx.args.size()) return ExitUsage;
      const std::string& by = ctx.args[++i];
      if (by == "address") options.sort = analysis::SubroutineSort::Address;
      else if (by == "name") options.sort = analysis::SubroutineSort::Name;
      else if (by == "count") options.sort = analysis::SubroutineSort::Count;
      else return ExitUsage;
    } else {
      rest.push_back(a);
    }
  }
  ctx.args = rest;
  if (ctx.args.size() != 1) return ExitUsage;
  const bool caption = ctx.caption;
  ctx.caption = false;
  image::ImageDocument doc(*ctx.settings);
  if (int status = OpenDocument(ctx, doc); status != ExitDone) return status;
  analysis::SubroutineList list(doc.source, ctx.settings->formats, options);
  // The list's own caption comes before the saved text.
  if (caption) std::printf("%s\n", list.Caption().c_str());
  const std::string text = list.SaveText();
  // SaveText already holds its own line breaks, so it is written out byte for byte rather than
  // line by line.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return ExitDone;
}

}  // namespace tarvex::cli
