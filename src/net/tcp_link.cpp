// The TCP link: one connection per drive.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "net/link.h"
#include "net/session.h"

namespace nolvik {
namespace kit {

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

namespace {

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

class TcpLink final : public Link {
 public:
  TcpLink(LinkEvents& events, std::string address, uint16_t port)
      : events_(events), address_(std::move(address)), port_(port) {}
  ~TcpLink() override { Close(); }

  int Start() override;
  void Close() override;
  int Send(const uint8_t* data, size_t length) override;
  int ReceivePending() override {
    std::shared_ptr<kit::TcpSession> s = Session();
    if (!s || s->state != kit::TcpState::kConnected) return 0;
    return std::max(kit::ReadOnHost(s), 0);
  }
  HostReadHold ReadOnThisThread() override { return kit::TcpSession::HoldForHost(Session()); }
  int AwaitPending(std::chrono::microseconds timeout) override {
    std::shared_ptr<kit::TcpSession> s = Session();
    if (!s || s->state != kit::TcpState::kConnected) return -1;
    if (!kit::AwaitReadable(s->Descriptor(), timeout)) return -1;
    return kit::ReadOnHost(s);
  }

 private:
  std::shared_ptr<kit::TcpSession> Session() const {
    std::lock_guard lock(mu_);
    return session_;
  }

  LinkEvents& events_;
  const std::string address_;
  const uint16_t port_;
  mutable std::mutex mu_;
  std::shared_ptr<kit::TcpSession> session_;  // guarded by mu_
  uint64_t closes_ = 0;                       // guarded by mu_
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
  std::shared_ptr<kit::TcpSession> s = Session();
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

std::shared_ptr<Link> MakeTcpLink(LinkEvents& events, const std::string& address, uint16_t port) {
  return std::make_shared<TcpLink>(events, address, port);
}

}  // namespace nolvik
