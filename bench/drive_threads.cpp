#include "drive_threads.h"

#include <algorithm>

#include "library_ops.h"
#include "stats.h"

namespace bench {

DriveThreads::DriveThreads(int count)
    : count_(count),
      call_us_(static_cast<size_t>(count)),
      ends_(static_cast<size_t>(count)),
      ok_(static_cast<size_t>(count)) {
  for (int k = 0; k < count; ++k) threads_.emplace_back([this, k] { Serve(k); });
}

DriveThreads::~DriveThreads() {
  stop_.store(true);
  armed_.fetch_add(1);
  armed_.notify_all();
  for (auto& t : threads_) t.join();
}

void DriveThreads::Serve(int index) {
  uint64_t armed = 0;
  uint64_t go = 0;
  for (;;) {
    armed_.wait(armed);
    armed = armed_.load();
    if (stop_.load()) return;
    spinning_.fetch_add(1);
    // Yields while it spins: with more threads than cores, a spinner that holds a core
    // would keep a thread queued behind it from starting its call for a whole time slice.
    while (go_.load() == go) std::this_thread::yield();
    go = go_.load();
    auto start = Clock::now();
    ok_[static_cast<size_t>(index)] = LibraryRead(static_cast<uint16_t>(index + 1));
    ends_[static_cast<size_t>(index)] = Clock::now();
    call_us_[static_cast<size_t>(index)] = MicrosSince(start);
    if (finished_.fetch_add(1) + 1 == count_) finished_.notify_one();
  }
}

DriveThreads::Round DriveThreads::Run() {
  spinning_.store(0);
  finished_.store(0);
  armed_.fetch_add(1);
  armed_.notify_all();
  while (spinning_.load() != count_) std::this_thread::yield();
  auto start = Clock::now();
  go_.fetch_add(1);
  // Sleeps meanwhile: spinning here would take a core from the calls.
  for (int f = finished_.load(); f != count_; f = finished_.load()) finished_.wait(f);
  Round round;
  auto last = *std::max_element(ends_.begin(), ends_.end());
  round.total_us = std::chrono::duration<double, std::micro>(last - start).count();
  round.call_us = call_us_;
  for (uint8_t ok : ok_) round.failed += ok ? 0 : 1;
  return round;
}

}  // namespace bench
