// `tarvex --help` and `tarvex --version`.
#pragma once
#include <string>
#include <vector>

namespace tarvex::cli {

// The usage, the global options and one line for each of the given commands, on stdout.
void PrintHelp(const std::vector<std::string>& commands);
void PrintVersion();

}  // namespace tarvex::cli
