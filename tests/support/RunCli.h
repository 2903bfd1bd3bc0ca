// Running `tarvex` (or another program) the way a user does, for the CLI tests.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace tarvex::test {

struct CliRun {
  int status;
  std::string out;
};

// Runs a command line built only from test-controlled paths; its stdout and exit status.
inline CliRun RunCommand(const std::string& command) {
  CliRun r{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  int raw = ::pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// tarvex with args; stderr is dropped.
inline CliRun RunCli(const std::string& args) { return RunCommand(std::string(TARVEX_CLI) + " " + args + " 2>/dev/null"); }

}  // namespace tarvex::test
