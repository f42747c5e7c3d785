// The moving part of a simulated drive: motor enable, the current profile and what it is
// for, the alarm word, and the thermal state. Time only advances when asked (Advance), so an
// idle drive costs nothing.
#pragma once

#include <chrono>
#include <cstdint>

#include "sim/profile.h"

namespace nolvik::sim {

class Axis {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Activity { kIdle, kMove, kJog, kHome, kStop };

  static constexpr uint32_t kStatusEnabled = 0x0001;
  static constexpr uint32_t kStatusInPosition = 0x0008;
  static constexpr uint32_t kStatusMoving = 0x0010;
  static constexpr uint32_t kStatusJogging = 0x0020;
  static constexpr uint32_t kStatusStopping = 0x0040;
  static constexpr uint32_t kStatusAlarm = 0x0200;
  static constexpr uint32_t kStatusHoming = 0x0400;
  static constexpr uint32_t kAlarmMoveWhileDisabled = 0x1000;

  explicit Axis(Clock::time_point now);

  // Brings the state up to `now`: finishes profiles that ended, warms or cools the motor.
  void Advance(Clock::time_point now);

  bool enabled() const { return enabled_; }
  Activity activity() const { return activity_; }
  bool busy() const { return activity_ != Activity::kIdle; }
  Sample sample() const { return sample_; }
  uint32_t alarm() const { return alarm_; }
  uint32_t status() const;
  double duty() const { return duty_; }  // smoothed share of time spent moving, 0..1
  double last_distance() const { return last_distance_; }

  void Enable() { enabled_ = true; }
  // Drops the motor at once; a motion in progress ends where it is.
  void Disable();
  // Refuses (returns false) and raises the move-while-disabled alarm while disabled.
  bool CheckEnabled();
  void ResetAlarm() { alarm_ = 0; }
  // A fault the drive detects by itself: the bits join the alarm word until a reset.
  void RaiseAlarm(uint32_t bits) { alarm_ |= bits; }

  void Start(Activity activity, Profile profile);
  // Decelerates whatever runs at `decel`; nothing to do at rest.
  void Stop(double decel);
  // Only at rest: the position counter takes the given value.
  void SetPosition(double position);

 private:
  Clock::time_point start_;
  Clock::time_point last_;
  Profile profile_;
  Sample sample_;
  Activity activity_ = Activity::kIdle;
  bool jogging_stop_ = false;  // a stop that ends a jog keeps the jogging bit
  bool enabled_ = true;
  uint32_t alarm_ = 0;
  double duty_ = 0;
  double last_distance_ = 0;
  double move_origin_ = 0;
};

}  // namespace nolvik::sim
