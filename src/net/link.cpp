// The UDP link (one bound and connected datagram socket per drive) and the TCP link (one
// connection per drive), over the part they share: the session, its events, the drive's
// address and the last error; and the socket calls they make on a command's round trip.
#include "net/link.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "net/session.h"

namespace nolvik {

const char* LinkErrorText(int code) {
  static constexpr const char* kTexts[] = {"SUCCESS",
                                           "Illegal State",
                                           "Invalid Parameter",
                                           "Create SOCKET Fail",
                                           "Bind SOCKET Fail",
                                           "Prepare SOCKET Fail",
                                           "Listen SOCKET Fail",
                                           "Create IOCP Fail",
                                           "Create Worker Thread Fail",
                                           "Create Detector Thread Fail",
                                           "Attach SOCKET to IOCP Fail",
                                           "Connect to Server Fail",
                                           "Network Error",
                                           "Process Data Error",
                                           "Send Data Fail"};
  if (code >= 0 && code < static_cast<int>(std::size(kTexts))) return kTexts[code];
  if (code == 101) return "SSL environment not ready";
  return "UNKNOWN ERROR";
}

// ---- the host read hold ----

HostReadHold::HostReadHold(std::shared_ptr<void> session, Release release)
    : session_(std::move(session)), release_(release) {}

HostReadHold::HostReadHold(HostReadHold&& other) noexcept
    : session_(std::move(other.session_)), release_(other.release_) {}

HostReadHold& HostReadHold::operator=(HostReadHold&& other) noexcept {
  if (this != &other) {
    reset();
    session_ = std::move(other.session_);
    release_ = other.release_;
  }
  return *this;
}

HostReadHold::~HostReadHold() {
  reset();
}

HostReadHold::operator bool() const {
  return session_ != nullptr;
}

void HostReadHold::reset() {
  if (!session_) return;
  release_(session_);
  session_.reset();
}

namespace kit {

// ---- what the sessions share with the kit ----

namespace {
std::atomic<capture::TrafficCapture*> g_capture{nullptr};
constexpr int kSendPollMs = 1000;
}  // namespace

void SetCapture(capture::TrafficCapture* capture) {
  g_capture.store(capture);
}

namespace {

// The traffic capture while it captures, else null: the one test on the path of every send
// and receipt.
capture::TrafficCapture* Capturing() {
  capture::TrafficCapture* r = g_capture.load(std::memory_order_relaxed);
  return r != nullptr && r->on() ? r : nullptr;
}

// Sleeps until `fd` is readable or `timeout` passed. False when fd cannot be waited on.
bool AwaitReadable(int fd, std::chrono::microseconds timeout) {
  if (fd < 0) return false;
  const auto us = std::max<int64_t>(timeout.count(), 0);
  const timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  pollfd p{fd, POLLIN, 0};
  int n = ::ppoll(&p, 1, &ts, nullptr);
  if (n < 0) return errno == EINTR;
  return (p.revents & POLLNVAL) == 0;
}

// Writes all bytes to a socket that asio keeps non-blocking; false with *err set.
// *written counts the bytes the socket took, also on failure.
bool SendAll(int fd, const uint8_t* data, size_t length, int* err, size_t* written) {
  *written = 0;
  while (length > 0) {
    ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
    if (n >= 0) {
      data += n;
      length -= static_cast<size_t>(n);
      *written += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, kSendPollMs) > 0) continue;
      *err = ETIMEDOUT;
      return false;
    }
    *err = errno;
    return false;
  }
  return true;
}

// A pending ICMP error of a UDP socket: a drive that is off answers no datagram, and the
// socket itself stays usable.
bool TransientDatagramError(int err) {
  return err == ECONNREFUSED || err == EHOSTUNREACH || err == ENETUNREACH;
}

// ---- UDP ----

struct UdpSession : SessionBase<UdpSocket>, std::enable_shared_from_this<UdpSession> {
  UdpSession(asio::io_context& io, LinkEvents& e) : SessionBase(io), events(e) {}

