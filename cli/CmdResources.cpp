// tarvex resources, text and extract: the resource dumps of every item, the text view
// of a node, and a resource written to a file.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "dumps/Structure.h"
#include "image/ImageDocument.h"
#include "resources/ImageText.h"
#include "resources/ResourceExtract.h"

namespace tarvex::cli {

namespace {

// Takes "--name VALUE" out of args; false when the name is there without a value.
bool TakeOption(std::vector<std::string>& args, const std::string& name, std::string& value) {
  // Only the first occurrence of name is taken. With {"f", "--tabs", "2"}, value becomes "2" and
  // args become {"f"}.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != name) continue;
    if (i + 1 >= args.size()) return false;
    value = args[i + 1];
    // The flag and its value are erased together, as a two-element range.
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    return true;
  }
  // An absent option is not an error, and value keeps what it held before; callers treat an empty
  // value as "not given".
  return true;
}

}  // namespace

int CmdResources(CommandContext& ctx) {
  if (ctx.args.size() != 1) return ExitUsage;
  image::ImageDocument doc(*ctx.settings);
  if (int status = OpenDocument(ctx, doc); status != ExitDone) return status;
  bool first = true;
  for (image::TreeNode* n = doc.tree.Tree().First(); n; n = n->Next()) {
    // Only resource items that carry a structure type get dumped; every other node, and any item
    // whose StructureType is 0, is skipped.
    if (n->Data.NodeType != image::NodeResourceItem || n->Data.StructureType == 0) continue;
    dumps::ViewNode node{n->Text(), &n->Data};
    dumps::Structure view(doc.source, ctx.settings->formats);
    // A blank line separates consecutive items but does not come before the first.
    if (!first) std::printf("\n");
    first = false;
    if (!view.Open(&node)) {
      // A failure goes to stdout in place of that item's dump, and the loop carries on, so the
      // command still exits 0.
      std::printf("Structure for %s\n%s\n", n->Text().c_str(), view.Failure().c_str());
      continue;
    }
    std::printf("%s\n", view.Caption().c_str());
    for (const std::string& line : view.Lines()) std::printf("%s\n", line.c_str());
  }
  return ExitDone;
}

int CmdText(CommandContext& ctx) {
  std::string tabs, margin;
  if (!TakeOption(ctx.args, "--tabs", tabs) || !TakeOption(ctx.args, "--right-margin", margin)) return ExitUsage;
  // Without --right-margin, the width comes from settings.defaultTextSize; a value that is given
  // must lie between 1 and 32767.
  uint64_t width = static_cast<uint64_t>(ctx.settings->defaultTextSize);
  if (!margin.empty() && (!ParseUnsigned(margin, width) || width < 1 || width > 32767)) return ExitUsage;
  int tabSpaces = 4;
  // "none" means 0 tab spaces and "2", "3" or "4" give that number; any other non-empty value is a
  // usage error. Without the option the width stays 4.
  if (tabs == "none") tabSpaces = 0;
  else if (tabs == "2" || tabs == "3" || tabs == "4") tabSpaces = std::stoi(tabs);
  else if (!tabs.empty()) return ExitUsage;
  image::ImageDocument doc(*ctx.settings);
  image::TreeNode* node = nullptr;
  bool caption = ctx.caption;
  ctx.caption = false;
  if (int status = OpenAndSelectNode(ctx, doc, node); status != ExitDone) return status;
  // At this point the node selector has been removed, so only FILE may remain.
  if (ctx.args.size() != 1) return ExitUsage;
  if (!node->Data.Offers(image::ViewText)) {
    std::fprintf(stderr, "tarvex: \"%s\" offers no text view\n", node->Text().c_str());
    return ExitViewFailed;
  }
  resources::ImageText view(doc.source, static_cast<int>(width));
  dumps::ViewNode selected{node->Text(), &node->Data};
  if (!view.Open(&selected)) {
    std::fprintf(stderr, "%s\n", view.Failure().c_str());
    return ExitViewFailed;
  }
  // 4 is left to the view's own setting; SetTabSpaces is called only for the other widths.
  if (tabSpaces != 4) view.SetTabSpaces(tabSpaces);
  if (caption) std::printf("%s\n", view.Caption().c_str());
  for (const std::string& line : view.Lines()) std::printf("%s\n", line.c_str());
  return ExitDone;
}

int CmdExtract(CommandContext& ctx) {
  std::string output;
  // -o is required and may not be empty.
  if (!TakeOption(ctx.args, "-o", output) || output.empty()) return ExitUsage;
  image::ImageDocument doc(*ctx.settings);
  image::TreeNode* node = nullptr;
  // No caption is printed, so stdout stays empty; the output goes to the file only.
  ctx.caption = false;
  if (int status = OpenAndSelectNode(ctx, doc, node); status != ExitDone) return status;
  if (ctx.args.size() != 1) return ExitUsage;
  // Extraction requires both the extract view flag and a resource-item node.
  if (!node->Data.Offers(image::ViewExtract) || node->Data.NodeType != image::NodeResourceItem) {
    std::fprintf(stderr, "tarvex: \"%s\" offers no extraction\n", node->Text().c_str());
    return ExitViewFailed;
  }
  dumps::ViewNode selected{node->Text(), &node->Data};
  resources::Extraction e = resources::ExtractResource(doc.source, &selected);
  // SaveExtraction returns an empty string on success; any other text is the failure message.
  if (std::string failure = resources::SaveExtraction(e, output); !failure.empty()) {
    std::fprintf(stderr, "tarvex: %s\n", failure.c_str());
    return ExitViewFailed;
  }
  return ExitDone;
}

}  // namespace tarvex::cli
