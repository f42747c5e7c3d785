// A thread that runs one loop until it is stopped: the mutex and condition variable the loop
// waits on, and the stop flag it watches. The owner keeps its own state under `mutex` too.
//
// Threads: Start() runs `loop` on a new thread; Stop() may be called from any other thread,
// more than once, and returns once the loop has returned (the destructor stops as well).
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace nolvikd {

class Worker {
 public:
  Worker() = default;
  ~Worker() { Stop(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  template <class Loop>
  void Start(Loop loop) {
    thread_ = std::thread(std::move(loop));
  }
  void Stop() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    wake.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;  // under mutex

 private:
  std::thread thread_;
};

}  // namespace nolvikd
