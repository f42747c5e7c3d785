// A link read by the host thread that waits for a reply: while the thread reads for
// itself the I/O thread leaves the socket alone, what it left unread is read once it lets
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

#include "net/link.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kPeerAddress = "127.0.93.1";

// What the link delivered, and on which thread.
struct Log : nolvik::LinkEvents {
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
  void LinkReceived(const uint8_t* data, size_t length, nolvik::Arrival) override {
    std::lock_guard lock(mu);
    received.push_back(
        {std::string(reinterpret_cast<const char*>(data), length), std::this_thread::get_id()});
    cv.notify_all();
  }
  void LinkConnected() override {
    std::lock_guard lock(mu);
    ++connected;
    cv.notify_all();
  }
  void LinkClosed() override {
    std::lock_guard lock(mu);
    ++closed;
    cv.notify_all();
  }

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

// The checks both kinds share; send(text) makes the peer send text to the link.
template <typename Send>
void ChecksReadingOnThisThread(nolvik::Link& link, Log& log, Send&& send) {
  const auto me = std::this_thread::get_id();
  // Held: the I/O thread leaves what comes to this thread; what it left unread it reads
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

TEST(HostReading, UdpLink) {
  Log log;
  uint16_t peer_port = 0;
  int peer = BoundPeer(SOCK_DGRAM, &peer_port);
  auto link = nolvik::MakeUdpLink(log, kPeerAddress, peer_port, 0);
  ASSERT_EQ(link->Start(), 1);
  ASSERT_TRUE(log.WaitFor([&] { return log.connected == 1; }));
  // The link announces itself with an empty datagram: its address for the replies.
  sockaddr_in from{};
  socklen_t len = sizeof from;
  char buf[16];
  ASSERT_EQ(::recvfrom(peer, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len), 0);
  ChecksReadingOnThisThread(*link, log, [&](const std::string& text) {
    ::sendto(peer, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
  });
  link->Close();
  EXPECT_EQ(log.Closed(), 1);
  EXPECT_FALSE(link->ReadOnThisThread());
  EXPECT_EQ(link->AwaitPending(1s), -1);
  ::close(peer);
}

TEST(HostReading, TcpLinkAndTheEndOfTheStream) {
  Log log;
  uint16_t peer_port = 0;
  int listener = BoundPeer(SOCK_STREAM, &peer_port);
  ASSERT_EQ(::listen(listener, 1), 0);
  auto link = nolvik::MakeTcpLink(log, kPeerAddress, peer_port);
  ASSERT_EQ(link->Start(), 1);
  int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(log.WaitFor([&] { return log.connected == 1; }));
  ChecksReadingOnThisThread(*link, log, [&](const std::string& text) {
    ::send(peer, text.data(), text.size(), MSG_NOSIGNAL);
  });

  // The drive ends the stream while this thread reads for itself: the wait stops on the
  // socket (it stays readable) and the end is reported before the hold ends.
  auto hold = link->ReadOnThisThread();
  ::close(peer);
  const auto start = Clock::now();
  int r = 0;
  while ((r = link->AwaitPending(3s)) == 0 && MsSince(start) < 3000) {
  }
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(log.WaitFor([&] { return log.closed == 1; })) << "the end was not reported";
  const auto after = Clock::now();
  EXPECT_EQ(link->AwaitPending(1s), -1);
  EXPECT_LT(MsSince(after), 500) << "waited on a stream that had ended";
  hold.reset();
  link->Close();
  EXPECT_EQ(log.Closed(), 1);

  // A closed link connects again on its next start, and a close reports the one it had.
  ASSERT_EQ(link->Start(), 1);
  peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(log.WaitFor([&] { return log.connected == 2; }));
  EXPECT_EQ(link->Start(), 0) << "a second connection on one link";
  EXPECT_EQ(link->LastErrorCode(), nolvik::kLinkIllegalState);
  link->Close();
  EXPECT_EQ(log.Closed(), 2);
  ::close(peer);
  ::close(listener);
}

}  // namespace
