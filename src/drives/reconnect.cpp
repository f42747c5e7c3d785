#include "drives/reconnect.h"

#include <cerrno>
#include <string>

#include "drives/drive_list.h"
#include "drives/prepare.h"
#include "frame/app.h"
#include "frame/last_error.h"
#include "frame/messages.h"
#include "frame/text.h"

namespace nolvik {
namespace {

constexpr uint16_t kTcpRemotePort = 7776;
constexpr int kReconnectWaitMs = 100;

// Set while this thread reconnects: the preparation's own node checks must not start a
// second reconnect under the lock this thread already holds.
thread_local bool t_reconnecting = false;

class ReconnectingScope {
 public:
  ReconnectingScope() { t_reconnecting = true; }
  ~ReconnectingScope() { t_reconnecting = false; }
  ReconnectingScope(const ReconnectingScope&) = delete;
  ReconnectingScope& operator=(const ReconnectingScope&) = delete;
};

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

bool ReconnectRunningOnThisThread() {
  return t_reconnecting;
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

  ReconnectingScope scope;
  std::string address = AddressOfNode(node);
  if (!Reconnect(i, *agent, address)) {
    SetLastError(kErrOpen, "", msg::kReconnectFailed + address);
    return 0;
  }
  if (app.connection_flags.Get(i) != 0) PrepareDrive(node);
  return 1;
}

}  // namespace nolvik
