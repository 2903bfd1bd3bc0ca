// `tarvex metadata FILE --raw`: the raw metadata dump of a .NET image.
#include <cstdio>

#include "Commands.h"
#include "dotnet/DotNetRawDump.h"
#include "image/ImageDocument.h"

namespace tarvex::cli {

int CmdMetadata(CommandContext& ctx) {
  bool raw = false;
  for (auto it = ctx.args.begin(); it != ctx.args.end();) {
    if (*it == "--raw") {
      raw = true;
      it = ctx.args.erase(it);
    } else {
      ++it;
    }
  }
  if (ctx.args.size() != 1 || !raw) return ExitUsage;
  image::ImageDocument doc(*ctx.settings);
  if (int status = OpenDocument(ctx, doc); status != ExitDone) return status;
  for (const std::string& line : dotnet::BuildRawMetadataDump(doc.source.FileView(), ctx.settings->formats))
    std::printf("%s\n", line.c_str());
  return ExitDone;
}

}  // namespace tarvex::cli