  // The reader is the I/O thread or a host thread waiting for a reply (ReceivePending,
  // AwaitPending); whoever finds read_mu taken leaves the datagrams to its holder.
  void OnReadable(const asio::error_code& ec) {
    if (ec) return;
    const HostRead host = LeaveToHost();
    if (host == HostRead::kPaused) return;
    if (host == HostRead::kRead) {
      // Taken: a host thread is reading. Waiting again re-arms the descriptor, so that
      // datagrams coming after its last read still wake this side.
      ReadGuard lock(read_mu, key());
      if (lock && !Drain()) return;
    }
    WaitReadable(shared_from_this());
  }
  // Delivers every datagram waiting in the socket; read_mu held. False when the socket
  // failed for good.
  bool Drain(int* delivered = nullptr) {
    for (;;) {
      if (fd < 0) return true;
      // MSG_TRUNC gives the datagram's real length: one too long for the buffer is still
      // an answer from the drive, delivered as such with the part that was read.
      ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
      if (n < 0) {
        if (errno == EINTR || TransientDatagramError(errno)) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
      }
      if (n == 0 || !gate.Enter()) continue;
      const size_t kept = std::min(static_cast<size_t>(n), buffer.size());
      if (auto* capture = Capturing()) capture->Udp(remote, local, buffer.data(), kept);
      events.LinkReceived(
          buffer.data(), kept,
          static_cast<size_t>(n) > buffer.size() ? Arrival::kCutDatagram : Arrival::kDatagram);
      gate.Leave();
      if (delivered) ++*delivered;
    }
  }

  LinkEvents& events;
  // Both ends as the packets show them, set before the session is shared.
  capture::Endpoint local;
  capture::Endpoint remote;
};

// A host thread's read: the datagrams delivered, or -1 while another thread holds read_mu.
int ReadOnHost(UdpSession& s) {
  ReadGuard lock(s.read_mu, s.key());
  if (!lock) return -1;
  int delivered = 0;
  s.Drain(&delivered);
  return delivered;
}

// ---- TCP ----

enum class TcpState { kIdle, kConnecting, kConnected, kClosed };

struct TcpSession : SessionBase<TcpSocket>, std::enable_shared_from_this<TcpSession> {
  TcpSession(asio::io_context& io, LinkEvents& e) : SessionBase(io), events(e) {}

  void OnConnect(const asio::error_code& ec) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      // Never up: nothing to report.
      TcpState expected = TcpState::kConnecting;
      state.compare_exchange_strong(expected, TcpState::kClosed);
      return;
    }
    asio::error_code ignored;
    local = Captured(sock.local_endpoint(ignored));
    WatchReadingOnly();
    // Captured before a host thread can see the connection up and send on it.
    if (auto* capture = Capturing()) capture->TcpOpened(local, Captured(remote));
    TcpState expected = TcpState::kConnecting;
    if (!state.compare_exchange_strong(expected, TcpState::kConnected)) return;
    Deliver([&] { events.LinkConnected(); });
    WaitReadable(shared_from_this());
  }
  // The connect registered the socket for writability as well, and a kit thread would then
  // wake at every acknowledgement from the drive. Registering it again watches reading only
  // (the descriptor stays the same; sends never wait on the reactor).
  void WatchReadingOnly() {
    asio::error_code ec;
    int native = sock.release(ec);
    if (ec) return;
    sock.assign(asio::ip::tcp::v4(), native, ec);
  }
  // As for UDP: the I/O thread or a waiting host thread reads, one at a time.
  void OnReadable(const asio::error_code& ec) {
    if (ec) {
      OnReadEnd(ec.value());
      return;
    }
    const HostRead host = LeaveToHost();
    if (host == HostRead::kPaused) return;
    int end = -1;
    if (host == HostRead::kRead) {
      ReadGuard lock(read_mu, key());
      if (lock) Drain(&end, nullptr);
    }
    if (end >= 0) {
      OnReadEnd(end);
      return;
    }
    WaitReadable(shared_from_this());
  }
  // Delivers every chunk the socket holds; read_mu held. At the end of the stream or on an
  // error, *end becomes the error (0 for an orderly end), remembered for the strand to act
  // on: a host thread never closes the connection itself.
  void Drain(int* end, int* delivered) {
    if (read_end >= 0) {
      *end = read_end;
      return;
    }
    for (;;) {
      if (fd < 0) return;
      ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n > 0) {
        if (auto* capture = Capturing()) {
          capture->TcpData(local, Captured(remote), false, buffer.data(), size_t(n));
        }
        Deliver([&] { events.LinkReceived(buffer.data(), size_t(n), Arrival::kChunk); });
        if (delivered) ++*delivered;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      read_end = n == 0 ? 0 : errno;
      *end = read_end;
      return;
    }
  }
  // A send that the socket took only part of left a cut frame on the stream; anything sent
  // after it would be read as part of that frame. The connection is reset instead: no
  // further send gets through, and the strand closes it with a reset and reports it.
  // fd_mu held.
  void ResetAfterCutSend() {
    linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::shutdown(fd, SHUT_RDWR);
    Post([self = shared_from_this()] { self->OnReadEnd(ECONNRESET); });
  }
  // On the strand: the connection ended or failed.
  void OnReadEnd(int error) {
    if (state.exchange(TcpState::kClosed) != TcpState::kConnected) return;
    if (auto* capture = Capturing()) {
      capture->TcpClosed(local, Captured(remote),
                         error == 0 ? capture::TcpClose::kByDrive : capture::TcpClose::kReset);
    }
    ForgetDescriptor();
    asio::error_code ignored;
    sock.close(ignored);
    Deliver([&] { events.LinkClosed(); });
  }
  template <typename Fn>
  void Deliver(Fn&& fn) {
    if (!gate.Enter()) return;
    fn();
    gate.Leave();
  }

  LinkEvents& events;
  std::atomic<TcpState> state{TcpState::kIdle};
  int read_end = -1;  // guarded by read_mu: how the stream ended, once it did
  asio::ip::tcp::endpoint remote;
  capture::Endpoint local;  // set when connected
};

