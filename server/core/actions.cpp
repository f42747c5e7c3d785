// The actions: parameter reads and writes and the drive commands, each checked first and
// then queued to the drive's lane.
#include <cmath>

#include "core/core.h"
#include "nolvik.h"

namespace nolvikd {
namespace {

// Builds an outcome for a request turned down by the server itself. It leaves code at its default,
// which keeps such refusals apart from library failures, where Failed fills code.
Outcome Refused(Outcome::Kind kind, std::string description) {
  Outcome o;
  o.kind = kind;
  o.description = std::move(description);
  return o;
}

// The thread's last library failure as an outcome.
Outcome Failed() {
  // Must run on the thread that made the failing library call, before that thread makes another
  // one, because the failure is kept per thread.
  LibraryFailure f = ThreadFailure();
  Outcome o;
  o.kind = Outcome::Kind::kLibrary;
  o.code = f.code;
  o.description = f.description;
  return o;
}

// NaN, infinities and fractions fail: 2.5 is refused because its floor is 2. A double holds each
// 32-bit integer exactly, so a value that passes can be cast to int32_t without loss.
bool WholeInt32(double v) {
  return std::isfinite(v) && std::floor(v) == v && v >= INT32_MIN && v <= INT32_MAX;
}

bool IsStop(Command c) {
  return c == Command::kStop || c == Command::kJogStop;
}

// Collects one result per index from callbacks on any thread; the last one hands them on.
template <typename T>
class Gather {
 public:
  // The count must be at least 1, since done runs from the last Put; ReadParameters answers the
  // empty case itself. Each index must be put exactly once, or done runs too early or not at all.
  Gather(size_t count, std::function<void(std::vector<T>)> done)
      : results_(count), left_(count), done_(std::move(done)) {}
  void Put(size_t index, T value) {
    std::vector<T> finished;
    {
      // The lock covers both the store and the countdown, so the thread that reaches 0 sees the
      // results of the others.
      std::lock_guard lock(mutex_);
      results_[index] = std::move(value);
      if (--left_ > 0) return;
      finished.swap(results_);
    }
    // Called after the lock is released, so a slow callback does not run with the mutex held.
    done_(std::move(finished));
  }

