// The command mutex: one execution attempt at a time in the whole process, recursive for
// its owning thread. Close and Open stop the drives' links under it; while one of them waits,
// attempts that do not hold it yet wait behind it, so that commands looping on other
// threads cannot keep it out.
#pragma once

#include <condition_variable>
#include <mutex>

namespace nolvik {

class CommandMutex {
 public:
  // An execution attempt.
  void lock();
  void unlock();
  // Close and Open: ahead of attempts not yet waiting for the mutex itself.
  void lock_first();

 private:
  std::recursive_mutex mu_;
  std::mutex gate_mu_;
  std::condition_variable gate_cv_;
  int first_waiting_ = 0;  // guarded by gate_mu_
};

}  // namespace nolvik
