// The believable drive behind a simulated drive's parameter store: moves, jogging, stops and
// homing that take time, the status and alarm words, the immediate readings in the number
// format the drive is set to, and the protocol setting applied to every reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "sim/axis.h"

namespace nolvik::sim {

using ParamStore = std::map<std::string, std::string>;

class MotionModel {
 public:
  using Clock = Axis::Clock;

  // Negative replies of the drive model.
  static constexpr char kUnknownCommand[] = "?1";
  static constexpr char kBadValue[] = "?2";
  static constexpr char kMotorDisabled[] = "?3";

  // `variation` shifts the readings a little so that drives of one set differ.
  MotionModel(uint32_t variation, Clock::time_point now);

  // The reply to a command the model handles, before the protocol shaping; nothing for
  // commands left to the parameter store.
  std::optional<std::string> Respond(const std::string& command, ParamStore& params,
                                     Clock::time_point now);

  // The drive's watchdog, fed by every request: enabled ("ZE" nonzero) with a time-out
  // ("ZS", milliseconds, 0 meaning none), a request that comes later than the time-out after
  // the one before finds the motion stopped as "ST" stops it, from the moment it expired.
  void Hear(const ParamStore& params, Clock::time_point now);
  // The watchdog's check alone: stops an expired motion without counting as a request.
  void Watch(const ParamStore& params, Clock::time_point now);

  // Applies the protocol setting ("PR") to a reply: without the acknowledge bit an
  // acknowledgement is not sent, with the address bit the reply starts with the address.
  static std::optional<std::string> Shape(const std::string& reply, const ParamStore& params);

  // A fault of the drive's own (over-temperature, a limit): the alarm bits are raised and
  // whatever runs stops as "ST" stops it; "AR" clears them.
  void RaiseAlarm(uint32_t bits, const ParamStore& params, Clock::time_point now);

  Axis& axis() { return axis_; }

 private:
  std::optional<std::string> Motion(const std::string& code, const std::string& arg,
                                    ParamStore& params);
  std::optional<std::string> Reading(const std::string& code, const std::string& arg,
                                     const ParamStore& params) const;
  std::string Feed(const std::string& arg, bool absolute, ParamStore& params);
  std::string Home(bool own_profile, const ParamStore& params);

  Axis axis_;
  uint32_t variation_;
  double commanded_ = 0;  // the velocity the running motion aims at, steps/s
  std::map<char, int32_t> registers_;
  Clock::time_point last_heard_;
};

}  // namespace nolvik::sim
