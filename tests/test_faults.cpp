// Faults injected by the simulated drive, in both modes: lost, late and delayed replies,
// garbage and oversized receipts, a connection reset in the middle of a reply, a drive that
// goes away and comes back, and Close while commands run on other threads. Every test ends
// holding no more descriptors or threads than it started with.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "nolvik.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/resources.h"
#include "support/run.h"

namespace {

using nolvik::sim::Drive;
using nvtest::Clock;
using nvtest::Eventually;
using nvtest::Execute;
using nvtest::LastError;
using nvtest::Mode;
using nvtest::Ms;
using nvtest::Since;

const std::string kHead("\x00\x07", 2);

// One drive, opened fresh for each test; the settings back at their defaults
// and the process's descriptors and threads counted around the test.
class Faults : public nvtest::DrivesTest {
 protected:
  Faults() : DrivesTest(nvtest::Prefix(), 1, nvtest::Port()) {}
  static void SetUpTestSuite() {
    // The simulator's threads and reactor start with its first running drive and stay:
    // start them before any count is taken.
    Drive warm_up(nvtest::Address(250));
    ASSERT_TRUE(warm_up.Start());
  }
  void SetUp() override {
    before_ = nvtest::CountResources();
    DrivesTest::SetUp();
    drive().set_param("AC", "12.500");
    drive().set_param("VE", "3.000");
  }
  void TearDown() override {
    DrivesTest::TearDown();
    auto after = nvtest::CountResourcesAtMost(before_);
    EXPECT_LE(after.descriptors, before_.descriptors) << "before:\n"
                                                      << before_.descriptor_list << "after:\n"
                                                      << after.descriptor_list;
    EXPECT_LE(after.threads, before_.threads);
    std::printf("[ figures  ] descriptors %d -> %d, threads %d -> %d\n", before_.descriptors,
                after.descriptors, before_.threads, after.threads);
  }
  bool tcp() const { return GetParam() == Mode::kTcp; }

