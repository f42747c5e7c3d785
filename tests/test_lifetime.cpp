// The host's lifetime around the library: Open and Close in every order (each in a child
// process that must exit cleanly), callbacks unregistered while notifications wait or run,
// the bounded callback queue, and which node each notification is for.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "nolvik.h"
#include "sim/drive.h"
#include "support/callbacks.h"
#include "support/child.h"
#include "support/files.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/resources.h"
#include "support/run.h"
#include "support/test_env.h"

namespace {

using nolvik::sim::Drive;
using nvtest::Clock;
using nvtest::Mode;
using nvtest::Ms;

// ---- Open and Close sequences, each in a process of its own ----------------------------

const std::string kChildAddress = nvtest::Address(2);

std::atomic<int> g_child_closes{0};
void CountClose() {
  ++g_child_closes;
}
void CloseFromCallback() {
  Close();
}

struct Sequence {
  const char* name;
  std::function<void()> run;
  bool closed;  // ends with Close: no thread or descriptor of the library may remain
};

// Opens in mode `first`, empties the list and fails to open in the other mode; then Close.
std::function<void()> ReopenOnEmptyList(int32_t first, bool close) {
  return [first, close] {
    AddAxis(kChildAddress.c_str());
    EXPECT_EQ(Open(first), 1);
    ClearAllAxes();
    EXPECT_EQ(Open(1 - first), 0);
    if (close) {
      EXPECT_EQ(Close(), 1);
    }
  };
}

const std::vector<Sequence>& Sequences() {
  static const std::vector<Sequence> all = {
      {"tcp, empty list, udp, close", ReopenOnEmptyList(1, true), true},
      {"udp, empty list, tcp, close", ReopenOnEmptyList(0, true), true},
      {"tcp, empty list, udp, exit", ReopenOnEmptyList(1, false), false},
      {"tcp, udp, tcp, close",
       [] {
         AddAxis(kChildAddress.c_str());
         EXPECT_EQ(Open(1), 1);
         EXPECT_EQ(Open(0), 1);
         EXPECT_EQ(Open(1), 1);
         EXPECT_EQ(Close(), 1);
       },
       true},
      {"tcp, exit",
       [] {
         AddAxis(kChildAddress.c_str());
         EXPECT_EQ(Open(1), 1);
       },
       false},
      {"udp with a close callback, exit",
       [] {
         OnClose(CountClose);
         AddAxis(kChildAddress.c_str());
         EXPECT_EQ(Open(0), 1);
       },
       false},
      {"close twice",
       [] {
         AddAxis(kChildAddress.c_str());
         EXPECT_EQ(Open(1), 1);
         EXPECT_EQ(Close(), 1);
         EXPECT_EQ(Close(), 1);
       },
       true},
      {"close from the connect callback, then close",
       [] {
         OnConnect(CloseFromCallback);
         OnClose(CountClose);
         AddAxis(kChildAddress.c_str());
         Open(1);
         EXPECT_TRUE(nvtest::Eventually([] { return g_child_closes > 0; }));
         EXPECT_EQ(Close(), 1);
       },
       true},
  };
  return all;
}

// Run only as a child: the sequence named in the environment, then the figures.
TEST(LifetimeChild, DISABLED_RunSequence) {
  const char* name = std::getenv("NOLVIK_SEQUENCE");
  if (!name) GTEST_SKIP() << "run by OpenCloseSequencesLeaveNothing";
  nvtest::SeedPorts({kChildAddress}, nvtest::Port());
  // A sanitizer's runtime starts a thread of its own with the first thread of the process.
  std::thread([] {}).join();
  const nvtest::Resources before = nvtest::CountResources();
  for (const Sequence& s : Sequences()) {
    if (s.name != std::string(name)) continue;
    s.run();
    if (!s.closed) return;  // the exit must close and stop everything
    const nvtest::Resources after = nvtest::CountResourcesAtMost(before);
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.descriptors, before.descriptors) << after.descriptor_list;
    return;
  }
  ADD_FAILURE() << "no sequence " << name;
}

TEST(Lifetime, OpenCloseSequencesLeaveNothing) {
  Drive drive(kChildAddress);
  ASSERT_TRUE(drive.Start());
  for (const Sequence& s : Sequences()) {
    SCOPED_TRACE(s.name);
    const std::string log = nvtest::TestDir() + "/child.log";
    pid_t pid = nvtest::SpawnSelf("LifetimeChild.DISABLED_RunSequence",
                                  {"NOLVIK_SEQUENCE=" + std::string(s.name)}, log);
    ASSERT_GT(pid, 0);
    int status = nvtest::Reap(pid, Ms(30000));
    EXPECT_EQ(status, 0) << nvtest::Slurp(log);
    EXPECT_TRUE(nvtest::Eventually([&] { return drive.tcp_connections() == 0; }));
  }
}

// ---- Notifications: their node, their receipt, unregistering, the queue's bound ----------

using nvtest::Inside;
using nvtest::kClose;
using nvtest::kConnect;
using nvtest::kReceived;
using nvtest::kSent;
using nvtest::Notice;
using nvtest::NoticesOf;

