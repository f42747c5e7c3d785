/*
 * Opens and closes the links to all listed drives, over TCP or UDP. Open stops what an earlier
 * Open left, empties the per-drive lists and then builds one kit object per drive in list order,
 * so index i means the same drive in the objects, the sent buffers and the connection flags. Each
 * drive is awaited in turn, and its connection flag decides whether it counts as failed. When
 * failures were counted, the last error lists the drives whose flag is 0.
 */
#include "drives/connection.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "drives/port_list.h"
#include "frame/app.h"
#include "frame/last_error.h"
#include "frame/messages.h"
#include "frame/text.h"
#include "nolvik.h"

namespace nolvik {
namespace {

constexpr uint16_t kUdpRemotePort = 7775;
constexpr uint16_t kTcpRemotePort = 7776;
constexpr int kConnectWaitMs = 20;

// Stops the kit objects of both kinds under the command mutex, so that no command is
// executing meanwhile. The objects stay in their lists while they stop, so their closed
// events still find their drives.
void StopKitObjects(bool tcp, bool udp) {
  auto& app = App();
  std::lock_guard lock(app.command_mutex);
  if (tcp) {
    // Disarmed before any agent stops: ReconnectDrive gives up when this is 0, so a drop caused by
    // the stop does not bring the agent back.
    G().reconnect_armed = 0;
    for (auto& agent : app.tcp_agents.Copy()) {
      if (!agent) continue;
      // Caught per object, so after one failing stop the rest are still stopped and the list is
      // still emptied.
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

void OpenTcp(const std::vector<std::string>& drives, int& failures) {
  auto& app = App();
  for (size_t i = 0; i < drives.size(); ++i) {
    auto agent = std::make_shared<CTcpAgent>(&app);
    app.tcp_agents.Append(agent);
    agent->SetSendMode(SendMode::kDirect);
    agent->SetKeepAliveIdleTime(0);
    agent->SetKeepAliveProbeInterval(0);
    app.sent_buffers.Append({});
    // Cleared before ConnectTo, so the wait below cannot take an older connection for this one.
    app.connection_flags.Set(i, 0);
    agent->StartAgent(nullptr, 1, 0);
    CONNID id = 0;
    if (agent->ConnectTo(drives[i].c_str(), kTcpRemotePort, &id))
      app.connection_flags.WaitConnected(i, kConnectWaitMs);
    if (app.connection_flags.Get(i) == 0) ++failures;
  }
  // One unconnected drive keeps auto-reconnect off for the whole set.
  if (failures == 0) G().reconnect_armed = 1;
}

void OpenUdp(const std::vector<std::string>& drives, int& failures) {
  auto& app = App();
  PortMap ports;
  // One below the first port to hand out: with next_udp_port 7777 it is 7776, and unless the
  // configuration raises it, the first drive without a mapped port gets 7777.
  uint16_t highest = static_cast<uint16_t>(app.next_udp_port - 1);
  OpenConfiguration(app.config_key, app.ini, ports, highest,
                    static_cast<uint16_t>(app.next_udp_port.load()));
  for (size_t i = 0; i < drives.size(); ++i) {
    app.sent_buffers.Append({});
    app.connection_flags.Set(i, 0);
    auto client = std::make_shared<CUdpClient>(&app);
    app.udp_clients.Append(client);
    client->SetProbeInterval(0);
    client->SetProbeAttempts(0);
    uint32_t address = AddressValue(drives[i].c_str());
    if (auto it = ports.find(address); it != ports.end()) {
      // An address already mapped keeps its port and leaves highest alone.
      app.next_udp_port = it->second;
    } else {
      ++highest;
      app.next_udp_port = highest;
      ports.emplace(address, highest);
    }
    int started = client->StartBound(drives[i].c_str(), kUdpRemotePort,
                                     static_cast<uint16_t>(app.next_udp_port.load()), 1, "0.0.0.0");
    // A failed start does not end the loop: the drive keeps its index, its flag stays 0 and it is
    // counted below.
    if (!started) SetLastError(kErrOpen, "", msg::kFailToConnect);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (started) app.connection_flags.WaitConnected(i, kConnectWaitMs);
    if (app.connection_flags.Get(i) == 0) ++failures;
  }
  SavePortMap(app.ini, ports);
}

}  // namespace

void CloseAll() {
  // Stops one kind only, chosen by the current mode; Open stops both, as its new mode may differ
  // from the last one.
  StopKitObjects(TcpMode(), !TcpMode());
  App().connection_flags.SetAll(0);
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
  try {
    app.udp_clients.Empty();
    app.tcp_agents.Empty();
    app.receive_buffers.Reset(drives.size());
    if (mode != 0)
      OpenTcp(drives, failures);
    else
      OpenUdp(drives, failures);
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
