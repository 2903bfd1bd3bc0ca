// Placeholder until the decoder lands.
#include <cstdio>

#include "Commands.h"

namespace tarvex::cli {
int CmdDecode(CommandContext&) {
  std::fprintf(stderr, "tarvex: decode is not available yet\n");
  return ExitUsage;
}
}  // namespace tarvex::cli
