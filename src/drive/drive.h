// One opened drive: its link (a UDP client or a TCP agent), its receive buffer, its
// sent-frame record, its connection flag and its exchange lock. The drive is the listener
// of its own link and reports what happened through DriveEvents.
//
// Lifetime and threads: a drive lives from the Open that made it to the next Open (its
// buffers stay readable after Close); its link lives from that Open to the Close that
// releases it. Link events arrive on kit threads, or on a host thread that reads the
// socket while it waits for a reply; every other call comes from host threads. Whoever
// uses the link holds the drive, so the link never outlives its listener.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/bytes.h"
#include "base/exchange_lock.h"
#include "drive/receive_buffer.h"
#include "net/socket_kit.h"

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

class Drive : public TcpAgentListener, public UdpClientListener {
 public:
  Drive(size_t index, std::string address, LinkKind kind, DriveEvents& events);
  ~Drive() override;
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
  // Binds the local port and starts the UDP client; nonzero on success.
  int StartUdp(uint16_t local_port);
  // Starts the TCP agent and its connection; nonzero when connecting began.
  int StartTcp();
  // Stops, restarts and reconnects the TCP agent with both buffers emptied; true once the
  // connected event came within `limit_ms`. Kit exceptions pass on to the caller.
  bool RestartTcp(int limit_ms);
  // Stops the link (its closed event still arrives here), releases it and retires the
  // drive's link for good. Kit exceptions pass on to the caller, the link kept.
  void StopLink();
  bool HasLink() const;
  // Hands bytes to the link: 1 sent, 0 refused (see LinkSystemError), -1 no link or no
  // connection.
  int Send(const uint8_t* data, size_t length);
  // The link as it is now, held for one attempt: its reads need no lock of the drive.
  class LinkHold {
   public:
    // Reads, on this thread, what the socket holds now; the receipts delivered.
    int ReceivePending() const {
      if (agent_) return agent_->ReceivePending();
      return client_ ? client_->ReceivePending() : 0;
    }
    // This thread reads the socket itself until the returned hold ends (see the kit's).
    HostReadHold ReadOnThisThread() const {
      if (agent_) return agent_->ReadOnThisThread();
      return client_ ? client_->ReadOnThisThread() : HostReadHold();
    }
    // Sleeps until the socket has something to read or `until`, and reads it; -1 when this
    // thread cannot wait on the socket (see the kit's).
    int AwaitPending(std::chrono::steady_clock::time_point until) const {
      auto timeout =
          std::chrono::ceil<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
      if (agent_) return agent_->AwaitPending(timeout);
      return client_ ? client_->AwaitPending(timeout) : -1;
    }

   private:
    friend class Drive;
    std::shared_ptr<TcpAgent> agent_;
    std::shared_ptr<UdpClient> client_;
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

  // TCP agent events.
  int HandlePrepareConnect(TcpAgent* agent, ConnectionId id, int socket) override;
  int HandleConnected(TcpAgent* agent, ConnectionId id) override;
  int HandleSent(TcpAgent* agent, ConnectionId id, const uint8_t* data, int length) override;
  int HandleReceived(TcpAgent* agent, ConnectionId id, const uint8_t* data, int length) override;
  int HandleClosed(TcpAgent* agent, ConnectionId id, SocketOperation op, int error) override;
  int HandleShutdown(TcpAgent* agent) override;
  // UDP client events.
  int HandleConnected(UdpClient* client) override;
  int HandleSent(UdpClient* client, const uint8_t* data, int length) override;
  int HandleReceived(UdpClient* client, const uint8_t* data, int length) override;
  int HandleReceivedTooLong(UdpClient* client, const uint8_t* data, int kept) override;
  int HandleClosed(UdpClient* client, SocketOperation op, int error) override;

 private:
  // TCP: the id of the agent's single connection, or 0.
  static ConnectionId OnlyConnection(const TcpAgent& agent);
  std::shared_ptr<TcpAgent> Agent() const;
  std::shared_ptr<UdpClient> Client() const;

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
  std::mutex link_step_mu_;  // one start, restart or stop of the link at a time
  bool retired_ = false;     // guarded by link_step_mu_: StopLink ran
  mutable std::mutex link_mu_;
  std::shared_ptr<TcpAgent> agent_;    // guarded by link_mu_
  std::shared_ptr<UdpClient> client_;  // guarded by link_mu_
};

}  // namespace nolvik
