#include "exchange/exchange_locks.h"

#include <algorithm>

namespace nolvik {

ExchangeLocks::ExchangeLocks(ExchangeHost& host, std::vector<std::shared_ptr<Drive>> drives)
    : host_(host),
      process_wide_(!host.Settings().parallel && !PerDriveOnThisThread()),
      drives_(std::move(drives)) {
  auto by_index = [](const auto& a, const auto& b) { return a->index() < b->index(); };
  std::sort(drives_.begin(), drives_.end(), by_index);
  drives_.erase(std::unique(drives_.begin(), drives_.end()), drives_.end());
  if (process_wide_) host_.CommandLock().lock();
  host_.Gate().Enter();
  for (auto& drive : drives_) drive->exchange_lock().lock();
}

ExchangeLocks::~ExchangeLocks() {
  for (auto it = drives_.rbegin(); it != drives_.rend(); ++it) (*it)->exchange_lock().unlock();
  host_.Gate().Leave();
  if (process_wide_) host_.CommandLock().unlock();
}

}  // namespace nolvik