  nvtest::Resources before_;
};

INSTANTIATE_TEST_SUITE_P(Modes, Faults, ::testing::Values(Mode::kUdp, Mode::kTcp),
                         nvtest::ModeName);

// A reply in five lost: with four attempts per command nearly every read succeeds, each
// with the drive's value, and a read that still fails says the drive did not respond.
TEST_P(Faults, OneReplyInFiveLostIsRecoveredByRetries) {
  SetExecuteTimeOut(20);
  SetExecuteRetryTimes(4);
  drive().set_faults({.loss = 0.2, .seed = 20261222});
  constexpr int kCommands = 200;
  int succeeded = 0;
  auto start = Clock::now();
  for (int i = 0; i < kCommands; ++i) {
    double value = 0;
    if (ReadAccelerationRate(1, &value)) {
      ++succeeded;
      EXPECT_EQ(value, 12.5);
      continue;
    }
    auto e = LastError();
    EXPECT_EQ(e.code, 102);
    EXPECT_EQ(e.command, "AC");
  }
  auto sent = static_cast<int>(drive().commands().size());
  EXPECT_GE(succeeded, kCommands - 5);
  EXPECT_GT(sent, kCommands);  // the faults were real: some commands needed a retry
  std::printf("[ figures  ] %s: %d commands, %d frames sent, %d retries, %d succeeded, %lld ms\n",
              tcp() ? "tcp" : "udp", kCommands, sent, sent - kCommands, succeeded,
              static_cast<long long>(Since(start).count()));
}

// Replies delayed to either side of the time-out, for both attempts of a read. Whatever
// the timing, a read gives its own value or fails as "no response"; the read of another
// parameter that follows, while late replies may still come, never takes one of them.
TEST_P(Faults, RepliesDelayedAroundTheTimeOut) {
  constexpr int kTimeout = 20;
  SetExecuteTimeOut(kTimeout);
  SetExecuteRetryTimes(2);
  int ok = 0;
  std::string outcomes;
  for (int delay : {5, 15, 19, 21, 25, 30, 38, 45}) {
    SCOPED_TRACE("delay " + std::to_string(delay));
    drive().script(Drive::Delayed(Ms(delay), Drive::Default()));
    drive().script(Drive::Delayed(Ms(delay), Drive::Default()));
    double ac = 0;
    auto start = Clock::now();
    int result = ReadAccelerationRate(1, &ac);
    // Two attempts of up to twice the time-out each, and the pause between them.
    EXPECT_LT(Since(start), Ms(4 * kTimeout + 1 + 200));
    if (result) {
      EXPECT_EQ(ac, 12.5);
      ++ok;
    } else {
      EXPECT_EQ(LastError().code, 102);
    }
    outcomes += " " + std::to_string(delay) + (result ? ":ok" : ":102");
    // A different query while late "AC=" replies may still be on their way.
    drive().script(Drive::Delayed(Ms(8), Drive::Default()));
    double ve = 0;
    if (ReadVelocity(1, &ve)) {
      EXPECT_EQ(ve, 3.0);
    } else {
      int code = LastError().code;
      EXPECT_TRUE(code == 102 || code == 103) << code;
    }
    // Let every late reply arrive, then the drive answers as usual again.
    std::this_thread::sleep_for(Ms(3 * delay + 10));
    drive().clear_script();
    ASSERT_EQ(ReadVelocity(1, &ve), 1);
    EXPECT_EQ(ve, 3.0);
  }
  EXPECT_GE(ok, 3);  // at least the delays well under the time-out
  std::printf("[ figures  ] %s: delay (ms) and outcome at a 20 ms time-out:%s\n",
              tcp() ? "tcp" : "udp", outcomes.c_str());
}

// A reply that comes after its command timed out arrives while the next command waits. When
// the expected texts tell the two apart, the late reply is not taken for the next one's:
// the next command gets its own reply, or, when only the late one came, fails as an
// incorrect response.
TEST_P(Faults, LateReplyOfAnotherCommandIsNotTakenForItsOwn) {
  // Wide gaps: the late reply lands 30 ms into the next wait, the own reply 30 ms after it,
  // and the wait, doubled once the late reply came, runs 60 ms longer still.
  SetExecuteTimeOut(60);
  struct Case {
    const char* name;
    Drive::Action next;  // how the drive answers the next command
    int result;
    int code;
  };
  const Case cases[] = {
      {"own reply after the late one", Drive::Delayed(Ms(60), Drive::Default()), 1, 0},
      {"own reply never comes", Drive::NoReply(), 0, 103},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // "AC" times out at 60 ms; its reply comes about 30 ms into the next command's wait.
    drive().script(Drive::Delayed(Ms(90), Drive::Default()));
    double ac = 0;
    EXPECT_EQ(ReadAccelerationRate(1, &ac), 0);
    EXPECT_EQ(LastError().code, 102);

    drive().script(c.next);
    double ve = -1;
    EXPECT_EQ(ReadVelocity(1, &ve), c.result);
    if (c.result) {
      EXPECT_EQ(ve, 3.0);
    } else {
      EXPECT_EQ(ve, -1);
      EXPECT_EQ(LastError().code, c.code);
      EXPECT_EQ(LastError().command, "VE");
      EXPECT_EQ(LastError().description, "Incorrect response.");
    }

    // A write waiting for "%" does not take a late value reply either.
    drive().script(Drive::Delayed(Ms(90), Drive::Default()));
    EXPECT_EQ(ReadAccelerationRate(1, &ac), 0);
    drive().script(c.next);
    EXPECT_EQ(WriteVelocity(1, 4.0), c.result);
    if (!c.result) {
      EXPECT_EQ(LastError().code, c.code);
    }
    std::this_thread::sleep_for(Ms(120));
    drive().clear_script();
    drive().set_param("VE", "3.000");
  }
}

// Receipts no drive should send: each fails the command it answered, or is not taken for
// its reply, and the next command is answered as usual.
TEST_P(Faults, GarbageAndOversizedReceipts) {
  SetExecuteTimeOut(20);
  struct Case {
    const char* name;
    std::string bytes;
    int udp_code;  // of the failed read: a datagram over 4096 bytes is no valid reply
    int tcp_code;  // a stream receipt keeps its latest 4096 bytes, never a whole frame here
  };
  const Case cases[] = {
      {"bytes without a header", "\xff\xfe\x01garbage\r", 103, 103},
      {"a header and never an end", kHead + "AC=12", 103, 103},
      {"a lone header byte", std::string(1, '\0'), 103, 103},
      {"a frame of 5000 bytes", kHead + "AC=" + std::string(4994, '7') + "\r", 103, 103},
      {"60000 bytes of garbage", std::string(60000, 'x'), 103, 103},
      {"60000 bytes after a header", kHead + std::string(59998, 'A'), 103, 103},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drive().script(Drive::Reply(c.bytes));
    double value = 0;
    auto start = Clock::now();
    EXPECT_EQ(ReadAccelerationRate(1, &value), 0);
    EXPECT_LT(Since(start), Ms(40 + 200));
    EXPECT_EQ(LastError().code, tcp() ? c.tcp_code : c.udp_code);
    // The drive answers normally again; a stream may need a moment to pass the junk.
    double ve = 0;
    EXPECT_TRUE(Eventually([&] { return ReadVelocity(1, &ve) == 1; }, Ms(2000)));
    EXPECT_EQ(ve, 3.0);
  }
}

// A TCP connection reset while the drive is half-way through a reply: the command fails
// within its time-out, the next command reconnects and goes through. Over UDP the drive
// sends the half reply and nothing else.
TEST_P(Faults, ConnectionResetInTheMiddleOfAReply) {
  SetExecuteTimeOut(20);
  for (int retries : {1, 2}) {
    SCOPED_TRACE("retries " + std::to_string(retries));
    SetExecuteRetryTimes(static_cast<uint8_t>(retries));
    drive().script(Drive::Stray(kHead + "AC=12.", Drive::ResetConnection()));
    double value = 0;
    auto start = Clock::now();
    int result = ReadAccelerationRate(1, &value);
    EXPECT_LT(Since(start), Ms(retries * 40 + 100 + 300));  // a reconnect may come between
    if (retries == 1) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(LastError().code, 103);
    } else {
      // The retry found the drive down, reconnected it and asked again.
      EXPECT_EQ(result, 1);
      EXPECT_EQ(value, 12.5);
    }
    EXPECT_EQ(ReadAccelerationRate(1, &value), 1);
    EXPECT_EQ(value, 12.5);
    if (tcp()) {
      EXPECT_EQ(drive().tcp_connections(), 1u);
    }
  }
}

