// Parallel drives under load: many threads and drives at once, replies jittered around the
// time-out, a silent drive, mode switches, reconnects and Close while commands run. Drives on
// the first net (UDP) and the second (TCP).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "nolvik.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/run.h"

namespace {

using namespace std::chrono_literals;
using nolvik::sim::Drive;
using nvtest::Clock;
using nvtest::Mode;

// What one drive saw: when each request came and when its reply was due (the reply goes
// out at that time or later).
class WireLog {
 public:
  void Add(Clock::time_point arrival, std::chrono::microseconds delay) {
    std::lock_guard lock(mu_);
    spans_.push_back({arrival, arrival + delay});
  }
  // Requests that came before the reply to the one in front of them was due.
  int Overlaps() const {
    std::lock_guard lock(mu_);
    int overlaps = 0;
    for (size_t k = 1; k < spans_.size(); ++k) overlaps += spans_[k].first < spans_[k - 1].second;
    return overlaps;
  }
  size_t size() const {
    std::lock_guard lock(mu_);
    return spans_.size();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> spans_;
};

// Drives whose store answers "Q<seq>" with "Q<seq>=<drive>-<seq>", watched on the wire, added
// to the library and opened.
class LoadDrives {
 public:
  LoadDrives(Mode mode, int count, int sequences)
      : drives_(Addresses(mode, count), mode,
                nvtest::DrivesSetup()
                    .Seed(mode == Mode::kUdp ? nvtest::Port() : nvtest::Port(100))
                    .BeforeStart([&](int node, Drive& drive) {
                      auto log = std::make_shared<WireLog>();
                      drive.set_observer([log](const nolvik::sim::Request& request,
                                               const nolvik::sim::Plan& plan) {
                        if (request.framed && !plan.empty())
                          log->Add(request.received, plan.front().delay);
                      });
                      for (int s = 0; s < sequences; ++s) {
                        drive.set_param("Q" + std::to_string(s),
                                        std::to_string(node) + "-" + std::to_string(s));
                      }
                      logs_.push_back(log);
                    })) {}

  Drive& drive(int node) { return drives_[node]; }
  int Overlaps() const {
    int n = 0;
    for (const auto& log : logs_) n += log->Overlaps();
    return n;
  }
  int open_result() const { return drives_.open_result(); }

  static std::string Expected(int node, int seq) {
    return "Q" + std::to_string(seq) + "=" + std::to_string(node) + "-" + std::to_string(seq);
  }

 private:
  static std::vector<std::string> Addresses(Mode mode, int count) {
    return nvtest::NumberedAddresses(mode == Mode::kUdp ? nvtest::Prefix() : nvtest::Prefix(1),
                                     count);
  }

  std::vector<std::shared_ptr<WireLog>> logs_;  // filled while drives_ is built
  nvtest::Drives drives_;
};

// Scripts `count` replies from the store, each after a random delay in [low, high].
void Jitter(Drive& drive, int count, std::chrono::microseconds low, std::chrono::microseconds high,
            uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> pick(low.count(), high.count());
  for (int k = 0; k < count; ++k)
    drive.script(Drive::Delayed(std::chrono::microseconds(pick(random)), Drive::Default()));
}

// `threads` threads, each running `calls` commands "Q<seq>" over nodes 1..drives in turn;
// the calls that failed or got another command's reply.
int BadReplies(int threads, int calls, int drives) {
  std::atomic<int> bad{0};
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      for (int k = 0; k < calls; ++k) {
        int seq = t * calls + k;
        int node = 1 + (t + k) % drives;
        auto run =
            nvtest::Execute(static_cast<uint16_t>(node), ("Q" + std::to_string(seq)).c_str());
        if (run.result != 1 || run.reply != LoadDrives::Expected(node, seq)) ++bad;
      }
    });
  }
  for (auto& th : running) th.join();
  return bad.load();
}

class ParallelLoad : public testing::TestWithParam<nvtest::ModeParam> {
 protected:
  Mode mode() const { return std::get<0>(GetParam()); }
  bool parallel() const { return std::get<1>(GetParam()); }
  nvtest::ParallelScope scope_{std::get<1>(GetParam())};
};

INSTANTIATE_TEST_SUITE_P(Modes, ParallelLoad,
                         testing::Combine(testing::Values(Mode::kUdp, Mode::kTcp), testing::Bool()),
                         nvtest::ModeParamName);

