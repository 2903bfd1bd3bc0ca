// tarvex tree: the "&Copy Node" text of the whole structure tree.
#include <cstdio>
#include <cstdlib>
#include <map>

#include "Commands.h"
#include "image/ImageDocument.h"

namespace tarvex::cli {

// strtoull with base 0 reads C notation, so "0x1F" gives 31 and "017" gives 15. "12abc" fails
// because end must land on the terminating NUL, meaning the whole text was consumed.
bool ParseUnsigned(const std::string& text, uint64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtoull(text.c_str(), &end, 0);
  return end && *end == 0;
}

int OpenDocument(CommandContext& ctx, image::ImageDocument& doc) {
  // FILE must be ctx.args[0]; callers strip their options before calling this.
  if (ctx.args.empty()) return ExitUsage;
  image::LoadResult result = doc.Open(ctx.args[0]);
  // A document that opens without a file view still counts as a failure. The ": reason" part is
  // printed only when the source has an error text.
  if (!result.opened || !doc.source.View()) {
    std::fprintf(stderr, "tarvex: cannot open %s%s%s\n", ctx.args[0].c_str(), doc.source.file.error.empty() ? "" : ": ",
                 doc.source.file.error.c_str());
    return ExitNoFile;
  }
  // Callers that print their own view's caption clear ctx.caption before calling, so that this
  // file caption does not print as well.
  if (ctx.caption) std::printf("%s\n", result.caption.c_str());
  return ExitDone;
}

int OpenAndSelectNode(CommandContext& ctx, image::ImageDocument& doc, image::TreeNode*& node) {
  node = nullptr;
  image::NodeSelector selector;
  // The selector options are removed before the open, so that ctx.args[0] is FILE when
  // OpenDocument reads it.
  if (image::TakeNodeSelector(ctx.args, selector) != image::SelectorParse::Ok) return ExitUsage;
  if (int status = OpenDocument(ctx, doc); status != ExitDone) return status;
  node = doc.tree.SelectNode(selector);
  if (node) return ExitDone;
  std::fprintf(stderr, "tarvex: no node \"%s\"\n", selector.text.c_str());
  // A missing node exits with the same code as a file that cannot be opened.
  return ExitNoFile;
}

namespace {

// The form that shows a node's detail view, as named in its failure texts.
const char* DetailFormName(uint8_t nodeType) {
  switch (nodeType) {
    case image::NodeDosHeader: return "DOSHeaderForm";
    case image::NodeFileHeader: return "FileHeaderForm";
    case image::NodeOptionalHeader: return "OptionalHeaderForm";
    case image::NodeSection: return "SectionHeaderForm";
    case image::NodeDebugEntry: return "DebugTypeDetailForm";
    case image::NodeSeparateDebugHeader: return "SeparateDebugForm";
    case image::NodeResourceGroup: return "ResourceGroupDetailForm";
    case image::NodeResourceItem: return "ResourceItemDetailForm";
    case image::NodeLoadConfigLayout: return "LoadConfigDetailForm";
    // Any node type not listed falls through to this name.
    default: return "ExportFunctionDetailForm";  // the one form that takes any node
  }
}

}  // namespace

int RefuseUnofferedView(const image::TreeNode& node, NodeView view) {
  const image::NodeData& d = node.Data;
  std::string failure;
  switch (view) {
    case NodeView::Detail:
      if (d.Offers(image::ViewDetail)) return ExitDone;
      // The name in the text depends on the node's type, for example "Internal logic error
      // (SectionHeaderForm) - Invalid NodeType" for a section.
      failure = std::string("Internal logic error (") + DetailFormName(d.NodeType) + ") - Invalid NodeType";
      break;
    case NodeView::Dump:
      if (d.Offers(image::ViewDump)) return ExitDone;
      failure = "Internal logic error (MemoryDumpForm) - NodeType is not recognized";
      break;
    case NodeView::Structure:
      // A Structure view needs both the view flag and a non-zero StructureType.
      if (d.Offers(image::ViewStructure) && d.StructureType != 0) return ExitDone;
      failure = "Internal logic error (StructureForm) - StructureType is not recognized";
      break;
    case NodeView::Disassembly:
      if (d.OffersDisassembly()) return ExitDone;
      failure = "Internal logic error (DisassemblyForm) - NodeType is not recognized.";
      break;
  }
  std::fprintf(stderr, "%s\n", failure.c_str());
  return ExitViewFailed;
}

int CmdTree(CommandContext& ctx) {
  // --sort takes one of these names, and its value is passed as the tree's sort mode.
  static const std::map<std::string, int> kSorts = {{"none", 0}, {"name", 1}, {"address", 2}};
  // --symbol-path is taken first, so its value is not counted as FILE.
  if (!TakeSymbolPath(ctx.args, *ctx.settings)) return ExitUsage;
  image::ImageDocument doc(*ctx.settings);
  bool fill = false;
  std::vector<std::string> files;
  for (size_t i = 0; i < ctx.args.size(); ++i) {
    const std::string& a = ctx.args[i];
    if (a == "--fill") {
      fill = true;
    } else if (a == "--decorated") {
      doc.tree.SetDecorated(true);
    } else if (a == "--sort" && i + 1 < ctx.args.size()) {
      auto it = kSorts.find(ctx.args[++i]);
      if (it == kSorts.end()) return ExitUsage;
      // Decorated mode and sort mode are set on the tree before OpenDocument builds it.
      doc.tree.SetSortModeOnly(it->second, false);
    } else if (a.rfind("--", 0) == 0) {
      return ExitUsage;
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 1) return ExitUsage;
  ctx.args = files;
  if (int status = OpenDocument(ctx, doc); status != ExitDone) return status;
  // --fill expands every lazy node after the open, so the copied text includes their children.
  if (fill) doc.tree.FillAllLazyNodes();
  std::fputs(image::CopyTreeText(doc.tree.Tree(), "\n").c_str(), stdout);
  return ExitDone;
}

}  // namespace tarvex::cli