// A drive that goes away (its sockets closed) fails commands quickly, and is used again
// once it is back, without a new Open; in TCP mode by the reconnect of the next command.
TEST_P(Faults, DriveGoesAwayAndComesBack) {
  SetExecuteTimeOut(20);
  double value = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    drive().Stop();
    auto start = Clock::now();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(ReadAccelerationRate(1, &value), 0);
      int code = LastError().code;
      // UDP: no reply. TCP: the connection is gone and the reconnect fails; the first
      // command may still have been sent before the library saw the connection end, or
      // refused by the socket that already knew (116).
      if (tcp() && i == 0) {
        EXPECT_TRUE(code == 101 || code == 102 || code == 116) << code;
      } else {
        EXPECT_EQ(code, tcp() ? 101 : 102);
      }
    }
    EXPECT_LT(Since(start), Ms(3 * (tcp() ? 100 : 20) + 300));
    ASSERT_TRUE(drive().Start());
    EXPECT_TRUE(Eventually([&] { return ReadAccelerationRate(1, &value) == 1; }, Ms(3000)));
    EXPECT_EQ(value, 12.5);
    EXPECT_EQ(IsOpenByNodeID(1), 1);
  }
}

// Close while eight threads execute commands: Close returns, every thread ends, commands
// after it fail with "Port is not open.", and a new Open works.
TEST_P(Faults, CloseWhileEightThreadsExecute) {
  SetExecuteTimeOut(20);
  drive().set_faults({.loss = 0.1, .seed = 5});  // some commands wait out their time-out
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::atomic<bool> closed{false};
    std::atomic<int> succeeded{0};
    std::atomic<int> failed_after_close{0};
    std::vector<std::future<void>> threads;
    for (int t = 0; t < 8; ++t) {
      threads.push_back(std::async(std::launch::async, [&, t] {
        auto stop = Clock::now() + Ms(3000);
        for (int i = 0; i < 500 && Clock::now() < stop; ++i) {
          bool after = closed.load();
          double value = 0;
          int result = t % 2 ? ReadAccelerationRate(1, &value) : Execute(1, "VE").result;
          if (result) {
            ++succeeded;
            if (t % 2) {
              EXPECT_EQ(value, 12.5);
            }
          } else if (after) {
            ++failed_after_close;
            if (failed_after_close > 8) return;
          }
        }
      }));
    }
    std::this_thread::sleep_for(Ms(30));
    auto start = Clock::now();
    EXPECT_EQ(Close(), 1);
    closed = true;
    Ms close_took = Since(start);
    // Each of the eight may finish the attempt it waits for; no new one goes first.
    EXPECT_LT(close_took, Ms(8 * 40 + 500));
    for (auto& f : threads)
      ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(IsOpen(), 0);
    double value = 0;
    EXPECT_EQ(ReadAccelerationRate(1, &value), 0);
    EXPECT_EQ(LastError().code, 101);
    EXPECT_GT(succeeded.load(), 0);
    ASSERT_EQ(Open(tcp() ? 1 : 0), 1) << LastError().description;
    std::printf("[ figures  ] %s round %d: %d commands succeeded, Close took %lld ms\n",
                tcp() ? "tcp" : "udp", round, succeeded.load(),
                static_cast<long long>(close_took.count()));
  }
  drive().set_faults({});
  double value = 0;
  EXPECT_EQ(ReadAccelerationRate(1, &value), 1);
}

