/*
 * Picks the help file and the keyword that a listing line offers help on. An opcode help file,
 * known by its base name, gets the uppercased mnemonic; any other file gets the called API's name.
 * ApiHelpTarget then puts the keyword into a pattern.
 */
#include "tools/ListingHelp.h"

#include <cctype>

namespace tarvex::tools {

std::string CurrentHelpFile(const common::Settings& settings) {
  const auto& files = settings.helpFiles;
  if (files.empty()) return {};
  // A negative or out-of-range index falls back to the first file.
  const size_t i = settings.helpFileIndex >= 0 && static_cast<size_t>(settings.helpFileIndex) < files.size()
                       ? static_cast<size_t>(settings.helpFileIndex)
                       : 0;
  return files[i];
}

bool IsOpCodeHelpFile(std::string_view helpFile) {
  const size_t slash = helpFile.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? helpFile : helpFile.substr(slash + 1);
  constexpr std::string_view kName = "OPCODES2.HLP";
  if (name.size() != kName.size()) return false;
  // Compares the base name only and ignores case, so "C:\x\opcodes2.hlp" also matches.
  for (size_t i = 0; i < name.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != kName[i]) return false;
  return true;
}

ListingHelp HelpForLine(std::string_view helpFile, std::string_view mnemonic, std::string_view api) {
  ListingHelp help;
  if (helpFile.empty()) return help;
  if (IsOpCodeHelpFile(helpFile)) {
    if (mnemonic.empty()) return help;
    help.kind = ListingHelp::OpCode;
    for (char c : mnemonic) help.keyword += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    help.caption = "&OpCode Help on " + help.keyword;
    return help;
  }
  // An import by ordinal has no name to look up.
  if (api.empty() || std::isdigit(static_cast<unsigned char>(api.front()))) return help;
  help.kind = ListingHelp::Api;
  help.caption = "&API Help on " + std::string(api);
  help.keyword = api;
  // "MessageBoxW" looks up "MessageBox"; a one-letter name keeps its letter.
  if (help.keyword.size() > 1 && (help.keyword.back() == 'A' || help.keyword.back() == 'W')) help.keyword.pop_back();
  return help;
}

std::string ApiHelpTarget(std::string_view pattern, std::string_view keyword) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Each "%s" becomes the keyword and any other "%" is copied: "%s.htm" with "MessageBox" gives
    // "MessageBox.htm".
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      out += keyword;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace tarvex::tools
