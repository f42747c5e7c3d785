#include "library/reconnect.h"

#include <cerrno>
#include <mutex>
#include <string>

#include "base/catch_all.h"
#include "base/messages.h"
#include "base/text.h"
#include "exchange/context.h"
#include "library/connection.h"
#include "library/instance.h"
#include "library/last_error.h"
#include "library/prepare.h"

namespace nolvik {
namespace {

constexpr int kReconnectWaitMs = 100;

// Stops and restarts the drive's agent and waits for its connected event; true once it is up.
bool Reconnect(Drive& drive) {
  return CatchAll([&] { return drive.RestartTcp(kReconnectWaitMs); },
                  [] {
                    SetLastError(kErrOpen, "", Format(msg::kOpenException, errno));
                    return false;
                  });
}

}  // namespace

int ReconnectDrive(Drive& drive) {
  // Threads that queued on the lock behind a reconnect find the drive back already; a
  // second stop and restart would only drop it again.
  if (drive.Connected() != 0) return 1;
  // A Close while this thread waited for the lock.
  if (App().reconnect_armed == 0) return 0;
  if (!drive.tcp() || !drive.HasLink()) return 0;

  NoReconnectScope scope;
  const auto node = static_cast<uint16_t>(drive.index() + 1);
  if (!Reconnect(drive)) {
    SetLastError(kErrOpen, "", msg::kReconnectFailed + App().drive_list.AddressOf(node));
    return 0;
  }
  if (drive.Connected() != 0) PrepareDrive(node);
  return 1;
}

int CheckConnection(Drive& drive) {
  auto& app = App();
  // Some threads must not reconnect: they hold a lock the reconnect needs.
  if (drive.tcp() && drive.HasLink() && ReconnectAllowedOnThisThread()) {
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
    if (app.reconnect_armed == 0) kit::StopIfIdle();
  }
  return drive.Connected();
}

}  // namespace nolvik