 private:
  std::mutex mutex_;
  std::vector<T> results_;
  size_t left_;
  std::function<void(std::vector<T>)> done_;
};

}  // namespace

// Returns the reason a request may not go ahead, or nullopt when it may. The index check comes
// first because the later checks use drive to index lanes_ and drives_.
std::optional<Outcome> Core::Refusal(int drive, Command command, const Actor& actor) const {
  if (drive < 0 || static_cast<size_t>(drive) >= drives_.size()) {
    return Refused(Outcome::Kind::kNotFound, "no such drive");
  }
  // Stops leave here, so neither a shutdown, another holder's lease nor a silent drive refuses
  // them.
  if (IsStop(command)) return std::nullopt;
  if (shutting_down_) return Refused(Outcome::Kind::kUnavailable, "the server is stopping");
  if (!MayAct(actor)) {
    return Refused(Outcome::Kind::kConflict, "control is held by " + Lease().holder);
  }
  if (lanes_[static_cast<size_t>(drive)]->state() != DriveState::kOk) {
    return Refused(Outcome::Kind::kSilent, "drive " + drives_[size_t(drive)].name + " is silent");
  }
  return std::nullopt;
}

void Core::ReadParameter(int drive, int32_t parameter, Done done) {
  // Passing kStop with an empty actor reduces Refusal to the index check: reading needs no control
  // lease. The silence check that this skips is made separately below.
  if (auto refusal = Refusal(drive, Command::kStop, {})) return done(*refusal);
  const ParameterInfo* p = Description::Get().Parameter(parameter);
  if (!p || !p->readable) return done(Refused(Outcome::Kind::kNotFound, "no such parameter"));
  if (lanes_[size_t(drive)]->state() != DriveState::kOk) {
    return done(
        Refused(Outcome::Kind::kSilent, "drive " + drives_[size_t(drive)].name + " is silent"));
  }
  // The value returned to the lane is the library's code, or 0 when the drive was not at fault. In
  // the refusal branch the comma expression calls done and then yields that 0.
  Post(
      drive,
      [this, drive, parameter, done](bool run) {
        if (!run) return done(Refused(Outcome::Kind::kUnavailable, "the server is stopping")), 0;
        double value = 0;
        if (NolvikReadParameter(drives_[size_t(drive)].node, parameter, &value) != 1) {
          Outcome o = Failed();
          done(o);
          return o.code;
        }
        Remember(drive, parameter, value);
        Outcome o;
        o.value = value;
        done(o);
        return 0;
      },
      false);
}

// Queues one read per readable parameter. Results keep the order of the description whatever order
// the reads finish in, and a read that fails or is refused fills its own slot with a code and
// text, so the list is still complete.
void Core::ReadParameters(int drive, std::function<void(std::vector<ParameterValue>)> done) {
  std::vector<int32_t> readable;
  for (const ParameterInfo& p : Description::Get().parameters()) {
    if (p.readable) readable.push_back(p.index);
  }
  if (readable.empty()) return done({});
  auto gather = std::make_shared<Gather<ParameterValue>>(readable.size(), std::move(done));
  for (size_t i = 0; i < readable.size(); ++i) {
    int32_t parameter = readable[i];
    ReadParameter(drive, parameter, [gather, i, parameter](const Outcome& o) {
      gather->Put(i, {parameter, o.value, o.code, o.ok() ? "" : o.description});
    });
  }
}

void Core::WriteParameter(int drive, int32_t parameter, double value, const Actor& actor,
                          Done done) {
  // kEnable stands in for any command that is not a stop, so a write passes the whole set of
  // checks, the lease included.
  if (auto refusal = Refusal(drive, Command::kEnable, actor)) return done(*refusal);
  const ParameterInfo* p = Description::Get().Parameter(parameter);
  if (!p) return done(Refused(Outcome::Kind::kNotFound, "no such parameter"));
  if (!p->writable) return done(Refused(Outcome::Kind::kBadInput, p->name + " cannot be written"));
  // The finite test is needed because NaN compares false with both bounds and would pass them.
  if (!std::isfinite(value) || value < p->minimum || value > p->maximum ||
      (p->integer() && std::floor(value) != value)) {
    // The longest text fits: 23 characters up to the first number, 24 for each number at 17
    // digits, 5 for the joining word, so 76 plus the terminator.
    char range[96];
    std::snprintf(range, sizeof range, "%s between %.17g and %.17g",
                  p->integer() ? "a whole number" : "a number", p->minimum, p->maximum);
    return done(Refused(Outcome::Kind::kBadInput, p->name + " takes " + range));
  }
  Post(
      drive,
      [this, drive, parameter, value, actor, done](bool run) {
        if (!run) return done(Refused(Outcome::Kind::kUnavailable, "the server is stopping")), 0;
        Outcome o;
        if (NolvikWriteParameter(drives_[size_t(drive)].node, parameter, value) != 1) {
          o = Failed();
        } else {
          Remember(drive, parameter, value);
          o.value = value;
        }
        // Once the library has been called, an event goes out for success and failure alike,
        // carrying the requested value. Refusals made before this point publish nothing.
        Event e{"command", 0, drive, {}};
        e.detail["command"] = "write";
        e.detail["parameter"] = Description::Get().Parameter(parameter)->name;
        e.detail["value"] = value;
        e.detail["who"] = actor.label;
        e.detail["ok"] = o.ok();
        if (!o.ok()) e.detail["description"] = o.description;
        feed_->Publish(std::move(e));
        done(o);
        return o.code;
      },
      false);
}

void Core::CommandEvent(int drive, Command command, const Actor& actor, const Outcome& outcome,
                        std::optional<double> argument) {
  // The argument is given for jogs and moves only. For a relative move, the position field holds
  // the requested distance, not the computed target.
  Event e{"command", 0, drive, {}};
  e.detail["command"] = CommandName(command);
  e.detail["who"] = actor.label;
  e.detail["ok"] = outcome.ok();
  if (argument) {
    e.detail[command == Command::kJog ? "velocity" : "position"] = *argument;
  }
  if (!outcome.ok()) {
    e.detail["code"] = outcome.code;
    e.detail["description"] = outcome.description;
  }
  feed_->Publish(std::move(e));
}

// Checks what can be known before queueing, updates the jog record, then hands over to RunOnLane.
// Repeating a running jog at the same velocity only renews it and sends nothing to the drive.
void Core::RunCommand(int drive, Command command, double argument, const Actor& actor, Done done) {
  if (auto refusal = Refusal(drive, command, actor)) return done(*refusal);
  const DriveConfig& limits = drives_[size_t(drive)].config;
  if (command == Command::kJog) {
    if (!std::isfinite(argument) || argument == 0) {
      return done(Refused(Outcome::Kind::kBadInput, "velocity must be a number other than 0"));
    }
    // The limit applies to the magnitude, so a limit of 5 refuses both 6 and -6. Without a
    // configured limit, any finite velocity other than 0 passes.
    if (limits.max_jog_velocity && std::fabs(argument) > *limits.max_jog_velocity) {
      return done(Refused(Outcome::Kind::kBadInput, "velocity is beyond max_jog_velocity " +
                                                        std::to_string(*limits.max_jog_velocity)));
    }
    // Set when the call ends here, either refused or renewed. It is answered after the lock is
    // released, so that done does not run under control_mutex_.
    std::optional<Outcome> renewal;
    {
      std::lock_guard lock(control_mutex_);
      Jog& jog = jogs_[size_t(drive)];
      if (jog.active && jog.velocity != argument) {
        renewal = Refused(Outcome::Kind::kBadInput,
                          "the jog runs at another velocity; stop it before changing it");
      } else if (jog.active) {
        jog.owner = actor.label;
        jog.renewed = Clock::now();
        renewal = Outcome{};
      } else {
        // Marked active before it is queued, so that a stop arriving while the jog waits can clear
        // the mark and the lane task will see it.
        jog = {true, actor.label, argument, Clock::now()};
      }
    }
    if (renewal) return done(*renewal);
  }
  if (command == Command::kMoveAbsolute || command == Command::kMoveRelative) {
    if (!WholeInt32(argument)) {
      return done(Refused(Outcome::Kind::kBadInput, "position must be a whole number of counts"));
    }
    // Only an absolute target can be compared with the limits now. A relative one depends on the
    // position when its turn comes, so RunOnLane checks it.
    if (command == Command::kMoveAbsolute &&
        ((limits.position_min && argument < *limits.position_min) ||
         (limits.position_max && argument > *limits.position_max))) {
      return done(Refused(Outcome::Kind::kBadInput, "position is outside the soft limits"));
    }
  }
  // Cleared before the stop is queued, so a jog still waiting in the lane finds itself inactive
  // and does not start.
  if (IsStop(command)) {
    std::lock_guard lock(control_mutex_);
    jogs_[size_t(drive)].active = false;
  }
  RunOnLane(drive, command, argument, actor, std::move(done));
}

// Makes no lease or silence check of its own; the caller must have done that. Only stops are
// posted as urgent.
void Core::RunOnLane(int drive, Command command, double argument, const Actor& actor, Done done) {
  bool urgent = IsStop(command);
  Post(
      drive,
      [this, drive, command, argument, actor, done](bool run) {
        if (!run) return done(Refused(Outcome::Kind::kUnavailable, "the server is stopping")), 0;
        const DriveInfo& info = drives_[size_t(drive)];
        uint16_t node = info.node;
        std::optional<double> shown;
        int ok = 1;
        Outcome o;
        switch (command) {
          case Command::kEnable:
            ok = WriteMotorEnable(node);
            break;
          case Command::kDisable:
            ok = WriteMotorDisable(node);
            break;
          case Command::kAlarmReset:
            ok = WriteAlarmReset(node, 1);
            break;
          case Command::kStop:
            ok = WriteStopAndKill(node, 0);
            break;
          case Command::kJogStop:
            ok = WriteStopJogging(node);
            break;
          case Command::kJog: {
            shown = argument;
            {
              std::lock_guard lock(control_mutex_);
              // Stopped before its turn came (dead-man, lease, stop): do not start it.
              if (!jogs_[size_t(drive)].active) {
                done(Refused(Outcome::Kind::kConflict, "the jog was stopped before it started"));
                return 0;
              }
            }
            // The sign of the distance gives the direction and the speed is the magnitude: -3.5
            // sends speed 3.5 and distance -1. The chain ends at the first failure, so jogging
            // does not commence unless the watchdog is armed and both values were written.
            // ArmWatchdog reports success as 0, the others as 1.
            ok = ArmWatchdog(drive) == 0 && WriteJogSpeed(node, std::fabs(argument)) == 1 &&
                 WriteDistanceOrPosition(node, argument < 0 ? -1 : 1) == 1 &&
                 WriteCommenceJogging(node) == 1;
            // A jog that failed to start must not stay active, or the next request at the same
            // velocity would count as a renewal and send nothing.
            if (!ok) {
              std::lock_guard lock(control_mutex_);
              jogs_[size_t(drive)].active = false;
            }
            break;
          }
          case Command::kMoveAbsolute:
          case Command::kMoveRelative: {
            shown = argument;
            double target = argument;
            if (command == Command::kMoveRelative) {
              // As an absolute move from the position now, so that a retried attempt whose
              // acknowledgement was lost does not move the distance twice.
              int32_t now = 0;
              // On failure the break leads to the shared Failed call below, which picks up the
              // reason for this read.
              if (ReadImmediatePosition(node, &now) != 1) {
                ok = 0;
                break;
              }
              target = static_cast<double>(now) + argument;
            }
            // The sum can leave the 32-bit range even when both parts fit: 2147483000 + 1000 is
            // 2147484000, above 2147483647. The limits are tested again here because a relative
            // target is first known now.
            if (!WholeInt32(target) ||
                (info.config.position_min && target < *info.config.position_min) ||
                (info.config.position_max && target > *info.config.position_max)) {
              o = Refused(Outcome::Kind::kBadInput, "position is outside the soft limits");
              CommandEvent(drive, command, actor, o, shown);
              done(o);
              return 0;
            }
            ok = ArmWatchdog(drive) == 0 &&
                 AbsMove(node, static_cast<int32_t>(target), nullptr, nullptr, nullptr) == 1;
            break;
          }
        }
        // Library failures from the switch meet here, on the thread that made the call, as
        // ThreadFailure requires.
        if (!ok) o = Failed();
        if (ok && IsStop(command)) motion_[drive].started = Clock::now();
        CommandEvent(drive, command, actor, o, shown);
        done(o);
        return o.code;
      },
      urgent);
}

// Queues a stop for each drive without waiting for one before the next. Outcomes arrive in drive
// order, and done runs once the last drive has answered.
void Core::StopAll(const Actor& actor, std::function<void(std::vector<Outcome>)> done) {
  auto gather = std::make_shared<Gather<Outcome>>(drives_.size(), std::move(done));
  for (size_t i = 0; i < drives_.size(); ++i) {
    RunCommand(static_cast<int>(i), Command::kStop, 0, actor,
               [gather, i](const Outcome& o) { gather->Put(i, o); });
  }
}

}  // namespace nolvikd
