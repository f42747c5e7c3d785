// The simulated drives run in a child process of their own, so that the memory and threads
// measured in the benchmark process are the library's alone.
#pragma once

#include <string>

#include "child_process.h"
#include "environment.h"

namespace bench {

// What the child serves: `count` drives at DriveAddress(first_node) upwards, each answering
// `reply_delay_us` after a request; the last `silent` of them never answer.
struct DriveSet {
  int count = 0;
  int first_node = 1;
  int reply_delay_us = 0;
  int silent = 0;
  int block = kDriveBlock;  // the third byte of the addresses
};

// The child's side (--serve-drives N and the --serve-* options): starts the drives, reports
// "ready" and serves until its standard input ends. Returns the exit code.
int ServeDrives(const DriveSet& set);

class DriveHost {
 public:
  // Starts the child and waits until its drives are up.
  explicit DriveHost(const DriveSet& set);

  bool ok() const { return ready_; }
  const std::string& error() const { return error_; }

 private:
  ChildProcess child_;
  bool ready_ = false;
  std::string error_;
};

}  // namespace bench
