#include "core/poller.h"

#include <algorithm>

namespace nolvikd {

namespace {

// A drive that stopped answering is given up on early enough for the others' samples to
// make their period's snapshot, and late enough that a stall of the machine is waited out.
int32_t SilenceLimitMs(Clock::duration period) {
  auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(period * 4 / 5).count();
  return static_cast<int32_t>(std::max<int64_t>(1, limit));
}

}  // namespace

Poller::Poller(Timing timing, std::vector<Lane*> lanes, RoundOver round_over)
    : timing_(timing),
      lanes_(std::move(lanes)),
      round_over_(std::move(round_over)),
      within_ms_(SilenceLimitMs(timing.period)) {}

Poller::~Poller() {
  Stop();
}

void Poller::Start() {
  worker_.Start([this] { Run(); });
}

void Poller::Stop() {
  worker_.Stop();
}

void Poller::Run() {
  uint64_t period = 0;
  std::unique_lock lock(worker_.mutex);
  while (!worker_.stop) {
    uint64_t next = period + 1;
    auto start = timing_.epoch + next * timing_.period;
    if (worker_.wake.wait_until(lock, start, [this] { return worker_.stop; })) break;
    lock.unlock();
    auto current = static_cast<uint64_t>((Clock::now() - timing_.epoch) / timing_.period);
    if (current > next) {
      // The poller fell behind: the periods in between are lost to every drive, not queued.
      for (Lane* lane : lanes_) {
        if (lane->state() == DriveState::kOk) lane->AddOverruns(current - next);
      }
      next = current;
      start = timing_.epoch + next * timing_.period;
    }
    Round(next, start);
    if (round_over_) round_over_(next);
    period = next;
    lock.lock();
  }
}

void Poller::Round(uint64_t period, Clock::time_point start) {
  // A drive whose task overran waits this long, then loses the period.
  const auto until = start + timing_.period / 5;
  joined_.clear();
  entries_.clear();
  for (Lane* lane : lanes_) {
    if (!lane->Enter(period, until)) continue;
    joined_.push_back(lane);
    for (const SignalInfo& s : lane->signals()) {
      entries_.push_back(
          {lane->node(), s.command.c_str(), s.prefix.c_str(), 0, 0, nullptr, nullptr});
    }
  }
  if (joined_.empty()) return;
  auto began = Clock::now();
  NolvikExecuteManyWithin(entries_.data(), static_cast<int32_t>(entries_.size()), within_ms_);
  auto took = Clock::now() - began;
  size_t at = 0;
  for (Lane* lane : joined_) {
    lane->Finish(period, entries_.data() + at, took);
    at += lane->signals().size();
  }
  for (NolvikExchange& e : entries_) {
    DeleteString(e.reply);
    DeleteString(e.description);
  }
}

}  // namespace nolvikd
