// tarvex modorder, scan and raw: the module load order, the operand scan and the raw
// disassembly of a node.
#include <cstdio>
#include <cstdlib>

#include "Commands.h"
#include "RoutineArgs.h"
#include "analysis/DisassemblyMemory.h"
#include "analysis/DisassemblyScan.h"
#include "analysis/ModuleOrder.h"

namespace tarvex::cli {

int CmdModOrder(CommandContext& ctx) {
  analysis::ModuleOrder::Options options;
  // TakeFlag and TakeOption remove what they match, so that afterwards only FILE should be left in
  // ctx.args.
  options.initializationOrder = TakeFlag(ctx.args, "--init");
  if (TakeFlag(ctx.args, "--all-loads")) options.suppressMultipleLoads = false;
  std::optional<std::string> system;
  if (!TakeOption(ctx.args, "--system-dir", system)) return ExitUsage;
  if (ctx.args.size() != 1) return ExitUsage;
  // The file's caption is suppressed during the open, and only the load-order caption is printed,
  // after the build.
  const bool caption = ctx.caption;
  ctx.caption = false;
  image::ImageDocument doc(*ctx.settings);
  if (int status = OpenDocument(ctx, doc); status != ExitDone) return status;
  // Without --system-dir, the default system directory depends on whether the image is 64-bit, so
  // it is chosen only after the open.
  options.systemDirectory = system ? *system : analysis::ModuleOrder::DefaultSystemDirectory(doc.source.Is64Bit);
  // When PATH is unset, options.path keeps its default.
  if (const char* path = std::getenv("PATH")) options.path = path;
  analysis::ModuleOrder order;
  order.Build(doc.source.FileName, options);
  if (caption) std::printf("%s\n", order.Caption().c_str());
  for (const analysis::ModuleOrderRow& r : order.Rows()) {
    // Each nesting level adds "---", so a row at level 2 prints as "------" followed by its text.
    for (int i = 0; i < r.level; ++i) std::fputs("---", stdout);
    std::printf("%s\n", r.text.c_str());
  }
  return ExitDone;
}

int CmdScan(CommandContext& ctx) {
  analysis::DisassemblyScan::Options options;
  std::optional<std::string> text, near;
  if (!TakeOption(ctx.args, "--text", text) || !TakeOption(ctx.args, "--near", near)) return ExitUsage;
  if (text) options.text = *text;
  // --near both turns on the "after" mode and supplies its text; the comma runs both assignments
  // under the if.
  if (near) options.after = true, options.afterText = *near;
  if (ctx.args.size() != 1) return ExitUsage;
  const bool caption = ctx.caption;
  ctx.caption = false;
  image::ImageDocument doc(*ctx.settings);
  if (int status = OpenDocument(ctx, doc); status != ExitDone) return status;
  analysis::DisassemblyScan scan(doc.source, *ctx.settings, analysis::ExportSymbols(doc.source));
  // A failed scan writes its failure text to stderr and exits with 3; nothing goes to stdout.
  if (!scan.Run(options)) {
    std::fprintf(stderr, "%s\n", scan.Failure().c_str());
    return ExitViewFailed;
  }
  // With --caption, the scan's caption and its status text come first, each on its own line.
  if (caption) std::printf("%s\n%s\n", scan.Caption().c_str(), scan.StatusText().c_str());
  for (const analysis::TScanItem& item : scan.Items()) std::printf("%s\n", analysis::DisassemblyScan::RowText(item).c_str());
  return ExitDone;
}

int CmdRaw(CommandContext& ctx) {
  std::optional<std::string> count, offset;
  if (!TakeOption(ctx.args, "--count", count) || !TakeOption(ctx.args, "--offset", offset)) return ExitUsage;
  const bool is64 = TakeFlag(ctx.args, "--ia64");
  const bool caption = ctx.caption;
  ctx.caption = false;
  image::ImageDocument doc(*ctx.settings);
  image::TreeNode* node = nullptr;
  // OpenAndSelectNode takes the node selector out of ctx.args and opens FILE, so a missing node
  // exits before any disassembly is set up.
  if (int status = OpenAndSelectNode(ctx, doc, node); status != ExitDone) return status;
  analysis::DisassemblyMemory raw(doc.source, *ctx.settings);
  if (!raw.Open(node)) {
    std::fprintf(stderr, "%s\n", raw.Failure().c_str());
    return ExitViewFailed;
  }
  uint64_t n = 0;
  if (count) {
    // --count must lie between 1 and INT32_MAX so that the int32_t cast is exact; "0x10" gives 16,
    // while "0" or "-" are rejected with a usage exit.
    if (!ParseUnsigned(*count, n) || n == 0 || n > INT32_MAX) return ExitUsage;
    raw.SetCount(static_cast<int32_t>(n));
  }
  // n is reused for the offset; an offset that does not parse, or that SetOffset rejects, is a
  // usage error.
  if (offset && (!ParseUnsigned(*offset, n) || !raw.SetOffset(n))) return ExitUsage;
  raw.Set64(is64);
  // Count, offset and the --ia64 mode are all set before Build, which produces the statements
  // printed below.
  raw.Build();
  if (caption) std::printf("%s\n", raw.Caption().c_str());
  for (size_t i = 0; i < raw.Statements().size(); ++i) std::printf("%s\n", raw.RowText(i).c_str());
  return ExitDone;
}

}  // namespace tarvex::cli
