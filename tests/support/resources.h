// What the process holds, counted from /proc/self: open descriptors and threads.
#pragma once

#include <chrono>
#include <string>

namespace nvtest {

struct Resources {
  int descriptors = 0;
  int threads = 0;
  std::string descriptor_list;  // "fd -> target" lines, for a failure message
};

Resources CountResources();

// Counts until neither figure is above `limit`, for up to `wait`, and gives the last count:
// the simulated drives run in the test's process and close their side of a connection on
// their own threads, a moment after the library has closed its side.
Resources CountResourcesAtMost(const Resources& limit,
                               std::chrono::milliseconds wait = std::chrono::milliseconds(1000));

}  // namespace nvtest
