/*
 * Runs one drive's link and keeps what arrives on it. Link events first update the connection flag
 * or the receive buffer and then go up through DriveEvents, so a callback finds the new state
 * already in place. Starting, restarting and stopping the link are serialized by link_step_mu_,
 * while link_mu_ guards just the pointer: users take a shared copy of the link and call it with
 * that mutex released. DriveSet keeps the drives in node order and takes order_mu_ before mu_
 * wherever it needs both.
 */
#include "drive/drive.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace nolvik {

// ---- the receive buffer ----

void ReceiptSignal::Notify() {
  {
    // Counted under the mutex, so a waiter between its test and its sleep cannot miss the change.
    std::lock_guard lock(mu_);
    ++count_;
  }
  cv_.notify_one();
}

uint64_t ReceiptSignal::Count() const {
  std::lock_guard lock(mu_);
  return count_;
}

void ReceiptSignal::WaitUntil(uint64_t seen, Clock::time_point deadline) {
  std::unique_lock lock(mu_);
  // A receipt that came between reading `seen` and this call ends the wait at once, so read
  // Count() before looking into the buffers.
  cv_.wait_until(lock, deadline, [&] { return count_ != seen; });
}

Receipt::Receipt() : size(0), too_long(false) {}

ByteView Receipt::bytes() const {
  return {data, size};
}

void ReceiveBuffer::Watch(ReceiptSignal* signal) {
  // Changed() notifies under this same mutex, so once Watch(nullptr) returns, the old signal is no
  // longer used and may be destroyed.
  std::lock_guard lock(mu_);
  watcher_ = signal;
}

uint64_t ReceiveBuffer::Changes() const {
  return changes_.load(std::memory_order_acquire);
}

void ReceiveBuffer::Changed() {
  changes_.fetch_add(1, std::memory_order_release);
  cv_.notify_all();
  // Locks the signal's mutex inside the buffer's; taking them in the opposite order elsewhere
  // could deadlock.
  if (watcher_) watcher_->Notify();
}

void ReceiveBuffer::Clear() {
  std::lock_guard lock(mu_);
  bytes_.clear();
  // Without this the next chunk would be taken as the rest of a frame that is gone.
  stream_ = {};
  too_long_ = false;
  // A waiter now waits as for an empty buffer.
  Changed();
}

void ReceiveBuffer::Store(const uint8_t* data, size_t length) {
  Replace(data, length, false);
}

void ReceiveBuffer::StoreTooLong(const uint8_t* data, size_t length) {
  Replace(data, length, true);
}

void ReceiveBuffer::Replace(const uint8_t* data, size_t length, bool too_long) {
  std::lock_guard lock(mu_);
  // Cut to what Receipt::data can hold.
  bytes_.assign(data, data + std::min(length, kMaxReceipt));
  stream_ = {};
  too_long_ = too_long;
  Changed();
}

void ReceiveBuffer::StoreChunk(const uint8_t* data, size_t length, std::vector<Bytes>* completed) {
  std::lock_guard lock(mu_);
  // Qualified, because the plain name would find this member function instead of the free one.
  nolvik::StoreChunk(bytes_, stream_, data, length, completed);
  too_long_ = false;
  Changed();
}

Bytes ReceiveBuffer::Copy(bool* too_long) const {
  std::lock_guard lock(mu_);
  if (too_long) *too_long = too_long_;
  return bytes_;
}

void ReceiveBuffer::CopyInto(Receipt& receipt) const {
  std::lock_guard lock(mu_);
  receipt.size = std::min(bytes_.size(), kMaxReceipt);
  // An empty vector's data() may be null, which memcpy must not be given.
  if (receipt.size > 0) std::memcpy(receipt.data, bytes_.data(), receipt.size);
  receipt.too_long = too_long_;
}

void ReceiveBuffer::AwaitChange(uint64_t seen, Clock::time_point until) {
  std::unique_lock lock(mu_);
  // Relaxed is enough here: the counter is changed under mu_, which the test holds.
  cv_.wait_until(lock, until, [&] { return changes_.load(std::memory_order_relaxed) != seen; });
}

// ---- one drive ----

bool DriveEvents::WantsReceipts() const {
  return true;
}

Drive::Drive(size_t index, std::string address, LinkKind kind, DriveEvents& events)
    : index_(index), address_(std::move(address)), kind_(kind), events_(events) {}

Drive::~Drive() {
  // Closed while everything it reports to is alive.
  if (auto link = CurrentLink()) link->Close();
}

size_t Drive::index() const {
  return index_;
}

const std::string& Drive::address() const {
  return address_;
}

bool Drive::tcp() const {
  return kind_ == LinkKind::kTcp;
}

ExchangeLock& Drive::exchange_lock() {
  return exchange_lock_;
}

std::mutex& Drive::reconnect_lock() {
  return reconnect_lock_;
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
  // The link is published first, so that an event raised during the start can already send through
  // it, and link_mu_ is free again because CurrentLink takes it. A failed start leaves the link in
  // place.
  return link->Start();
}

