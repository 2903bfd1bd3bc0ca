// tarvex dump: the memory dump of a node or of an address.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "Commands.h"
#include "image/ImageDocument.h"
#include "memdump/MemoryDump.h"

namespace tarvex::cli {

namespace {

// Hex, with an optional "0x" or "$" prefix or "h" suffix.
std::optional<uint64_t> ParseAddress(std::string text) {
  // Only one prefix or suffix form is removed. For example, "0x10h" loses its "0x" but keeps the
  // "h", and then fails the hex parse.
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) text.erase(0, 2);
  else if (!text.empty() && text[0] == '$') text.erase(0, 1);
  else if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) text.pop_back();
  // More than 16 digits cannot fit in 64 bits, so such text is rejected before parsing.
  if (text.empty() || text.size() > 16) return std::nullopt;
  char* end = nullptr;
  uint64_t v = std::strtoull(text.c_str(), &end, 16);
  // Trailing characters are rejected, as are the signs that strtoull would otherwise accept.
  // Without this check, "-1" would wrap to the largest value.
  if (*end || text[0] == '-' || text[0] == '+') return std::nullopt;
  return v;
}

// Decimal, or hex after "0x"; base 0 would read a leading 0 as octal.
std::optional<int64_t> ParseNumber(const std::string& text) {
  // For example, "-0x10" parses in base 16 to -16, while "010" parses in base 10 to 10.
  bool hex = text.rfind("0x", 0) == 0 || text.rfind("-0x", 0) == 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
  // Empty text is rejected here, as is any trailing character the parse did not consume.
  if (text.empty() || *end) return std::nullopt;
  return v;
}

struct DumpOptions {
  std::optional<uint64_t> at;
  std::optional<uint64_t> size;
  std::optional<memdump::Grouping> unit;
  int adjust = 0;
  bool fileOffset = false;
  bool header = false;
};

// Takes the dump's own options out of args, leaving FILE and the node selector.
bool TakeDumpOptions(std::vector<std::string>& args, DumpOptions& o) {
  // Only these four words are valid unit names. Lookup is case-sensitive.
  static const std::map<std::string, memdump::Grouping> kUnits = {{"byte", memdump::Grouping::Byte},
                                                                   {"word", memdump::Grouping::Word},
                                                                   {"dword", memdump::Grouping::DWord},
                                                                   {"qword", memdump::Grouping::QWord}};
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // When a value option is the last argument, hasValue is false, so the option falls through to
    // the error branch below.
    bool hasValue = i + 1 < args.size();
    if (a == "--file-offset") {
      o.fileOffset = true;
    } else if (a == "--header") {
      o.header = true;
    } else if (a == "--at" && hasValue) {
      if (!(o.at = ParseAddress(args[++i]))) return false;
    } else if (a == "--size" && hasValue) {
      auto n = ParseNumber(args[++i]);
      // The size must be positive. Zero, a negative number or unparsable text rejects the
      // arguments.
      if (!n || *n <= 0) return false;
      o.size = static_cast<uint64_t>(*n);
    } else if (a == "--unit" && hasValue) {
      auto it = kUnits.find(args[++i]);
      if (it == kUnits.end()) return false;
      o.unit = it->second;
    } else if (a == "--adjust" && hasValue) {
      auto n = ParseNumber(args[++i]);
      // The adjustment is limited to ±0x7FFFFFFF, so the cast to int cannot overflow.
      if (!n || *n < -0x7FFFFFFF || *n > 0x7FFFFFFF) return false;
      o.adjust = static_cast<int>(*n);
    } else if (a == "--at" || a == "--size" || a == "--unit" || a == "--adjust") {
      return false;
    } else {
      // Anything else, such as FILE, --node and its selector, is kept in args for the node and
      // document helpers.
      rest.push_back(a);
    }
  }
  args = rest;
  return true;
}

}  // namespace

int CmdDump(CommandContext& ctx) {
  DumpOptions o;
  if (!TakeDumpOptions(ctx.args, o)) return ExitUsage;
  bool byNode = false;
  for (const auto& a : ctx.args) byNode |= a == "--node";
  // Exactly one of --node or --at must be given, and --size needs --at. For example, passing both,
  // or neither, or --size with --node, is a usage error.
  if (byNode == o.at.has_value() || (o.size && !o.at)) return ExitUsage;

  image::ImageDocument doc(*ctx.settings);
  bool caption = ctx.caption;
  // The caption setting is saved before the helpers run, so it can choose the view's caption at
  // the end.
  ctx.caption = false;  // the view's caption, not the file's
  memdump::MemoryDump view(*ctx.settings);
  if (byNode) {
    image::TreeNode* node = nullptr;
    if (int status = OpenAndSelectNode(ctx, doc, node); status != ExitDone) return status;
    if (ctx.args.size() != 1) return ExitUsage;
    if (!view.OpenNode(&doc.source, node)) {
      std::fprintf(stderr, "%s\n", view.Failure().c_str());
      return ExitViewFailed;
    }
    // The view's refusal check runs only after it has opened the node.
    if (int status = RefuseUnofferedView(*node, NodeView::Dump); status != ExitDone) return status;
  } else {
    if (ctx.args.size() != 1) return ExitUsage;
    if (int status = OpenDocument(ctx, doc); status != ExitDone) return status;
    // The address is checked against the document before any request is built. A rejection prints
    // its reason and returns ExitNoFile.
    if (auto rejected = memdump::DumpAtRejection(doc.source, ctx.settings->formats, *o.at)) {
      std::fprintf(stderr, "%s\n", rejected->c_str());
      return ExitNoFile;
    }
    memdump::DumpRequest request = memdump::DumpAtRequest(*ctx.settings, *o.at, false);
    // An explicit --size replaces the size that DumpAtRequest chose.
    if (o.size) request.size = *o.size;
    if (!view.OpenAddress(&doc.source, request)) {
      std::fprintf(stderr, "%s\n", view.Failure().c_str());
      return ExitViewFailed;
    }
  }
  if (o.unit) view.SetGrouping(*o.unit);
  // The adjustment is always applied, even when it is 0 because --adjust was not given.
  view.SetAdjust(o.adjust);
  if (o.fileOffset) {
    // --file-offset is a usage error when the opened view does not offer file offsets.
    if (!view.FileOffsetOffered()) return ExitUsage;
    view.ToggleFileOffset();
  }
  if (caption) std::printf("%s\n", view.Caption().c_str());
  if (o.header) std::printf("%s\n", view.HeaderText().c_str());
  // The header and rows are printed in order, one per line, by asking the view for each row by its
  // index.
  for (uint64_t row = 0, rows = view.LineCount(); row < rows; ++row) std::printf("%s\n", view.LineRequest(row).c_str());
  return ExitDone;
}

}  // namespace tarvex::cli
