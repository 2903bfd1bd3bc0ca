// tarvex odl: the COM view of a type library (a .tlb file or an image's TYPELIB
// resource) as ODL, or of a registry-script or other resource as text.
#include <algorithm>
#include <cstdio>

#include "Commands.h"
#include "image/ImageDocument.h"
#include "typelib/ImageCom.h"

namespace tarvex::cli {

namespace {

// Without --node: the "TypeLib" node, else the first item of the "TYPELIB" group.
image::TreeNode* DefaultComNode(image::ImageDocument& doc) {
  for (image::TreeNode* t = doc.tree.Tree().First(); t; t = t->Next()) {
    if (t->Data.NodeType == image::NodeTypeLib) return t;
    if (t->Data.NodeType == image::NodeResourceItem && t->Parent() && t->Parent()->Text() == "\"TYPELIB\"") return t;
  }
  return nullptr;
}

}  // namespace

int CmdOdl(CommandContext& ctx) {
  image::ImageDocument doc(*ctx.settings);
  image::TreeNode* node = nullptr;
  bool caption = ctx.caption;
  ctx.caption = false;  // the view's caption, not the file's
  const bool selected = std::find(ctx.args.begin(), ctx.args.end(), "--node") != ctx.args.end();
  if (selected) {
    if (int status = OpenAndSelectNode(ctx, doc, node); status != ExitDone) return status;
  } else {
    if (int status = OpenDocument(ctx, doc); status != ExitDone) return status;
    node = DefaultComNode(doc);
    if (!node) {
      std::fprintf(stderr, "tarvex: %s holds no type library\n", ctx.args[0].c_str());
      return ExitNoFile;
    }
  }
  if (ctx.args.size() != 1) return ExitUsage;
  dumps::ViewNode view{node->Text(), &node->Data};
  typelib::ImageCom com(doc.source);
  if (!com.Open(&view, node->Parent() ? node->Parent()->Text() : std::string())) {
    std::fprintf(stderr, "%s\n", com.Failure().c_str());
    return ExitViewFailed;
  }
  if (!com.ErrorBox().empty()) {
    std::fprintf(stderr, "%s\n", com.ErrorBox().c_str());
    return ExitViewFailed;
  }
  if (caption) std::printf("%s\n", com.Caption().c_str());
  for (const std::string& line : com.Lines()) std::printf("%s\n", line.c_str());
  return ExitDone;
}

}  // namespace tarvex::cli
