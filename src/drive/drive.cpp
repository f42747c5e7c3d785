#include "drive/drive.h"

#include <chrono>

namespace nolvik {

Drive::Drive(size_t index, std::string address, LinkKind kind, DriveEvents& events)
    : index_(index), address_(std::move(address)), kind_(kind), events_(events) {}

Drive::~Drive() {
  // Closed while everything it reports to is alive.
  if (auto link = CurrentLink()) link->Close();
}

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

std::shared_ptr<Link> Drive::CurrentLink() const {
  std::lock_guard lock(link_mu_);
  return link_;
}

int Drive::StartLink(std::shared_ptr<Link> link) {
  {
    std::lock_guard lock(link_mu_);
    link_ = link;
  }
  return link->Start();
}

int Drive::StartUdp(uint16_t local_port) {
  std::lock_guard step(link_step_mu_);
  if (tcp() || retired_ || CurrentLink()) return 0;
  return StartLink(MakeUdpLink(*this, address_, kUdpRemotePort, local_port));
}

int Drive::StartTcp() {
  std::lock_guard step(link_step_mu_);
  if (!tcp() || retired_ || CurrentLink()) return 0;
  return StartLink(MakeTcpLink(*this, address_, kTcpRemotePort));
}

bool Drive::RestartTcp(int limit_ms) {
  {
    std::lock_guard step(link_step_mu_);
    auto link = CurrentLink();
    if (!tcp() || !link || retired_) return false;
    receipts_.Clear();
    {
      std::lock_guard lock(sent_mu_);
      sent_.clear();
    }
    link->Close();
    SetConnected(0);
    if (!link->Start()) return false;
  }
  // Outside the step: a Close need not wait for the connection to come up.
  return WaitConnected(limit_ms) != 0;
}

void Drive::StopLink() {
  std::lock_guard step(link_step_mu_);
  retired_ = true;
  // Closed while still held here, so that its closed event finds the drive's state.
  auto link = CurrentLink();
  if (link) link->Close();
  std::lock_guard lock(link_mu_);
  link_.reset();
}

bool Drive::HasLink() const {
  return !retired_;
}

int Drive::Send(const uint8_t* data, size_t length) {
  auto link = CurrentLink();
  return link ? link->Send(data, length) : -1;
}

Drive::LinkHold Drive::HoldLink() const {
  LinkHold hold;
  hold.link_ = CurrentLink();
  return hold;
}

int Drive::LinkErrorCode() const {
  auto link = CurrentLink();
  return link ? link->LastErrorCode() : 0;
}

const char* Drive::LinkErrorText() const {
  auto link = CurrentLink();
  return link ? link->LastErrorText() : "";
}

int Drive::LinkSystemError() const {
  auto link = CurrentLink();
  return link ? link->LastSystemError() : 0;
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

// ---- link events ----

void Drive::LinkConnected() {
  SetConnected(1);
  // The connect callback is a TCP event.
  if (tcp()) events_.DriveConnected(*this);
}

void Drive::LinkReceived(const uint8_t* data, size_t length, Arrival arrival) {
  switch (arrival) {
    case Arrival::kDatagram:
      if (length == 0) return;
      receipts_.Store(data, length);
      events_.DriveReceived(*this, data, length);
      return;
    case Arrival::kCutDatagram:
      receipts_.StoreTooLong(data, length);
      events_.DriveReceived(*this, data, length);
      return;
    case Arrival::kChunk: {
      if (length == 0) return;
      std::vector<Bytes> completed;
      receipts_.StoreChunk(data, length, events_.WantsReceipts() ? &completed : nullptr);
      for (const Bytes& receipt : completed)
        events_.DriveReceived(*this, receipt.data(), receipt.size());
      return;
    }
  }
}

void Drive::LinkClosed() {
  {
    std::lock_guard lock(flag_mu_);
    // Over TCP only a connection that was up closes; every UDP close is reported.
    if (tcp() && connected_ == 0) return;
    connected_ = 0;
  }
  flag_cv_.notify_all();
  events_.DriveClosed(*this);
}

}  // namespace nolvik
