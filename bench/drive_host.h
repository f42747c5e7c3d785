// The simulated drives run in a child process of their own, so that the memory and threads
// measured in the benchmark process are the library's alone.
#pragma once

#include <string>

#include "child_process.h"

namespace bench {

// The child's side (--serve-drives N): starts N drives at DriveAddress(1..N), reports
// "ready" and serves until its standard input ends. Returns the exit code.
int ServeDrives(int count);

class DriveHost {
 public:
  // Starts the child and waits until its drives are up.
  explicit DriveHost(int count);

  bool ok() const { return ready_; }
  const std::string& error() const { return error_; }

 private:
  ChildProcess child_;
  bool ready_ = false;
  std::string error_;
};

}  // namespace bench
