#include "base/start_gate.h"

namespace nolvik {
namespace {

// How often this thread is inside the gate; a plain int, so no thread-exit hook is needed.
thread_local int t_inside = 0;

}  // namespace

void StartGate::Enter() {
  std::unique_lock lock(mu_);
  if (t_inside == 0) cv_.wait(lock, [&] { return closers_ == 0; });
  ++inside_;
  ++t_inside;
}

void StartGate::Leave() {
  {
    std::lock_guard lock(mu_);
    --inside_;
    --t_inside;
  }
  cv_.notify_all();
}

void StartGate::CloseFirst() {
  std::unique_lock lock(mu_);
  ++closers_;
  // A closer called from inside an attempt waits only for the other threads' attempts.
  const int own = t_inside;
  cv_.wait(lock, [&] { return !closed_ && inside_ == own; });
  closed_ = true;
}

void StartGate::Reopen() {
  {
    std::lock_guard lock(mu_);
    closed_ = false;
    --closers_;
  }
  cv_.notify_all();
}

}  // namespace nolvik