// A host thread's read: the chunks delivered, or -1 while another thread holds read_mu or
// once the stream ended. The strand is told of an end this read found: it closes.
int ReadOnHost(const std::shared_ptr<TcpSession>& s) {
  int delivered = 0;
  int end = -1;
  bool found_end = false;
  {
    ReadGuard lock(s->read_mu, s->key());
    if (!lock) return -1;
    const bool ended = s->read_end >= 0;
    s->Drain(&end, &delivered);
    found_end = !ended && end >= 0;
  }
  if (found_end) s->Post([s, end] { s->OnReadEnd(end); });
  return end >= 0 && delivered == 0 ? -1 : delivered;
}

}  // namespace
}  // namespace kit

namespace {

// What the two links share: the events object, the drive's address and port, the session
// of the current start, and the last failure.
template <typename SessionType>
class SocketLink : public Link {
 public:
  HostReadHold ReadOnThisThread() override { return SessionType::HoldForHost(Current()); }
  int LastErrorCode() const override {
    std::lock_guard lock(error_mu_);
    return error_code_;
  }
  const char* LastErrorText() const override { return LinkErrorText(LastErrorCode()); }
  int LastSystemError() const override {
    std::lock_guard lock(error_mu_);
    return system_error_;
  }

 protected:
  SocketLink(LinkEvents& events, std::string address, uint16_t port)
      : events_(events), address_(std::move(address)), port_(port) {}

  std::shared_ptr<SessionType> Current() const {
    std::lock_guard lock(mu_);
    return session_;
  }
  // Records both; returns 0 for the caller to pass on.
  int Fail(int code, int system_error) {
    std::lock_guard lock(error_mu_);
    error_code_ = code;
    system_error_ = system_error;
    return 0;
  }
  void Succeeded() {
    std::lock_guard lock(error_mu_);
    error_code_ = kLinkSuccess;
  }

 private:
  kit::ObjectCount counted_;  // first member: counts the link until it is fully gone

 protected:
  LinkEvents& events_;
  const std::string address_;
  const uint16_t port_;
  mutable std::mutex mu_;
  std::shared_ptr<SessionType> session_;  // guarded by mu_

