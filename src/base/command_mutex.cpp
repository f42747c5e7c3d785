#include "base/command_mutex.h"

namespace nolvik {
namespace {

// How often this thread holds the mutex. A holder never waits at the gate: a Close waiting
// for the mutex would wait for that thread in turn.
thread_local int t_depth = 0;

}  // namespace

void CommandMutex::lock() {
  if (t_depth == 0) {
    std::unique_lock gate(gate_mu_);
    gate_cv_.wait(gate, [&] { return first_waiting_ == 0; });
  }
  mu_.lock();
  ++t_depth;
}

void CommandMutex::unlock() {
  --t_depth;
  mu_.unlock();
}

void CommandMutex::lock_first() {
  {
    std::lock_guard gate(gate_mu_);
    ++first_waiting_;
  }
  mu_.lock();
  ++t_depth;
  {
    std::lock_guard gate(gate_mu_);
    --first_waiting_;
  }
  gate_cv_.notify_all();
}

}  // namespace nolvik
