// The start gate: Close waits for the attempts inside and holds back new ones; a thread
// already inside passes again, and a closer inside an attempt waits only for the others.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/locks.h"

namespace {

using namespace std::chrono_literals;
using nolvik::StartGate;

TEST(StartGate, CloseWaitsForAttemptsInsideAndHoldsBackNewOnes) {
  StartGate gate;
  std::atomic<bool> release{false};
  std::atomic<bool> closed{false};
  std::atomic<bool> late_entered{false};
  std::thread inside([&] {
    gate.Enter();
    while (!release) std::this_thread::sleep_for(1ms);
    gate.Leave();
  });
  std::this_thread::sleep_for(10ms);
  std::thread closer([&] {
    gate.CloseFirst();
    closed = true;
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(late_entered.load()) << "an attempt passed the closed gate";
    gate.Reopen();
  });
  std::this_thread::sleep_for(10ms);
  std::thread late([&] {
    gate.Enter();
    late_entered = true;
    gate.Leave();
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(closed.load()) << "closed while an attempt was inside";
  EXPECT_FALSE(late_entered.load()) << "passed ahead of the waiting closer";
  release = true;
  inside.join();
  closer.join();
  late.join();
  EXPECT_TRUE(closed.load());
  EXPECT_TRUE(late_entered.load());
}

TEST(StartGate, AThreadInsidePassesAgainAndMayCloseItself) {
  StartGate gate;
  gate.Enter();
  std::atomic<bool> other_closed{false};
  std::thread closer([&] {
    gate.CloseFirst();
    other_closed = true;
    gate.Reopen();
  });
  std::this_thread::sleep_for(10ms);
  gate.Enter();  // nested, with a closer waiting: must not wait
  gate.Leave();
  gate.CloseFirst();  // from inside: waits for nobody but the other threads
  gate.Reopen();
  EXPECT_FALSE(other_closed.load()) << "closed while this thread was inside";
  gate.Leave();
  closer.join();
  EXPECT_TRUE(other_closed.load());
}

}  // namespace
