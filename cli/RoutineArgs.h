// The routine commands' shared arguments: --node SEL or --at ADDR, resolved to a start
// address and the caption's subject as the windows take them.
#pragma once
#include <cstdio>
#include <optional>
#include <string>

#include "Commands.h"
#include "analysis/RoutineStart.h"
#include "image/ImageDocument.h"

namespace tarvex::cli {

// Takes "--NAME VALUE" out of args; false (usage) when the value is missing.
inline bool TakeOption(std::vector<std::string>& args, const std::string& name, std::optional<std::string>& value) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != name) continue;
    if (i + 1 >= args.size()) return false;
    value = args[i + 1];
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    return true;
  }
  return true;
}

inline bool TakeFlag(std::vector<std::string>& args, const std::string& name) {
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] == name) {
      args.erase(args.begin() + static_cast<long>(i));
      return true;
    }
  return false;
}

// Opens FILE and finds the routine: --at ADDR (taken out first) or the node selector.
// formName names the window in the failure text of a node it cannot open on.
inline int OpenRoutine(CommandContext& ctx, image::ImageDocument& doc, const std::string& formName,
                       analysis::RoutineSymbols& symbols, analysis::RoutineStart& start) {
  std::optional<std::string> at;
  if (!TakeOption(ctx.args, "--at", at)) return ExitUsage;
  const bool caption = ctx.caption;
  ctx.caption = false;
  if (at) {
    uint64_t address = 0;
    if (!ParseUnsigned(*at, address) || ctx.args.size() != 1) return ExitUsage;
    if (int status = OpenDocument(ctx, doc); status != ExitDone) return status;
    symbols = analysis::ExportSymbols(doc.source);
    start = analysis::StartOfAddress(doc.source, ctx.settings->formats, symbols, address);
  } else {
    image::TreeNode* node = nullptr;
    if (int status = OpenAndSelectNode(ctx, doc, node); status != ExitDone) return status;
    symbols = analysis::ExportSymbols(doc.source);
    std::string failure;
    auto s = analysis::StartOfNode(doc.source, ctx.settings->formats, node, formName, failure);
    if (!s) {
      std::fprintf(stderr, "%s\n", failure.c_str());
      return ExitViewFailed;
    }
    start = *s;
  }
  ctx.caption = caption;
  return ExitDone;
}

}  // namespace tarvex::cli
