/*
 * Prints the command-line usage text and the version line. PrintHelp writes fixed text about the
 * global options, then one line for each command name in the order the caller passes them, then
 * notes on node selection and exit codes. Each command line gets its summary by looking the name
 * up in a static table. PrintVersion writes a single line built from the TARVEX_VERSION macro that
 * Version.h supplies.
 */
#include "Help.h"

#include <cstdio>
#include <map>

#include "Version.h"

namespace tarvex::cli {

namespace {

// Keyed by name so that the list printed is always the table of commands that main() runs;
// a command without a line here is still listed (tests/install checks that none is).
const std::map<std::string, const char*> kSummaries = {
    {"kind", "FILE  the file kind: 4550 PE, 5A4D MZ, 454E NE, 454C LE, 4944 DI or 0000"},
    {"relocs", "FILE  the base relocation targets"},
    {"sections", "FILE  the section table"},
    {"decode", "--hex BYTES | --blob FILE [--mode 32|64]  decoded instructions"},
    {"tree", "FILE [--fill] [--sort N]  the structure tree, one node a line"},
    {"structure", "FILE --node TEXT  the Structure view of a node"},
    {"detail", "FILE --node TEXT [--decimal]  the node's detail view"},
    {"dump", "FILE (--node TEXT | --address VA) [--unit ...]  a memory dump"},
    {"disasm", "FILE (--node TEXT | --at VA) [--count N | --max] [--analyze | --extended]  a listing"},
    {"subroutines", "FILE [--sort address|name|count] [--exports]  the subroutine list"},
    {"path", "FILE --from VA --to VA  the shortest execution path to a statement"},
    {"metadata", "FILE [--raw]  the .NET metadata branch, or the raw metadata dump"},
    {"il", "FILE (--node TEXT | --token T | --all)  the IL listing of managed methods"},
    {"resources", "FILE  the Structure view of every resource item"},
    {"text", "FILE --node TEXT [--tabs none|2|3|4] [--right-margin N]  a resource as text"},
    {"extract", "FILE --node TEXT -o OUT  saves a resource as a file"},
    {"odl", "FILE [--node TEXT]  a type library as ODL, or a registry resource as text"},
    {"symbols", "FILE [--decorated] [--symbol-path P]  the debug symbols"},
    {"calltree", "FILE (--node TEXT | --at VA) [--depth N]  the call tree of a routine"},
    {"xref", "FILE [--at VA]  the base relocations grouped by the address they hold"},
    {"links", "FILE (--node TEXT | --at VA) [--stop VA]  a routine's blocks strung into chains"},
    {"outline", "FILE (--node TEXT | --at VA) [--stop VA]  the analysis outline"},
    {"graph", "FILE (--node TEXT | --at VA) [--format dot|svg]  the control-flow graph"},
    {"modorder", "FILE [--init] [--all-loads] [--system-dir DIR]  the predicted DLL load order"},
    {"scan", "FILE --text S [--near T]  the statements whose operands hold S"},
    {"raw", "FILE --node TEXT [--count N] [--offset N]  raw disassembly of the file image"},
    {"session", "FILE.TXS  the header and every item record of a session file"},
};

}  // namespace

// The commands vector decides which names are listed and in what order; the table here only
// supplies the text shown beside each name.
void PrintHelp(const std::vector<std::string>& commands) {
  std::printf(
      "usage: tarvex [--hex-style none|c|pascal|suffix] [--settings FILE] [--caption] COMMAND FILE [options]\n"
      "       tarvex --help | --version\n"
      "\n"
      "Prints the lines of one view of a Windows PE image, COFF object, import library,\n"
      ".DBG file, type library or .NET assembly to stdout.\n"
      "\n"
      "options:\n"
      "  --hex-style STYLE  how hexadecimal numbers are written: none, c (0x10), pascal ($10), suffix (10h)\n"
      "  --settings FILE    start from this settings store instead of a fresh default one\n"
      "  --caption          print the view's caption before its lines\n"
      "  --help             print this text\n"
      "  --version          print the version\n"
      "\n"
      "commands:\n");
  for (const std::string& name : commands) {
    auto it = kSummaries.find(name);
    // "%-12s" left-aligns the name in 12 columns, so "kind" gets 8 spaces of padding and one more
    // before its summary. A name missing from the table still prints, with an empty summary, so an
    // unlisted command stays visible.
    std::printf("  %-12s %s\n", name.c_str(), it == kSummaries.end() ? "" : it->second);
  }
  // The exit codes printed here must match ExitDone, ExitUsage, ExitNoFile and ExitViewFailed (0
  // to 3) in Commands.h.
  std::printf(
      "\n"
      "A node is chosen with --node TEXT, narrowed by --node-type N and --parent TEXT.\n"
      "Exit status: 0 done, 1 usage, 2 the file cannot be opened or has no such node or\n"
      "address, 3 the view failed.\n"
      "\n"
      "See tarvex(1) for every command's options.\n");
}

// TARVEX_VERSION must expand to a C string, because it is passed to "%s".
void PrintVersion() { std::printf("tarvex (Tarvex Professional) %s\n", TARVEX_VERSION); }

}  // namespace tarvex::cli
