// tarvex symbols: the debug-symbol list of a file, one symbol per line.
#include <cstdio>

#include "Commands.h"
#include "common/NumberFormats.h"
#include "image/ImageDocument.h"
#include "symbols/DebugSymbols.h"

namespace tarvex::cli {

// Every --symbol-path is removed, and the last one's value wins.
bool TakeSymbolPath(std::vector<std::string>& args, common::Settings& settings) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--symbol-path") continue;
    if (i + 1 >= args.size()) return false;
    // Option 2 makes debugSymbolsPath the source of symbols; this changes the shared settings that
    // the document opens with.
    settings.debugSymbolsOption = 2;
    settings.debugSymbolsPath = args[i + 1];
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    // The same index is checked again after the erase. At index 0, --i wraps to the maximum and
    // the loop's ++i brings it back to 0, because unsigned arithmetic is modular.
    --i;
  }
  return true;
}

int CmdSymbols(CommandContext& ctx) {
  common::Settings& settings = *ctx.settings;
  if (!TakeSymbolPath(ctx.args, settings)) return ExitUsage;
  bool decorated = false;
  std::vector<std::string> files;
  for (const std::string& a : ctx.args) {
    if (a == "--decorated") {
      decorated = true;
    } else if (a == "--strings") {
      // These flags change the shared settings before the document is built from them.
      settings.inclStrings = true;
    } else if (a == "--no-strings") {
      settings.inclStrings = false;
    } else if (a == "--dia") {
      settings.useDia = true;
    } else if (a.rfind("--", 0) == 0) {
      return ExitUsage;
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 1) return ExitUsage;
  ctx.args = files;
  image::ImageDocument doc(settings);
  // The decorated mode is set before the open, so the tree is built with it.
  doc.tree.SetDecorated(decorated);
  if (int status = OpenDocument(ctx, doc); status != ExitDone) return status;
  std::printf("Debug Symbols Type: %s\n", symbols::SymbolTypeText(doc.source.SymbolType));
  for (const symbols::DebugSymbol& s : doc.source.debugSymbols.items) {
    // Each line holds the RVA in 8-digit hex form, then kind, tag, size and name. The type name
    // and its leading space appear only when it is non-empty.
    std::printf("%s %d %d %llu %s%s%s\n", common::NumberFormats::Format(settings.formats.HexFmt8, s.rva).c_str(),
                s.kind, s.tag, static_cast<unsigned long long>(s.size), s.name.c_str(), s.typeName.empty() ? "" : " ",
                s.typeName.c_str());
  }
  // The symbol loader's log goes to stderr and does not change the exit code.
  for (const std::string& line : doc.source.debugSymbols.log) std::fprintf(stderr, "%s\n", line.c_str());
  return ExitDone;
}

}  // namespace tarvex::cli
