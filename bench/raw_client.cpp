#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace bench {
namespace {

constexpr uint16_t kUdpPort = 7775;
constexpr uint16_t kTcpPort = 7776;
constexpr int kReplyTimeoutMs = 1000;

}  // namespace

std::unique_ptr<RawClient> RawClient::Connect(const std::string& address, Mode mode) {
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
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<RawClient>(new RawClient(fd, mode));
}

RawClient::~RawClient() {
  ::close(fd_);
}

bool RawClient::RoundTrip(std::string_view frame) {
  if (::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
    return false;
  char buf[1500];
  size_t have = 0;
  for (;;) {
    ssize_t n = ::recv(fd_, buf + have, sizeof buf - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    have += static_cast<size_t>(n);
    // A datagram is the whole reply; a stream may bring it in pieces.
    if (mode_ == Mode::kUdp || buf[have - 1] == '\r') return have >= 3;
    if (have == sizeof buf) return false;
  }
}

}  // namespace bench
