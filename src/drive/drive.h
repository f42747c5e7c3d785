// One opened drive: its link (UDP or TCP, see net/link.h), its receive buffer, its
// sent-frame record, its connection flag and its exchange lock. The drive receives its own
// link's events and reports what happened through DriveEvents.
//
// Lifetime and threads: a drive lives from the Open that made it to the next Open (its
// buffers stay readable after Close); its link lives from the start in that Open to the
// Close that releases it. Link events arrive on kit threads, or on a host thread that reads
// the socket while it waits for a reply; every other call comes from host threads. Whoever
// uses the link holds the drive, so the link never outlives the drive it reports to.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/bytes.h"
#include "base/locks.h"
#include "drive/receive_buffer.h"
#include "net/link.h"

namespace nolvik {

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
  virtual bool WantsReceipts() const { return true; }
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

  size_t index() const { return index_; }  // node ID - 1
  const std::string& address() const { return address_; }
  bool tcp() const { return kind_ == LinkKind::kTcp; }
  // One attempt at a time on this drive, in every mode (the process-wide command mutex is
  // the host's, taken before it in the default mode).
  ExchangeLock& exchange_lock() { return exchange_lock_; }
  // One reconnect at a time of this drive.
  std::mutex& reconnect_lock() { return reconnect_lock_; }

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
    int ReceivePending() const { return link_ ? link_->ReceivePending() : 0; }
    // This thread reads the socket itself until the returned hold ends (see the link's).
    HostReadHold ReadOnThisThread() const {
      return link_ ? link_->ReadOnThisThread() : HostReadHold();
    }
    // Sleeps until the socket has something to read or `until`, and reads it; -1 when this
    // thread cannot wait on the socket (see the link's).
    int AwaitPending(std::chrono::steady_clock::time_point until) const {
      if (!link_) return -1;
      return link_->AwaitPending(
          std::chrono::ceil<std::chrono::microseconds>(until - std::chrono::steady_clock::now()));
    }

   private:
    friend class Drive;
    std::shared_ptr<Link> link_;
  };
  LinkHold HoldLink() const;
  int LinkErrorCode() const;
  const char* LinkErrorText() const;
  int LinkSystemError() const;

  // ---- buffers ----
  ReceiveBuffer& receipts() { return receipts_; }
  // Whether the drive's last answer came quickly enough that waiting for the next one by
  // spinning pays; kept by the exchange's reply waiter.
  std::atomic<bool>& reply_spin_pays() { return reply_spin_pays_; }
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

}  // namespace nolvik
