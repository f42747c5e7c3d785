// The host callbacks: which events fire them, on which thread, and calls back into the
// library from inside them, including Close.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nolvik.h"
#include "support/callbacks.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/run.h"

namespace {

using nolvik::sim::Drive;
using nvtest::Eventually;
using nvtest::Execute;
using nvtest::LastError;
using nvtest::Mode;
using nvtest::Ms;
using nvtest::Run;

using nvtest::CallbackKind;
using nvtest::Count;
using nvtest::kClose;
using nvtest::kConnect;
using nvtest::kReceived;
using nvtest::kSent;
using nvtest::OffThisThread;
using nvtest::Once;
using nvtest::Records;
using nvtest::WaitCount;

// Runs fn inside the next callback of `kind`; the future gets its result. fn must capture
// by value: it may run after the test that set it has ended.
template <typename Fn>
auto OnceResult(CallbackKind kind, Fn fn) -> std::future<decltype(fn())> {
  auto promise = std::make_shared<std::promise<decltype(fn())>>();
  auto future = promise->get_future();
  Once(kind, [promise, fn] { promise->set_value(fn()); });
  return future;
}

std::vector<Run> ExecuteOnBoth() {
  return {Execute(1, "AC"), Execute(2, "AC")};
}

// True when no callback runs and none came during a short sleep.
bool Quiet() {
  auto calls = [] {
    int sum = 0;
    for (auto kind : {kConnect, kClose, kSent, kReceived}) sum += Count(kind);
    return nvtest::CallbacksRunning() ? -1 : sum;
  };
  int before = calls();
  std::this_thread::sleep_for(Ms(20));
  return before >= 0 && calls() == before;
}

// Waits for a future without ever hanging the test program.
template <typename T>
bool Ready(std::future<T>& f, Ms limit = Ms(10000)) {
  return f.wait_for(limit) == std::future_status::ready;
}

// Two drives, opened by the test (so that callbacks see the Open).
class Callbacks : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override { nvtest::RecordCallbacks(true); }
  void TearDown() override {
    nvtest::ClearCallbackActions();
    drives_.reset();
    nvtest::RecordCallbacks(false);
    // The close callbacks that Close queued run now; the next test must not count them.
    EXPECT_TRUE(Eventually(Quiet));
    nvtest::ClearNotices();
  }
  void OpenDrives() {
    drives_ = std::make_unique<nvtest::Drives>(nvtest::Prefix(), 2, GetParam(), nvtest::Port());
    for (int node = 1; node <= 2; ++node) drives()[node].set_param("AC", std::to_string(node));
  }
  nvtest::Drives& drives() { return *drives_; }
  bool tcp() const { return GetParam() == Mode::kTcp; }

  nvtest::SettingsGuard settings_;
  std::unique_ptr<nvtest::Drives> drives_;
};

INSTANTIATE_TEST_SUITE_P(Modes, Callbacks, ::testing::Values(Mode::kUdp, Mode::kTcp),
                         nvtest::ModeName);

TEST_P(Callbacks, ConnectFiresOncePerTcpConnectionOnAnotherThread) {
  OpenDrives();
  int expect = tcp() ? 2 : 0;
  EXPECT_TRUE(WaitCount(kConnect, expect));
  std::this_thread::sleep_for(Ms(50));
  EXPECT_EQ(Count(kConnect), expect);
  EXPECT_TRUE(OffThisThread(kConnect));
  EXPECT_EQ(Count(kClose), 0);
}

TEST_P(Callbacks, CloseFiresWhenAConnectionGoesDown) {
  OpenDrives();
  int closed = 0;
  if (tcp()) {
    SetTCPAutoReconnect(0);
    drives()[1].drop_tcp_connections();
    EXPECT_TRUE(WaitCount(kClose, 1));
    EXPECT_EQ(IsOpenByNodeID(1), 0);
    EXPECT_EQ(IsOpenByNodeID(2), 1);
    closed = 1;
  }
  std::this_thread::sleep_for(Ms(20));
  EXPECT_EQ(Count(kClose), closed);
  // Close brings down what is still up: both UDP clients, the one TCP connection left.
  EXPECT_EQ(Close(), 1);
  EXPECT_TRUE(WaitCount(kClose, 2));
  EXPECT_EQ(Close(), 1);
  std::this_thread::sleep_for(Ms(20));
  EXPECT_EQ(Count(kClose), 2);
  EXPECT_TRUE(OffThisThread(kClose));
}

