// The simulated drive, seen from plain client sockets over loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/drive.h"
#include "support/loopback.h"
#include "support/run.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nolvik::sim::Drive;

// Wire bytes written out; "\0\a" is the frame header 0x00 0x07.
std::string operator""_b(const char* bytes, size_t size) {
  return std::string(bytes, size);
}

sockaddr_in Endpoint(const std::string& address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  return sa;
}

bool Readable(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, static_cast<int>(timeout.count())) == 1;
}

// A host's end of the wire: a UDP socket or a TCP connection to one drive.
class Peer {
 public:
  Peer(bool tcp, const std::string& address, uint16_t udp_port = Drive::kUdpPort,
       uint16_t tcp_port = Drive::kTcpPort)
      : tcp_(tcp), to_(Endpoint(address, tcp ? tcp_port : udp_port)) {
    fd_ = socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
    if (tcp) {
      int one = 1;
      setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to_), sizeof to_) == 0;
      return;
    }
    sockaddr_in local = Endpoint("127.0.0.1", 0);
    connected_ = bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
  }
  ~Peer() { close(fd_); }

  bool connected() const { return connected_; }
  uint16_t local_port() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
  }

  void Send(const std::string& bytes) {
    if (tcp_) {
      ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(bytes.size()));
      return;
    }
    ASSERT_EQ(
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to_), sizeof to_),
        static_cast<ssize_t>(bytes.size()));
  }

  // One datagram, or what one read of the stream returns; empty after the timeout.
  std::string ReceiveOnce(std::chrono::milliseconds timeout = 1000ms) {
    if (!Readable(fd_, timeout)) return {};
    char buf[2048];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      reset_ = n < 0 && errno == ECONNRESET;
      return {};
    }
    return std::string(buf, static_cast<size_t>(n));
  }

  // Reads until `count` bytes arrived or the timeout passed.
  std::string Receive(size_t count, std::chrono::milliseconds timeout = 1000ms) {
    std::string out;
    auto deadline = Clock::now() + timeout;
    while (out.size() < count && Clock::now() < deadline && !closed_) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      out += ReceiveOnce(left);
      if (!tcp_) break;
    }
    return out;
  }

  std::string Exchange(const std::string& request, size_t reply_size) {
    Send(request);
    return Receive(reply_size);
  }

  // Sends a request and reads until the reply ends with 0x0D or the timeout passed.
  std::string Exchange(const std::string& request) {
    Send(request);
    std::string out;
    auto deadline = Clock::now() + 1000ms;
    while ((out.empty() || out.back() != '\r') && Clock::now() < deadline && !closed_) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      out += ReceiveOnce(left);
    }
    return out;
  }

  // TCP: true when the connection ended with a reset.
  bool reset() const { return reset_; }

  // TCP: true once the drive closed the connection.
  bool WaitClosed(std::chrono::milliseconds timeout = 1000ms) {
    auto deadline = Clock::now() + timeout;
    while (!closed_ && Clock::now() < deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      ReceiveOnce(left);
    }
    return closed_;
  }

 private:
  bool tcp_;
  sockaddr_in to_;
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  bool reset_ = false;
};

// Empty when the drive started, else why it did not. Another copy of this program (from
// another checkout) may hold the address for a moment, so a taken address is tried again for
// a bounded time.
std::string StartError(Drive& drive) {
  std::string error;
  auto deadline = Clock::now() + 5s;
  while (!drive.Start(&error)) {
    if (Clock::now() >= deadline) return error.empty() ? "failed" : error;
    std::this_thread::sleep_for(20ms);
  }
  return "";
}

// One started drive per test, served over the transport of the parameter.
class SimTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ASSERT_EQ(StartError(drive_), ""); }
  bool tcp() const { return GetParam(); }
  Peer Connect() { return Peer(tcp(), drive_.address()); }

  Drive drive_{nvtest::Address(1)};
};

