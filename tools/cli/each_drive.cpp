#include "each_drive.h"

namespace nvcli {

void ExecuteEach(Session& session, std::vector<Exchange>& exchanges) {
  // One drive after another; a silent drive costs its own time-out before the next.
  for (Exchange& e : exchanges) {
    e.error = {};
    e.ok = session.Query(e.node, e.command, e.prefix, &e.value, &e.error);
  }
}

}  // namespace nvcli