TEST_P(Callbacks, DataSentFiresOnTheSendingThreadWhileTheFlagIsOne) {
  OpenDrives();
  SetTriggerSendEvent(1);
  EXPECT_EQ(Execute(1, "AC").result, 1);
  EXPECT_EQ(Count(kSent), 1);  // already, on this thread
  EXPECT_FALSE(OffThisThread(kSent));
  int32_t word = 0;
  char* text = nullptr;
  EXPECT_EQ(Ping(1, &word, &text), 1);
  DeleteString(text);
  EXPECT_EQ(WakeUp(1), 1);
  EXPECT_EQ(SendVexlCommand(1, "ZZ"), 1);
  // The drive has answered it before anything is scripted.
  ASSERT_TRUE(Eventually([] { return nvtest::LastReceived(1) == "?1\r"; }));
  // Inside the callback the record already holds what was sent.
  EXPECT_EQ(Records(kSent), (std::vector<std::string>{"AC\r", std::string("\x00\x63", 2),
                                                      std::string("\x00\x5F\x01", 3), "ZZ\r"}));
  // Each attempt of a retried command counts; refused sends and other flags do not.
  SetExecuteRetryTimes(3);
  for (int i = 0; i < 3; ++i) drives()[1].script(Drive::NoReply());
  EXPECT_EQ(Execute(1, "AC").result, 0);
  EXPECT_EQ(Count(kSent), 7);
  EXPECT_EQ(SendVexlCommand(1, std::string(1498, 'A').c_str()), 0);
  EXPECT_EQ(SendVexlCommand(3, "ZZ"), 0);
  for (int flag : {2, 0, -1}) {
    SetTriggerSendEvent(flag);
    EXPECT_EQ(Execute(1, "AC").result, 1);
  }
  EXPECT_EQ(Count(kSent), 7);
}

TEST_P(Callbacks, DataReceivedFiresAfterTheReceiptIsStored) {
  OpenDrives();
  SetTriggerReceiveEvent(1);
  EXPECT_EQ(Execute(1, "AC").result, 1);
  ASSERT_TRUE(WaitCount(kReceived, 1));
  std::this_thread::sleep_for(Ms(20));
  EXPECT_EQ(Records(kReceived), std::vector<std::string>{"AC=1\r"});
  EXPECT_TRUE(OffThisThread(kReceived));
  for (int flag : {2, 0}) {
    SetTriggerReceiveEvent(flag);
    EXPECT_EQ(Execute(1, "AC").result, 1);
  }
  std::this_thread::sleep_for(Ms(20));
  EXPECT_EQ(Count(kReceived), 1);
}

// A command from inside a callback gets its reply: nothing the callback holds stops the
// receipt, and no time-out comes from the callback itself.
TEST_P(Callbacks, CommandsFromInsideCallbacks) {
  SetExecuteTimeOut(1000);
  // Drive 2 may still be connecting when drive 1's connect callback runs.
  auto from_connect = OnceResult(kConnect, [] { return Execute(1, "ZZ"); });
  OpenDrives();
  if (tcp()) {
    ASSERT_TRUE(Ready(from_connect));
    auto run = from_connect.get();
    EXPECT_EQ(run.reply, "?1");  // the drive's answer to a command it does not know
    EXPECT_LT(run.elapsed, Ms(1000));
  }

  SetTriggerReceiveEvent(1);
  auto from_received = OnceResult(kReceived, ExecuteOnBoth);
  EXPECT_EQ(Execute(1, "AC").result, 1);
  ASSERT_TRUE(Ready(from_received));
  auto runs = from_received.get();
  EXPECT_EQ(runs[0].reply, "AC=1");
  EXPECT_EQ(runs[1].reply, "AC=2");
  SetTriggerReceiveEvent(0);

  // The close callback of a dropped TCP drive, or of Close: a drive that is down answers
  // 101 at once, a drive still up answers.
  auto from_close = OnceResult(kClose, ExecuteOnBoth);
  if (tcp()) {
    SetTCPAutoReconnect(0);
    drives()[1].drop_tcp_connections();
  } else {
    EXPECT_EQ(Close(), 1);
  }
  ASSERT_TRUE(Ready(from_close));
  runs = from_close.get();
  EXPECT_EQ(runs[0].result, 0);
  EXPECT_LT(runs[0].elapsed, Ms(1000));
  EXPECT_EQ(runs[1].reply, tcp() ? "AC=2" : "");
}

