#include "sim/faults.h"

namespace nolvik::sim {

void Faults::Configure(const FaultSettings& settings) {
  std::lock_guard lock(mutex_);
  settings_ = settings;
  random_.seed(settings.seed);
  active_ = settings.loss > 0 || settings.busy > 0 || settings.delay.count() > 0;
}

Action Faults::Draw() {
  std::lock_guard lock(mutex_);
  if (!active_) return Action::Default();
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  // Both draws happen on every request, so one setting does not shift the other's sequence.
  bool lost = chance(random_) < settings_.loss;
  bool busy = chance(random_) < settings_.busy;
  if (lost) return Action::NoReply();
  Action action = busy ? Action::Busy() : Action::Default();
  if (settings_.delay.count() > 0) return Action::Delayed(settings_.delay, std::move(action));
  return action;
}

}  // namespace nolvik::sim
