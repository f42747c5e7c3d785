#include "library/drive_list.h"

#include <string_view>

#include "base/messages.h"
#include "base/text_block.h"
#include "exchange/host.h"
#include "library/instance.h"
#include "library/last_error.h"
#include "library/reconnect.h"
#include "nolvik.h"

namespace nolvik {

int NodeCheck(uint16_t node) {
  auto& app = App();
  auto& g = G();
  size_t count = g.drive_list.Count();
  if (node == 0 || node > count) {
    SetLastError(kErrInvalidNode, "", msg::kInvalidNode);
    return 0;
  }
  size_t i = node - 1u;
  // Some threads must not reconnect: they hold a lock the reconnect needs.
  auto drive = app.drives.Get(i);
  if (g.auto_reconnect != 0 && g.reconnect_armed != 0 && drive && drive->Connected() == 0 &&
      drive->tcp() && drive->HasLink() && ReconnectAllowedOnThisThread()) {
    {
      // In parallel mode reconnects of different drives overlap; in the default mode they
      // take turns, as every attempt does.
      std::unique_lock process_wide(app.reconnect_lock, std::defer_lock);
      if (g.parallel_drives == 0 && !PerDriveOnThisThread()) process_wide.lock();
      std::lock_guard own(drive->reconnect_lock());
      ReconnectDrive(node);
    }
    // A Close while the reconnect held the drive's agent could not stop the kit's threads;
    // the agent is released now.
    if (g.reconnect_armed == 0) kit::StopIfIdle();
  }
  return app.drives.Connected(i);
}

std::string AddressOfNode(uint16_t node) {
  if (node == 0) return {};
  return G().drive_list.GetOr(node - 1u, std::string());
}

}  // namespace nolvik
