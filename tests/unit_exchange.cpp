// The exchange without the library instance: a drive whose link talks to a plain socket on
// loopback in place of a drive, and a context whose drive access is the test's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "drive/drive.h"
#include "exchange/typed_access.h"

namespace {

using namespace std::chrono_literals;
using nolvik::Drive;

// Its own loopback block (support/loopback.def).
constexpr const char* kPeerAddress = "127.0.103.2";
constexpr uint16_t kLocalPort = 26900;

struct Quiet : nolvik::DriveEvents {
  void DriveConnected(Drive&) override {}
  void DriveClosed(Drive&) override {}
  void DriveReceived(Drive&, const uint8_t*, size_t) override {}
};

struct OneDrive : nolvik::DriveAccess {
  std::shared_ptr<Drive> drive;
  int sent = 0;
  std::shared_ptr<Drive> Find(uint16_t node) override { return node == 1 ? drive : nullptr; }
  int Check(Drive& d) override { return d.Connected(); }
  void DataSent(Drive&) override { ++sent; }
};

// A UDP peer at the drive's port that answers each frame with `reply` after `delay`.
class Peer {
 public:
  Peer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(nolvik::kUdpRemotePort);
    ::inet_pton(AF_INET, kPeerAddress, &a.sin_addr);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~Peer() { ::close(fd_); }
  // Answers the next framed request; false when none came.
  bool Answer(const std::string& reply, std::chrono::microseconds delay) {
    char buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    timeval limit{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    for (;;) {
      ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) return false;
      if (n > 0) break;  // not the client's empty announcement
    }
    std::this_thread::sleep_for(delay);
    ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    return true;
  }

 private:
  int fd_ = -1;
};

class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    access.drive = std::make_shared<Drive>(0, kPeerAddress, nolvik::LinkKind::kUdp, events);
    ASSERT_NE(access.drive->StartUdp(kLocalPort), 0);
    ASSERT_NE(access.drive->WaitConnected(1000), 0);
    settings.timeout_ms = 400;
  }
  void TearDown() override { access.drive->StopLink(); }

  // One query answered after `delay`: its result and reply.
  std::pair<int, std::string> Query(std::chrono::microseconds delay) {
    std::thread answer([&] {
      peer.Answer(std::string("\x00\x07"
                              "AC=1\r",
                              7),
                  delay);
    });
    std::string reply;
    int result = nolvik::ExecuteWithRetry(cx, 1, "AC", "AC=", reply);
    answer.join();
    return {result, reply};
  }

  Peer peer;
  Quiet events;
  OneDrive access;
  nolvik::ExchangeSettings settings;
  nolvik::ErrorRecord errors;
  nolvik::CommandMutex command_mutex;
  nolvik::StartGate gate;
  nolvik::ExchangeContext cx{settings, errors, command_mutex, gate, access};
};

// The waiter spins for a drive it has not heard yet, and no longer once an answer came late
// or not at all (how quickly a quick answer comes is the benchmark's to measure).
TEST_F(Exchange, StopsSpinningForADriveThatAnswersLate) {
  auto& pays = access.drive->reply_spin_pays();
  EXPECT_TRUE(pays.load());
  EXPECT_EQ(Query(20ms), std::make_pair(1, std::string("AC=1")));
  EXPECT_FALSE(pays.load()) << "it answered after 20 ms";
  pays = true;
  settings.timeout_ms = 5;
  std::string reply;
  EXPECT_EQ(nolvik::ExecuteWithRetry(cx, 1, "AC", "AC=", reply), 0);
  EXPECT_FALSE(pays.load()) << "it did not answer";
}

// The node becomes its drive once, in the context the caller hands down: the context's
// error record gets the failure, and a node without a drive sends nothing.
TEST_F(Exchange, FailuresGoToTheContextsRecord) {
  std::string reply;
  EXPECT_EQ(nolvik::ExecuteWithRetry(cx, 2, "AC", "AC=", reply), 0);
  EXPECT_EQ(errors.Get().code, 101);
  EXPECT_EQ(errors.Get().command, "AC");
  settings.timeout_ms = 5;
  EXPECT_EQ(nolvik::ExecuteWithRetry(cx, 1, "AC", "AC=", reply), 0);
  EXPECT_EQ(errors.Get().code, 102);
  EXPECT_EQ(access.sent, 1);
}

}  // namespace
