// The UDP client: one bound and connected datagram socket per drive.
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "net/session.h"
#include "net/socket_kit.h"

namespace nolvik {
namespace kit {

// A pending ICMP error of a UDP socket: a drive that is off answers no datagram, and the
// socket itself stays usable.
bool TransientDatagramError(int err) {
  return err == ECONNREFUSED || err == EHOSTUNREACH || err == ENETUNREACH;
}

struct UdpSession : SessionBase<asio::ip::udp::socket>, std::enable_shared_from_this<UdpSession> {
  UdpSession(asio::io_context& io, UdpClient* o, UdpClientListener* l)
      : SessionBase(io), owner(o), listener(l) {}

  // The reader is an I/O thread or a host thread waiting for a reply (ReceivePending,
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
      if (auto* trace = Capturing()) trace->Udp(remote, local, buffer.data(), kept);
      if (static_cast<size_t>(n) > buffer.size()) {
        listener->HandleReceivedTooLong(owner, buffer.data(), static_cast<int>(kept));
      } else {
        listener->HandleReceived(owner, buffer.data(), static_cast<int>(n));
      }
      gate.Leave();
      if (delivered) ++*delivered;
    }
  }

  UdpClient* owner;
  UdpClientListener* listener;
  // Both ends as the packets show them, set before the session is shared.
  capture::Endpoint local;
  capture::Endpoint remote;
};

namespace {

// A host thread's read: the datagrams delivered, or -1 while another thread holds read_mu.
int ReadOnHost(UdpSession& s) {
  ReadGuard lock(s.read_mu, s.key());
  if (!lock) return -1;
  int delivered = 0;
  s.Drain(&delivered);
  return delivered;
}

}  // namespace
}  // namespace kit

// ---- UdpClient ----

UdpClient::UdpClient(UdpClientListener* listener) : listener_(listener) {}

UdpClient::~UdpClient() {
  StopClient();
}

int UdpClient::StartBound(const char* remote, uint16_t remote_port, uint16_t local_port, int async,
                          const char* bind_address) {
  (void)async;  // the outcome always arrives as an event
  {
    std::lock_guard lock(mu_);
    if (session_) return error_.Fail(kKitIllegalState, EALREADY);
  }
  if (!remote || !bind_address) return error_.Fail(kKitInvalidParam, EINVAL);
  asio::error_code ec;
  auto remote_ip = asio::ip::make_address_v4(remote, ec);
  if (ec) return error_.Fail(kKitInvalidParam, EINVAL);
  auto bind_ip = asio::ip::make_address_v4(bind_address, ec);
  if (ec) return error_.Fail(kKitInvalidParam, EINVAL);

  auto s = std::make_shared<kit::UdpSession>(kit::Io(), this, listener_);
  s->sock.open(asio::ip::udp::v4(), ec);
  if (ec) return error_.Fail(kKitSocketCreate, ec.value());
  s->sock.bind({bind_ip, local_port}, ec);
  if (ec) return error_.Fail(kKitSocketBind, ec.value());
  s->sock.connect({remote_ip, remote_port}, ec);
  if (ec) return error_.Fail(kKitConnectServer, ec.value());
  s->sock.non_blocking(true, ec);
  s->fd = s->sock.native_handle();
  s->local = kit::Captured(s->sock.local_endpoint(ec));
  s->remote = {remote_ip.to_uint(), remote_port};
  // One empty datagram announces the client; a drive ignores it.
  if (auto* trace = kit::Capturing()) trace->Udp(s->local, s->remote, nullptr, 0);
  (void)::send(s->fd, "", 0, MSG_NOSIGNAL | MSG_DONTWAIT);
  {
    std::lock_guard lock(mu_);
    session_ = s;
  }
  error_.Succeeded();
  asio::post(s->strand, [s] {
    kit::UdpSession::WaitReadable(s);
    if (s->gate.Enter()) {
      s->listener->HandleConnected(s->owner);
      s->gate.Leave();
    }
  });
  return 1;
}

int UdpClient::SendDatagram(const uint8_t* data, int length, int offset) {
  constexpr int kMaxDatagram = 1472;
  std::shared_ptr<kit::UdpSession> s;
  {
    std::lock_guard lock(mu_);
    s = session_;
  }
  if (!s) return error_.Fail(kKitIllegalState, ENOTCONN);
  if (!data || length < 0 || offset < 0 || offset > length)
    return error_.Fail(kKitInvalidParam, EINVAL);
  size_t n = static_cast<size_t>(length - offset);
  if (n > kMaxDatagram) return error_.Fail(kKitInvalidParam, EMSGSIZE);
  {
    std::lock_guard lock(s->fd_mu);
    if (s->fd < 0) return error_.Fail(kKitIllegalState, ENOTCONN);
    // Captured before it goes: a reply can never come first in the file.
    if (auto* trace = kit::Capturing()) trace->Udp(s->local, s->remote, data + offset, n);
    ssize_t sent = ::send(s->fd, data + offset, n, MSG_NOSIGNAL);
    // A pending ICMP error from an earlier datagram surfaces here once; send again.
    if (sent < 0 && errno == ECONNREFUSED) sent = ::send(s->fd, data + offset, n, MSG_NOSIGNAL);
    if (sent < 0) return error_.Fail(kKitSendData, errno);
  }
  listener_->HandleSent(this, data + offset, static_cast<int>(n));
  return 1;
}

int UdpClient::ReceivePending() {
  std::shared_ptr<kit::UdpSession> s = Session();
  return s ? std::max(kit::ReadOnHost(*s), 0) : 0;
}

HostReadHold UdpClient::ReadOnThisThread() {
  return kit::UdpSession::HoldForHost(Session());
}

int UdpClient::AwaitPending(std::chrono::microseconds timeout) {
  std::shared_ptr<kit::UdpSession> s = Session();
  if (!s || !kit::AwaitReadable(s->Descriptor(), timeout)) return -1;
  return kit::ReadOnHost(*s);
}

std::shared_ptr<kit::UdpSession> UdpClient::Session() const {
  std::lock_guard lock(mu_);
  return session_;
}

int UdpClient::StopClient() {
  std::shared_ptr<kit::UdpSession> s;
  {
    std::lock_guard lock(mu_);
    s = std::move(session_);
  }
  if (!s) return 0;
  s->gate.Close(s->Reading());
  s->CloseSocket();
  listener_->HandleClosed(this, SocketOperation::kClose, 0);
  return 1;
}

}  // namespace nolvik
