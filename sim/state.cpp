/*
 * Turns one received request into its reply plan, recording it first and showing the observer the
 * finished plan.
 */
#include "sim/state.h"

namespace nolvik::sim {

Plan Answer(DriveState& state, const Request& request) {
  if (state.record.load()) state.traffic.Record(request);
  state.model.Hear();
  Action action = state.script.Take();
  // A fault is drawn only when the script yields the default action, so scripted actions take
  // precedence.
  if (action.kind() == Action::Kind::kDefault) action = state.faults.Draw();
  Plan plan = Resolve(
      action, [&] { return state.model.Respond(request); }, state.reply_delay.load());
  if (state.observer) state.observer(request, plan);
  return plan;
}

}  // namespace nolvik::sim
