// One host thread per drive, each reading its own drive, released together for each round.
// Between rounds the threads sleep; before a round they are woken and spin, so that the
// round measures the library's calls rather than the scheduler waking 16 or 64 threads.
// A round lasts from the release to the last thread's own return.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace bench {

class DriveThreads {
 public:
  // Threads for nodes 1..count, waiting for the first round.
  explicit DriveThreads(int count);
  ~DriveThreads();
  DriveThreads(const DriveThreads&) = delete;
  DriveThreads& operator=(const DriveThreads&) = delete;

  struct Round {
    double total_us = 0;          // from the release to the last thread's return
    std::vector<double> call_us;  // each node's own call, index node - 1
    int failed = 0;
  };
  // One LibraryRead on every thread at once.
  Round Run();

 private:
  void Serve(int index);

  const int count_;
  std::vector<std::thread> threads_;
  std::vector<double> call_us_;
  std::vector<std::chrono::steady_clock::time_point> ends_;  // each thread's return
  std::vector<uint8_t> ok_;
  std::atomic<uint64_t> armed_{0};  // a new value wakes the threads to spin
  std::atomic<uint64_t> go_{0};     // a new value starts their calls
  std::atomic<int> spinning_{0};
  std::atomic<int> finished_{0};
  std::atomic<bool> stop_{false};
};

}  // namespace bench