INSTANTIATE_TEST_SUITE_P(Transports, SimTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Tcp" : "Udp"; });

TEST_P(SimTest, StoreAnswersQueriesAndWrites) {
  drive_.set_param("AC", "25.000");
  drive_.set_param("IV", "0");
  drive_.set_param("IV0", "600");
  Peer peer = Connect();
  ASSERT_TRUE(peer.connected());

  EXPECT_EQ(peer.Exchange("\0\aAC\r"_b), "\0\aAC=25.000\r"_b);
  EXPECT_EQ(peer.Exchange("\0\aAC30.5\r"_b), "\0\a%\r"_b);
  EXPECT_EQ(drive_.param("AC"), "30.5");
  EXPECT_EQ(peer.Exchange("\0\aAC\r"_b), "\0\aAC=30.5\r"_b);
  // A longer key is a query of its own, not a write to the two-letter code.
  EXPECT_EQ(peer.Exchange("\0\aIV0\r"_b), "\0\aIV0=600\r"_b);
  EXPECT_EQ(drive_.param("IV"), "0");
  EXPECT_EQ(peer.Exchange("\0\aZZ\r"_b), "\0\a?1\r"_b);
  EXPECT_EQ(peer.Exchange("\0\a\r"_b), "\0\a?1\r"_b);
  drive_.set_default_reply("%");
  EXPECT_EQ(peer.Exchange("\0\aFL\r"_b), "\0\a%\r"_b);

  std::vector<std::string> expected{"AC", "AC30.5", "AC", "IV0", "ZZ", "", "FL"};
  EXPECT_EQ(drive_.commands(), expected);
  for (const Drive::Request& r : drive_.requests()) {
    EXPECT_EQ(r.tcp, tcp());
    EXPECT_TRUE(r.framed);
  }
}

TEST_P(SimTest, ScriptedRepliesAreConsumedInOrder) {
  drive_.set_param("VE", "10");
  drive_.script(Drive::Reply("\0\aVE=1"_b));  // no final CR
  drive_.script(Drive::NoReply());
  drive_.script(Drive::Busy());
  drive_.script(Drive::Stray("\x55"_b, Drive::ReplyText("?4")));
  drive_.script(Drive::Default());
  Peer peer = Connect();
  const std::string query = "\0\aVE\r"_b;

  EXPECT_EQ(peer.Exchange(query, 6), "\0\aVE=1"_b);
  peer.Send(query);
  EXPECT_EQ(peer.ReceiveOnce(100ms), "");
  EXPECT_EQ(peer.Exchange(query), "\0\a*\r"_b);
  EXPECT_EQ(peer.Exchange(query), "\x55\0\a?4\r"_b);
  EXPECT_EQ(peer.Exchange(query), "\0\aVE=10\r"_b);
  // With the queue empty the store answers again.
  EXPECT_EQ(peer.Exchange(query), "\0\aVE=10\r"_b);

  drive_.script(Drive::NoReply());
  drive_.clear_script();
  EXPECT_EQ(peer.Exchange(query), "\0\aVE=10\r"_b);
}

TEST_P(SimTest, RawRequests) {
  Peer peer = Connect();
  // Word 0x00010000, hardware address 02-00 and the address bytes, then the address again
  // and two zero bytes.
  EXPECT_EQ(peer.Exchange("\x00\x63"_b, 18),
            "\x00\x63\x00\x01\x00\x00\x02\x00\x7F\x00\x0A\x01\x7F\x00\x0A\x01\x00\x00"_b);
  drive_.set_ping_reply(0x12345678, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
  EXPECT_EQ(peer.Exchange("\x00\x63"_b, 18).substr(0, 12),
            "\x00\x63\x12\x34\x56\x78\x00\x1A\x2B\x3C\x4D\x5E"_b);
  EXPECT_EQ(peer.Exchange("\x00\x5F\x01"_b, 3), "\x00\x5F\x01"_b);

  ASSERT_TRUE(drive_.wait_for_requests(3, 1000ms));
  std::vector<Drive::Request> requests = drive_.requests();
  EXPECT_EQ(requests[0].bytes, "\x00\x63"_b);
  EXPECT_FALSE(requests[0].framed);
  EXPECT_EQ(requests[2].bytes, "\x00\x5F\x01"_b);
  EXPECT_TRUE(drive_.commands().empty());
}

TEST_P(SimTest, DelayedReply) {
  drive_.script(Drive::Delayed(80ms, Drive::ReplyText("%")));
  Peer peer = Connect();
  auto start = Clock::now();
  peer.Send("\0\aFL\r"_b);
  EXPECT_EQ(peer.ReceiveOnce(40ms), "");
  EXPECT_EQ(peer.Receive(4), "\0\a%\r"_b);
  EXPECT_GE(Clock::now() - start, 75ms);

  drive_.set_reply_delay(60ms);
  drive_.set_param("AC", "1");
  start = Clock::now();
  EXPECT_EQ(peer.Exchange("\0\aAC\r"_b), "\0\aAC=1\r"_b);
  EXPECT_GE(Clock::now() - start, 55ms);
}

TEST(SimDrive, DelayedReplyBlocksNeitherTheOtherProtocolNorOtherDrives) {
  Drive slow(nvtest::Address(2));
  Drive other(nvtest::Address(3));
  ASSERT_EQ(StartError(slow), "");
  ASSERT_EQ(StartError(other), "");
  slow.set_param("AC", "1");
  other.set_param("AC", "2");
  slow.script(Drive::Delayed(400ms, Drive::ReplyText("%")));

  Peer waiting(false, nvtest::Address(2));
  waiting.Send("\0\aFL\r"_b);
  ASSERT_TRUE(slow.wait_for_requests(1, 1000ms));
  auto start = Clock::now();
  Peer tcp(true, nvtest::Address(2));
  EXPECT_EQ(tcp.Exchange("\0\aAC\r"_b), "\0\aAC=1\r"_b);
  Peer second(false, nvtest::Address(3));
  EXPECT_EQ(second.Exchange("\0\aAC\r"_b), "\0\aAC=2\r"_b);
  EXPECT_LT(Clock::now() - start, 300ms);
  EXPECT_EQ(waiting.Receive(4), "\0\a%\r"_b);
}

// The store's fixed delay counts from each request's own arrival: eight drives asked at once
// answer after about one delay, and requests queued on one TCP connection do not add up.
TEST_P(SimTest, ReplyDelayIsPerRequest) {
  constexpr auto kDelay = 40ms;
  std::vector<std::unique_ptr<Drive>> drives;
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < 8; ++i) {
    drives.push_back(std::make_unique<Drive>(nvtest::Prefix() + std::to_string(20 + i)));
    ASSERT_EQ(StartError(*drives.back()), "");
    drives.back()->set_param("AC", std::to_string(i));
    drives.back()->set_reply_delay(kDelay);
    peers.push_back(std::make_unique<Peer>(tcp(), drives.back()->address()));
  }
  auto start = Clock::now();
  for (auto& peer : peers) peer->Send("\0\aAC\r"_b);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(peers[i]->Receive(7), "\0\aAC="_b + std::to_string(i) + "\r");
  auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, kDelay - 2ms);
  EXPECT_LT(elapsed, 4 * kDelay);  // one after the other would take 8 delays

  // Microseconds are kept: 2.5 ms is not cut to 2.
  drive_.set_param("AC", "1");
  drive_.set_reply_delay(2500us);
  Peer peer = Connect();
  start = Clock::now();
  EXPECT_EQ(peer.Exchange("\0\aAC\r"_b), "\0\aAC=1\r"_b);
  EXPECT_GE(Clock::now() - start, 2400us);

  if (!tcp()) return;
  drive_.set_reply_delay(kDelay);
  start = Clock::now();
  peer.Send("\0\aAC\r\0\aAC\r\0\aAC\r\0\aAC\r"_b);
  EXPECT_EQ(peer.Receive(28), "\0\aAC=1\r\0\aAC=1\r\0\aAC=1\r\0\aAC=1\r"_b);
  elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, kDelay - 2ms);
  EXPECT_LT(elapsed, 3 * kDelay);
}

