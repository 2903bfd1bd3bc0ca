// `tarvex il FILE (--node SEL | --token 0x06000001 | --all) [--opcodes | --opcodes-space] [--no-metatags]`:
// the IL listing of one method, or of every method with a body.
#include <cstdio>
#include <optional>

#include "Commands.h"
#include "dotnet/IlDisassembly.h"
#include "image/ImageDocument.h"
#include "image/NodeData.h"

namespace tarvex::cli {

int CmdIl(CommandContext& ctx) {
  dotnet::IlListingOptions options;
  bool all = false;
  std::optional<uint64_t> token;
  std::vector<std::string> rest;
  // The command's own options are taken out here. Everything else, including FILE and the node
  // selector, stays in args.
  for (size_t i = 0; i < ctx.args.size(); ++i) {
    const std::string& a = ctx.args[i];
    if (a == "--all") {
      all = true;
    } else if (a == "--opcodes") {
      options.opcodes = dotnet::IlOpcodeBytes::Plain;
    } else if (a == "--opcodes-space") {
      options.opcodes = dotnet::IlOpcodeBytes::Spaced;
    } else if (a == "--no-metatags") {
      options.metaTags = false;
    } else if (a == "--token" && i + 1 < ctx.args.size()) {
      uint64_t v = 0;
      // The token must fit in 32 bits. For example, 0x100000000 is a usage error.
      if (!ParseUnsigned(ctx.args[++i], v) || v > 0xFFFFFFFF) return ExitUsage;
      token = v;
    } else {
      rest.push_back(a);
    }
  }
  ctx.args = rest;
  bool byNode = false;
  for (const auto& a : ctx.args) byNode |= a == "--node";
  // Exactly one of --all, --token or --node must be present. Combining two, or giving none, is a
  // usage error.
  if (int(all) + int(token.has_value()) + int(byNode) != 1) return ExitUsage;

  image::ImageDocument doc(*ctx.settings);
  if (byNode) {
    image::TreeNode* node = nullptr;
    if (int status = OpenAndSelectNode(ctx, doc, node); status != ExitDone) return status;
    // The node must be a .NET item whose helper has 0x06 in its top byte. For example, 0x06000001
    // >> 24 gives 0x06, and that helper becomes the token.
    if (node->Data.NodeType != image::NodeDotNetItem || (node->Data.NodeHelper >> 24) != 0x06) {
      std::fprintf(stderr, "tarvex: the node is not a method definition\n");
      return ExitNoFile;
    }
    token = node->Data.NodeHelper;
  } else {
    if (ctx.args.size() != 1) return ExitUsage;
    if (int status = OpenDocument(ctx, doc); status != ExitDone) return status;
  }
  std::vector<uint32_t> methods;
  if (all) methods = dotnet::MethodsWithBodies(doc.source.FileName);
  else methods.push_back(static_cast<uint32_t>(*token));
  // The metadata scope is opened once, and every listing below is built inside it.
  dotnet::MetadataScopeGuard scope(doc.source.FileName);
  if (!scope.Open()) {
    std::printf("Unable to load metadata.  Exiting.\n");
    return ExitViewFailed;
  }
  int result = ExitDone;
  for (size_t i = 0; i < methods.size(); ++i) {
    dotnet::IlDisassembly listing;
    bool built = listing.BuildInOpenScope(doc.source.FileView(), methods[i], options);
    // A blank line separates consecutive methods; none comes before the first.
    if (i) std::printf("\n");
    for (const auto& line : listing.Lines()) std::printf("%s\n", line.text.c_str());
    // Lines are printed even when a build fails. Only a single-method request turns that failure
    // into ExitViewFailed; under --all it is ignored.
    if (!built && !all) result = ExitViewFailed;
  }
  return result;
}

}  // namespace tarvex::cli
