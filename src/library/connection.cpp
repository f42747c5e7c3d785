#include "library/connection.h"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/messages.h"
#include "base/text.h"
#include "library/instance.h"
#include "library/last_error.h"
#include "nolvik.h"
#include "store/port_list.h"

namespace nolvik {
namespace {

constexpr int kConnectWaitMs = 20;

// Open places each drive's kit object at its node's position by appending in node order.
// A Close on another thread, or in a callback, that empties the lists in between would
// shift every later object to a wrong node; so stops are counted, and Open appends only
// while no stop came since it began.
std::mutex g_lists_mu;
uint64_t g_stops = 0;  // guarded by g_lists_mu

uint64_t StopsSoFar() {
  std::lock_guard lock(g_lists_mu);
  return g_stops;
}

template <typename T>
bool AppendUnlessStopped(CVector<std::shared_ptr<T>>& list, std::shared_ptr<T> object,
                         uint64_t stops) {
  std::lock_guard lock(g_lists_mu);
  if (g_stops != stops) return false;
  list.Append(std::move(object));
  return true;
}

// Stops the kit objects of both kinds under the command mutex, so that no command is
// executing meanwhile. The objects stay in their lists while they stop, so their closed
// events still find their drives.
void StopKitObjects(bool tcp, bool udp) {
  auto& app = App();
  app.command_mutex.lock_first();
  std::lock_guard lock(app.command_mutex, std::adopt_lock);
  std::lock_guard lists(g_lists_mu);
  ++g_stops;
  if (tcp) {
    G().reconnect_armed = 0;
    for (auto& agent : app.tcp_agents.Copy()) {
      if (!agent) continue;
      try {
        if (agent->IsRunning()) agent->StopAgent();
      } catch (...) {
        SetLastError(kErrException, "",
                     Format(msg::kCloseException, agent->LastErrorCode(), agent->LastErrorText()));
      }
    }
    app.tcp_agents.Empty();
  }
  if (udp) {
    for (auto& client : app.udp_clients.Copy()) {
      if (!client) continue;
      try {
        client->StopClient();
      } catch (...) {
        SetLastError(
            kErrException, "",
            Format(msg::kCloseException, client->LastErrorCode(), client->LastErrorText()));
      }
    }
    app.udp_clients.Empty();
  }
}

// False when a Close interrupted it.
bool OpenTcp(const std::vector<std::string>& drives, uint64_t stops, int& failures) {
  auto& app = App();
  for (size_t i = 0; i < drives.size(); ++i) {
    auto agent = std::make_shared<CTcpAgent>(&app);
    if (!AppendUnlessStopped(app.tcp_agents, agent, stops)) return false;
    app.sent_buffers.Append({});
    app.connection_flags.Set(i, 0);
    agent->StartAgent(nullptr, 1, 0);
    CONNID id = 0;
    if (agent->ConnectTo(drives[i].c_str(), kTcpRemotePort, &id))
      app.connection_flags.WaitConnected(i, kConnectWaitMs);
    if (app.connection_flags.Get(i) == 0) ++failures;
  }
  if (failures == 0) G().reconnect_armed = 1;
  return true;
}

bool OpenUdp(const std::vector<std::string>& drives, uint64_t stops, int& failures) {
  auto& app = App();
  // Every port is chosen and stored before the first drive starts, so that the port
  // list is held only for its read-modify-write, not while drives connect.
  const std::vector<uint16_t> ports =
      AssignPorts(app.config_key, app.ini, drives, static_cast<uint16_t>(app.next_udp_port.load()));
  for (size_t i = 0; i < drives.size(); ++i) {
    app.sent_buffers.Append({});
    app.connection_flags.Set(i, 0);
    auto client = std::make_shared<CUdpClient>(&app);
    if (!AppendUnlessStopped(app.udp_clients, client, stops)) return false;
    app.next_udp_port = ports[i];
    int started = client->StartBound(drives[i].c_str(), kUdpRemotePort, ports[i], 1, "0.0.0.0");
    if (!started) SetLastError(kErrOpen, "", msg::kFailToConnect);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (started) app.connection_flags.WaitConnected(i, kConnectWaitMs);
    if (app.connection_flags.Get(i) == 0) ++failures;
  }
  return true;
}

}  // namespace

void CloseAll() {
  StopKitObjects(TcpMode(), !TcpMode());
  App().connection_flags.SetAll(0);
  // A closed library holds no kit threads or descriptors. Outside the command mutex: the
  // close callbacks still queued run first and may call into the library.
  kit::StopIfIdle();
}

}  // namespace nolvik

using namespace nolvik;

int32_t Open(int32_t mode) {
  auto& app = App();
  auto drives = G().drive_list.Copy();
  // Kit objects of an earlier Open are stopped and released first, never leaked.
  if (!drives.empty()) StopKitObjects(true, true);

  G().connection_mode = mode;
  app.next_udp_port = 7777;
  app.sent_buffers.Empty();
  if (drives.empty()) {
    SetLastError(kErrOpen, "", msg::kNoDrives);
    return 0;
  }
  int failures = 0;
  uint64_t stops = StopsSoFar();
  try {
    app.udp_clients.Empty();
    app.tcp_agents.Empty();
    app.receive_buffers.Reset(drives.size());
    bool whole = mode != 0 ? OpenTcp(drives, stops, failures) : OpenUdp(drives, stops, failures);
    // Interrupted by a Close: the drives it stopped and those never tried are down.
    if (!whole) {
      failures = 0;
      for (size_t i = 0; i < drives.size(); ++i) failures += app.connection_flags.Get(i) == 0;
    }
  } catch (...) {
    SetLastError(kErrOpen, "", Format(msg::kOpenException, errno));
  }
  if (failures == 0) return 1;

  std::string description = Format(msg::kConnectSummary, static_cast<unsigned>(failures),
                                   static_cast<unsigned>(drives.size()));
  for (size_t i = 0; i < drives.size(); ++i) {
    if (app.connection_flags.Get(i) == 0) description += "\r\n" + drives[i];
  }
  SetLastError(kErrOpen, "", description);
  return 0;
}

int32_t Close(void) {
  CloseAll();
  return 1;
}