TEST_P(SimTest, SplitReplyArrivesInPieces) {
  drive_.script(Drive::Split({"\0\aAC"_b, "=1\r"}, 80ms));
  Peer peer = Connect();
  peer.Send("\0\aAC\r"_b);
  EXPECT_EQ(peer.ReceiveOnce(), "\0\aAC"_b);
  EXPECT_EQ(peer.ReceiveOnce(40ms), "");
  EXPECT_EQ(peer.ReceiveOnce(), "=1\r");
}

TEST(SimDrive, TcpStreamIsCutIntoRequests) {
  Drive drive(nvtest::Address(4));
  ASSERT_EQ(StartError(drive), "");
  drive.set_param("AC", "1");
  drive.set_param("VE", "2");
  Peer peer(true, drive.address());

  // Two frames in one write get two replies, in order.
  peer.Send("\0\aAC\r\0\aVE\r"_b);
  EXPECT_EQ(peer.Receive(14), "\0\aAC=1\r\0\aVE=2\r"_b);
  // A frame in pieces, followed by a Ping in the same write as its end.
  peer.Send("\x00"_b);
  ASSERT_TRUE(drive.wait_for_requests(2, 1000ms));
  peer.Send("\aA"_b);
  peer.Send("C\r\x00\x63"_b);
  EXPECT_EQ(peer.Receive(7 + 18).substr(0, 9), "\0\aAC=1\r\x00\x63"_b);
  std::vector<std::string> expected{"AC", "VE", "AC"};
  EXPECT_EQ(drive.commands(), expected);
  EXPECT_EQ(drive.requests().size(), 4u);
}

