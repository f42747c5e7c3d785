// A drive's own exchange lock: one attempt at a time on the drive, recursive for its owning
// thread, granted first come, first served so that no waiting thread is starved by others
// that keep coming back. (Open and Close go ahead of waiting attempts through the start
// gate and the command mutex, not here.)
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace nolvik {

class ExchangeLock {
 public:
  // An attempt: waits behind every earlier attempt.
  void lock();
  void unlock();

 private:
  bool HeldHere() const { return depth_ > 0 && owner_ == std::this_thread::get_id(); }

  std::mutex mu_;
  std::condition_variable cv_;
  std::thread::id owner_;  // guarded by mu_, like every field below
  int depth_ = 0;
  uint64_t next_ticket_ = 0;
  uint64_t serving_ = 0;  // the ticket whose turn it is
};

}  // namespace nolvik