// A gate a callback waits at until the test opens it (or 10 s pass).
class Latch {
 public:
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
  }
  void Open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Three drives on the second net; drive n answers "AC" with "AC=n".
class Notices : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    nvtest::RecordCallbacks(true);
    SetExecuteTimeOut(500);
    drives_ = std::make_unique<nvtest::Drives>(nvtest::Prefix(1), 3, GetParam(), nvtest::Port(10));
    for (int node = 1; node <= 3; ++node) drives()[node].set_param("AC", std::to_string(node));
  }
  void TearDown() override {
    nvtest::ClearCallbackActions();
    drives_.reset();
    nvtest::RecordCallbacks(false);
    nvtest::ClearNotices();
  }
  nvtest::Drives& drives() { return *drives_; }
  bool tcp() const { return GetParam() == Mode::kTcp; }

  nvtest::SettingsGuard settings_;
  std::unique_ptr<nvtest::Drives> drives_;
};

INSTANTIATE_TEST_SUITE_P(Modes, Notices, ::testing::Values(Mode::kUdp, Mode::kTcp),
                         nvtest::ModeName);

std::multiset<uint16_t> NodesOf(const std::vector<Notice>& notices) {
  std::multiset<uint16_t> nodes;
  for (const Notice& n : notices) nodes.insert(n.node);
  return nodes;
}

// Each callback learns the node of its event; outside a callback the answer is 0.
TEST_P(Notices, EachCallbackKnowsItsNode) {
  EXPECT_EQ(NolvikCallbackNode(), 0);
  const std::multiset<uint16_t> all{1, 2, 3};
  if (tcp()) {
    EXPECT_TRUE(nvtest::Eventually([] { return NoticesOf(kConnect).size() == 3; }));
    EXPECT_EQ(NodesOf(NoticesOf(kConnect)), all);
  }
  SetTriggerSendEvent(1);
  EXPECT_EQ(nvtest::Execute(2, "AC").result, 1);
  SetTriggerSendEvent(0);
  EXPECT_EQ(NodesOf(NoticesOf(kSent)), std::multiset<uint16_t>{2});

  EXPECT_EQ(Close(), 1);
  EXPECT_EQ(NodesOf(NoticesOf(kClose)), all);
  EXPECT_EQ(NolvikCallbackNode(), 0);
}

// Inside a data-received callback the node's record is the receipt the callback announces,
// though the next command has emptied the buffer long since; one notification per reply.
TEST_P(Notices, DataReceivedSeesTheReceiptItAnnounces) {
  SetTriggerReceiveEvent(1);
  constexpr int kRuns = 300;
  for (int i = 0; i < kRuns; ++i) {
    uint16_t node = static_cast<uint16_t>(1 + i % 3);
    ASSERT_EQ(nvtest::Execute(node, "AC").result, 1) << i;
  }
  ASSERT_TRUE(nvtest::Eventually([&] { return NoticesOf(kReceived).size() == kRuns; }));
  // Replies of different drives may be noticed by different threads, so only each
  // drive's own notifications keep their order; all that matters here is which is whose.
  auto per_node = [] {
    std::map<uint16_t, int> count;
    for (const Notice& n : NoticesOf(kReceived)) {
      ++count[n.node];
      EXPECT_EQ(n.record, "AC=" + std::to_string(n.node) + "\r");
    }
    return count;
  };
  EXPECT_EQ(per_node(), (std::map<uint16_t, int>{{1, 100}, {2, 100}, {3, 100}}));

  // The same when the drives are talked to at once, by a batch.
  nvtest::ClearNotices();
  for (int i = 0; i < 50; ++i) {
    NolvikExchange e[3] = {{1, "AC", "AC=", 0, 0, nullptr, nullptr},
                           {2, "AC", "AC=", 0, 0, nullptr, nullptr},
                           {3, "AC", "AC=", 0, 0, nullptr, nullptr}};
    ASSERT_EQ(NolvikExecuteMany(e, 3), 3);
    for (auto& entry : e) DeleteString(entry.reply), DeleteString(entry.description);
  }
  ASSERT_TRUE(nvtest::Eventually([&] { return NoticesOf(kReceived).size() == 150; }));
  EXPECT_EQ(per_node(), (std::map<uint16_t, int>{{1, 50}, {2, 50}, {3, 50}}));
}

// Until the callback itself runs a command to that drive: then its record is the new reply.
TEST_P(Notices, ACommandFromTheCallbackReplacesTheAnnouncedReceipt) {
  SetTriggerReceiveEvent(1);
  auto records = std::make_shared<std::promise<std::vector<std::string>>>();
  Inside(kReceived, [records] {
    Inside(kReceived, nullptr);
    uint16_t node = NolvikCallbackNode();
    std::vector<std::string> r{nvtest::LastReceived(node)};
    r.push_back(nvtest::Execute(node == 1 ? 2 : 1, "AC").reply);  // another drive
    r.push_back(nvtest::LastReceived(node));
    r.push_back(nvtest::Execute(node, "VE").reply);  // its own drive
    r.push_back(nvtest::LastReceived(node));
    records->set_value(r);
  });
  drives()[1].set_param("VE", "7");
  auto future = records->get_future();
  ASSERT_EQ(nvtest::Execute(1, "AC").result, 1);
  ASSERT_EQ(future.wait_for(Ms(10000)), std::future_status::ready);
  std::vector<std::string> r = future.get();
  EXPECT_EQ(r, (std::vector<std::string>{"AC=1\r", "AC=2", "AC=1\r", "VE=7", "VE=7\r"}));
}

