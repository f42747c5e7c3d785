// The feed: one snapshot of every drive per poll period, and the events, handed to the
// subscribers on the feed's own thread in the order they happened.
//
// Threads: Update(), RoundOver() and Publish() from any thread (the poller, the lanes, the
// actions); the callbacks run on the feed thread only, one at a time, and must not block or
// call Subscribe or Unsubscribe. Unsubscribe() returns once no callback of that subscriber
// runs.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/lane.h"
#include "core/model.h"
#include "core/worker.h"

namespace nolvikd {

using SnapshotFn = std::function<void(const std::shared_ptr<const Snapshot>&)>;
using EventFn = std::function<void(const Event&)>;

class Feed {
 public:
  Feed(Timing timing, size_t drives, size_t signals);
  ~Feed();
  void Start();
  void Stop();

  // A lane's latest sample after its round of `period`.
  void Update(int drive, uint64_t period, const Sample& sample);
  // The poller's round of `period` is over: a drive that has not reported it will not. The
  // snapshot of the period goes out then (or at its start, when the round ended before).
  void RoundOver(uint64_t period);
  void Publish(Event event);

  uint64_t Subscribe(SnapshotFn on_snapshot, EventFn on_event);
  void Unsubscribe(uint64_t id);

  Sample Latest(int drive) const;
  std::shared_ptr<const Snapshot> LatestSnapshot() const;

 private:
  // A drive's report of one period, kept for a few periods so that a snapshot made late
  // still holds its own period's samples and not the next round's.
  struct Report {
    uint64_t period = 0;  // 0: none yet
    Sample sample;
  };
  static constexpr uint64_t kKept = 8;

  void Run();
  // Under the worker's mutex.
  bool PeriodComplete(uint64_t period) const;
  const Sample& SampleOf(size_t drive, uint64_t period) const;

  const Timing timing_;
  mutable Worker worker_;  // its mutex guards what follows, up to the subscribers
  std::vector<Sample> latest_;
  std::vector<uint64_t> reported_;
  std::vector<std::array<Report, kKept>> reports_;  // by period modulo kKept
  uint64_t rounds_over_ = 0;
  std::deque<Event> events_;
  std::shared_ptr<const Snapshot> snapshot_;

  std::mutex subscribers_mutex_;  // held while callbacks run
  std::map<uint64_t, std::pair<SnapshotFn, EventFn>> subscribers_;
  uint64_t next_id_ = 1;
};

}  // namespace nolvikd
