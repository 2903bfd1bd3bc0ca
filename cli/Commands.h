// The commands of `tarvex`; each prints the lines of one view.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/Settings.h"

namespace tarvex::image {
class ImageDocument;
class TreeNode;
}  // namespace tarvex::image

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
int CmdTree(CommandContext& ctx);
int CmdStructure(CommandContext& ctx);
int CmdDetail(CommandContext& ctx);
int CmdDump(CommandContext& ctx);
int CmdDisasm(CommandContext& ctx);
int CmdSubroutines(CommandContext& ctx);
int CmdPath(CommandContext& ctx);
int CmdMetadata(CommandContext& ctx);
int CmdIl(CommandContext& ctx);
int CmdResources(CommandContext& ctx);
int CmdText(CommandContext& ctx);
int CmdExtract(CommandContext& ctx);
int CmdOdl(CommandContext& ctx);
int CmdSymbols(CommandContext& ctx);
// Takes --symbol-path P out of args: the symbol path as DebugSymbolsPath (option 2).
bool TakeSymbolPath(std::vector<std::string>& args, common::Settings& settings);
int CmdCallTree(CommandContext& ctx);
int CmdXref(CommandContext& ctx);
int CmdLinks(CommandContext& ctx);
int CmdOutline(CommandContext& ctx);
int CmdGraph(CommandContext& ctx);
int CmdModOrder(CommandContext& ctx);
int CmdScan(CommandContext& ctx);
int CmdRaw(CommandContext& ctx);
int CmdSession(CommandContext& ctx);

// Opens FILE (ctx.args[0]) into doc as an interactive open does; prints the reason
// and returns ExitNoFile when it cannot be opened. Prints the caption with --caption.
int OpenDocument(CommandContext& ctx, image::ImageDocument& doc);
// Takes --node TEXT [--node-type N] [--parent TEXT] out of ctx.args (ExitUsage when
// missing or malformed), opens FILE, and selects the node, filling the lazy
// subtrees when it is not found at first; ExitNoFile when there is no such node.
int OpenAndSelectNode(CommandContext& ctx, image::ImageDocument& doc, image::TreeNode*& node);
// The views a node may offer through its view flags.
enum class NodeView { Detail, Dump, Structure, Disassembly };
// ExitDone when node offers view; otherwise prints the view's failure text, as the
// window would write it had the command not been disabled, and returns ExitViewFailed.
int RefuseUnofferedView(const image::TreeNode& node, NodeView view);
// A whole argument as an unsigned number in C notation (decimal, 0x hex, 0 octal).
bool ParseUnsigned(const std::string& text, uint64_t& out);

}  // namespace tarvex::cli
