// Child processes of a test: this test program run again, for tests of what a host process
// sees at its exit or of several processes at once, and the peers a test starts (a server,
// a broker), which end with the test however it ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/spawn_tied.h"

namespace nvtest {

// Starts this program running only the (disabled) test `test`, with this process's
// environment and `env` ("NAME=value"), which wins over a variable of the same name, and
// its output in `log`; -1 on failure.
pid_t SpawnSelf(const std::string& test, const std::vector<std::string>& env,
                const std::string& log);

// Starts the program args[0] with `args`, this process's environment and its output in
// `log`, tied to this test (SpawnTied); -1 on failure.
pid_t SpawnProgram(std::vector<std::string> args, const std::string& log);

// The wait status of our child as waitpid gives it, or -1 when it had to be killed after
// `limit`.
int WaitStatus(pid_t pid, std::chrono::milliseconds limit);

// The exit status of our child, or -1 when it did not exit normally, or had to be killed
// after `limit`.
int Reap(pid_t pid, std::chrono::milliseconds limit);

}  // namespace nvtest
