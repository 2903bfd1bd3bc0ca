// tarvex detail: the copy text of a node's detail view.
#include <algorithm>
#include <cstdio>

#include "Commands.h"
#include "dumps/DetailView.h"
#include "image/ImageDocument.h"

namespace tarvex::cli {

int CmdDetail(CommandContext& ctx) {
  bool decimal = !ctx.settings->hexMode;
  if (auto it = std::find(ctx.args.begin(), ctx.args.end(), "--decimal"); it != ctx.args.end()) {
    decimal = true;
    ctx.args.erase(it);
  }
  image::ImageDocument doc(*ctx.settings);
  image::TreeNode* node = nullptr;
  ctx.caption = false;  // the copy text starts with the view's caption anyway
  if (int status = OpenAndSelectNode(ctx, doc, node); status != ExitDone) return status;
  if (ctx.args.size() != 1) return ExitUsage;
  if (int status = RefuseUnofferedView(*node, NodeView::Detail); status != ExitDone) return status;
  dumps::DetailBuilder build = dumps::DetailBuilderFor(node->Data.NodeType);
  if (!build) {
    std::fprintf(stderr, "tarvex: \"%s\" has no detail view\n", node->Text().c_str());
    return ExitNoFile;
  }
  dumps::ViewNode selected{node->Text(), &node->Data};
  dumps::DetailView view = build(doc.source, &selected, dumps::NumberMode{ctx.settings->formats, decimal});
  if (!view.Ok()) {
    std::fprintf(stderr, "%s\n", view.failure.c_str());
    return ExitViewFailed;
  }
  // The clipboard text with the line ends of the terminal.
  std::string text = view.CopyText();
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
  std::fputs(text.c_str(), stdout);
  return ExitDone;
}

}  // namespace tarvex::cli
