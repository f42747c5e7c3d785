/*
 * Simulates one motor axis in time that the caller supplies. Start installs a motion profile,
 * Advance samples it at the time since the start and falls back to idle when it has finished, and
 * status() derives its word from the result. No clock is read here, so every other method works on
 * the state of the latest Advance.
 */
#include "sim/axis.h"

#include <cmath>

namespace nolvik::sim {
namespace {

constexpr double kThermalSeconds = 20.0;  // time constant of the motor's warming

double Seconds(Axis::Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

Axis::Axis(Clock::time_point now) : start_(now), last_(now) {}

void Axis::Advance(Clock::time_point now) {
  // Time never runs backwards: an earlier now counts as no time passed.
  if (now < last_) now = last_;
  double dt = Seconds(now - last_);
  double moving = busy() ? 1.0 : 0.0;
  // Exact for any step length: from 0, 20 s of motion give 1 - 1/e, about 0.63.
  duty_ += (moving - duty_) * (1.0 - std::exp(-dt / kThermalSeconds));
  last_ = now;
  if (activity_ == Activity::kIdle) return;
  sample_ = profile_.At(Seconds(now - start_));
  // Taken before homing resets the position to 0, so the distance travelled survives.
  last_distance_ = sample_.position - move_origin_;
  if (!sample_.finished) return;
  // A homing run ends on the home switch, which defines position 0.
  if (activity_ == Activity::kHome) sample_.position = 0;
  activity_ = Activity::kIdle;
  jogging_stop_ = false;
  profile_ = Profile::Rest(sample_.position);
}

uint32_t Axis::status() const {
  uint32_t word = 0;
  if (enabled_) word |= kStatusEnabled;
  if (alarm_) word |= kStatusAlarm;
  switch (activity_) {
    case Activity::kIdle:
      if (enabled_) word |= kStatusInPosition;
      break;
    case Activity::kMove:
      word |= kStatusMoving;
      break;
    case Activity::kJog:
      word |= kStatusMoving | kStatusJogging;
      break;
    case Activity::kHome:
      word |= kStatusMoving | kStatusHoming;
      break;
    case Activity::kStop:
      word |= kStatusMoving | kStatusStopping | (jogging_stop_ ? kStatusJogging : 0);
      break;
  }
  return word;
}

// Halts at once, without a ramp, at the last sampled position.
void Axis::Disable() {
  enabled_ = false;
  if (!busy()) return;
  activity_ = Activity::kIdle;
  jogging_stop_ = false;
  sample_.velocity = 0;
  sample_.acceleration = 0;
  profile_ = Profile::Rest(sample_.position);
}

bool Axis::CheckEnabled() {
  if (enabled_) return true;
  alarm_ |= kAlarmMoveWhileDisabled;
  return false;
}

void Axis::Start(Activity activity, Profile profile) {
  start_ = last_;
  move_origin_ = sample_.position;
  profile_ = std::move(profile);
  activity_ = activity;
  jogging_stop_ = false;
  sample_ = profile_.At(0);
}

void Axis::Stop(double decel) {
  if (!busy() || activity_ == Activity::kStop) return;
  bool was_jogging = activity_ == Activity::kJog;
  // Start resets the origin and the jogging flag, so both are put back afterwards: a move from 0
  // stopped at 300 that rests at 350 reports 350, not 50.
  double origin = move_origin_;
  Start(Activity::kStop, Profile::Stop(sample_.position, sample_.velocity, decel));
  move_origin_ = origin;
  jogging_stop_ = was_jogging;
}

void Axis::SetPosition(double position) {
  if (busy()) return;
  sample_.position = position;
  profile_ = Profile::Rest(position);
}

}  // namespace nolvik::sim
