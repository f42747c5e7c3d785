// The UDP link: one bound and connected datagram socket per drive.
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "net/link.h"
#include "net/session.h"

namespace nolvik {
namespace kit {

// A pending ICMP error of a UDP socket: a drive that is off answers no datagram, and the
// socket itself stays usable.
bool TransientDatagramError(int err) {
  return err == ECONNREFUSED || err == EHOSTUNREACH || err == ENETUNREACH;
}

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

namespace {

class UdpLink final : public Link {
 public:
  UdpLink(LinkEvents& events, std::string address, uint16_t port, uint16_t local_port)
      : events_(events), address_(std::move(address)), port_(port), local_port_(local_port) {}
  ~UdpLink() override { Close(); }

  int Start() override;
  void Close() override;
  int Send(const uint8_t* data, size_t length) override;
  int ReceivePending() override {
    std::shared_ptr<kit::UdpSession> s = Session();
    return s ? std::max(kit::ReadOnHost(*s), 0) : 0;
  }
  HostReadHold ReadOnThisThread() override { return kit::UdpSession::HoldForHost(Session()); }
  int AwaitPending(std::chrono::microseconds timeout) override {
    std::shared_ptr<kit::UdpSession> s = Session();
    if (!s || !kit::AwaitReadable(s->Descriptor(), timeout)) return -1;
    return kit::ReadOnHost(*s);
  }

 private:
  std::shared_ptr<kit::UdpSession> Session() const {
    std::lock_guard lock(mu_);
    return session_;
  }

  LinkEvents& events_;
  const std::string address_;
  const uint16_t port_;
  const uint16_t local_port_;
  mutable std::mutex mu_;
  std::shared_ptr<kit::UdpSession> session_;  // guarded by mu_
};

int UdpLink::Start() {
  if (Session()) return Fail(kLinkIllegalState, EALREADY);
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
  std::shared_ptr<kit::UdpSession> s = Session();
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

}  // namespace

std::shared_ptr<Link> MakeUdpLink(LinkEvents& events, const std::string& address, uint16_t port,
                                  uint16_t local_port) {
  return std::make_shared<UdpLink>(events, address, port, local_port);
}

}  // namespace nolvik
