// The feed on its own, fed by the test as the poller feeds it: each period's snapshot holds
// every drive's sample of that period, even when a subscriber held the feed past the next
// rounds or a round ended late.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "core/feed.h"

namespace {

using namespace std::chrono_literals;
using nolvikd::Clock;

TEST(Feed, ASnapshotMadeLateHoldsItsOwnPeriodsSamples) {
  constexpr auto kPeriod = 50ms;
  constexpr uint64_t kRounds = 12;
  const nolvikd::Timing timing{Clock::now(), kPeriod, 30ms, 2};
  nolvikd::Feed feed(timing, 2, 1);
  std::mutex mutex;
  std::vector<std::pair<uint64_t, std::vector<uint64_t>>> got;  // period, each drive's seq
  feed.Subscribe(
      [&](const std::shared_ptr<const nolvikd::Snapshot>& s) {
        std::vector<uint64_t> seqs;
        for (const auto& d : s->drives) seqs.push_back(d.seq);
        {
          std::lock_guard lock(mutex);
          got.emplace_back(s->period, seqs);
        }
        // A slow subscriber: the rounds of periods 4 and 5 end while the feed waits for it.
        if (s->period == 3) std::this_thread::sleep_for(kPeriod * 12 / 5);
      },
      nullptr);
  for (int d = 0; d < 2; ++d) {
    nolvikd::Sample connected;
    connected.state = nolvikd::DriveState::kOk;
    connected.values = {0};
    feed.Update(d, 0, connected);
  }
  feed.Start();
  for (uint64_t k = 1; k <= kRounds; ++k) {
    auto at = timing.epoch + k * kPeriod + 1ms;
    // A round that ends almost two periods late; the next one follows it at once.
    if (k == 7) at += kPeriod * 9 / 5;
    std::this_thread::sleep_until(at);
    for (int d = 0; d < 2; ++d) {
      nolvikd::Sample sample;
      sample.seq = k;
      sample.state = nolvikd::DriveState::kOk;
      sample.values = {static_cast<double>(k)};
      feed.Update(d, k, sample);
    }
    feed.RoundOver(k);
  }
  std::this_thread::sleep_for(kPeriod);
  feed.Stop();

  std::lock_guard lock(mutex);
  std::vector<uint64_t> periods;
  for (const auto& [period, seqs] : got) {
    periods.push_back(period);
    for (uint64_t seq : seqs) EXPECT_EQ(seq, period) << "a drive's sample of another period";
  }
  ASSERT_GE(periods.size(), kRounds);
  for (uint64_t k = 1; k <= kRounds; ++k) EXPECT_EQ(periods[k - 1], k) << "period " << k;
}

}  // namespace
