// What an exchange works with, handed to it by the library and passed down, never fetched:
// the settings, the error record to write, the locks, and the library's side of a drive
// (the node's drive, its connection check with the TCP reconnect, the data-sent notice).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/error_record.h"
#include "base/locks.h"
#include "drive/drive.h"

namespace nolvik {

// The host's settings, read where each wait or attempt needs them: a change applies to the
// waits that are running.
struct ExchangeSettings {
  std::atomic<int32_t> timeout_ms{30};  // per attempt, as the host set it (may be negative)
  std::atomic<int32_t> retries{1};      // attempts in all
  std::atomic<int32_t> parallel{0};     // 1: one attempt at a time per drive, not per process
};

// The time-outs of one wait: `empty` while nothing came, `filled` once something did. A
// negative setting is kept as stored but waits as 0: read as unsigned it would block the
// caller, and every other thread behind the exchange lock, for weeks. Doubled in 32-bit
// arithmetic, as the setting is stored.
struct WaitLimits {
  std::chrono::microseconds empty;
  std::chrono::microseconds filled;
};
WaitLimits LimitsOf(const ExchangeSettings& settings);

// The library's side of the drives, as an exchange needs it.
class DriveAccess {
 public:
  virtual ~DriveAccess() = default;
  // The drive serving `node`, or null (no drive since the last Open); records 113 for a
  // node outside the drive list.
  virtual std::shared_ptr<Drive> Find(uint16_t node) = 0;
  // The connection check of one attempt: may first reconnect a dropped TCP drive (not on a
  // thread inside a NoReconnectScope). Returns the drive's connection flag.
  virtual int Check(Drive& drive) = 0;
  // A frame or raw request went out to the drive on the calling thread.
  virtual void DataSent(Drive& drive) = 0;
};

struct ExchangeContext {
  const ExchangeSettings& settings;
  ErrorRecord& errors;
  CommandMutex& command_mutex;  // one attempt at a time in the process, in the default mode
  StartGate& gate;              // passed by every attempt while it runs; Open and Close close it
  DriveAccess& drives;

  void Fail(int code, std::string_view command, std::string_view description) {
    errors.Set(code, command, description);
  }
};

// While one lives, connection checks on this thread answer from the flag alone. Held by a
// reconnect (its preparation must not reconnect under the lock it holds) and by an attempt
// while it holds the exchange lock (a reconnect's preparation waits for that lock while
// holding the reconnect lock).
class NoReconnectScope {
 public:
  NoReconnectScope();
  ~NoReconnectScope();
  NoReconnectScope(const NoReconnectScope&) = delete;
  NoReconnectScope& operator=(const NoReconnectScope&) = delete;
};
bool ReconnectAllowedOnThisThread();

// While one lives, this thread's reconnects and attempts take only their own drive's locks,
// as in parallel mode: a batch reconnects its drives, and prepares them, all at once.
class PerDriveScope {
 public:
  PerDriveScope();
  ~PerDriveScope();
  PerDriveScope(const PerDriveScope&) = delete;
  PerDriveScope& operator=(const PerDriveScope&) = delete;
};
bool PerDriveOnThisThread();

}  // namespace nolvik
