// tarvex: prints the lines of one view of a file to stdout.
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "Commands.h"
#include "Help.h"

#if defined(__SANITIZE_ADDRESS__)
// Graphviz lays out text through fontconfig, whose caches live until the process ends;
// the leak check would count them as ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif


namespace {

using namespace tarvex::cli;

// One dispatch entry: the command word, matched exactly against the first argument that does not
// start with "--", and the handler that gets the remaining arguments through the context.
struct Command {
  const char* name;
  int (*run)(CommandContext&);
};

// Usage and PrintHelp list the commands in this order. Lookup in main is a linear scan that
// returns from the first match, so a repeated name could only ever reach its first entry.
const Command kCommands[] = {
    {"kind", CmdKind},
    {"relocs", CmdRelocs},
    {"sections", CmdSections},
    {"decode", CmdDecode},
    {"tree", CmdTree},
    {"structure", CmdStructure},
    {"detail", CmdDetail},
    {"dump", CmdDump},
    {"disasm", CmdDisasm},
    {"subroutines", CmdSubroutines},
    {"path", CmdPath},
    {"metadata", CmdMetadata},
    {"il", CmdIl},
    {"resources", CmdResources},
    {"text", CmdText},
    {"extract", CmdExtract},
    {"odl", CmdOdl},
    {"symbols", CmdSymbols},
    {"calltree", CmdCallTree},
    {"xref", CmdXref},
    {"links", CmdLinks},
    {"outline", CmdOutline},
    {"graph", CmdGraph},
    {"modorder", CmdModOrder},
    {"scan", CmdScan},
    {"raw", CmdRaw},
    {"session", CmdSession},
};

// Writes to stderr and returns ExitUsage, so every caller can end with `return Usage();`.
int Usage() {
  std::fprintf(stderr,
               "usage: tarvex [--hex-style none|c|pascal|suffix] [--settings FILE] [--caption] COMMAND FILE [options]\n"
               "commands:");
  for (const auto& c : kCommands) std::fprintf(stderr, " %s", c.name);
  std::fprintf(stderr, "\n");
  return ExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // The --hex-style words and the numbers ApplyHexStyle takes for them; any other word ends the
  // run with usage.
  static const std::map<std::string, int> kStyles = {{"none", 0}, {"c", 1}, {"pascal", 2}, {"suffix", 3}};
  tarvex::common::Settings settings;  // a fresh default store unless --settings names one
  CommandContext ctx;
  ctx.settings = &settings;
  // -1 means no --hex-style was given. The style is applied once, after every option has been
  // read, so it overrides a --settings file whichever of the two comes first on the command line.
  int hexStyle = -1;
  int i = 1;
  // Global options are accepted only before the command word. The first argument that does not
  // start with "--" ends the loop and is taken as the command.
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    std::string opt = argv[i];
    if (opt == "--caption") {
      ctx.caption = true;
    } else if (opt == "--help" || opt == "--version") {
      std::vector<std::string> names;
      for (const auto& c : kCommands) names.push_back(c.name);
      opt == "--help" ? PrintHelp(names) : PrintVersion();
      return ExitDone;
    } else if ((opt == "--hex-style" || opt == "--settings") && i + 1 < argc) {
      std::string value = argv[++i];
      if (opt == "--settings") {
        // Every --settings loads into the same store that ctx.settings already points at.
        settings.LoadSettings(value);
      } else {
        auto it = kStyles.find(value);
        if (it == kStyles.end()) return Usage();
        hexStyle = it->second;
      }
    } else {
      return Usage();
    }
  }
  if (hexStyle >= 0) settings.ApplyHexStyle(hexStyle);
  // Options were given but no command word followed them.
  if (i >= argc) return Usage();
  std::string name = argv[i++];
  for (const auto& c : kCommands) {
    if (name != c.name) continue;
    // FILE and the command's own options, everything after the command word, become ctx.args for
    // the handler.
    ctx.args.assign(argv + i, argv + argc);
    // An exception escaping a handler is printed with its text and turned into ExitViewFailed, so
    // the process does not terminate on it.
    try {
      return c.run(ctx);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tarvex: %s\n", e.what());
      return ExitViewFailed;
    }
  }
  // The command word matched no entry.
  return Usage();
}
