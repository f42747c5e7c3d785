#include "drive_threads.h"

#include "library_ops.h"
#include "stats.h"

namespace bench {

DriveThreads::DriveThreads(int count)
    : count_(count), call_us_(static_cast<size_t>(count)), ok_(static_cast<size_t>(count)) {
  for (int k = 0; k < count; ++k) threads_.emplace_back([this, k] { Serve(k); });
}

DriveThreads::~DriveThreads() {
  stop_.store(true);
  generation_.fetch_add(1);
  generation_.notify_all();
  for (auto& t : threads_) t.join();
}

void DriveThreads::Serve(int index) {
  uint64_t seen = 0;
  for (;;) {
    generation_.wait(seen);
    seen = generation_.load();
    if (stop_.load()) return;
    auto start = Clock::now();
    ok_[static_cast<size_t>(index)] = LibraryRead(static_cast<uint16_t>(index + 1));
    call_us_[static_cast<size_t>(index)] = MicrosSince(start);
    if (finished_.fetch_add(1) + 1 == count_) finished_.notify_one();
  }
}

DriveThreads::Round DriveThreads::Run() {
  finished_.store(0);
  auto start = Clock::now();
  generation_.fetch_add(1);
  generation_.notify_all();
  for (int done = finished_.load(); done != count_; done = finished_.load()) finished_.wait(done);
  Round round;
  round.total_us = MicrosSince(start);
  round.call_us = call_us_;
  for (uint8_t ok : ok_) round.failed += ok ? 0 : 1;
  return round;
}

}  // namespace bench
