// Small helpers for tests that execute commands and wait for things to happen.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "nolvik.h"
#include "support/fixture.h"

namespace nvtest {

using Ms = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// One ExecuteVexlCommand: its result, the reply text handed out and the time it took.
struct Run {
  int result = 0;
  std::string reply;
  Ms elapsed{0};
};

// The time since `start`, in whole milliseconds.
inline Ms Since(Clock::time_point start) {
  return std::chrono::duration_cast<Ms>(Clock::now() - start);
}

inline Run Execute(uint16_t node, const char* command) {
  char* block = nullptr;
  auto start = Clock::now();
  Run run;
  run.result = ExecuteVexlCommand(node, command, &block);
  run.elapsed = std::chrono::duration_cast<Ms>(Clock::now() - start);
  run.reply = TakeText(block);
  return run;
}

// Polls `done` until it answers true or `limit` has passed; returns its last answer.
template <typename Done>
bool Eventually(Done&& done, Ms limit = Ms(3000)) {
  auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return done();
    std::this_thread::sleep_for(Ms(1));
  }
  return true;
}

}  // namespace nvtest
