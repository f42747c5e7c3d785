/*
 * Grants the lock in ticket order, while its owner re-enters by depth.
 */
#include "base/exchange_lock.h"

namespace nolvik {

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
  // Wakes all waiters, since notify_one could pick a thread whose ticket is not next.
  cv_.notify_all();
}

}  // namespace nolvik
