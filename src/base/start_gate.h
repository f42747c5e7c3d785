// The gate every exchange attempt passes while it runs, in every mode: Open and Close close
// it to wait for the attempts that have started and to go ahead of those that have not.
// Attempts pass it together, without a lock while it is open (in parallel mode every drive's
// attempts pass it at once); a thread already inside passes again without waiting (an attempt
// started from a callback inside another).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace nolvik {

class StartGate {
 public:
  // An attempt begins / ends.
  void Enter();
  void Leave();
  // Open and Close: waits until no other thread is inside, while new attempts wait.
  void CloseFirst();
  void Reopen();

 private:
  std::atomic<int> inside_{0};   // entries of all threads
  std::atomic<int> closers_{0};  // waiting in or holding CloseFirst
  std::mutex mu_;                // for the waits: closers and held-back attempts
  std::condition_variable cv_;
  bool closed_ = false;  // guarded by mu_
};

}  // namespace nolvik
