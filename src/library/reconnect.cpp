#include "library/reconnect.h"

#include <cerrno>
#include <string>

#include "base/catch_all.h"
#include "base/messages.h"
#include "base/text.h"
#include "exchange/context.h"
#include "library/connection.h"
#include "library/drive_list.h"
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
  if (G().reconnect_armed == 0) return 0;
  if (!drive.tcp() || !drive.HasLink()) return 0;

  NoReconnectScope scope;
  const auto node = static_cast<uint16_t>(drive.index() + 1);
  if (!Reconnect(drive)) {
    SetLastError(kErrOpen, "", msg::kReconnectFailed + AddressOfNode(node));
    return 0;
  }
  if (drive.Connected() != 0) PrepareDrive(node);
  return 1;
}

}  // namespace nolvik
