// A command's round trip allocates nothing on the heap, counted over every thread of the
// process: this program replaces the global operator new, which the library's calls
// (and the kit's threads) reach too. The drive is a plain socket that answers from a fixed buffer,
// so that only the library's allocations count.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <string>
#include <thread>

#include "nolvik.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/replaced_new.h"

namespace {

std::atomic<uint64_t> g_allocations{0};   // by every thread
thread_local uint64_t t_allocations = 0;  // by this one

}  // namespace

bool replaced_new::Admit(size_t) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  ++t_allocations;
  return true;
}

namespace {

using nvtest::Mode;

constexpr char kReply[] =
    "\x00\x07"
    "AC=25.000\r";

// Answers every "AC" frame with kReply, over UDP or over one TCP connection, until stopped.
class Answerer {
 public:
  Answerer(Mode mode, const std::string& address) : tcp_(mode == Mode::kTcp) {
    fd_ = ::socket(AF_INET, (tcp_ ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(tcp_ ? 7776 : 7775);
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (tcp_) {
      EXPECT_EQ(::listen(fd_, 4), 0);
    }
    Limit(fd_);
    thread_ = std::thread([this] { Run(); });
  }
  ~Answerer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

 private:
  static void Limit(int fd) {
    timeval t{0, 20000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  }
  void Run() {
    char buf[2048];
    int peer = -1;
    while (!stop_) {
      if (tcp_ && peer < 0) {
        peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer >= 0) Limit(peer);
        continue;
      }
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n =
          tcp_ ? ::recv(peer, buf, sizeof buf, 0)
               : ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (tcp_ && n == 0) {
        ::close(peer);
        peer = -1;
      }
      if (n <= 0) continue;
      if (tcp_) {
        ::send(peer, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
      } else {
        ::sendto(fd_, kReply, sizeof kReply - 1, 0, reinterpret_cast<sockaddr*>(&from), len);
      }
    }
    if (peer >= 0) ::close(peer);
  }

  const bool tcp_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class Allocations : public ::testing::TestWithParam<Mode> {};

TEST_P(Allocations, NoneOnATypedReadsRoundTrip) {
  const std::string address = nvtest::Address(2);
  Answerer drive(GetParam(), address);
  ClearAllAxes();
  ASSERT_EQ(AddAxis(address.c_str()), 1);
  nvtest::SeedPorts({address}, nvtest::Port(GetParam() == Mode::kTcp ? 1 : 0));
  ASSERT_EQ(Open(GetParam() == Mode::kTcp ? 1 : 0), 1) << nvtest::LastError().description;
  SetExecuteTimeOut(250);
  double value = 0;
  // Warm: the buffers reach their size, Asio's recycled handler memory is in place.
  for (int k = 0; k < 50; ++k) ASSERT_EQ(ReadAccelerationRate(1, &value), 1);
  constexpr int kReads = 200;
  const uint64_t before = g_allocations.load();
  const uint64_t own_before = t_allocations;
  int ok = 0;
  for (int k = 0; k < kReads; ++k) ok += ReadAccelerationRate(1, &value);
  const uint64_t after = g_allocations.load();
  const uint64_t own = t_allocations - own_before;
  EXPECT_EQ(ok, kReads);
  EXPECT_EQ(value, 25.0);
  // Nothing on the calling thread, nothing on the kit's: the link's handlers take their
  // memory from the link, and Asio recycles what its one I/O thread allocates.
  EXPECT_EQ(own, 0u) << "the calling thread allocated " << own;
  EXPECT_EQ(after - before, 0u) << "the process allocated " << (after - before);
  SetExecuteTimeOut(30);
  Close();
  ClearAllAxes();
}

INSTANTIATE_TEST_SUITE_P(Modes, Allocations, ::testing::Values(Mode::kUdp, Mode::kTcp),
                         nvtest::ModeName);

}  // namespace
