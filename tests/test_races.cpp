// Races between commands and the Open or Close that replaces or stops their drives: a
// command runs on one drive from its send to its reply, a closed library has nothing open,
// and no link event reaches a drive that an Open or Close retired. Each case is a bounded
// loop of a few seconds, on this program's own loopback nets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "nolvik.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/run.h"

namespace {

using namespace std::chrono_literals;
using nvtest::Clock;
using nvtest::Mode;

constexpr int kQueries = 40;

std::string Query(int seq) {
  return "Q" + std::to_string(seq);
}
std::string Answer(int seq) {
  return Query(seq) + "=" + std::to_string(seq);
}

// Restores the default mode and time-out however a case ends.
struct ModeGuard {
  explicit ModeGuard(int parallel) { NolvikSetParallelDrives(parallel); }
  ~ModeGuard() {
    NolvikSetParallelDrives(0);
    SetExecuteTimeOut(30);
  }
};

struct Tally {
  std::atomic<int> ok{0};
  std::atomic<int> wrong{0};       // a reply to another command
  std::atomic<int> unanswered{0};  // 102 from a drive that always answers
  std::string first_wrong;         // written once, by the first thread to count one
  std::atomic<bool> noted{false};
  void Wrong(const std::string& what) {
    if (!noted.exchange(true)) first_wrong = what;
    ++wrong;
  }
};

class OpenDuringCommands : public ::testing::TestWithParam<std::tuple<Mode, int>> {};

// One thread runs batches, two run single commands on the same drive, one calls Open over and
// over: every reply that comes back belongs to its own command, and a drive that answers is
// never reported silent.
TEST_P(OpenDuringCommands, EveryReplyBelongsToItsCommand) {
  const auto [mode, parallel] = GetParam();
  const bool tcp = mode == Mode::kTcp;
  nvtest::Drives drives(nvtest::Prefix(), 1, mode, nvtest::Port(tcp ? 100 : 0));
  ASSERT_EQ(drives.open_result(), 1);
  for (int s = 0; s < kQueries; ++s) drives[1].set_param(Query(s), std::to_string(s));
  ModeGuard guard(parallel);
  // Loose enough that a reply never misses its wait on a loaded machine: a 102 then means
  // the reply went to another wait.
  SetExecuteTimeOut(250);

  Tally tally;
  std::atomic<bool> stop{false};
  auto judge = [&](int result, const std::string& reply, int seq, int code) {
    if (result == 1 && reply == Answer(seq)) {
      ++tally.ok;
    } else if (result == 1 || (!reply.empty() && reply != Answer(seq))) {
      tally.Wrong(Query(seq) + " got " + reply);
    } else if (code == 102) {
      ++tally.unanswered;
    }
  };
  auto single = [&](int first) {
    for (int k = first; !stop; k += 2) {
      int seq = k % kQueries;
      char* block = nullptr;
      int result = ExecuteVexlCommand(1, Query(seq).c_str(), &block);
      std::string reply = nvtest::TakeText(block);
      judge(result, reply, seq, result ? 0 : nvtest::LastError().code);
    }
  };
  auto batch = [&] {
    for (int k = 0; !stop; k += 2) {
      std::string q[2] = {Query(k % kQueries), Query((k + 1) % kQueries)};
      NolvikExchange e[2] = {{1, q[0].c_str(), nullptr, 0, 0, nullptr, nullptr},
                             {1, q[1].c_str(), nullptr, 0, 0, nullptr, nullptr}};
      NolvikExecuteMany(e, 2);
      for (int i = 0; i < 2; ++i) {
        judge(e[i].result, e[i].reply ? e[i].reply : "", (k + i) % kQueries, e[i].code);
        DeleteString(e[i].reply);
        DeleteString(e[i].description);
      }
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back(batch);
  threads.emplace_back(single, 0);
  threads.emplace_back(single, 1);
  const auto end = Clock::now() + 3s;
  while (Clock::now() < end) {
    Open(tcp ? 1 : 0);
    std::this_thread::sleep_for(2ms);
  }
  stop = true;
  for (auto& t : threads) t.join();

  EXPECT_EQ(tally.wrong, 0) << "first: " << tally.first_wrong;
  EXPECT_EQ(tally.unanswered, 0);
  EXPECT_GT(tally.ok, 0);
  // And the drive is not left off by one: the next command gets its own reply.
  ASSERT_EQ(Open(tcp ? 1 : 0), 1) << nvtest::LastError().description;
  for (int s = 0; s < 5; ++s) {
    auto run = nvtest::Execute(1, Query(s).c_str());
    EXPECT_EQ(run.reply, Answer(s));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, OpenDuringCommands,
                         ::testing::Combine(::testing::Values(Mode::kUdp, Mode::kTcp),
                                            ::testing::Values(0, 1)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == Mode::kUdp ? "Udp"
                                                                                    : "Tcp") +
                                  (std::get<1>(info.param) ? "Parallel" : "Default");
                         });

class CloseDuringReconnects : public ::testing::TestWithParam<int> {};

// Commands keep reconnecting a TCP drive that accepts and at once closes every connection,
// while Close runs: once Close returned and the commands are done, nothing is open.
TEST_P(CloseDuringReconnects, NothingIsOpenAfterClose) {
  ModeGuard guard(GetParam());
  nvtest::Drives drives(nvtest::Prefix(), 1, Mode::kTcp, nvtest::Port(200));
  ASSERT_EQ(drives.open_result(), 1);
  drives[1].set_refuse_tcp(true);
  int still_open = 0;
  const auto end = Clock::now() + 3s;
  int cycles = 0;
  for (; Clock::now() < end; ++cycles) {
    drives[1].set_refuse_tcp(false);
    Open(1);
    drives[1].set_refuse_tcp(true);
    drives[1].drop_tcp_connections();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&] {
        while (!stop) IsOpenByNodeID(1);
      });
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (cycles % 10)));
    Close();
    stop = true;
    for (auto& t : threads) t.join();
    if (IsOpen() != 0 || IsOpenByNodeID(1) != 0) ++still_open;
  }
  EXPECT_EQ(still_open, 0) << "of " << cycles << " cycles";
  EXPECT_EQ(AddAxis(nvtest::Address(9).c_str()), 1) << nvtest::LastError().description;
}