 private:
  mutable std::mutex error_mu_;
  int error_code_ = kLinkSuccess;  // guarded by error_mu_
  int system_error_ = 0;           // guarded by error_mu_
};

class UdpLink final : public SocketLink<kit::UdpSession> {
 public:
  UdpLink(LinkEvents& events, std::string address, uint16_t port, uint16_t local_port)
      : SocketLink(events, std::move(address), port), local_port_(local_port) {}
  ~UdpLink() override { Close(); }

  int Start() override;
  void Close() override;
  int Send(const uint8_t* data, size_t length) override;
  int ReceivePending() override {
    std::shared_ptr<kit::UdpSession> s = Current();
    return s ? std::max(kit::ReadOnHost(*s), 0) : 0;
  }
  int AwaitPending(std::chrono::microseconds timeout) override {
    std::shared_ptr<kit::UdpSession> s = Current();
    if (!s || !kit::AwaitReadable(s->Descriptor(), timeout)) return -1;
    return kit::ReadOnHost(*s);
  }

 private:
  const uint16_t local_port_;
};

int UdpLink::Start() {
  if (Current()) return Fail(kLinkIllegalState, EALREADY);
  asio::error_code ec;
  auto remote_ip = asio::ip::make_address_v4(address_, ec);
  if (ec) return Fail(kLinkInvalidParam, EINVAL);

  auto s = std::make_shared<kit::UdpSession>(kit::Io(), events_);
  s->sock.open(asio::ip::udp::v4(), ec);
  if (ec) return Fail(kLinkSocketCreate, ec.value());
  s->sock.bind({asio::ip::address_v4::any(), local_port_}, ec);
  if (ec) return Fail(kLinkSocketBind, ec.value());
  s->sock.connect({remote_ip, port_}, ec);
  if (ec) return Fail(kLinkConnectServer, ec.value());
  s->sock.non_blocking(true, ec);
  s->fd = s->sock.native_handle();
  s->local = kit::Captured(s->sock.local_endpoint(ec));
  s->remote = {remote_ip.to_uint(), port_};
  // One empty datagram announces the link; a drive ignores it.
  if (auto* capture = kit::Capturing()) capture->Udp(s->local, s->remote, nullptr, 0);
  (void)::send(s->fd, "", 0, MSG_NOSIGNAL | MSG_DONTWAIT);
  {
    std::lock_guard lock(mu_);
    session_ = s;
  }
  Succeeded();
  asio::post(s->strand, [s] {
    kit::UdpSession::WaitReadable(s);
    if (s->gate.Enter()) {
      s->events.LinkConnected();
      s->gate.Leave();
    }
  });
  return 1;
}

int UdpLink::Send(const uint8_t* data, size_t length) {
  constexpr size_t kMaxDatagram = 1472;
  std::shared_ptr<kit::UdpSession> s = Current();
  if (!s) return Fail(kLinkIllegalState, ENOTCONN);
  if (!data) return Fail(kLinkInvalidParam, EINVAL);
  if (length > kMaxDatagram) return Fail(kLinkInvalidParam, EMSGSIZE);
  std::lock_guard lock(s->fd_mu);
  if (s->fd < 0) return Fail(kLinkIllegalState, ENOTCONN);
  // Captured before it goes: a reply can never come first in the file.
  if (auto* capture = kit::Capturing()) capture->Udp(s->local, s->remote, data, length);
  ssize_t sent = ::send(s->fd, data, length, MSG_NOSIGNAL);
  // A pending ICMP error from an earlier datagram surfaces here once; send again.
  if (sent < 0 && errno == ECONNREFUSED) sent = ::send(s->fd, data, length, MSG_NOSIGNAL);
  if (sent < 0) return Fail(kLinkSendData, errno);
  return 1;
}

void UdpLink::Close() {
  std::shared_ptr<kit::UdpSession> s;
  {
    std::lock_guard lock(mu_);
    s = std::move(session_);
  }
  if (!s) return;
  s->gate.Close(s->Reading());
  s->CloseSocket();
  events_.LinkClosed();
}

class TcpLink final : public SocketLink<kit::TcpSession> {
 public:
  TcpLink(LinkEvents& events, std::string address, uint16_t port)
      : SocketLink(events, std::move(address), port) {}
  ~TcpLink() override { Close(); }

