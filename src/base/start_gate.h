// The gate every exchange attempt passes while it runs, in every mode: Open and Close close
// it to wait for the attempts that have started and to go ahead of those that have not.
// Attempts pass it together; a thread already inside passes again without waiting (an
// attempt started from a callback inside another).
#pragma once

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
  std::mutex mu_;
  std::condition_variable cv_;
  int inside_ = 0;       // threads' entries, guarded by mu_
  int closers_ = 0;      // waiting or holding CloseFirst, guarded by mu_
  bool closed_ = false;  // guarded by mu_
};

}  // namespace nolvik
