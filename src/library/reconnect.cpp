#include "library/reconnect.h"

#include <cerrno>
#include <string>

#include "base/messages.h"
#include "base/text.h"
#include "library/connection.h"
#include "library/drive_list.h"
#include "library/instance.h"
#include "library/last_error.h"
#include "library/prepare.h"

namespace nolvik {
namespace {

constexpr int kReconnectWaitMs = 100;

thread_local int t_no_reconnect = 0;

// Stops and restarts the agent and waits for its connected event; true once it is up.
bool Reconnect(size_t i, CTcpAgent& agent, const std::string& address) {
  auto& app = App();
  try {
    app.receive_buffers.Clear(i);
    app.sent_buffers.With(i, [](Bytes& sent) { sent.clear(); });
    agent.StopAgent();
    agent.StartAgent(nullptr, 1, 0);
    app.connection_flags.Set(i, 0);
    CONNID id = 0;
    if (!agent.ConnectTo(address.c_str(), kTcpRemotePort, &id)) return false;
    return app.connection_flags.WaitConnected(i, kReconnectWaitMs) != 0;
  } catch (...) {
    SetLastError(kErrOpen, "", Format(msg::kOpenException, errno));
    return false;
  }
}

}  // namespace

NoReconnectScope::NoReconnectScope() {
  ++t_no_reconnect;
}

NoReconnectScope::~NoReconnectScope() {
  --t_no_reconnect;
}

bool ReconnectAllowedOnThisThread() {
  return t_no_reconnect == 0;
}

int ReconnectDrive(uint16_t node) {
  auto& app = App();
  size_t i = node - 1u;
  // Threads that queued on the lock behind a reconnect find the drive back already; a
  // second stop and restart would only drop it again.
  if (app.connection_flags.Get(i) != 0) return 1;
  // A Close while this thread waited for the lock.
  if (G().reconnect_armed == 0) return 0;
  auto agent = app.tcp_agents.GetOr(i, nullptr);
  if (!agent) return 0;

  NoReconnectScope scope;
  std::string address = AddressOfNode(node);
  if (!Reconnect(i, *agent, address)) {
    SetLastError(kErrOpen, "", msg::kReconnectFailed + address);
    return 0;
  }
  if (app.connection_flags.Get(i) != 0) PrepareDrive(node);
  return 1;
}

}  // namespace nolvik
