#include "library/instance.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>

#include "exchange/send.h"
#include "library/connection.h"

namespace nolvik {

// Constructed in this order at load and destroyed in reverse at unload: the drive list
// first, then the instance, whose destructor still uses the list.
namespace {
Globals g_globals;
CNolvikLibApp g_app;
}  // namespace

Globals& G() {
  return g_globals;
}
CNolvikLibApp& App() {
  return g_app;
}

// ---- ConnectionFlags ----

void ConnectionFlags::Append(int value) {
  std::lock_guard lock(mu_);
  flags_.push_back(value);
}

void ConnectionFlags::Empty() {
  std::lock_guard lock(mu_);
  flags_.clear();
}

size_t ConnectionFlags::Count() const {
  std::lock_guard lock(mu_);
  return flags_.size();
}

int ConnectionFlags::Get(size_t index) const {
  std::lock_guard lock(mu_);
  return index < flags_.size() ? flags_[index] : 0;
}

void ConnectionFlags::Set(size_t index, int value) {
  {
    std::lock_guard lock(mu_);
    if (index >= flags_.size()) return;
    flags_[index] = value;
  }
  cv_.notify_all();
}

void ConnectionFlags::SetAll(int value) {
  {
    std::lock_guard lock(mu_);
    for (auto& f : flags_) f = value;
  }
  cv_.notify_all();
}

int ConnectionFlags::WaitConnected(size_t index, int limit_ms) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms) +
                  std::chrono::microseconds(1);
  std::unique_lock lock(mu_);
  cv_.wait_until(lock, deadline, [&] { return index >= flags_.size() || flags_[index] != 0; });
  return index < flags_.size() ? flags_[index] : 0;
}

// ---- start-up and shut-down ----

CNolvikLibApp::CNolvikLibApp() {
  // The initialisation hook: every setting at its default.
  next_udp_port = 7777;
  retry_count = 1;
  execute_timeout = 30;
  trigger_send = 0;
  trigger_receive = 0;
  last_error_code = 0;
  G().auto_reconnect = 1;
  G().reconnect_armed = 0;
}

CNolvikLibApp::~CNolvikLibApp() {
  // The exit hook: close every connection, release the configuration key, then stop the
  // kit's threads so that no code of the library runs once it is unmapped.
  CloseAll();
  config_key.Close();
  kit::Shutdown();
}

// ---- host callbacks ----

void CNolvikLibApp::FireClose() {
  kit::PostCallback(G().on_close.load());
}
void CNolvikLibApp::FireConnect() {
  kit::PostCallback(G().on_connect.load());
}
void CNolvikLibApp::FireDataSend() {
  if (auto fn = G().on_data_send.load()) fn();
}
void CNolvikLibApp::FireDataReceive() {
  kit::PostCallback(G().on_data_receive.load());
}

// ---- TCP agent events ----

int CNolvikLibApp::HandlePrepareConnect(CTcpAgent*, CONNID, int socket) {
  int one = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return 0;
}

int CNolvikLibApp::HandleConnected(CTcpAgent* agent, CONNID) {
  if (TcpMode()) {
    tcp_agents.ForEach([&](size_t i, const std::shared_ptr<CTcpAgent>& a) {
      if (a.get() == agent) connection_flags.Set(i, 1);
    });
  }
  FireConnect();
  return 0;
}

int CNolvikLibApp::HandleSent(CTcpAgent*, CONNID, const uint8_t*, int) {
  return 0;
}

int CNolvikLibApp::HandleReceived(CTcpAgent* agent, CONNID, const uint8_t* data, int length) {
  if (length <= 0) return 0;
  bool stored = false;
  tcp_agents.ForEach([&](size_t i, const std::shared_ptr<CTcpAgent>& a) {
    if (a.get() != agent) return;
    receive_buffers.StoreChunk(i, data, static_cast<size_t>(length));
    stored = true;
  });
  if (stored && trigger_receive == 1) FireDataReceive();
  return 0;
}

int CNolvikLibApp::HandleClosed(CTcpAgent* agent, CONNID, SocketOperation, int) {
  bool fire = false;
  tcp_agents.ForEach([&](size_t i, const std::shared_ptr<CTcpAgent>& a) {
    if (a.get() != agent || connection_flags.Get(i) == 0) return;
    connection_flags.Set(i, 0);
    fire = true;
  });
  if (fire) FireClose();
  return 0;
}

int CNolvikLibApp::HandleShutdown(CTcpAgent*) {
  return 0;
}

// ---- UDP client events ----

int CNolvikLibApp::HandleConnected(CUdpClient* client) {
  if (!TcpMode()) {
    udp_clients.ForEach([&](size_t i, const std::shared_ptr<CUdpClient>& c) {
      if (c.get() == client) connection_flags.Set(i, 1);
    });
  }
  return 0;
}

int CNolvikLibApp::HandleSent(CUdpClient*, const uint8_t*, int) {
  return 0;
}

int CNolvikLibApp::HandleReceived(CUdpClient* client, const uint8_t* data, int length) {
  if (length <= 0) return 0;
  udp_clients.ForEach([&](size_t i, const std::shared_ptr<CUdpClient>& c) {
    if (c.get() == client) receive_buffers.Store(i, data, static_cast<size_t>(length));
  });
  if (trigger_receive == 1) FireDataReceive();
  return 0;
}

int CNolvikLibApp::HandleClosed(CUdpClient* client, SocketOperation, int) {
  if (!TcpMode()) {
    udp_clients.ForEach([&](size_t i, const std::shared_ptr<CUdpClient>& c) {
      if (c.get() == client) connection_flags.Set(i, 0);
    });
  }
  FireClose();
  return 0;
}

}  // namespace nolvik
