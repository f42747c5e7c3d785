#include "library/drive_list.h"

#include <string_view>

#include "base/messages.h"
#include "base/text_block.h"
#include "exchange/context.h"
#include "library/instance.h"
#include "library/last_error.h"
#include "library/reconnect.h"
#include "nolvik.h"

namespace nolvik {

std::shared_ptr<Drive> DriveOfNode(uint16_t node) {
  if (node == 0 || node > G().drive_list.Count()) {
    SetLastError(kErrInvalidNode, "", msg::kInvalidNode);
    return nullptr;
  }
  return App().drives.Get(node - 1u);
}

int CheckDrive(Drive& drive) {
  auto& app = App();
  auto& g = G();
  // Some threads must not reconnect: they hold a lock the reconnect needs.
  if (g.auto_reconnect != 0 && g.reconnect_armed != 0 && drive.Connected() == 0 && drive.tcp() &&
      drive.HasLink() && ReconnectAllowedOnThisThread()) {
    {
      // In parallel mode reconnects of different drives overlap; in the default mode they
      // take turns, as every attempt does.
      std::unique_lock process_wide(app.reconnect_lock, std::defer_lock);
      if (app.settings.parallel == 0 && !PerDriveOnThisThread()) process_wide.lock();
      std::lock_guard own(drive.reconnect_lock());
      ReconnectDrive(drive);
    }
    // A Close while the reconnect held the drive's agent could not stop the kit's threads;
    // the agent is released now.
    if (g.reconnect_armed == 0) kit::StopIfIdle();
  }
  return drive.Connected();
}

int NodeCheck(uint16_t node) {
  std::shared_ptr<Drive> drive = DriveOfNode(node);
  return drive ? CheckDrive(*drive) : 0;
}

std::string AddressOfNode(uint16_t node) {
  if (node == 0) return {};
  return G().drive_list.GetOr(node - 1u, std::string());
}

}  // namespace nolvik
