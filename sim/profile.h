// One-axis motion along phases of constant acceleration, sampled at any elapsed time: the
// trapezoidal moves, the jog ramps and the stops of a simulated drive.
#pragma once

#include <optional>
#include <vector>

namespace nolvik::sim {

struct Sample {
  double position = 0;  // steps
  double velocity = 0;  // steps per second, signed
  double acceleration = 0;
  bool finished = false;
};

class Profile {
 public:
  Profile() = default;  // at rest at 0, finished

  // From rest at `from` to `to`, cruising at `speed` at most (steps/s, > 0), accelerating
  // and decelerating at `accel` and `decel` (steps/s^2, > 0).
  static Profile Move(double from, double to, double speed, double accel, double decel);
  // From (position, velocity) to the signed velocity `target` at `accel`, then held there.
  static Profile Ramp(double position, double velocity, double target, double accel);
  // From (position, velocity) down to rest at `decel`.
  static Profile Stop(double position, double velocity, double decel);
  // At rest at `position`.
  static Profile Rest(double position);

  Sample At(double elapsed_seconds) const;
  // Seconds until the profile is finished; infinite while it holds a velocity.
  double Duration() const;

 private:
  struct Phase {
    double seconds;
    double accel;
  };

  double start_position_ = 0;
  double start_velocity_ = 0;
  std::vector<Phase> phases_;
  bool hold_ = false;                   // keep the final velocity forever
  std::optional<double> end_position_;  // exact final position, free of rounding
};

}  // namespace nolvik::sim
