// The listing's help command ("AP&I Help on", F1): what it offers for a line and
// where the API help opens.
//
// The configured help file (HelpFile<HelpFileIndex>) decides: the instruction help
// file, OPCODES2.HLP, gives "&OpCode Help on" + the mnemonic, shown in the program's
// own help window; any other entry is the API help, a URL or local file pattern in
// which "%s" stands for the function name, opened by the desktop.
#pragma once
#include <string>
#include <string_view>

#include "common/Settings.h"

namespace tarvex::tools {

struct ListingHelp {
  enum Kind { None, OpCode, Api } kind = None;
  std::string caption;  // "&OpCode Help on VPXOR", "&API Help on CreateFileW"
  std::string keyword;  // the mnemonic in upper case, or the API name without a trailing A or W
};

// The help file the settings name, or empty when none is set.
std::string CurrentHelpFile(const common::Settings& settings);
// Whether the entry is the instruction help file (its file name, in any case).
bool IsOpCodeHelpFile(std::string_view helpFile);
// mnemonic: the line's mnemonic (empty for a line without an instruction); api: the
// function that the line's target names (empty when none).
ListingHelp HelpForLine(std::string_view helpFile, std::string_view mnemonic, std::string_view api);
// The pattern with every "%s" replaced by the keyword; a pattern without "%s" is
// opened as it is.
std::string ApiHelpTarget(std::string_view pattern, std::string_view keyword);

}  // namespace tarvex::tools
