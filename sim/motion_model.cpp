/*
 * Turns two-letter commands into moves of a simulated axis and into readings taken from it.
 * Respond brings the axis up to the given time, then tries Motion, Reading, the number format and
 * the registers in that order, and returns nothing when none of them takes the command. Feed, Home
 * and jogging build a Profile in steps and leave their target speed in commanded_ for a later
 * velocity reading. Speeds and accelerations from the parameter store are multiplied by "EG" on
 * the way to the axis. Hear and Watch stop a motion when requests stay away too long, and Shape
 * decides how a finished reply goes out.
 */
#include "sim/motion_model.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace nolvik::sim {
namespace {

constexpr uint32_t kProtocolAcknowledge = 4;
constexpr uint32_t kProtocolAddress = 8;

// Feeds that stop at a sensor: the simulated sensor is met after the set distance.
constexpr std::array<std::string_view, 6> kSensorFeeds = {"FS", "FY", "FM", "FO", "FD", "FC"};

template <size_t N>
bool Contains(const std::array<std::string_view, N>& list, std::string_view code) {
  return std::find(list.begin(), list.end(), code) != list.end();
}

std::optional<double> ParseDouble(std::string_view text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "12x", an empty string and a value out of range all give
  // nothing.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<int32_t> ParseInt(std::string_view text) {
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A missing key and an unparsable value both give the fallback, while a stored "0" stays 0.
double Number(const ParamStore& params, const std::string& key, double fallback) {
  auto it = params.find(key);
  if (it == params.end()) return fallback;
  return ParseDouble(it->second).value_or(fallback);
}

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

bool HexFormat(const ParamStore& params) {
  auto it = params.find("IF");
  return it != params.end() && it->second == "H";
}

// Negative values appear in hex as 32-bit two's complement, so -1 reads FFFFFFFF, or "-1" in
// decimal.
std::string Counter(double value, const ParamStore& params) {
  auto v = static_cast<int32_t>(std::llround(value));
  return HexFormat(params) ? Hex(static_cast<uint32_t>(v), 8) : std::to_string(v);
}

// A 16-bit reading in the drive's raw units.
std::string Scaled(double raw, const ParamStore& params) {
  // Out-of-range readings stick at the limit instead of wrapping: 40000 becomes 32767, or 7FFF in
  // hex.
  auto v = static_cast<int32_t>(std::clamp(std::lround(raw), -32768L, 32767L));
  return HexFormat(params) ? Hex(static_cast<uint16_t>(v), 4) : std::to_string(v);
}

// True for an empty text as well, so callers accept a command without a suffix.
bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

MotionModel::MotionModel(uint32_t variation, Clock::time_point now)
    : axis_(now), variation_(variation), last_heard_(now) {}

void MotionModel::Hear(const ParamStore& params, Clock::time_point now) {
  // The check must come before last_heard_ moves; the other way round the gap would be zero and
  // the watchdog would never expire.
  Watch(params, now);
  last_heard_ = now;
}

void MotionModel::Watch(const ParamStore& params, Clock::time_point now) {
  double timeout_ms = Number(params, "ZS", 0);
  if (Number(params, "ZE", 0) == 0 || timeout_ms <= 0) return;
  auto expired = last_heard_ + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double, std::milli>(timeout_ms));
  if (now <= expired) return;
  // The axis is taken to the expiry, not to now: with a time-out of 500 ms and a request after 800
  // ms, braking has already run for 300 ms once the axis advances to the request.
  axis_.Advance(expired);
  axis_.Stop(Number(params, "DE", 25) * Number(params, "EG", 20000));
}

void MotionModel::RaiseAlarm(uint32_t bits, const ParamStore& params, Clock::time_point now) {
  axis_.Advance(now);
  axis_.RaiseAlarm(bits);
  axis_.Stop(Number(params, "DE", 25) * Number(params, "EG", 20000));
}

std::optional<std::string> MotionModel::Respond(const std::string& command, ParamStore& params,
                                                Clock::time_point now) {
  // Commands act on the state at `now`, so a move that has ended by then no longer counts as busy.
  axis_.Advance(now);
  if (command.size() < 2) return std::nullopt;
  std::string code = command.substr(0, 2);
  std::string arg = command.substr(2);
  if (auto reply = Motion(code, arg, params)) return reply;
  if (auto reply = Reading(code, arg, params)) return reply;
  // "IF" reaches this point because Reading has no case for 'F' and turns down a suffix that is
  // not digits.
  if (code == "IF") {
    if (arg.empty()) return "IF=" + params["IF"];
    if (arg != "D" && arg != "H") return kBadValue;
    params["IF"] = arg;
    return "%";
  }
  if (code == "RL" || code == "RX") {
    if (arg.empty()) return kBadValue;
    // "RLA" reads register A and "RLA5" stores 5 in it. Both codes share the registers, and one
    // never written reads 0.
    if (arg.size() == 1) return command + "=" + std::to_string(registers_[arg[0]]);
    auto value = ParseInt(std::string_view(arg).substr(1));
    if (!value) return kBadValue;
    registers_[arg[0]] = *value;
    return "%";
  }
  return std::nullopt;
}

std::optional<std::string> MotionModel::Motion(const std::string& code, const std::string& arg,
                                               ParamStore& params) {
  double steps = Number(params, "EG", 20000);
  if (code == "ME" || code == "MD") {
    if (!arg.empty()) return kBadValue;
    code == "ME" ? axis_.Enable() : axis_.Disable();
    return "%";
  }
  if (code == "FL" || code == "FP") return Feed(arg, code == "FP", params);
  // The command's own suffix is dropped here, so these feeds take their distance from "DI".
  if (Contains(kSensorFeeds, code)) return Feed("", false, params);
  if (code == "SH") return Home(false, params);
  if (code == "EH" || code == "HS" || code == "FH") return Home(true, params);
  if (code == "CJ") {
    if (!axis_.CheckEnabled()) return kMotorDisabled;
    // A repeated jog command is acknowledged but leaves the running speed alone; any other motion
    // answers busy.
    if (axis_.activity() == Axis::Activity::kJog) return "%";
    if (axis_.busy()) return "*";
    // "DI" gives just the direction here. With the fallbacks the speed is 2 * 20000 = 40000
    // steps/s.
    double speed = Number(params, "JS", 2) * steps * (Number(params, "DI", 1) < 0 ? -1 : 1);
    commanded_ = speed;
    axis_.Start(Axis::Activity::kJog,
                Profile::Ramp(axis_.sample().position, 0, speed, Number(params, "JA", 10) * steps));
    return "%";
  }
  if (code == "SJ") {
    if (axis_.activity() == Axis::Activity::kJog) axis_.Stop(Number(params, "JL", 10) * steps);
    return "%";
  }
  if (code == "ST" || code == "SK") {
    if (!arg.empty() && arg != "D") return kBadValue;
    // A plain stop brakes at "DE", one with the suffix "D" at "AM".
    axis_.Stop(Number(params, arg.empty() ? "DE" : "AM", 25) * steps);
    return "%";
  }
  if (code == "AR" || code == "AX") {
    axis_.ResetAlarm();
    return "%";
  }
  if (code == "SP") {
    if (arg.empty()) return "SP=" + std::to_string(std::llround(axis_.sample().position));
    auto value = ParseInt(arg);
    if (!value) return kBadValue;
    if (axis_.busy()) return "*";
    axis_.SetPosition(*value);
    return "%";
  }
  if (code == "SC" && arg.empty()) return "SC=" + Hex(axis_.status(), 4);
  // A channel suffix such as "AL2" reads 0000; the alarm word itself is given for the bare code.
  if (code == "AL" && AllDigits(arg)) return "AL=" + Hex(arg.empty() ? axis_.alarm() : 0, 4);
  return std::nullopt;
}

// Refusals come in the order bad value, motor disabled, busy. The new distance is stored in "DI"
// after these checks, so a refused feed does not change it.
std::string MotionModel::Feed(const std::string& arg, bool absolute, ParamStore& params) {
  std::optional<int32_t> distance = ParseInt(arg.empty() ? params["DI"] : arg);
  if (!distance) return kBadValue;
  if (!axis_.CheckEnabled()) return kMotorDisabled;
  if (axis_.busy()) return "*";
  if (!arg.empty()) params["DI"] = std::to_string(*distance);
  double steps = Number(params, "EG", 20000);
  double from = axis_.sample().position;
  // From 1000 with a distance of -4000, a relative feed ends at -3000 and an absolute one at
  // -4000.
  double to = absolute ? *distance : from + *distance;
  commanded_ = (to < from ? -1 : 1) * Number(params, "VE", 5) * steps;
  axis_.Start(Axis::Activity::kMove,
              Profile::Move(from, to, Number(params, "VE", 5) * steps,
                            Number(params, "AC", 25) * steps, Number(params, "DE", 25) * steps));
  return "%";
}

// Homing is a plain move to position 0. `own_profile` picks the homing speed and ramps instead of
// those that feeds use.
std::string MotionModel::Home(bool own_profile, const ParamStore& params) {
  if (!axis_.CheckEnabled()) return kMotorDisabled;
  if (axis_.busy()) return "*";
  double steps = Number(params, "EG", 20000);
  double speed = Number(params, own_profile ? "HV1" : "VE", 2) * steps;
  double accel = Number(params, own_profile ? "HA1" : "AC", 10) * steps;
  double decel = Number(params, own_profile ? "HL1" : "DE", 10) * steps;
  commanded_ = axis_.sample().position > 0 ? -speed : speed;
  axis_.Start(Axis::Activity::kHome,
              Profile::Move(axis_.sample().position, 0, speed, accel, decel));
  return "%";
}

// Gives nothing for a code or suffix it does not know, which lets Respond try the remaining
// commands.
std::optional<std::string> MotionModel::Reading(const std::string& code, const std::string& arg,
                                                const ParamStore& params) const {
  if (code.empty() || code[0] != 'I' || !AllDigits(arg)) return std::nullopt;
  double steps = Number(params, "EG", 20000);
  Sample s = axis_.sample();
  double rated = Number(params, "CC", 2.5);
  double current = 0;
  if (axis_.enabled()) {
    // With a rated current of 2.5 this gives 1.25 standing still, 2.5 while speeding up or braking
    // and 1.75 at constant speed.
    current = !axis_.busy() ? 0.5 * rated : s.acceleration != 0 ? rated : 0.7 * rated;
  }
  std::string prefix = code + "=";
  switch (code[1]) {
    case 'P':
      return arg.empty() ? std::optional(prefix + Counter(s.position, params)) : std::nullopt;
    case 'E': {
      // Rescales steps to encoder counts: 20000 steps with "ER" 8000 and "EG" 20000 give 8000.
      double counts = s.position * Number(params, "ER", 8000) / steps;
      return arg.empty() ? std::optional(prefix + Counter(counts, params)) : std::nullopt;
    }
    case 'D':
      return arg.empty() ? std::optional(prefix + Counter(axis_.last_distance(), params))
                         : std::nullopt;
    case 'X':
      // A servo trails its command a little while it moves.
      return arg.empty() ? std::optional(prefix + Counter(s.velocity * 0.0002, params))
                         : std::nullopt;
    case 'V': {
      if (arg.size() > 1) return std::nullopt;
      // commanded_ keeps its last value after a motion, so it counts only while one is driving;
      // during a stop the target reads 0.
      bool driving = axis_.busy() && axis_.activity() != Axis::Activity::kStop;
      double velocity = arg == "1" ? (driving ? commanded_ : 0) : s.velocity;
      // 100000 steps/s at 20000 steps per turn reads 300.
      return prefix + Scaled(velocity / steps * 60, params);
    }
    case 'T':
      // In tenths: variation 9 adds 2 * 0.4, and a duty of 0.5 adds 4, so the reading is 328.
      return prefix + Scaled((28.0 + (variation_ % 7) * 0.4 + 8.0 * axis_.duty()) * 10, params);
    case 'U':
      return prefix + Scaled((48.0 + (variation_ % 3) * 0.1 - 0.2 * current) * 10, params);
    case 'C':
      return arg.empty() ? std::optional(prefix + Scaled(current * 100, params)) : std::nullopt;
    case 'Q': {
      // Shifts the reading by -2 to 2 depending on the drive, and not at all without current.
      double ripple = current > 0 ? static_cast<double>(variation_ % 5) - 2 : 0;
      return arg.empty() ? std::optional(prefix + Scaled(current * 100 + ripple, params))
                         : std::nullopt;
    }
    case 'A':
      return prefix + Scaled(static_cast<double>(variation_ % 16), params);
    default:
      return std::nullopt;
  }
}

std::optional<std::string> MotionModel::Shape(const std::string& reply, const ParamStore& params) {
  auto it = params.find("PR");
  // A missing or unparsable setting counts as 4, acknowledge without address.
  uint32_t protocol = it == params.end() ? kProtocolAcknowledge
                                         : static_cast<uint32_t>(ParseInt(it->second).value_or(4));
  // Only a bare "%" is held back; busy and error replies still go out. With "PR" 8, "%" vanishes
  // while "IP=0" is sent as "1IP=0".
  if (reply == "%" && !(protocol & kProtocolAcknowledge)) return std::nullopt;
  if (!(protocol & kProtocolAddress)) return reply;
  auto address = params.find("DA");
  return (address == params.end() ? std::string("1") : address->second.substr(0, 1)) + reply;
}

}  // namespace nolvik::sim
