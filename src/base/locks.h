// The three locks a command passes, in this order: the command mutex (the default mode's one
// attempt at a time in the process), the start gate (every mode; Open and Close close it) and
// a drive's own exchange lock. All of their code is here, out of line.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace nolvik {

// The command mutex: one execution attempt at a time in the whole process, recursive for
// its owning thread. Close and Open stop the drives' links under it; while one of them waits,
// attempts that do not hold it yet wait behind it, so that commands looping on other
// threads cannot keep it out.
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

// The gate every exchange attempt passes while it runs, in every mode: Open and Close close
// it to wait for the attempts that have started and to go ahead of those that have not.
// Attempts pass it together, without a lock while it is open (in parallel mode every drive's
// attempts pass it at once); a thread already inside passes again without waiting (an attempt
// started from a callback inside another).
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

// A drive's own exchange lock: one attempt at a time on the drive, recursive for its owning
// thread, granted first come, first served so that no waiting thread is starved by others
// that keep coming back. (Open and Close go ahead of waiting attempts through the start
// gate and the command mutex, not here.)
class ExchangeLock {
 public:
  // An attempt: waits behind every earlier attempt.
  void lock();
  void unlock();

 private:
  bool HeldHere() const;

  std::mutex mu_;
  std::condition_variable cv_;
  std::thread::id owner_;  // guarded by mu_, like every field below
  int depth_ = 0;
  uint64_t next_ticket_ = 0;
  uint64_t serving_ = 0;  // the ticket whose turn it is
};

}  // namespace nolvik
