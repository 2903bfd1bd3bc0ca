// tarvex session: the header and every item record of a session file as text. Records
// that cannot be taken go to stderr after the valid ones, with exit 3.
#include <cstdio>

#include "Commands.h"
#include "session/SessionFile.h"

namespace tarvex::cli {

int CmdSession(CommandContext& ctx) {
  if (ctx.args.size() != 1) return ExitUsage;
  session::SessionContents c = session::ReadSessionFile(ctx.args[0]);
  if (!c.found) {
    std::fprintf(stderr, "tarvex: %s: Session file not found.\n", ctx.args[0].c_str());
    return ExitNoFile;
  }
  if (c.headerRead)
    for (const std::string& line : session::DescribeHeader(c.header)) std::printf("%s\n", line.c_str());
  for (size_t i = 0; i < c.items.size(); ++i)
    std::printf("%s\n", session::DescribeItem(c.records[i], c.items[i]).c_str());
  for (const std::string& problem : c.problems) std::fprintf(stderr, "tarvex: %s\n", problem.c_str());
  return c.problems.empty() ? ExitDone : ExitViewFailed;
}

}  // namespace tarvex::cli
