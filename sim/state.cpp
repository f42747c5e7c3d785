#include "sim/state.h"

namespace nolvik::sim {

Plan Answer(DriveState& state, const Request& request) {
  state.traffic.Record(request);
  Action action = state.script.Take();
  return Resolve(
      action, [&] { return state.model.Respond(request); }, state.reply_delay.load());
}

}  // namespace nolvik::sim
