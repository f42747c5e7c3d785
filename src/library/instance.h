// CNolvikLibApp: the single library instance. It holds the settings, the per-drive
// lists, the last-error record and the locks, and it is the listener of every kit object.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/command_mutex.h"
#include "base/cvector.h"
#include "net/socket_kit.h"
#include "nolvik.h"
#include "protocol/receive_buffers.h"
#include "store/config_store.h"
#include "store/ini.h"

namespace nolvik {

using Bytes = std::vector<uint8_t>;

// Connection flags, one per drive; waiters wake as soon as a flag changes.
class ConnectionFlags {
 public:
  void Append(int value);
  void Empty();
  size_t Count() const;
  int Get(size_t index) const;  // 0 for an index out of range
  void Set(size_t index, int value);
  void SetAll(int value);
  // Waits until flag `index` is nonzero or `limit_ms` have passed; returns the flag.
  int WaitConnected(size_t index, int limit_ms) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<int> flags_;
};

class CNolvikLibApp : public CTcpAgentListener, public CUdpClientListener {
 public:
  CNolvikLibApp();   // start-up: the initialisation hook
  ~CNolvikLibApp();  // shut-down: the exit hook

  // Fire the host callbacks registered for each kind of event.
  void FireClose();
  void FireConnect();
  void FireDataSend();
  void FireDataReceive();

  // TCP agent events.
  int HandlePrepareConnect(CTcpAgent* agent, CONNID id, int socket) override;
  int HandleConnected(CTcpAgent* agent, CONNID id) override;
  int HandleSent(CTcpAgent* agent, CONNID id, const uint8_t* data, int length) override;
  int HandleReceived(CTcpAgent* agent, CONNID id, const uint8_t* data, int length) override;
  int HandleClosed(CTcpAgent* agent, CONNID id, SocketOperation op, int error) override;
  int HandleShutdown(CTcpAgent* agent) override;
  // UDP client events.
  int HandleConnected(CUdpClient* client) override;
  int HandleSent(CUdpClient* client, const uint8_t* data, int length) override;
  int HandleReceived(CUdpClient* client, const uint8_t* data, int length) override;
  int HandleClosed(CUdpClient* client, SocketOperation op, int error) override;

  // Fields, in the order of the library's data model.
  ConfigKey config_key;  // the registry-key holder
  CIni ini;
  std::atomic<int32_t> trigger_send{0};
  std::atomic<int32_t> trigger_receive{0};
  std::atomic<int32_t> next_udp_port{7777};
  ReceiveBuffers receive_buffers;  // content guarded by its receive mutex
  CVector<Bytes> sent_buffers;
  ConnectionFlags connection_flags;
  std::mutex reconnect_lock;
  CVector<std::shared_ptr<CUdpClient>> udp_clients;
  CVector<std::shared_ptr<CTcpAgent>> tcp_agents;
  CommandMutex command_mutex;
  std::mutex last_error_mu;  // keeps the three record fields consistent for readers
  int32_t last_error_code = 0;
  std::string last_error_command;
  std::string last_error_description;
  std::atomic<int32_t> execute_timeout{30};
  std::atomic<int32_t> retry_count{1};
};

// Process-wide values outside the instance.
struct Globals {
  CVector<std::string> drive_list;
  std::atomic<int32_t> connection_mode{0};
  std::atomic<int32_t> auto_reconnect{1};
  std::atomic<int32_t> reconnect_armed{0};
  std::atomic<NolvikCallback> on_data_send{nullptr};
  std::atomic<NolvikCallback> on_data_receive{nullptr};
  std::atomic<NolvikCallback> on_connect{nullptr};
  std::atomic<NolvikCallback> on_close{nullptr};
};

Globals& G();
CNolvikLibApp& App();

inline bool TcpMode() {
  return G().connection_mode.load() != 0;
}

}  // namespace nolvik
