// A kit object read by the host thread that waits for a reply: while the thread reads for
// itself the I/O threads leave the socket alone, what it left unread is read once it lets
// go, and the end of a TCP stream is still reported. Against a plain socket on
// loopback in place of a drive.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/socket_kit.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kPeerAddress = "127.0.93.1";
constexpr const char* kClientAddress = "127.0.93.2";

// What the kit object delivered, and on which thread.
struct Log : nolvik::UdpClientListener, nolvik::TcpAgentListener {
  struct Receipt {
    std::string bytes;
    std::thread::id thread;
  };

  template <typename Pred>
  bool WaitFor(Pred pred, std::chrono::milliseconds limit = 3s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, pred);
  }
  std::vector<Receipt> Received() {
    std::lock_guard lock(mu);
    return received;
  }
  int Closed() {
    std::lock_guard lock(mu);
    return closed;
  }
  int Received(const uint8_t* data, int length) {
    std::lock_guard lock(mu);
    received.push_back({std::string(reinterpret_cast<const char*>(data), size_t(length)),
                        std::this_thread::get_id()});
    cv.notify_all();
    return 0;
  }
  int Connected() {
    std::lock_guard lock(mu);
    ++connected;
    cv.notify_all();
    return 0;
  }
  int Closing() {
    std::lock_guard lock(mu);
    ++closed;
    cv.notify_all();
    return 0;
  }

  int HandleConnected(nolvik::UdpClient*) override { return Connected(); }
  int HandleSent(nolvik::UdpClient*, const uint8_t*, int) override { return 0; }
  int HandleReceived(nolvik::UdpClient*, const uint8_t* d, int n) override {
    return Received(d, n);
  }
  int HandleReceivedTooLong(nolvik::UdpClient*, const uint8_t* d, int n) override {
    return Received(d, n);
  }
  int HandleClosed(nolvik::UdpClient*, nolvik::SocketOperation, int) override { return Closing(); }
  int HandlePrepareConnect(nolvik::TcpAgent*, nolvik::ConnectionId, int) override { return 0; }
  int HandleConnected(nolvik::TcpAgent*, nolvik::ConnectionId) override { return Connected(); }
  int HandleSent(nolvik::TcpAgent*, nolvik::ConnectionId, const uint8_t*, int) override {
    return 0;
  }
  int HandleReceived(nolvik::TcpAgent*, nolvik::ConnectionId, const uint8_t* d, int n) override {
    return Received(d, n);
  }
  int HandleClosed(nolvik::TcpAgent*, nolvik::ConnectionId, nolvik::SocketOperation, int) override {
    return Closing();
  }
  int HandleShutdown(nolvik::TcpAgent*) override { return 0; }

  std::mutex mu;
  std::condition_variable cv;
  std::vector<Receipt> received;
  int connected = 0;
  int closed = 0;
};

sockaddr_in Address(const char* ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

// A socket of `type` bound to the peer address; its port.
int BoundPeer(int type, uint16_t* port) {
  int fd = ::socket(AF_INET, type, 0);
  sockaddr_in a = Address(kPeerAddress, 0);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The checks both kinds share; send(text) makes the peer send text to the kit object.
template <typename Link, typename Send>
void ChecksReadingOnThisThread(Link& link, Log& log, Send&& send) {
  const auto me = std::this_thread::get_id();
  // Held: the I/O threads leave what comes to this thread; what it left unread they read
  // once it lets go.
  auto hold = link.ReadOnThisThread();
  ASSERT_TRUE(hold);
  send("A\r");
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(log.Received().empty()) << "read by an I/O thread during the hold";
  hold.reset();
  ASSERT_TRUE(log.WaitFor([&] { return log.received.size() == 1; }))
      << "what came during the hold was not read after it";
  auto got = log.Received();
  EXPECT_EQ(got[0].bytes, "A\r");

  // A wait on the socket ends when the reply comes and reads it here.
  hold = link.ReadOnThisThread();
  std::thread peer([&] {
    std::this_thread::sleep_for(20ms);
    send("B\r");
  });
  const auto start = Clock::now();
  int delivered = 0;
  while (delivered == 0 && MsSince(start) < 3000) delivered = link.AwaitPending(3s);
  peer.join();
  EXPECT_EQ(delivered, 1);
  EXPECT_LT(MsSince(start), 2000);
  got = log.Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].bytes, "B\r");
  EXPECT_EQ(got[1].thread, me);
  // Nothing comes: the wait lasts its time-out, then reads nothing.
  const auto quiet = Clock::now();
  EXPECT_EQ(link.AwaitPending(30ms), 0);
  EXPECT_GE(MsSince(quiet), 25);
  hold.reset();

  // Not held: an I/O thread reads.
  send("C\r");
  ASSERT_TRUE(log.WaitFor([&] { return log.received.size() == 3; }));
  EXPECT_EQ(log.Received()[2].bytes, "C\r");
  EXPECT_NE(log.Received()[2].thread, me);
}

TEST(HostReading, UdpClient) {
  Log log;
  uint16_t peer_port = 0;
  int peer = BoundPeer(SOCK_DGRAM, &peer_port);
  nolvik::UdpClient client(&log);
  ASSERT_EQ(client.StartBound(kPeerAddress, peer_port, 0, 1, kClientAddress), 1);
  ASSERT_TRUE(log.WaitFor([&] { return log.connected == 1; }));
  // The client announces itself with an empty datagram: its address for the replies.
  sockaddr_in from{};
  socklen_t len = sizeof from;
  char buf[16];
  ASSERT_EQ(::recvfrom(peer, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len), 0);
  ChecksReadingOnThisThread(client, log, [&](const std::string& text) {
    ::sendto(peer, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
  });
  client.StopClient();
  EXPECT_FALSE(client.ReadOnThisThread());
  EXPECT_EQ(client.AwaitPending(1s), -1);
  ::close(peer);
}

TEST(HostReading, TcpAgentAndTheEndOfTheStream) {
  Log log;
  uint16_t peer_port = 0;
  int listener = BoundPeer(SOCK_STREAM, &peer_port);
  ASSERT_EQ(::listen(listener, 1), 0);
  nolvik::TcpAgent agent(&log);
  ASSERT_EQ(agent.StartAgent(nullptr, 1, 0), 1);
  nolvik::ConnectionId id = 0;
  ASSERT_EQ(agent.ConnectTo(kPeerAddress, peer_port, &id), 1);
  int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(log.WaitFor([&] { return log.connected == 1; }));
  ChecksReadingOnThisThread(agent, log, [&](const std::string& text) {
    ::send(peer, text.data(), text.size(), MSG_NOSIGNAL);
  });

  // The drive ends the stream while this thread reads for itself: the wait stops on the
  // socket (it stays readable) and the end is reported before the hold ends.
  auto hold = agent.ReadOnThisThread();
  ::close(peer);
  const auto start = Clock::now();
  int r = 0;
  while ((r = agent.AwaitPending(3s)) == 0 && MsSince(start) < 3000) {
  }
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(log.WaitFor([&] { return log.closed == 1; })) << "the end was not reported";
  const auto after = Clock::now();
  EXPECT_EQ(agent.AwaitPending(1s), -1);
  EXPECT_LT(MsSince(after), 500) << "waited on a stream that had ended";
  hold.reset();
  agent.StopAgent();
  EXPECT_EQ(log.Closed(), 1);
  ::close(listener);
}

}  // namespace
