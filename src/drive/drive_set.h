// The drives of one Open, in node order: drive i serves node i + 1.
//
// Open appends each drive at its node's position in node order. A Close on another thread,
// or in a callback, that empties the set in between would shift every later drive to a
// wrong node; so stops are counted, and Open appends only while no stop came since it began.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "drive/drive.h"

namespace nolvik {

class DriveSet {
 public:
  uint64_t Stops() const;
  // Appends `drive` unless a stop came since `stops` was read; false then.
  bool AppendUnlessStopped(std::shared_ptr<Drive> drive, uint64_t stops);
  // Counts a stop and runs fn(drive) for every drive while no Open can append.
  template <typename Fn>
  void Stop(Fn&& fn) {
    std::lock_guard order(order_mu_);
    ++stops_;
    for (auto& drive : Copy()) fn(*drive);
  }
  // A new Open starts from no drives.
  void Empty();

  size_t Count() const;
  // The drive at `index`, or null.
  std::shared_ptr<Drive> Get(size_t index) const;
  // The connection flag of drive `index`; 0 for a node without a drive.
  int Connected(size_t index) const;
  // Every drive's flag to 0.
  void ClearConnected();
  std::vector<std::shared_ptr<Drive>> Copy() const;

 private:
  mutable std::mutex order_mu_;  // held by appends and stops: the stop count and the order
  uint64_t stops_ = 0;           // guarded by order_mu_
  mutable std::mutex mu_;        // the vector's shape
  std::vector<std::shared_ptr<Drive>> drives_;
};

}  // namespace nolvik
