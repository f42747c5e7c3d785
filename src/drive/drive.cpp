#include "drive/drive.h"

#include <chrono>

namespace nolvik {

Drive::Drive(size_t index, std::string address, LinkKind kind, DriveEvents& events)
    : index_(index), address_(std::move(address)), kind_(kind), events_(events) {
  if (tcp())
    agent_ = std::make_shared<TcpAgent>(this);
  else
    client_ = std::make_shared<UdpClient>(this);
}

Drive::~Drive() = default;

// ---- connection flag ----

int Drive::Connected() const {
  std::lock_guard lock(flag_mu_);
  return connected_;
}

void Drive::SetConnected(int value) {
  {
    std::lock_guard lock(flag_mu_);
    connected_ = value;
  }
  flag_cv_.notify_all();
}

int Drive::WaitConnected(int limit_ms) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms) +
                  std::chrono::microseconds(1);
  std::unique_lock lock(flag_mu_);
  flag_cv_.wait_until(lock, deadline, [&] { return connected_ != 0; });
  return connected_;
}

// ---- link ----

std::shared_ptr<TcpAgent> Drive::Agent() const {
  std::lock_guard lock(link_mu_);
  return agent_;
}

std::shared_ptr<UdpClient> Drive::Client() const {
  std::lock_guard lock(link_mu_);
  return client_;
}

int Drive::StartUdp(uint16_t local_port) {
  std::lock_guard step(link_step_mu_);
  auto client = Client();
  if (!client || retired_) return 0;
  return client->StartBound(address_.c_str(), kUdpRemotePort, local_port, 1, "0.0.0.0");
}

int Drive::StartTcp() {
  std::lock_guard step(link_step_mu_);
  auto agent = Agent();
  if (!agent || retired_) return 0;
  if (!agent->StartAgent(nullptr, 1, 0)) return 0;
  ConnectionId id = 0;
  return agent->ConnectTo(address_.c_str(), kTcpRemotePort, &id);
}

bool Drive::RestartTcp(int limit_ms) {
  {
    std::lock_guard step(link_step_mu_);
    auto agent = Agent();
    if (!agent || retired_) return false;
    receipts_.Clear();
    {
      std::lock_guard lock(sent_mu_);
      sent_.clear();
    }
    agent->StopAgent();
    if (!agent->StartAgent(nullptr, 1, 0)) return false;
    SetConnected(0);
    ConnectionId id = 0;
    if (!agent->ConnectTo(address_.c_str(), kTcpRemotePort, &id)) return false;
  }
  // Outside the step: a Close need not wait for the connection to come up.
  return WaitConnected(limit_ms) != 0;
}

void Drive::StopLink() {
  std::lock_guard step(link_step_mu_);
  retired_ = true;
  // Stopped while still held here, so that its closed event finds the drive's state.
  if (auto agent = Agent()) {
    if (agent->IsRunning()) agent->StopAgent();
  }
  if (auto client = Client()) client->StopClient();
  std::shared_ptr<TcpAgent> agent;
  std::shared_ptr<UdpClient> client;
  {
    std::lock_guard lock(link_mu_);
    agent.swap(agent_);
    client.swap(client_);
  }
}

bool Drive::HasLink() const {
  std::lock_guard lock(link_mu_);
  return agent_ || client_;
}

ConnectionId Drive::OnlyConnection(const TcpAgent& agent) {
  ConnectionId id = 0;
  uint32_t count = 1;
  if (!agent.ListConnectionIds(&id, &count) || count != 1) return 0;
  return id;
}

int Drive::Send(const uint8_t* data, size_t length) {
  if (tcp()) {
    auto agent = Agent();
    ConnectionId id = agent ? OnlyConnection(*agent) : 0;
    if (id == 0) return -1;
    return agent->SendOnConnection(id, data, static_cast<int>(length)) ? 1 : 0;
  }
  auto client = Client();
  if (!client) return -1;
  return client->SendDatagram(data, static_cast<int>(length)) ? 1 : 0;
}

Drive::LinkHold Drive::HoldLink() const {
  LinkHold hold;
  std::lock_guard lock(link_mu_);
  hold.agent_ = agent_;
  hold.client_ = client_;
  return hold;
}

int Drive::LinkErrorCode() const {
  if (auto agent = Agent()) return agent->LastErrorCode();
  if (auto client = Client()) return client->LastErrorCode();
  return 0;
}

const char* Drive::LinkErrorText() const {
  if (auto agent = Agent()) return agent->LastErrorText();
  if (auto client = Client()) return client->LastErrorText();
  return "";
}

int Drive::LinkSystemError() const {
  if (auto agent = Agent()) return agent->LastSystemError();
  if (auto client = Client()) return client->LastSystemError();
  return 0;
}

// ---- buffers ----

void Drive::RecordSent(const uint8_t* data, size_t length) {
  std::lock_guard lock(sent_mu_);
  sent_.assign(data, data + length);
}

Bytes Drive::LastSent() const {
  std::lock_guard lock(sent_mu_);
  return sent_;
}

// ---- TCP agent events ----

int Drive::HandlePrepareConnect(TcpAgent*, ConnectionId, int) {
  return 0;
}

int Drive::HandleConnected(TcpAgent*, ConnectionId) {
  SetConnected(1);
  events_.DriveConnected(*this);
  return 0;
}

int Drive::HandleSent(TcpAgent*, ConnectionId, const uint8_t*, int) {
  return 0;
}

int Drive::HandleReceived(TcpAgent*, ConnectionId, const uint8_t* data, int length) {
  if (length <= 0) return 0;
  std::vector<Bytes> completed;
  receipts_.StoreChunk(data, static_cast<size_t>(length),
                       events_.WantsReceipts() ? &completed : nullptr);
  for (const Bytes& receipt : completed)
    events_.DriveReceived(*this, receipt.data(), receipt.size());
  return 0;
}

int Drive::HandleClosed(TcpAgent*, ConnectionId, SocketOperation, int) {
  {
    std::lock_guard lock(flag_mu_);
    if (connected_ == 0) return 0;
    connected_ = 0;
  }
  flag_cv_.notify_all();
  events_.DriveClosed(*this);
  return 0;
}

int Drive::HandleShutdown(TcpAgent*) {
  return 0;
}

// ---- UDP client events ----

int Drive::HandleConnected(UdpClient*) {
  SetConnected(1);
  return 0;
}

int Drive::HandleSent(UdpClient*, const uint8_t*, int) {
  return 0;
}

int Drive::HandleReceived(UdpClient*, const uint8_t* data, int length) {
  if (length <= 0) return 0;
  receipts_.Store(data, static_cast<size_t>(length));
  events_.DriveReceived(*this, data, static_cast<size_t>(length));
  return 0;
}

int Drive::HandleReceivedTooLong(UdpClient*, const uint8_t* data, int kept) {
  const size_t n = kept > 0 ? static_cast<size_t>(kept) : 0;
  receipts_.StoreTooLong(data, n);
  events_.DriveReceived(*this, data, n);
  return 0;
}

int Drive::HandleClosed(UdpClient*, SocketOperation, int) {
  SetConnected(0);
  events_.DriveClosed(*this);
  return 0;
}

}  // namespace nolvik
