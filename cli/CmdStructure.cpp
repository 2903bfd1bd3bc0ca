// tarvex structure: the Structure view of one node.
#include <cstdio>

#include "Commands.h"
#include "dumps/Structure.h"
#include "image/ImageDocument.h"

namespace tarvex::cli {

int CmdStructure(CommandContext& ctx) {
  image::ImageDocument doc(*ctx.settings);
  image::TreeNode* node = nullptr;
  bool caption = ctx.caption;
  ctx.caption = false;  // the view's caption, not the file's
  // The caption flag was cleared before this call so that OpenDocument does not print the file's
  // caption; the view's caption is printed later.
  if (int status = OpenAndSelectNode(ctx, doc, node); status != ExitDone) return status;
  if (ctx.args.size() != 1) return ExitUsage;
  dumps::ViewNode selected{node->Text(), &node->Data};
  dumps::Structure view(doc.source, ctx.settings->formats);
  if (!view.Open(&selected)) {
    std::fprintf(stderr, "%s\n", view.Failure().c_str());
    return ExitViewFailed;
  }
  // This runs after Open, so if Open fails its failure text is the one reported, ahead of the
  // view-not-offered text.
  if (int status = RefuseUnofferedView(*node, NodeView::Structure); status != ExitDone) return status;
  if (caption) std::printf("%s\n", view.Caption().c_str());
  for (const std::string& line : view.Lines()) std::printf("%s\n", line.c_str());
  return ExitDone;
}

}  // namespace tarvex::cli
