/*
 * Keeps the drive list behind two mutexes, one for the stop count and appends and one for the
 * vector, and hands out shared copies so that callers use drives outside the vector's lock.
 */
#include "drive/drive_set.h"

namespace nolvik {

uint64_t DriveSet::Stops() const {
  std::lock_guard order(order_mu_);
  return stops_;
}

bool DriveSet::AppendUnlessStopped(std::shared_ptr<Drive> drive, uint64_t stops) {
  std::lock_guard order(order_mu_);
  if (stops_ != stops) return false;
  std::lock_guard lock(mu_);
  drives_.push_back(std::move(drive));
  return true;
}

void DriveSet::Empty() {
  // Declared outside the block, so the drives released here are destroyed after mu_ is unlocked.
  std::vector<std::shared_ptr<Drive>> old;
  {
    std::lock_guard lock(mu_);
    old.swap(drives_);
  }
}

size_t DriveSet::Count() const {
  std::lock_guard lock(mu_);
  return drives_.size();
}

std::shared_ptr<Drive> DriveSet::Get(size_t index) const {
  std::lock_guard lock(mu_);
  return index < drives_.size() ? drives_[index] : nullptr;
}

int DriveSet::Connected(size_t index) const {
  auto drive = Get(index);
  return drive ? drive->Connected() : 0;
}

void DriveSet::ClearConnected() {
  for (auto& drive : Copy()) drive->SetConnected(0);
}

std::vector<std::shared_ptr<Drive>> DriveSet::Copy() const {
  std::lock_guard lock(mu_);
  return drives_;
}

}  // namespace nolvik
