/*
 * Counts other processes whose kernel short name equals exeName by scanning the numeric /proc
 * entries; 0 when /proc cannot be opened.
 */
#include "platform/Processes.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace platform {

int CountOtherProcesses(const std::string& exeName) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  int count = 0;
  const pid_t self = ::getpid();
  while (dirent* e = ::readdir(proc)) {
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    if (std::atoi(e->d_name) == self) continue;
    std::ifstream comm(std::string("/proc/") + e->d_name + "/comm");
    std::string name;
    // comm holds at most 15 characters, so a longer exeName is cut to match.
    if (std::getline(comm, name) && name == exeName.substr(0, 15)) ++count;
  }
  ::closedir(proc);
  return count;
}

}  // namespace platform