// 16 threads share 4 drives that answer within the time-out: every call gets its own
// command's reply, and no drive ever sees a command before it answered the one before.
TEST_P(ParallelLoad, CommandsToOneDriveNeverOverlap) {
  constexpr int kThreads = 16;
  constexpr int kDrives = 4;
  constexpr int kCalls = 12;
  LoadDrives drives(mode(), kDrives, kThreads * kCalls);
  ASSERT_EQ(drives.open_result(), 1);
  SetExecuteTimeOut(300);
  for (int d = 1; d <= kDrives; ++d) Jitter(drives.drive(d), kThreads * kCalls, 200us, 3000us, d);
  EXPECT_EQ(BadReplies(kThreads, kCalls, kDrives), 0);
  EXPECT_EQ(drives.Overlaps(), 0);
}

// Replies jittered around the time-out, 16 drives, 16 threads, batches of one and of
// several entries: what succeeds carries its own command's reply, never another drive's
// or an earlier command's.
TEST_P(ParallelLoad, LateRepliesNeverAnswerTheNextCommand) {
  constexpr int kThreads = 16;
  constexpr int kDrives = 16;
  constexpr int kCalls = 8;
  constexpr auto kTimeout = 20ms;
  LoadDrives drives(mode(), kDrives, kThreads * kCalls * 2);
  ASSERT_EQ(drives.open_result(), 1);
  SetExecuteTimeOut(static_cast<int32_t>(kTimeout.count()));
  for (int d = 1; d <= kDrives; ++d)
    Jitter(drives.drive(d), kThreads * kCalls * 2, kTimeout / 2, kTimeout * 3 / 2, 100 + d);
  std::atomic<int> wrong{0};
  std::atomic<int> succeeded{0};
  std::atomic<int> bad_codes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kCalls; ++k) {
        // A batch of two entries for two drives, the second a single-drive batch.
        int seq = (t * kCalls + k) * 2;
        int nodes[2] = {1 + (t + k) % kDrives, 1 + (t + 3 * k + 1) % kDrives};
        std::string commands[2], expected[2];
        NolvikExchange entries[2] = {};
        for (int e = 0; e < 2; ++e) {
          commands[e] = "Q" + std::to_string(seq + e);
          expected[e] = commands[e] + "=";
          entries[e] = {static_cast<uint16_t>(nodes[e]),
                        commands[e].c_str(),
                        expected[e].c_str(),
                        0,
                        0,
                        nullptr,
                        nullptr};
        }
        NolvikExecuteMany(entries, k % 2 ? 1 : 2);
        for (int e = 0; e < (k % 2 ? 1 : 2); ++e) {
          std::string reply = nvtest::TakeText(entries[e].reply);
          std::string description = nvtest::TakeText(entries[e].description);
          if (entries[e].result == 1) {
            ++succeeded;
            if (reply != LoadDrives::Expected(nodes[e], seq + e)) ++wrong;
          } else if (entries[e].code != 102 && entries[e].code != 103) {
            ++bad_codes;
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(bad_codes.load(), 0);
  EXPECT_GT(succeeded.load(), 0);
}

// Sanitized builds run several times slower: the bound below keeps its meaning (far below
// the silent drive's 200 ms) with more slack there.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr auto kSlack = 60ms;
#else
constexpr auto kSlack = 20ms;
#endif

// One silent drive among 16, each drive with a thread of its own: in parallel mode the
// others finish within their reply delay plus 20 ms, not behind the silent one's time-out.
TEST_P(ParallelLoad, SilentDriveDelaysOnlyItsOwnCallers) {
  constexpr int kDrives = 16;
  constexpr auto kDelay = 5ms;
  LoadDrives drives(mode(), kDrives, 1);
  ASSERT_EQ(drives.open_result(), 1);
  SetExecuteTimeOut(200);
  for (int d = 1; d <= kDrives; ++d) drives.drive(d).set_reply_delay(kDelay);
  drives.drive(kDrives).set_faults({.loss = 1.0});
  std::vector<nvtest::Ms> took(kDrives);
  std::vector<int> results(kDrives);
  std::vector<std::thread> threads;
  // The silent drive's caller goes first, so that the others would queue behind it.
  for (int d = kDrives; d >= 1; --d) {
    threads.emplace_back([&, d] {
      auto run = nvtest::Execute(static_cast<uint16_t>(d), "Q0");
      took[d - 1] = run.elapsed;
      results[d - 1] = run.result;
    });
    if (d == kDrives) std::this_thread::sleep_for(2ms);
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(results[kDrives - 1], 0);
  EXPECT_GE(took[kDrives - 1], 195ms);
  auto slowest = *std::max_element(took.begin(), took.end() - 1);
  for (int d = 1; d < kDrives; ++d) EXPECT_EQ(results[d - 1], 1) << "node " << d;
  if (parallel()) {
    EXPECT_LT(slowest, kDelay + kSlack);
  } else {
    EXPECT_GE(slowest, 150ms);  // the default mode still queues every caller
  }
}

// A thread switching the mode back and forth while 8 threads command 2 drives: no drive
// ever sees two commands at once, and every reply is the command's own.
TEST_P(ParallelLoad, SwitchingTheModeLeavesNoCommandUnserialised) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 20;
  LoadDrives drives(mode(), 2, kThreads * kCalls);
  ASSERT_EQ(drives.open_result(), 1);
  SetExecuteTimeOut(300);
  for (int d = 1; d <= 2; ++d) Jitter(drives.drive(d), kThreads * kCalls, 100us, 2000us, 7 * d);
  std::atomic<bool> stop{false};
  std::thread toggler([&] {
    for (int k = 0; !stop.load() && k < 100000; ++k) {
      NolvikSetParallelDrives(k % 2);
      std::this_thread::sleep_for(300us);
    }
  });
  const int bad = BadReplies(kThreads, kCalls, 2);
  stop = true;
  toggler.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(drives.Overlaps(), 0);
}

// Close while threads keep commanding: it returns soon, goes ahead of commands not yet
// started, and the commands after it fail as the drives are closed.
TEST_P(ParallelLoad, CloseGoesAheadOfWaitingCommands) {
  constexpr int kThreads = 8;
  LoadDrives drives(mode(), 4, 1);
  ASSERT_EQ(drives.open_result(), 1);
  SetExecuteTimeOut(200);
  for (int d = 1; d <= 4; ++d) drives.drive(d).set_reply_delay(2ms);
  std::atomic<bool> closed{false};
  std::atomic<int> after_close_ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto deadline = Clock::now() + 3s;
      while (Clock::now() < deadline) {
        bool was_closed = closed.load();
        auto run = nvtest::Execute(static_cast<uint16_t>(1 + t % 4), "Q0");
        if (was_closed && run.result == 1) ++after_close_ok;
        if (was_closed) break;
      }
    });
  }
  std::this_thread::sleep_for(50ms);
  auto start = Clock::now();
  EXPECT_EQ(Close(), 1);
  closed = true;
  EXPECT_LT(nvtest::Since(start), 150ms);
  for (auto& th : threads) th.join();
  EXPECT_EQ(after_close_ok.load(), 0);
}