TEST(SimDrive, TcpConnectionControl) {
  Drive drive(nvtest::Address(5));
  ASSERT_EQ(StartError(drive), "");
  Peer first(true, drive.address());
  Peer second(true, drive.address());
  ASSERT_TRUE(nvtest::Eventually([&] { return drive.tcp_connections() == 2; }));

  drive.script(Drive::DropConnection());
  first.Send("\0\aAC\r"_b);
  EXPECT_TRUE(first.WaitClosed());
  EXPECT_TRUE(nvtest::Eventually([&] { return drive.tcp_connections() == 1; }));

  drive.drop_tcp_connections();
  EXPECT_EQ(drive.tcp_connections(), 0u);
  EXPECT_TRUE(second.WaitClosed());

  drive.set_refuse_tcp(true);
  Peer refused(true, drive.address());
  EXPECT_TRUE(refused.WaitClosed());
  EXPECT_EQ(drive.tcp_connections(), 0u);
  drive.set_refuse_tcp(false);
  Peer accepted(true, drive.address());
  EXPECT_EQ(accepted.Exchange("\0\aZZ\r"_b), "\0\a?1\r"_b);

  // Half a reply, then a reset rather than an orderly end.
  drive.script(Drive::Stray("\0\aAC=1"_b, Drive::ResetConnection()));
  EXPECT_EQ(accepted.Exchange("\0\aAC\r"_b, 6), "\0\aAC=1"_b);
  EXPECT_TRUE(accepted.WaitClosed());
  EXPECT_TRUE(accepted.reset());
  EXPECT_TRUE(nvtest::Eventually([&] { return drive.tcp_connections() == 0; }));
}

TEST(SimDrive, RequestRecord) {
  Drive drive(nvtest::Address(6));
  ASSERT_EQ(StartError(drive), "");
  Peer peer(false, drive.address());
  peer.Send("");  // an empty datagram is no request
  peer.Send("\0\aAC\r"_b);
  peer.Send("\x00\x63"_b);
  ASSERT_TRUE(drive.wait_for_requests(2, 1000ms));
  EXPECT_FALSE(drive.wait_for_requests(3, 50ms));
  std::vector<Drive::Request> requests = drive.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].bytes, "\0\aAC\r"_b);
  EXPECT_EQ(requests[0].command, "AC");
  EXPECT_FALSE(requests[0].tcp);
  EXPECT_EQ(drive.last_udp_peer_port(), peer.local_port());
  drive.clear_requests();
  EXPECT_TRUE(drive.requests().empty());
}

TEST(SimDrive, Lifecycle) {
  Drive drive(nvtest::Address(7));
  drive.set_udp_port(0);
  drive.set_tcp_port(0);
  ASSERT_EQ(StartError(drive), "");
  uint16_t udp_port = drive.udp_port();
  ASSERT_NE(udp_port, 0);

  // The port is taken, and only loopback addresses are served.
  Drive twin(nvtest::Address(7));
  twin.set_udp_port(udp_port);
  std::string error;
  EXPECT_FALSE(twin.Start(&error));
  EXPECT_FALSE(error.empty());
  Drive outside("10.1.2.3");
  EXPECT_FALSE(outside.Start(&error));

  // Stopping with a reply pending and a connection open, then starting again on the port.
  drive.script(Drive::Delayed(10s, Drive::ReplyText("%")));
  Peer udp(false, drive.address(), udp_port);
  Peer tcp(true, drive.address(), 0, drive.tcp_port());
  udp.Send("\0\aFL\r"_b);
  ASSERT_TRUE(drive.wait_for_requests(1, 1000ms));
  auto start = Clock::now();
  drive.Stop();
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_FALSE(drive.running());
  EXPECT_TRUE(tcp.WaitClosed());
  drive.set_udp_port(udp_port);
  ASSERT_TRUE(drive.Start(&error)) << error;
  EXPECT_EQ(udp.Exchange("\0\aZZ\r"_b), "\0\a?1\r"_b);
}

}  // namespace
