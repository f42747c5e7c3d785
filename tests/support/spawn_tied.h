// A child process tied to the thread that started it, for the tests and the benchmark: it
// gets SIGTERM when that thread ends, so that a run killed by its time-out (or by hand)
// leaves no server, broker or child run of itself behind.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace nvtest {

// Where a child's standard streams go: a descriptor each, -1 for this process's own.
struct ChildStreams {
  int in = -1;
  int out = -1;
  int err = -1;
};

// Starts `args` (args[0] a path, or a name found in PATH) with `env` ("NAME=value" entries;
// empty: this process's environment). The child gets SIGTERM when the thread that started
// it ends: start it from the main thread, not from a helper thread that ends first. Other
// descriptors reach the child unless they are close-on-exec. -1 on failure.
pid_t SpawnTied(const std::vector<std::string>& args, ChildStreams streams = {},
                const std::vector<std::string>& env = {});

}  // namespace nvtest
