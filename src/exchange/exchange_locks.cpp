/*
 * Takes the locks of an attempt or batch on construction and releases them on destruction in
 * exactly the reverse order.
 */
#include "exchange/exchange_locks.h"

namespace nolvik {
namespace {

bool ProcessWide(const ExchangeContext& cx) {
  return cx.settings.parallel.load() == 0 && !PerDriveOnThisThread();
}

}  // namespace

ExchangeLocks::ExchangeLocks(ExchangeContext& cx, Drive& drive)
    : cx_(cx), process_wide_(ProcessWide(cx)), one_(&drive) {
  Take();
}

ExchangeLocks::ExchangeLocks(ExchangeContext& cx, std::span<Drive* const> drives)
    : cx_(cx), process_wide_(ProcessWide(cx)), drives_(drives) {
  Take();
}

void ExchangeLocks::Take() {
  if (process_wide_) cx_.command_mutex.lock();
  cx_.gate.Enter();
  if (one_) one_->exchange_lock().lock();
  for (Drive* drive : drives_) drive->exchange_lock().lock();
}

ExchangeLocks::~ExchangeLocks() {
  for (auto it = drives_.rbegin(); it != drives_.rend(); ++it) (*it)->exchange_lock().unlock();
  if (one_) one_->exchange_lock().unlock();
  cx_.gate.Leave();
  // process_wide_ was fixed before Take ran, so the mutex is unlocked exactly when it was locked,
  // even if the parallel setting changed in between.
  if (process_wide_) cx_.command_mutex.unlock();
}

}  // namespace nolvik