int Drive::StartUdp(uint16_t local_port) {
  std::lock_guard step(link_step_mu_);
  // 0 also when a link exists whose start failed.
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
    // Must stand between the two calls. Cleared before Close, the flag would make LinkClosed drop
    // the event as one for a connection never up; cleared after Start, it could wipe out a quick
    // new connection. Left at 1, it would end the wait below at once.
    SetConnected(0);
    if (!link->Start()) return false;
  }
  // Outside the step: a Close need not wait for the connection to come up.
  return WaitConnected(limit_ms) != 0;
}

void Drive::StopLink() {
  std::lock_guard step(link_step_mu_);
  // Set before the close, so that a restart waiting for the step mutex gives up when it gets in.
  // It stays set even if Close throws.
  retired_ = true;
  // Closed while still held here, so that its closed event finds the drive's state.
  auto link = CurrentLink();
  if (link) link->Close();
  std::lock_guard lock(link_mu_);
  // `link` still holds a reference, so the link is not destroyed here, under link_mu_, but after
  // that lock is released.
  link_.reset();
}

bool Drive::HasLink() const {
  return !retired_;
}

int Drive::Send(const uint8_t* data, size_t length) {
  // The copy keeps the link alive through the call even if StopLink releases it meanwhile.
  auto link = CurrentLink();
  return link ? link->Send(data, length) : -1;
}

Drive::LinkHold Drive::HoldLink() const {
  LinkHold hold;
  hold.link_ = CurrentLink();
  return hold;
}

int Drive::LinkHold::ReceivePending() const {
  return link_ ? link_->ReceivePending() : 0;
}

HostReadHold Drive::LinkHold::ReadOnThisThread() const {
  return link_ ? link_->ReadOnThisThread() : HostReadHold();
}

int Drive::LinkHold::AwaitPending(std::chrono::steady_clock::time_point until) const {
  if (!link_) return -1;
  // Rounded up so that the wait does not end before `until`: 1.5 microseconds left become 2, not
  // 1.
  return link_->AwaitPending(
      std::chrono::ceil<std::chrono::microseconds>(until - std::chrono::steady_clock::now()));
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

ReceiveBuffer& Drive::receipts() {
  return receipts_;
}

std::atomic<bool>& Drive::reply_spin_pays() {
  return reply_spin_pays_;
}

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
      // An empty datagram leaves the previous receipt in place and wakes nobody.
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
      // A null list spares copying frames that no one will look at. One chunk may complete no
      // receipt or several, each reported on its own after the buffer's mutex is released.
      receipts_.StoreChunk(data, length, events_.WantsReceipts() ? &completed : nullptr);
      for (const Bytes& receipt : completed)
        events_.DriveReceived(*this, receipt.data(), receipt.size());
      return;
    }
  }
}

void Drive::LinkClosed() {
  {
    // Test and clear share one lock, so two closes of a TCP connection at the same time are
    // reported once. The callback runs after it is released and may read the flag.
    std::lock_guard lock(flag_mu_);
    // Over TCP only a connection that was up closes; every UDP close is reported.
    if (tcp() && connected_ == 0) return;
    connected_ = 0;
  }
  flag_cv_.notify_all();
  events_.DriveClosed(*this);
}

// ---- the drives of one Open ----

uint64_t DriveSet::Stops() const {
  std::lock_guard order(order_mu_);
  return stops_;
}

bool DriveSet::AppendUnlessStopped(std::shared_ptr<Drive> drive, uint64_t stops) {
  std::lock_guard order(order_mu_);
  // If Open read 4 and a Close has since made it 5, the drive is refused; order_mu_ stays held so
  // that no stop slips in before the append.
  if (stops_ != stops) return false;
  std::lock_guard lock(mu_);
  drives_.push_back(std::move(drive));
  return true;
}

void DriveSet::Empty() {
  // Takes the drives out so that those released last here are destroyed after mu_ is free: their
  // destructors close links, and the closed events may call back into this set.
  std::vector<std::shared_ptr<Drive>> old;
  {
    std::lock_guard lock(mu_);
    old.swap(drives_);
  }
}

size_t DriveSet::Count() const {
  std::lock_guard lock(mu_);
  return drives_.size();
}

std::shared_ptr<Drive> DriveSet::Get(size_t index) const {
  std::lock_guard lock(mu_);
  return index < drives_.size() ? drives_[index] : nullptr;
}

int DriveSet::Connected(size_t index) const {
  auto drive = Get(index);
  return drive ? drive->Connected() : 0;
}

void DriveSet::ClearConnected() {
  // Works on a copy, which keeps the drives alive and leaves mu_ free while each flag's waiters
  // are woken.
  for (auto& drive : Copy()) drive->SetConnected(0);
}

std::vector<std::shared_ptr<Drive>> DriveSet::Copy() const {
  std::lock_guard lock(mu_);
  return drives_;
}

}  // namespace nolvik
