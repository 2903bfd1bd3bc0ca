// The commands of `tarvex`; each prints the lines of one view.
#pragma once
#include <string>
#include <vector>

#include "common/Settings.h"

namespace tarvex::cli {

// What every command receives: its own arguments (after COMMAND) and the options store.
struct CommandContext {
  std::vector<std::string> args;
  common::Settings* settings = nullptr;
  bool caption = false;
};

// Exit codes shared by every command.
enum ExitCode { ExitDone = 0, ExitUsage = 1, ExitNoFile = 2, ExitViewFailed = 3 };

int CmdKind(CommandContext& ctx);
int CmdRelocs(CommandContext& ctx);
int CmdSections(CommandContext& ctx);
int CmdDecode(CommandContext& ctx);

}  // namespace tarvex::cli