  int Start() override;
  void Close() override;
  int Send(const uint8_t* data, size_t length) override;
  int ReceivePending() override {
    std::shared_ptr<kit::TcpSession> s = Current();
    if (!s || s->state != kit::TcpState::kConnected) return 0;
    return std::max(kit::ReadOnHost(s), 0);
  }
  int AwaitPending(std::chrono::microseconds timeout) override {
    std::shared_ptr<kit::TcpSession> s = Current();
    if (!s || s->state != kit::TcpState::kConnected) return -1;
    if (!kit::AwaitReadable(s->Descriptor(), timeout)) return -1;
    return kit::ReadOnHost(s);
  }

 private:
  uint64_t closes_ = 0;  // guarded by mu_
};

int TcpLink::Start() {
  uint64_t closes = 0;
  {
    std::lock_guard lock(mu_);
    if (session_) return Fail(kLinkIllegalState, EALREADY);
    closes = closes_;
  }
  asio::error_code ec;
  auto ip = asio::ip::make_address_v4(address_, ec);
  if (ec) return Fail(kLinkInvalidParam, EINVAL);

  auto s = std::make_shared<kit::TcpSession>(kit::Io(), events_);
  s->sock.open(asio::ip::tcp::v4(), ec);
  if (ec) return Fail(kLinkSocketCreate, ec.value());
  s->remote = {ip, port_};
  s->fd = s->sock.native_handle();
  // Every command is one small write that waits for its reply: never hold one back.
  int one = 1;
  ::setsockopt(s->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  s->state = kit::TcpState::kConnecting;
  {
    // Checked again where the session is stored: a Close since the check above found no
    // session to close, and one stored now would live on with nothing to close it.
    std::lock_guard lock(mu_);
    if (closes_ != closes || session_) {
      s->fd = -1;
      s->sock.close(ec);
      return Fail(kLinkIllegalState, EALREADY);
    }
    session_ = s;
  }
  Succeeded();
  asio::post(s->strand, [s] {
    s->sock.async_connect(s->remote, [s](const asio::error_code& e) { s->OnConnect(e); });
  });
  return 1;
}

int TcpLink::Send(const uint8_t* data, size_t length) {
  std::shared_ptr<kit::TcpSession> s = Current();
  if (!s || s->state != kit::TcpState::kConnected) return -1;
  if (!data) return Fail(kLinkInvalidParam, EINVAL);
  std::lock_guard lock(s->fd_mu);
  if (s->fd < 0) return Fail(kLinkIllegalState, ENOTCONN);
  int err = 0;
  // Captured before it goes, as for UDP.
  if (auto* capture = kit::Capturing()) {
    capture->TcpData(s->local, kit::Captured(s->remote), true, data, length);
  }
  size_t written = 0;
  if (!kit::SendAll(s->fd, data, length, &err, &written)) {
    if (written > 0) s->ResetAfterCutSend();
    return Fail(kLinkSendData, err);
  }
  return 1;
}

void TcpLink::Close() {
  std::shared_ptr<kit::TcpSession> s;
  {
    std::lock_guard lock(mu_);
    ++closes_;
    s = std::move(session_);
  }
  if (!s) return;
  s->gate.Close(s->Reading());
  bool was_connected = s->state.exchange(kit::TcpState::kClosed) == kit::TcpState::kConnected;
  if (auto* capture = kit::Capturing(); capture && was_connected) {
    capture->TcpClosed(s->local, kit::Captured(s->remote), capture::TcpClose::kByHost);
  }
  s->CloseSocket();
  if (was_connected) events_.LinkClosed();
}

}  // namespace

std::shared_ptr<Link> MakeUdpLink(LinkEvents& events, const std::string& address, uint16_t port,
                                  uint16_t local_port) {
  return std::make_shared<UdpLink>(events, address, port, local_port);
}

std::shared_ptr<Link> MakeTcpLink(LinkEvents& events, const std::string& address, uint16_t port) {
  return std::make_shared<TcpLink>(events, address, port);
}

}  // namespace nolvik