// Two TCP drives that dropped and come back silent, so that each reconnect's preparation
// waits out its time-out: in parallel mode and in a batch the two reconnects overlap.
TEST(ParallelReconnect, ReconnectsOfDifferentDrivesOverlap) {
  constexpr auto kTimeout = 150ms;
  for (bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "parallel" : "default");
    nvtest::ParallelScope scope(parallel);
    LoadDrives drives(Mode::kTcp, 3, 1);
    ASSERT_EQ(drives.open_result(), 1);
    SetExecuteTimeOut(static_cast<int32_t>(kTimeout.count()));
    auto drop = [&] {
      for (int d = 1; d <= 2; ++d) {
        drives.drive(d).set_faults({.loss = 1.0});
        drives.drive(d).drop_tcp_connections();
      }
      // IsOpen reads the flags only; IsOpenByNodeID would start the reconnect itself.
      ASSERT_TRUE(nvtest::Eventually([] { return IsOpen() == 0; }));
      std::this_thread::sleep_for(20ms);  // both drives' closed events have come
    };
    drop();
    // Each call: a reconnect whose preparation waits one time-out, then its own time-out.
    std::vector<nvtest::Ms> took(2);
    std::vector<std::thread> threads;
    for (int d = 1; d <= 2; ++d) {
      threads.emplace_back(
          [&, d] { took[d - 1] = nvtest::Execute(static_cast<uint16_t>(d), "Q0").elapsed; });
    }
    for (auto& th : threads) th.join();
    auto slowest = std::max(took[0], took[1]);
    EXPECT_GE(slowest, 2 * kTimeout - 5ms);
    if (parallel) {
      EXPECT_LT(slowest, 2 * kTimeout + 120ms);
    } else {
      EXPECT_GE(slowest, 3 * kTimeout - 5ms);  // the second waits for the first
    }

    // A batch over both reconnects them at once in either mode.
    drop();
    NolvikExchange entries[3] = {{1, "Q0", "Q0=", 0, 0, nullptr, nullptr},
                                 {2, "Q0", "Q0=", 0, 0, nullptr, nullptr},
                                 {3, "Q0", "Q0=", 0, 0, nullptr, nullptr}};
    auto start = Clock::now();
    EXPECT_EQ(NolvikExecuteMany(entries, 3), 1);
    auto batch = nvtest::Since(start);
    EXPECT_GE(batch, 2 * kTimeout - 5ms);
    EXPECT_LT(batch, 2 * kTimeout + 120ms);
    for (auto& e : entries) {
      DeleteString(e.reply);
      DeleteString(e.description);
    }
    EXPECT_EQ(entries[0].code, 102);
    EXPECT_EQ(entries[1].code, 102);
    EXPECT_EQ(entries[2].result, 1);
  }
}

}  // namespace
