// What exchanges need from the library above them, reached through one interface: the
// settings, the node check with its reconnect, the drive of a node, the error record and
// the data-sent notice. The library registers itself as the host when it starts.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/command_mutex.h"
#include "base/error_record.h"
#include "base/start_gate.h"
#include "drive/drive.h"

namespace nolvik {

struct ExchangeSettings {
  int32_t timeout_ms = 30;  // per attempt, as the host set it (may be negative)
  int32_t retries = 1;      // attempts in all
  bool parallel = false;    // one attempt at a time per drive rather than in the process
};

class ExchangeHost {
 public:
  virtual ~ExchangeHost() = default;
  virtual ExchangeSettings Settings() const = 0;
  // The node check: records 113 for an invalid node; may first reconnect a dropped TCP
  // drive (not on a thread inside a NoReconnectScope). Returns the node's connection flag.
  virtual int CheckNode(uint16_t node) = 0;
  // The drive serving `node`, or null.
  virtual std::shared_ptr<Drive> DriveOf(uint16_t node) const = 0;
  virtual ErrorRecord& Errors() = 0;
  // One attempt at a time in the process, taken first in the default mode.
  virtual CommandMutex& CommandLock() = 0;
  // Passed by every attempt while it runs; Open and Close close it.
  virtual StartGate& Gate() = 0;
  // A frame or raw request went out to `node` on the calling thread.
  virtual void DataSent(uint16_t node) = 0;
};

// The time-outs of one wait, from the settings as they are now. A negative setting is kept as
// stored but waits as 0: read as unsigned it would block the caller, and every other thread
// behind the exchange lock, for weeks. Doubled in 32-bit arithmetic, as the setting is stored.
inline ReceiveBuffer::Limits WaitLimits(const ExchangeSettings& settings) {
  uint32_t timeout = static_cast<uint32_t>(settings.timeout_ms < 0 ? 0 : settings.timeout_ms);
  return {std::chrono::milliseconds(timeout), std::chrono::milliseconds(timeout * 2u)};
}

void SetExchangeHost(ExchangeHost* host);
ExchangeHost& Host();

// Replaces the host's error record.
inline void RecordError(int code, std::string_view command, std::string_view description) {
  Host().Errors().Set(code, command, description);
}

// While one lives, node checks on this thread answer from the flag alone. Held by a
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
