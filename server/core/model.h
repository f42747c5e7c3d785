// The values the core hands to its users (HTTP, MQTT): samples, snapshots, events, the
// outcome of an action. Plain data; every field is filled by the core.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nolvikd {

enum class DriveState { kOk, kSilent };
inline const char* StateName(DriveState state) {
  return state == DriveState::kOk ? "ok" : "silent";
}

// Unix time in seconds (microsecond resolution), the form every time of the API takes.
double UnixNow();

// One drive's latest poll.
struct Sample {
  uint64_t seq = 0;  // the drive's poll period of these values; 0 before the first answer
  double time = 0;   // when its round's last reply arrived (Unix seconds); 0 before any
  DriveState state = DriveState::kSilent;
  std::vector<double> values;      // one per configured signal (Core::signals()), in order
  std::optional<uint32_t> status;  // the status word, when "status" is a signal
  std::optional<uint32_t> alarm;   // the alarm word, when "alarm" is a signal
};

// Every drive once per poll period, in the order of the configuration.
struct Snapshot {
  uint64_t period = 0;  // the poller's period count
  double time = 0;      // when the snapshot was made
  std::vector<Sample> drives;
};

// Something that happened: "connected", "silent", "alarm", "alarm-cleared", "command",
// "lease". `detail` holds the kind's own fields (see docs/api/stream.md).
struct Event {
  std::string kind;
  double time = 0;
  int drive = -1;  // the drive's index, or -1
  nlohmann::json detail = nlohmann::json::object();
};

// Who asks for an action: the client's label ("ws-3@127.0.0.1", "http@127.0.0.1") and,
// for an HTTP request of the lease holder, the lease id it carries.
struct Actor {
  std::string label;
  std::string lease_id;
};

// The end of an action.
struct Outcome {
  enum class Kind {
    kOk,
    kBadInput,     // refused before anything was sent (range, soft limit, type)
    kNotFound,     // unknown drive or parameter
    kConflict,     // another client holds the lease
    kSilent,       // the drive is silent
    kLibrary,      // the library failed: code and description are its own
    kUnavailable,  // the server is shutting down
  };
  Kind kind = Kind::kOk;
  int code = 0;  // the library's error code for kLibrary
  std::string description;
  std::optional<double> value;  // a value read or written
  bool ok() const { return kind == Kind::kOk; }
};
using Done = std::function<void(const Outcome&)>;

enum class Command {
  kEnable,
  kDisable,
  kAlarmReset,
  kStop,
  kJog,
  kJogStop,
  kMoveAbsolute,
  kMoveRelative,
};
// "enable", "disable", "alarm-reset", "stop", "jog", "jog-stop", "move-absolute",
// "move-relative".
std::optional<Command> CommandFromName(std::string_view name);
const char* CommandName(Command command);

// A parameter's value as read, for the list of a drive's parameters.
struct ParameterValue {
  int parameter = -1;  // index in the library's catalogue
  std::optional<double> value;
  int code = 0;  // the library's code when the read failed
  std::string description;
};

}  // namespace nolvikd