TEST_P(Callbacks, CloseFromInsideCallbacks) {
  OpenDrives();
  SetTriggerReceiveEvent(1);
  auto in_received = OnceResult(kReceived, [] { return Close(); });
  auto in_close = OnceResult(kClose, [] { return Close(); });
  EXPECT_EQ(Execute(1, "AC").result, 1);
  ASSERT_TRUE(Ready(in_received));
  EXPECT_EQ(in_received.get(), 1);
  ASSERT_TRUE(Ready(in_close));
  EXPECT_EQ(in_close.get(), 1);
  EXPECT_EQ(IsOpen(), 0);
  EXPECT_EQ(Execute(1, "AC").result, 0);
  EXPECT_EQ(LastError().code, 101);
}

TEST_P(Callbacks, CloseFromAnotherThreadWhileACommandWaits) {
  OpenDrives();
  SetExecuteTimeOut(300);
  drives()[1].script(Drive::NoReply());
  auto command = std::async(std::launch::async, [] { return Execute(1, "AC"); });
  ASSERT_TRUE(drives()[1].wait_for_requests(1, Ms(3000)));
  auto closer = std::async(std::launch::async, [] { return Close(); });
  ASSERT_TRUE(Ready(command));
  ASSERT_TRUE(Ready(closer));
  EXPECT_EQ(command.get().result, 0);
  EXPECT_EQ(closer.get(), 1);
  EXPECT_EQ(IsOpen(), 0);
  EXPECT_TRUE(WaitCount(kClose, 2));
}

// A TCP drive without a connection: the send fails with 101 and no data-sent callback.
TEST(CallbacksTcp, SendWithoutAConnectionFiresNoDataSent) {
  nvtest::SettingsGuard settings;
  OnDataSend(nvtest::Record<kSent>);
  SetTriggerSendEvent(1);
  SetTCPAutoReconnect(0);
  {
    nvtest::Drives drives(nvtest::Prefix(), 2, Mode::kTcp, nvtest::Port());
    drives[1].drop_tcp_connections();
    ASSERT_TRUE(Eventually([] { return IsOpenByNodeID(1) == 0; }));
    EXPECT_EQ(SendVexlCommand(1, "AC"), 0);
    EXPECT_EQ(LastError().code, 101);
    EXPECT_EQ(LastError().description, "Port is not open.");
    EXPECT_EQ(Count(kSent), 0);
    EXPECT_EQ(SendVexlCommand(2, "AC"), 1);
    EXPECT_EQ(Count(kSent), 1);
  }
  OnDataSend(nullptr);
  nvtest::ClearNotices(kSent);
}

}  // namespace

// Close from drive 1's connect callback while Open still connects the others: whatever Open
// then reports, a command never reaches a drive other than the one its node names.
TEST(CallbacksTcp, CloseInsideTheConnectCallbackDuringOpen) {
  std::vector<std::string> addresses;
  for (int node = 1; node <= 4; ++node)
    addresses.push_back(nvtest::Prefix() + std::to_string(20 + node));
  nvtest::Drives sims(addresses, Mode::kTcp,
                      nvtest::DrivesSetup().NotOpened().BeforeStart(
                          [](int node, Drive& d) { d.set_param("AC", std::to_string(node)); }));
  OnConnect(nvtest::Record<kConnect>);
  auto closed = OnceResult(kConnect, [] { return Close(); });
  Open(1);
  ASSERT_TRUE(Ready(closed));
  EXPECT_EQ(closed.get(), 1);
  for (uint16_t node = 1; node <= 4; ++node) {
    auto run = Execute(node, "AC");
    if (run.result) {
      EXPECT_EQ(run.reply, "AC=" + std::to_string(node));
    }
  }
  OnConnect(nullptr);
  EXPECT_EQ(Close(), 1);
  nvtest::ClearNotices(kConnect);
}