INSTANTIATE_TEST_SUITE_P(Modes, CloseDuringReconnects, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Parallel" : "Default"; });

// The storm that once freed a drive under a TCP link still delivering to it: connect and
// data-received callbacks that call Close, batches and single commands, and Open and Close
// in a loop. Under the sanitizers a link event reaching a retired drive is a report; here,
// nothing hangs and a Close at the end leaves nothing open.
std::atomic<int> g_callback_closes{0};
void CloseFromCallback() {
  if (g_callback_closes.fetch_add(1) % 4 == 0) Close();
}

TEST(RetiredDrives, CallbacksThatCloseDuringOpenAndCloseStorms) {
  ModeGuard guard(1);
  nvtest::Drives drives(nvtest::Prefix(), 2, Mode::kTcp, nvtest::Port(250));
  ASSERT_EQ(drives.open_result(), 1);
  OnConnect(CloseFromCallback);
  OnDataReceive(CloseFromCallback);
  SetTriggerReceiveEvent(1);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (!stop) {
      NolvikExchange e[2] = {{1, "AC", "AC=", 0, 0, nullptr, nullptr},
                             {2, "AC", "AC=", 0, 0, nullptr, nullptr}};
      NolvikExecuteMany(e, 2);
      for (auto& x : e) {
        DeleteString(x.reply);
        DeleteString(x.description);
      }
    }
  });
  threads.emplace_back([&] {
    double value = 0;
    while (!stop) ReadAccelerationRate(2, &value);
  });
  const auto end = Clock::now() + 3s;
  for (int k = 0; Clock::now() < end; ++k) {
    Open(1);
    std::this_thread::sleep_for(std::chrono::microseconds(300 * (k % 7)));
    if (k % 3 == 0) Close();
  }
  stop = true;
  for (auto& t : threads) t.join();
  OnConnect(nullptr);
  OnDataReceive(nullptr);
  SetTriggerReceiveEvent(0);
  Close();
  EXPECT_EQ(IsOpen(), 0);
  EXPECT_GT(g_callback_closes.load(), 0);
}

}  // namespace
