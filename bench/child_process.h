// A child run of this same program, with a pipe to its standard input and one from its
// standard output. Closing the input tells the child to finish.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

class ChildProcess {
 public:
  // Starts /proc/self/exe with `args` (argv[0] is supplied).
  explicit ChildProcess(const std::vector<std::string>& args);
  ~ChildProcess();  // closes the pipes and reaps the child, killing it if it lingers
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // One line of output without its newline; empty at end of output or after `timeout_ms`.
  std::string ReadLine(int timeout_ms);
  void CloseInput();

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
};

}  // namespace bench
