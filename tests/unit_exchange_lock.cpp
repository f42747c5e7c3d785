// The drive's exchange lock: recursive, first come first served.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/locks.h"

namespace {

using namespace std::chrono_literals;
using nolvik::ExchangeLock;

// Starts `count` threads one after the other, each given time to queue up behind the
// holder, and returns the order in which they got the lock.
std::vector<int> QueueBehindHolder(ExchangeLock& lock, int count) {
  std::mutex order_mu;
  std::vector<int> order;
  std::vector<std::thread> threads;
  lock.lock();
  for (int k = 0; k < count; ++k) {
    threads.emplace_back([&, k] {
      lock.lock();
      {
        std::lock_guard g(order_mu);
        order.push_back(k);
      }
      std::this_thread::sleep_for(1ms);
      lock.unlock();
    });
    std::this_thread::sleep_for(15ms);  // lets thread k queue before the next comes
  }
  lock.unlock();
  for (auto& t : threads) t.join();
  return order;
}

TEST(ExchangeLock, RecursiveForItsOwner) {
  ExchangeLock lock;
  lock.lock();
  lock.lock();
  lock.lock();
  lock.unlock();
  lock.unlock();
  std::atomic<bool> other_got_it{false};
  std::thread other([&] {
    lock.lock();
    other_got_it = true;
    lock.unlock();
  });
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(other_got_it);  // still held once
  lock.unlock();
  other.join();
  EXPECT_TRUE(other_got_it);
}

TEST(ExchangeLock, WaitersAreServedInArrivalOrder) {
  ExchangeLock lock;
  EXPECT_EQ(QueueBehindHolder(lock, 6), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
