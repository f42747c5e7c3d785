/*
 * Talks to a loopback drive over one connected UDP or TCP socket. Connect makes the socket and,
 * when asked, starts a thread that sleeps in epoll on it without reading. A caller then uses
 * either RoundTrip, which sends and waits with a local buffer, or Send followed by repeated
 * ReadAvailable calls, which gather the reply in pending_. Both ways leave it to ReplyComplete to
 * find the end of a reply.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace bench {
namespace {

constexpr uint16_t kUdpPort = 7775;
constexpr uint16_t kTcpPort = 7776;
constexpr int kReplyTimeoutMs = 1000;

}  // namespace

std::unique_ptr<RawClient> RawClient::Connect(const std::string& address, Mode mode, bool watched) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(mode == Mode::kUdp ? kUdpPort : kTcpPort);
  if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return nullptr;
  // Only loopback drives are ever measured.
  if ((ntohl(to.sin_addr.s_addr) >> 24) != 127) return nullptr;
  int fd = ::socket(AF_INET, mode == Mode::kUdp ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (fd < 0) return nullptr;
  timeval tv{kReplyTimeoutMs / 1000, (kReplyTimeoutMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (mode == Mode::kTcp) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  // For UDP this sends nothing; it fixes the peer, so that send and recv need no address.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto client = std::unique_ptr<RawClient>(new RawClient(fd, mode));
  if (watched) client->StartWatcher();
  return client;
}

RawClient::~RawClient() {
  // The watcher sees stop_ only between waits, so the join can take about 50 ms. It must end
  // before the descriptors it uses are closed.
  stop_ = true;
  if (watcher_.joinable()) watcher_.join();
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
  ::close(fd_);
}

void RawClient::StartWatcher() {
  if (epoll_fd_ >= 0) return;
  epoll_fd_ = ::epoll_create1(0);
  if (epoll_fd_ < 0) return;
  epoll_event ev{};
  // Edge-triggered, because the watcher never reads: with level triggering, unread data would make
  // epoll_wait return at once, again and again.
  ev.events = EPOLLIN | EPOLLET;
  ev.data.fd = fd_;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd_, &ev);
  watcher_ = std::thread([this] {
    constexpr int kWakeMs = 50;
    epoll_event events[4];
    while (!stop_) ::epoll_wait(epoll_fd_, events, 4, kWakeMs);
  });
}

bool RawClient::RoundTrip(std::string_view frame, Wait wait) {
  if (::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
    return false;
  const int flags = wait == Wait::kBlocking ? 0 : MSG_DONTWAIT;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
  char buf[1500];
  size_t have = 0;
  for (;;) {
    ssize_t n = ::recv(fd_, buf + have, sizeof buf - have, flags);
    if (n < 0 && errno == EINTR) continue;
    // Only the busy poll retries here. In blocking mode flags is 0, so the EAGAIN of an expired
    // SO_RCVTIMEO falls through to the failure below.
    if (n < 0 && flags && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      continue;
    }
    if (n <= 0) return false;
    have += static_cast<size_t>(n);
    // A datagram is the whole reply; a stream may bring it in pieces.
    if (ReplyComplete(buf, have)) return have >= 3;
    // A full buffer without an end is a failure; going on would call recv with a length of 0.
    if (have == sizeof buf) return false;
  }
}

bool RawClient::Send(std::string_view frame) {
  // Drops what is left of the previous reply, so a client can have only one request out at a time.
  pending_size_ = 0;
  return ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(frame.size());
}

RawClient::Progress RawClient::ReadAvailable() {
  for (;;) {
    ssize_t n =
        ::recv(fd_, pending_ + pending_size_, sizeof pending_ - pending_size_, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::kPending;
    if (n <= 0) return Progress::kFailed;
    pending_size_ += static_cast<size_t>(n);
    if (ReplyComplete(pending_, pending_size_))
      return pending_size_ >= 3 ? Progress::kDone : Progress::kFailed;
    if (pending_size_ == sizeof pending_) return Progress::kFailed;
  }
}

}  // namespace bench