// A stream drive that sends megabytes inside one frame that never ends, and then the
// reply: the junk is let go as it comes, and the reply behind it is read within the wait.
// (A datagram that long cannot be sent.)
TEST_P(Faults, MegabytesOfJunkBeforeTheReply) {
  if (!tcp()) GTEST_SKIP() << "a datagram is at most 64 KiB";
  SetExecuteTimeOut(5000);  // a sanitizer build is slow to pass megabytes
  drive().script(Drive::Reply(kHead + std::string(32 << 20, 'A') + kHead + "VE=3.000\r"));
  double value = 0;
  auto start = Clock::now();
  EXPECT_EQ(ReadVelocity(1, &value), 1) << LastError().description;
  EXPECT_EQ(value, 3.0);
  std::printf("[ figures  ] 32 MiB of junk, then the reply: read in %lld ms\n",
              static_cast<long long>(Since(start).count()));
}

// Host callbacks that call back into the library while replies are lost (and, over TCP,
// the connection drops once): none of it hangs, and every answer is the drive's.
struct Reentry {
  std::atomic<int> connects{0};
  std::atomic<int> closes{0};
  std::atomic<int> sent{0};
  std::atomic<int> received{0};
  std::atomic<int> nested_ok{0};
  std::atomic<int> nested_wrong{0};
  std::atomic<int> budget{0};  // nested commands still allowed
};
Reentry& g_reentry = *new Reentry;  // callbacks may run until the library unloads

