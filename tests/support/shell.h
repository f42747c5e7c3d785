// Running a shell command and keeping what it writes to standard output.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace nvtest {

struct ShellRun {
  int status = -1;  // the exit status, -1 when the command could not be run or was killed
  std::string output;
};

inline ShellRun Shell(const std::string& command) {
  ShellRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace nvtest
