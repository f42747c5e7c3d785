/*
 * Builds motions as a start state plus phases of constant acceleration, which At integrates one
 * after another up to the asked time. After the phases a profile either holds its velocity or
 * comes to rest, at the exact end position if one is set.
 */
#include "sim/profile.h"

#include <cmath>
#include <limits>

namespace nolvik::sim {

Profile Profile::Move(double from, double to, double speed, double accel, double decel) {
  Profile p = Rest(from);
  double distance = std::fabs(to - from);
  p.end_position_ = to;
  // With no phases the profile is finished from the start and already reads `to`.
  if (distance <= 0 || speed <= 0 || accel <= 0 || decel <= 0) return p;
  double sign = to > from ? 1.0 : -1.0;
  double ramp_distance = speed * speed / (2 * accel) + speed * speed / (2 * decel);
  double peak = speed;
  double cruise = 0;
  if (ramp_distance <= distance) {
    cruise = (distance - ramp_distance) / speed;
  } else {
    // Too short to reach the speed: a triangle.
    peak = std::sqrt(2 * distance * accel * decel / (accel + decel));
  }
  p.phases_ = {{peak / accel, sign * accel}, {cruise, 0}, {peak / decel, -sign * decel}};
  return p;
}

Profile Profile::Ramp(double position, double velocity, double target, double accel) {
  Profile p = Rest(position);
  p.start_velocity_ = velocity;
  p.hold_ = true;
  p.end_position_.reset();
  double change = target - velocity;
  // Without a usable ramp the profile holds the starting velocity.
  if (change != 0 && accel > 0) {
    p.phases_ = {{std::fabs(change) / accel, change > 0 ? accel : -accel}};
  }
  return p;
}

Profile Profile::Stop(double position, double velocity, double decel) {
  Profile p = Rest(position);
  p.end_position_.reset();
  if (velocity == 0 || decel <= 0) return p;
  p.start_velocity_ = velocity;
  p.phases_ = {{std::fabs(velocity) / decel, velocity > 0 ? -decel : decel}};
  return p;
}

Profile Profile::Rest(double position) {
  Profile p;
  p.start_position_ = position;
  p.end_position_ = position;
  return p;
}

Sample Profile::At(double elapsed) const {
  Sample s{start_position_, start_velocity_, 0, false};
  double left = elapsed < 0 ? 0 : elapsed;
  for (const Phase& phase : phases_) {
    double t = left < phase.seconds ? left : phase.seconds;
    // Position is advanced first, because it needs the velocity from the start of the phase.
    s.position += s.velocity * t + 0.5 * phase.accel * t * t;
    s.velocity += phase.accel * t;
    if (left < phase.seconds) {
      s.acceleration = phase.accel;
      return s;
    }
    left -= phase.seconds;
  }
  if (hold_) {
    s.position += s.velocity * left;
    return s;
  }
  // Clears what rounding left of the velocity after braking.
  s.velocity = 0;
  s.finished = true;
  if (end_position_) s.position = *end_position_;
  return s;
}

double Profile::Duration() const {
  if (hold_) return std::numeric_limits<double>::infinity();
  double total = 0;
  for (const Phase& phase : phases_) total += phase.seconds;
  return total;
}

}  // namespace nolvik::sim