// Once On...(NULL) returns, the old function is never called again: a call running on
// another thread is waited for, notifications still queued do not reach it.
TEST_P(Notices, UnregisteringStopsEveryCallOfTheOldFunction) {
  SetTriggerReceiveEvent(1);
  Latch latch;
  std::atomic<bool> finished{false};
  Inside(kReceived, [&] {
    latch.Wait();
    std::this_thread::sleep_for(Ms(50));
    finished = true;
  });
  ASSERT_EQ(nvtest::Execute(1, "AC").result, 1);
  ASSERT_TRUE(nvtest::Eventually(nvtest::CallbacksRunning));
  for (int i = 0; i < 10; ++i) ASSERT_EQ(nvtest::Execute(2, "AC").result, 1);

  auto unregister = std::async(std::launch::async, [] { OnDataReceive(nullptr); });
  EXPECT_EQ(unregister.wait_for(Ms(100)), std::future_status::timeout) << "did not wait";
  latch.Open();
  ASSERT_EQ(unregister.wait_for(Ms(10000)), std::future_status::ready);
  EXPECT_TRUE(finished);
  std::this_thread::sleep_for(Ms(200));
  EXPECT_EQ(NoticesOf(kReceived).size(), 1u);

  // From inside its own callback the call returns at once.
  Inside(kReceived, [] { OnDataReceive(nullptr); });
  OnDataReceive(nvtest::Record<kReceived>);
  ASSERT_EQ(nvtest::Execute(1, "AC").result, 1);
  EXPECT_TRUE(nvtest::Eventually([] { return NoticesOf(kReceived).size() == 2; }));
  ASSERT_EQ(nvtest::Execute(1, "AC").result, 1);
  std::this_thread::sleep_for(Ms(100));
  EXPECT_EQ(NoticesOf(kReceived).size(), 2u);
}

// At most 256 notifications wait; past that the oldest data notifications go, in order,
// while connect and close notifications always run.
TEST_P(Notices, TheQueueKeepsTheLatestDataNotificationsInOrder) {
  // A TCP connect notification still waiting would count towards the bound.
  if (tcp()) {
    ASSERT_TRUE(nvtest::Eventually([] { return NoticesOf(kConnect).size() == 3; }));
  }
  SetTriggerReceiveEvent(1);
  Latch latch;
  Inside(kReceived, [&] { latch.Wait(); });
  drives()[1].set_param("AC", "0");
  ASSERT_EQ(nvtest::Execute(1, "AC").result, 1);
  ASSERT_TRUE(nvtest::Eventually(nvtest::CallbacksRunning));
  Inside(kReceived, nullptr);
  constexpr int kMore = 300;
  for (int i = 1; i <= kMore; ++i) {
    drives()[1].set_param("AC", std::to_string(i));
    ASSERT_EQ(nvtest::Execute(1, "AC").result, 1);
  }
  if (tcp()) {
    SetTCPAutoReconnect(0);
    drives()[2].drop_tcp_connections();  // its close notification queues behind them
    EXPECT_TRUE(nvtest::Eventually([] { return IsOpenByNodeID(2) == 0; }));
    std::this_thread::sleep_for(Ms(200));  // the notification follows the flag
  }
  // The close notification waits among them and counts towards the 256.
  const size_t kept = tcp() ? 255 : 256;
  latch.Open();
  ASSERT_TRUE(nvtest::Eventually([&] { return NoticesOf(kReceived).size() >= kept + 1; }));
  if (tcp()) {
    EXPECT_TRUE(nvtest::Eventually([] { return NoticesOf(kClose).size() == 1; }));
  }
  std::this_thread::sleep_for(Ms(100));
  std::vector<Notice> seen = NoticesOf(kReceived);
  ASSERT_EQ(seen.size(), kept + 1);
  EXPECT_EQ(seen[0].record, "AC=0\r");
  for (size_t k = 1; k <= kept; ++k)
    EXPECT_EQ(seen[k].record, "AC=" + std::to_string(kMore - kept + k) + "\r") << k;
}

// Close waits for the callback running and the close callbacks it causes, not for the data
// notifications behind them.
TEST_P(Notices, CloseDoesNotWaitForQueuedDataNotifications) {
  SetTriggerReceiveEvent(1);
  Inside(kReceived, [] { std::this_thread::sleep_for(Ms(5)); });
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(nvtest::Execute(1 + i % 3, "AC").result, 1);
  auto start = Clock::now();
  EXPECT_EQ(Close(), 1);
  EXPECT_LT(nvtest::Since(start), Ms(1000));
  EXPECT_EQ(NodesOf(NoticesOf(kClose)), (std::multiset<uint16_t>{1, 2, 3}));
}

}  // namespace
