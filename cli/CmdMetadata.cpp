// `tarvex metadata FILE [--raw]`: the .NET branch of the tree, filled, or the raw metadata dump.
#include <cstdio>

#include "Commands.h"
#include "dotnet/DotNetRawDump.h"
#include "image/ImageDocument.h"

namespace tarvex::cli {

// Every "--raw" is stripped before the argument count is checked, so the flag may appear anywhere
// and more than once.
int CmdMetadata(CommandContext& ctx) {
  bool raw = false;
  for (auto it = ctx.args.begin(); it != ctx.args.end();) {
    if (*it == "--raw") {
      raw = true;
      // erase returns the iterator to the next element, so the loop advances only in the else
      // branch; otherwise it would skip an element.
      it = ctx.args.erase(it);
    } else {
      ++it;
    }
  }
  // After "--raw" is removed, exactly FILE must remain.
  if (ctx.args.size() != 1) return ExitUsage;
  image::ImageDocument doc(*ctx.settings);
  if (int status = OpenDocument(ctx, doc); status != ExitDone) return status;
  if (raw) {
    for (const std::string& line : dotnet::BuildRawMetadataDump(doc.source.FileView(), ctx.settings->formats))
      std::printf("%s\n", line.c_str());
    return ExitDone;
  }
  image::TreeNode* node = doc.tree.Tree().FindFirstNodeOfType(image::NodeDotNetMetaData);
  if (!node) {
    std::fprintf(stderr, "tarvex: %s has no .NET metadata\n", ctx.args[0].c_str());
    return ExitNoFile;
  }
  // The metadata node's children are built on demand, so it is filled before being copied;
  // otherwise only the unexpanded node would print.
  doc.tree.InitializeLazyNode(node);
  std::fputs(image::CopyNodeText(*node, "\n").c_str(), stdout);
  return ExitDone;
}

}  // namespace tarvex::cli
