// One opened drive: its link (UDP or TCP, see net/link.h), its receive buffer, its
// sent-frame record, its connection flag and its exchange lock. The drive receives its own
// link's events and reports what happened through DriveEvents. The drives of one Open form
// a DriveSet. What a command's round trip runs is in drive.cpp, none of it inline here.
//
// Lifetime and threads: a drive lives from the Open that made it to the next Open (its
// buffers stay readable after Close); its link lives from the start in that Open to the
// Close that releases it. Link events arrive on kit threads, or on a host thread that reads
// the socket while it waits for a reply; every other call comes from host threads. Whoever
// uses the link holds the drive, so the link never outlives the drive it reports to.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/locks.h"
#include "net/link.h"
#include "protocol/codec.h"

namespace nolvik {

// ---- the receive buffer ----
// A drive's latest receipt. It stores what the link delivers, copies it for a reader and
// signals every change; how long anyone waits for it is the exchange's business. All access
// goes through the buffer's receive mutex.

// Wakes one waiter that watches several receive buffers at once (a batch): every receipt
// stored in a watched buffer counts here.
class ReceiptSignal {
 public:
  using Clock = std::chrono::steady_clock;

  void Notify();
  uint64_t Count() const;
  // Waits until a receipt came after `seen` was read, or `deadline` passed.
  void WaitUntil(uint64_t seen, Clock::time_point deadline);

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  uint64_t count_ = 0;  // guarded by mu_
};

// A copy of a receipt in a fixed buffer, so that a round trip allocates nothing.
struct Receipt {
  Receipt();
  uint8_t data[kMaxReceipt];
  size_t size;
  bool too_long;  // the start of a datagram too long to read
  ByteView bytes() const;
};

class ReceiveBuffer {
 public:
  using Clock = std::chrono::steady_clock;

  // Every receipt from now on also notifies `signal` (null: none). Whoever watches holds
  // the drive's exchange lock, so one watcher at a time suffices.
  void Watch(ReceiptSignal* signal);

  void Clear();
  // A datagram replaces the buffer.
  void Store(const uint8_t* data, size_t length);
  // A datagram longer than the link reads: an answer, but no valid reply. The buffer keeps
  // its first `length` bytes.
  void StoreTooLong(const uint8_t* data, size_t length);
  // A stream chunk continues an unfinished frame or starts a new receipt; the buffer keeps
  // the receipt's frames whole. The frames and Ping replies it completes go to `completed`.
  void StoreChunk(const uint8_t* data, size_t length, std::vector<Bytes>* completed = nullptr);
  // Also tells, if asked, whether the copy is the start of a datagram too long to read.
  Bytes Copy(bool* too_long = nullptr) const;
  void CopyInto(Receipt& receipt) const;

  // Counts every change, for a reader that spins on it without the mutex.
  uint64_t Changes() const;
  // Sleeps until the buffer changed after Changes() gave `seen`, or `until` passed.
  void AwaitChange(uint64_t seen, Clock::time_point until);

 private:
  // Replaces the buffer with one datagram; `too_long`: it is the start of one too long.
  void Replace(const uint8_t* data, size_t length, bool too_long);
  // Under mu_: counts the change and wakes whoever waits for one.
  void Changed();

  mutable std::mutex mu_;  // the receive mutex
  Bytes bytes_;
  StreamState stream_;          // how a stream receipt in bytes_ goes on
  bool too_long_ = false;       // bytes_ is the start of a datagram too long to read
  std::condition_variable cv_;  // notified under mu_ whenever bytes_ changed
  std::atomic<uint64_t> changes_{0};
  ReceiptSignal* watcher_ = nullptr;  // guarded by mu_
};

// ---- one drive ----

class Drive;

// What a drive reports upward. Runs on the thread of the link event.
class DriveEvents {
 public:
  virtual ~DriveEvents() = default;
  virtual void DriveConnected(Drive& drive) = 0;  // TCP only
  virtual void DriveClosed(Drive& drive) = 0;
  // One receipt: a datagram (also one too long to read) or a frame or Ping reply that a
  // stream chunk completed.
  virtual void DriveReceived(Drive& drive, const uint8_t* receipt, size_t length) = 0;
  // False while DriveReceived would do nothing: a stream's receipts are then not collected.
  virtual bool WantsReceipts() const;
};

enum class LinkKind { kUdp, kTcp };

// The ports a drive listens on.
inline constexpr uint16_t kUdpRemotePort = 7775;
inline constexpr uint16_t kTcpRemotePort = 7776;

class Drive final : public LinkEvents {
 public:
  Drive(size_t index, std::string address, LinkKind kind, DriveEvents& events);
  ~Drive();
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  size_t index() const;  // node ID - 1
  const std::string& address() const;
  bool tcp() const;
  // One attempt at a time on this drive, in every mode (the process-wide command mutex is
  // the host's, taken before it in the default mode).
  ExchangeLock& exchange_lock();
  // One reconnect at a time of this drive.
  std::mutex& reconnect_lock();

