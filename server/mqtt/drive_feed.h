// What the edge node knows of the drives, and what it may ask of them: the server's
// poller fills this in; the node never talks to a drive itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mqtt/payload.h"

namespace nolvikd::mqtt {

// One configured signal other than the status and alarm words.
struct SignalInfo {
  std::string name;     // the library's reading name, such as "position"
  std::string unit;     // "" for counts
  bool counts = false;  // a whole number of counts (Int64), else a Double
};

struct BitInfo {
  std::string name;
  uint32_t mask = 0;
};

struct ParameterInfo {
  std::string stem;  // "AccelerationRate"
  DataType type = DataType::kDouble;
  bool writable = false;
  // The range a write must keep to, for the integer types.
  double min = 0;
  double max = 0;
};

// The same for every drive: the server polls each drive for the same signals.
struct DriveDescription {
  std::vector<SignalInfo> signals;
  bool status = false;  // the status word is polled
  bool alarm = false;   // the alarm word is polled
  std::vector<BitInfo> status_bits;
  std::vector<BitInfo> alarm_bits;
  std::vector<ParameterInfo> parameters;
};

// One drive in one poll period.
struct DriveSample {
  bool ok = false;                             // answered (not silent)
  uint64_t time_ms = 0;                        // when its reply arrived, ms since the epoch
  std::vector<std::optional<double>> signals;  // in DriveDescription::signals' order
  std::optional<uint32_t> status;
  std::optional<uint32_t> alarm;
};

struct Snapshot {
  std::vector<DriveSample> drives;  // in the order of NodeFacts::drives
  uint64_t periods_overrun = 0;
};

struct NodeFacts {
  std::string library_version;
  double poll_hz = 0;
  std::vector<std::string> drives;  // names, in configuration order
  DriveDescription description;
};

// The outcome of an action: ok, or the library's code and text; a write also gives the
// value read back afterwards.
struct ActionResult {
  bool ok = false;
  int code = 0;
  std::string text;
  Value value;
};

// The server's side. Calls come from the edge node's own thread; they may take a poll
// period or two, never longer than the server's action time-out.
class DriveActions {
 public:
  virtual ~DriveActions() = default;
  // The parameter values last read or written, in DriveDescription::parameters' order;
  // monostate for one never read. Costs no drive read.
  virtual std::vector<Value> CachedParameters(size_t drive) = 0;
  // Reads every parameter of the drive again into that cache, in the server's spare time;
  // done runs on any thread once it is over (also when it failed).
  virtual void RefreshParameters(size_t drive, std::function<void()> done) = 0;
  virtual ActionResult WriteParameter(size_t drive, const ParameterInfo& parameter,
                                      const Value& value) = 0;
  // "enable", "disable", "stop", "alarm-reset".
  virtual ActionResult Command(size_t drive, const std::string& command) = 0;
  // True while a dashboard client holds the control lease.
  virtual bool LeaseHeld() = 0;
};

}  // namespace nolvikd::mqtt
