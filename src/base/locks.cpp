#include "base/locks.h"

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
namespace {

// How often this thread is inside the gate; a plain int, so no thread-exit hook is needed.
thread_local int t_inside = 0;

}  // namespace

void StartGate::Enter() {
  if (t_inside > 0) {
    inside_.fetch_add(1);
    ++t_inside;
    return;
  }
  for (;;) {
    // Counted in first, then the closers looked at: a closer that came meanwhile either
    // sees this entry or is seen here (both sides use sequentially consistent order).
    inside_.fetch_add(1);
    if (closers_.load() == 0) break;
    Leave();
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closers_.load() == 0; });
  }
  ++t_inside;
}

void StartGate::Leave() {
  if (t_inside > 0) --t_inside;
  inside_.fetch_sub(1);
  if (closers_.load() == 0) return;
  // A closer waits for this count: passing through the lock orders the change before its
  // next look, so the notification cannot fall between its look and its sleep.
  { std::lock_guard lock(mu_); }
  cv_.notify_all();
}

void StartGate::CloseFirst() {
  closers_.fetch_add(1);
  std::unique_lock lock(mu_);
  // A closer called from inside an attempt waits only for the other threads' attempts.
  const int own = t_inside;
  cv_.wait(lock, [&] { return !closed_ && inside_.load() == own; });
  closed_ = true;
}

void StartGate::Reopen() {
  {
    std::lock_guard lock(mu_);
    closed_ = false;
    closers_.fetch_sub(1);
  }
  cv_.notify_all();
}

void ExchangeLock::lock() {
  std::unique_lock lock(mu_);
  if (HeldHere()) {
    ++depth_;
    return;
  }
  const uint64_t ticket = next_ticket_++;
  cv_.wait(lock, [&] { return depth_ == 0 && serving_ == ticket; });
  ++serving_;
  owner_ = std::this_thread::get_id();
  depth_ = 1;
}

void ExchangeLock::unlock() {
  {
    std::lock_guard lock(mu_);
    if (--depth_ > 0) return;
    owner_ = std::thread::id();
  }
  cv_.notify_all();
}

bool ExchangeLock::HeldHere() const {
  return depth_ > 0 && owner_ == std::this_thread::get_id();
}

}  // namespace nolvik
