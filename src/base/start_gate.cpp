#include "base/start_gate.h"

namespace nolvik {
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

}  // namespace nolvik
