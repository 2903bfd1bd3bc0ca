// tarvex disasm: the lines of a disassembly listing opened on a node or an address.
#include <cstdio>
#include <cstdlib>

#include "Commands.h"
#include "analysis/Disassembly.h"
#include "image/ImageDocument.h"
#include "symbols/ListingSymbols.h"
#include "tools/ErrorTable.h"

namespace tarvex::cli {

namespace {

struct DisasmArgs {
  std::optional<uint64_t> at;
  std::optional<int32_t> count;
  std::optional<analysis::ObjectCode> objectCode;
  bool max = false, noise = false, upper = false, embed = false, noRemarks = false, hideOffsets = false;
  bool analyze = false, extended = false;
};

// Takes the listing's own flags out of args, leaving FILE and the node selector.
bool TakeFlags(std::vector<std::string>& args, DisasmArgs& a) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& opt = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (opt == "--at") {
      uint64_t n;
      if (!value(v) || !ParseUnsigned(v, n)) return false;
      a.at = n;
    } else if (opt == "--count") {
      uint64_t n;
      if (!value(v) || !ParseUnsigned(v, n) || n == 0 || n > INT32_MAX) return false;
      a.count = static_cast<int32_t>(n);
    } else if (opt == "--objcode") {
      if (!value(v)) return false;
      if (v == "none") a.objectCode = analysis::ObjectCode::None;
      else if (v == "plain") a.objectCode = analysis::ObjectCode::Display;
      else if (v == "spaced") a.objectCode = analysis::ObjectCode::WithSpace;
      else return false;
    } else if (opt == "--max") {
      a.max = true;
    } else if (opt == "--noise") {
      a.noise = true;
    } else if (opt == "--upper") {
      a.upper = true;
    } else if (opt == "--embed") {
      a.embed = true;
    } else if (opt == "--no-remarks") {
      a.noRemarks = true;
    } else if (opt == "--hide-offsets") {
      a.hideOffsets = true;
    } else if (opt == "--analyze") {
      a.analyze = true;
    } else if (opt == "--extended") {
      a.analyze = a.extended = true;
    } else {
      rest.push_back(opt);
    }
  }
  if (a.max && a.count) return false;
  args = rest;
  return true;
}

}  // namespace

int CmdDisasm(CommandContext& ctx) {
  DisasmArgs a;
  if (!TakeFlags(ctx.args, a) || !TakeSymbolPath(ctx.args, *ctx.settings)) return ExitUsage;
  image::ImageDocument doc(*ctx.settings);
  // The code scan feeds the subroutine list and the cross references, never a listing:
  // a whole-section listing would decode the section twice for nothing.
  doc.tree.Extensions().scanCodeSections = nullptr;
  image::TreeNode* node = nullptr;
  // The caption printed is the listing's, not the file's.
  const bool caption = ctx.caption;
  ctx.caption = false;
  if (a.at) {
    if (ctx.args.size() != 1) return ExitUsage;
    if (int status = OpenDocument(ctx, doc); status != ExitDone) return status;
  } else if (int status = OpenAndSelectNode(ctx, doc, node); status != ExitDone) {
    return status;
  }
  tools::ErrorTable errors;
  errors.LoadResource(ctx.settings->autoSort);
  analysis::RemarkList remarks;
  analysis::Disassembly listing(doc.source, *ctx.settings, &errors, &remarks,
                                symbols::MakeListingServices(doc.source, *ctx.settings));
  bool opened = a.at ? listing.OpenAddress(*a.at) : listing.OpenNode(node);
  if (!opened) {
    std::fprintf(stderr, "%s\n", listing.Failure().c_str());
    return ExitViewFailed;
  }
  if (node) {
    if (int status = RefuseUnofferedView(*node, NodeView::Disassembly); status != ExitDone) return status;
  }
  analysis::ListingOptions& o = listing.Options();
  if (a.objectCode) o.objectCode = *a.objectCode;
  if (a.noise) o.noiseBytes = true;
  if (a.upper) o.upperCase = true;
  if (a.embed) o.embedSymbols = true;
  if (a.noRemarks) o.includeRemarks = false, o.embedSymbols = false;
  if (a.hideOffsets) o.hideOffsets = true;
  // The command line lists linearly unless asked, whatever the window's setting.
  o.analyze = a.analyze;
  o.extendedAnalyze = a.extended;
  if (a.count) listing.SetRequestedCount(*a.count);
  if (a.max) listing.SetRequestedCount(analysis::kMaxStatements);
  if (caption) std::printf("%s\n", listing.Caption().c_str());
  // The lines go out as they are drawn; no record per line is kept.
  listing.BuildAndWrite([](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); });
  if (!listing.ForeignMachine().empty()) {
    std::fprintf(stderr, "%s\n", listing.ForeignMachine().c_str());
    return ExitViewFailed;
  }
  if (!listing.Built()) return listing.NothingDisassembled() ? ExitDone : ExitNoFile;
  return ExitDone;
}

}  // namespace tarvex::cli
