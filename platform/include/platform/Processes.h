// Facts about the running processes of this machine.
#pragma once
#include <string>

namespace platform {

// How many other processes run the program named exeName (from /proc).
int CountOtherProcesses(const std::string& exeName);

}  // namespace platform
