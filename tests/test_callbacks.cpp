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

enum Kind { kConnect, kClose, kSent, kReceived, kKinds };

// What the callbacks saw. A test may hand a kind one action to run inside its next call.
struct Probe {
  std::mutex mu;
  std::condition_variable cv;
  int count[kKinds] = {};
  std::vector<std::thread::id> threads[kKinds];
  std::vector<std::string> records[kKinds];  // LastSent(1) / LastReceived(1) inside
  std::function<void()> once[kKinds];
  int running = 0;
};
// Never destroyed: the library's own exit closes connections and may still call back.
Probe& g_probe = *new Probe;

template <Kind kind>
void Callback() {
  std::function<void()> action;
  {
    std::lock_guard lock(g_probe.mu);
    ++g_probe.count[kind];
    g_probe.threads[kind].push_back(std::this_thread::get_id());
    if (kind == kSent) g_probe.records[kind].push_back(nvtest::LastSent(1));
    if (kind == kReceived) g_probe.records[kind].push_back(nvtest::LastReceived(1));
    action = std::move(g_probe.once[kind]);
    g_probe.once[kind] = nullptr;
    ++g_probe.running;
  }
  if (action) action();
  {
    std::lock_guard lock(g_probe.mu);
    --g_probe.running;
  }
  g_probe.cv.notify_all();
}

int Count(Kind kind) {
  std::lock_guard lock(g_probe.mu);
  return g_probe.count[kind];
}

// True once `kind` has fired `n` times; false when it has not within the limit.
bool WaitCount(Kind kind, int n, Ms limit = Ms(3000)) {
  std::unique_lock lock(g_probe.mu);
  return g_probe.cv.wait_for(lock, limit, [&] { return g_probe.count[kind] >= n; });
}

void Once(Kind kind, std::function<void()> action) {
  std::lock_guard lock(g_probe.mu);
  g_probe.once[kind] = std::move(action);
}

// Runs fn inside the next callback of `kind`; the future gets its result. fn must capture
// by value: it may run after the test that set it has ended.
template <typename Fn>
auto OnceResult(Kind kind, Fn fn) -> std::future<decltype(fn())> {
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
    std::lock_guard lock(g_probe.mu);
    int sum = 0;
    for (int c : g_probe.count) sum += c;
    return g_probe.running ? -1 : sum;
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
  void SetUp() override {
    OnConnect(Callback<kConnect>);
    OnClose(Callback<kClose>);
    OnDataSend(Callback<kSent>);
    OnDataReceive(Callback<kReceived>);
  }
  void TearDown() override {
    {
      std::lock_guard lock(g_probe.mu);
      for (auto& a : g_probe.once) a = nullptr;
    }
    drives_.reset();
    OnConnect(nullptr);
    OnClose(nullptr);
    OnDataSend(nullptr);
    OnDataReceive(nullptr);
    // The close callbacks that Close queued run now; the next test must not count them.
    EXPECT_TRUE(Eventually(Quiet));
    std::lock_guard lock(g_probe.mu);
    for (int k = 0; k < kKinds; ++k) {
      g_probe.count[k] = 0;
      g_probe.threads[k].clear();
      g_probe.records[k].clear();
    }
  }
  void OpenDrives() {
    drives_ = std::make_unique<nvtest::Drives>(nvtest::Prefix(), 2, GetParam(), nvtest::Port());
    for (int node = 1; node <= 2; ++node) drives()[node].set_param("AC", std::to_string(node));
  }
  nvtest::Drives& drives() { return *drives_; }
  bool tcp() const { return GetParam() == Mode::kTcp; }
  // Every thread a kind fired on was not this one.
  static bool OffThisThread(Kind kind) {
    std::lock_guard lock(g_probe.mu);
    for (auto id : g_probe.threads[kind]) {
      if (id == std::this_thread::get_id()) return false;
    }
    return true;
  }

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
  {
    std::lock_guard lock(g_probe.mu);
    // Inside the callback the record already holds what was sent.
    EXPECT_EQ(g_probe.records[kSent],
              (std::vector<std::string>{"AC\r", std::string("\x00\x63", 2),
                                        std::string("\x00\x5F\x01", 3), "ZZ\r"}));
  }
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
  {
    std::lock_guard lock(g_probe.mu);
    EXPECT_EQ(g_probe.records[kReceived], std::vector<std::string>{"AC=1\r"});
  }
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
  OnDataSend(Callback<kSent>);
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
  std::lock_guard lock(g_probe.mu);
  g_probe.count[kSent] = 0;
  g_probe.records[kSent].clear();
  g_probe.threads[kSent].clear();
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
  OnConnect(Callback<kConnect>);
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
  std::lock_guard lock(g_probe.mu);
  g_probe.count[kConnect] = 0;
  g_probe.threads[kConnect].clear();
}
