// The helper threads on which a batch reconnects its dropped TCP drives. A batch within a
// limit does not wait past its limit for a reconnect, which then goes on without it: the
// keeper joins its thread once it ended (at a later batch, or at JoinAll) and gives it to the
// next batch that finds the drive down instead of starting another, so that batches on a
// short rhythm do not pile threads up behind the drive's reconnect lock. Owned by the
// library instance, which joins what is left before it stops the links.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "drive/drive.h"
#include "exchange/context.h"

namespace nolvik {

// One dropped drive's reconnect, on a thread of its own.
struct BatchReconnect {
  std::shared_ptr<Drive> drive;
  std::thread thread;
  bool done = false;  // guarded by the keeper's mutex
};

class BatchReconnects {
 public:
  using Clock = std::chrono::steady_clock;

  BatchReconnects() = default;
  ~BatchReconnects() { JoinAll(); }
  BatchReconnects(const BatchReconnects&) = delete;
  BatchReconnects& operator=(const BatchReconnects&) = delete;

  // Reconnects `drive` (DriveAccess::Check in a PerDriveScope) on a new thread; with `reuse`,
  // gives the reconnect of it still running instead. Throws when no thread is to be had.
  std::shared_ptr<BatchReconnect> Start(ExchangeContext& cx, const std::shared_ptr<Drive>& drive,
                                        bool reuse);
  // Waits until each of `jobs` ended, or until `until`.
  void Wait(const std::vector<const BatchReconnect*>& jobs, std::optional<Clock::time_point> until);
  bool Done(const BatchReconnect& job);
  // Joins the threads of the reconnects that ended.
  void Reap();
  // Waits for every reconnect and joins its thread; no batch may run.
  void JoinAll();

 private:
  std::mutex mu_;
  std::condition_variable ended_;
  std::vector<std::shared_ptr<BatchReconnect>> jobs_;
};

}  // namespace nolvik