  // ---- connection flag ----
  int Connected() const;
  void SetConnected(int value);
  // Waits until the flag is nonzero or `limit_ms` have passed; returns the flag.
  int WaitConnected(int limit_ms) const;

  // ---- link ----
  // A link is started, restarted and stopped one step at a time, and once StopLink retired
  // it nothing starts it again: a reconnect that a Close overtook cannot bring the drive
  // back up behind it.
  // Makes the UDP link, bound to the local port, and starts it; nonzero on success.
  int StartUdp(uint16_t local_port);
  // Makes the TCP link and starts its connection; nonzero when connecting began.
  int StartTcp();
  // Closes and starts the TCP link again with both buffers emptied; true once the
  // connected event came within `limit_ms`. Link exceptions pass on to the caller.
  bool RestartTcp(int limit_ms);
  // Closes the link (its closed event still arrives here), releases it and retires the
  // drive's link for good. Link exceptions pass on to the caller, the link kept.
  void StopLink();
  // Until StopLink retired the link.
  bool HasLink() const;
  // Hands bytes to the link: 1 sent, 0 refused (see LinkSystemError), -1 no link or no
  // connection.
  int Send(const uint8_t* data, size_t length);
  // The link as it is now, held for one attempt: its reads need no lock of the drive.
  class LinkHold {
   public:
    // Reads, on this thread, what the socket holds now; the receipts delivered.
    int ReceivePending() const;
    // This thread reads the socket itself until the returned hold ends (see the link's).
    HostReadHold ReadOnThisThread() const;
    // Sleeps until the socket has something to read or `until`, and reads it; -1 when this
    // thread cannot wait on the socket (see the link's).
    int AwaitPending(std::chrono::steady_clock::time_point until) const;

   private:
    friend class Drive;
    std::shared_ptr<Link> link_;
  };
  LinkHold HoldLink() const;
  int LinkErrorCode() const;
  const char* LinkErrorText() const;
  int LinkSystemError() const;

  // ---- buffers ----
  ReceiveBuffer& receipts();
  // Whether the drive's last answer came quickly enough that waiting for the next one by
  // spinning pays; kept by the exchange's reply waiter.
  std::atomic<bool>& reply_spin_pays();
  void RecordSent(const uint8_t* data, size_t length);
  Bytes LastSent() const;

  // The link's events.
  void LinkConnected() override;
  void LinkReceived(const uint8_t* data, size_t length, Arrival arrival) override;
  void LinkClosed() override;

 private:
  std::shared_ptr<Link> CurrentLink() const;
  // Makes and starts the link; under link_step_mu_.
  int StartLink(std::shared_ptr<Link> link);

  const size_t index_;
  const std::string address_;
  const LinkKind kind_;
  DriveEvents& events_;
  ExchangeLock exchange_lock_;
  std::mutex reconnect_lock_;

  mutable std::mutex flag_mu_;
  mutable std::condition_variable flag_cv_;
  int connected_ = 0;  // guarded by flag_mu_

  ReceiveBuffer receipts_;
  std::atomic<bool> reply_spin_pays_{true};
  mutable std::mutex sent_mu_;
  Bytes sent_;  // guarded by sent_mu_

  // Last members: a link still running when the drive goes stops, and delivers its closed
  // event, while everything above is alive.
  std::mutex link_step_mu_;           // one start, restart or stop of the link at a time
  std::atomic<bool> retired_{false};  // written under link_step_mu_: StopLink ran
  mutable std::mutex link_mu_;
  std::shared_ptr<Link> link_;  // guarded by link_mu_; set by the first start
};

// ---- the drives of one Open ----
// In node order: drive i serves node i + 1.
//
// Open appends each drive at its node's position in node order. A Close on another thread,
// or in a callback, that empties the set in between would shift every later drive to a
// wrong node; so stops are counted, and Open appends only while no stop came since it began.
class DriveSet {
 public:
  uint64_t Stops() const;
  // Appends `drive` unless a stop came since `stops` was read; false then.
  bool AppendUnlessStopped(std::shared_ptr<Drive> drive, uint64_t stops);
  // Counts a stop and runs fn(drive) for every drive while no Open can append.
  template <typename Fn>
  void Stop(Fn&& fn) {
    std::lock_guard order(order_mu_);
    ++stops_;
    for (auto& drive : Copy()) fn(*drive);
  }
  // A new Open starts from no drives.
  void Empty();

  size_t Count() const;
  // The drive at `index`, or null.
  std::shared_ptr<Drive> Get(size_t index) const;
  // The connection flag of drive `index`; 0 for a node without a drive.
  int Connected(size_t index) const;
  // Every drive's flag to 0.
  void ClearConnected();
  std::vector<std::shared_ptr<Drive>> Copy() const;

 private:
  mutable std::mutex order_mu_;  // held by appends and stops: the stop count and the order
  uint64_t stops_ = 0;           // guarded by order_mu_
  mutable std::mutex mu_;        // the vector's shape
  std::vector<std::shared_ptr<Drive>> drives_;
};

}  // namespace nolvik
