#include "drive_threads.h"

#include "library_ops.h"
#include "stats.h"

namespace bench {
namespace {

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

DriveThreads::DriveThreads(int count)
    : count_(count), call_us_(static_cast<size_t>(count)), ok_(static_cast<size_t>(count)) {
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
    while (go_.load() == go) CpuRelax();
    go = go_.load();
    auto start = Clock::now();
    ok_[static_cast<size_t>(index)] = LibraryRead(static_cast<uint16_t>(index + 1));
    call_us_[static_cast<size_t>(index)] = MicrosSince(start);
    finished_.fetch_add(1);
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
  while (finished_.load() != count_) CpuRelax();
  Round round;
  round.total_us = MicrosSince(start);
  round.call_us = call_us_;
  for (uint8_t ok : ok_) round.failed += ok ? 0 : 1;
  return round;
}

}  // namespace bench