void NestedRead() {
  if (g_reentry.budget.fetch_sub(1) <= 0) return;
  double value = 0;
  if (ReadVelocity(1, &value)) {
    (value == 3.0 ? g_reentry.nested_ok : g_reentry.nested_wrong)++;
  }
}
void ConnectReenters() {
  ++g_reentry.connects;
  IsOpen();
  NestedRead();
}
void CloseReenters() {
  ++g_reentry.closes;
  IsOpenByNodeID(1);
  LastError();
}
// On the sending thread, inside the command's attempt: reads only.
void SentReenters() {
  ++g_reentry.sent;
  nvtest::LastSent(1);
  IsOpenByNodeID(1);
}
void ReceivedReenters() {
  ++g_reentry.received;
  nvtest::LastReceived(1);
  NestedRead();
}

TEST_P(Faults, CallbacksThatCallBackIntoTheLibrary) {
  SetExecuteTimeOut(20);
  SetExecuteRetryTimes(3);
  g_reentry.budget = 40;
  OnConnect(ConnectReenters);
  OnClose(CloseReenters);
  OnDataSend(SentReenters);
  OnDataReceive(ReceivedReenters);
  SetTriggerSendEvent(1);
  SetTriggerReceiveEvent(1);
  drive().set_faults({.loss = 0.1, .seed = 99});
  int ok = 0;
  auto start = Clock::now();
  for (int i = 0; i < 100; ++i) {
    if (tcp() && i == 50) drive().drop_tcp_connections();
    double value = 0;
    if (ReadAccelerationRate(1, &value)) {
      ++ok;
      EXPECT_EQ(value, 12.5);
    }
  }
  EXPECT_EQ(Close(), 1);
  EXPECT_LT(Since(start), Ms(30000));
  // Close runs the callbacks it queued before it returns.
  int closes = g_reentry.closes;
  OnConnect(nullptr);
  OnClose(nullptr);
  OnDataSend(nullptr);
  OnDataReceive(nullptr);

  EXPECT_GE(ok, 90);
  EXPECT_GE(g_reentry.sent, 100);
  EXPECT_GT(g_reentry.received, 0);
  EXPECT_GT(g_reentry.nested_ok, 0);
  EXPECT_EQ(g_reentry.nested_wrong, 0);
  EXPECT_GE(closes, 1);
  if (tcp()) {
    EXPECT_GE(g_reentry.connects, 1);  // the reconnect after the drop
  }
  std::printf(
      "[ figures  ] %s: 100 reads, %d succeeded; callbacks: %d sent, %d received, %d connect, "
      "%d close; %d nested reads answered\n",
      tcp() ? "tcp" : "udp", ok, g_reentry.sent.load(), g_reentry.received.load(),
      g_reentry.connects.load(), closes, g_reentry.nested_ok.load());
  g_reentry.connects = g_reentry.closes = g_reentry.sent = g_reentry.received = 0;
  g_reentry.nested_ok = g_reentry.nested_wrong = 0;
}

// Close while another thread reconnects a TCP drive that went away: once the reconnect has
// given up, the kit's threads are gone as after any Close.
TEST_P(Faults, CloseDuringAReconnect) {
  if (!tcp()) GTEST_SKIP() << "UDP mode never reconnects";
  SetTCPAutoReconnect(0);
  drive().Stop();
  ASSERT_TRUE(Eventually([] { return IsOpenByNodeID(1) == 0; }));
  SetTCPAutoReconnect(1);
  auto command = std::async(std::launch::async, [] {
    double value = 0;
    return ReadAccelerationRate(1, &value);  // reconnects, waiting up to 100 ms
  });
  std::this_thread::sleep_for(Ms(30));
  EXPECT_EQ(Close(), 1);
  ASSERT_EQ(command.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(command.get(), 0);
  auto now = nvtest::CountResourcesAtMost(before_);
  EXPECT_LE(now.threads, before_.threads);
  EXPECT_LE(now.descriptors, before_.descriptors) << now.descriptor_list;
}

}  // namespace
