// The feed: one snapshot of every drive per poll period, and the events, handed to the
// subscribers on the feed's own thread in the order they happened.
//
// Threads: Update() and Publish() from any thread (the lanes, the actions); the callbacks
// run on the feed thread only, one at a time, and must not block or call Subscribe or
// Unsubscribe. Unsubscribe() returns once no callback of that subscriber runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/lane.h"
#include "core/model.h"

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
  void Publish(Event event);

  uint64_t Subscribe(SnapshotFn on_snapshot, EventFn on_event);
  void Unsubscribe(uint64_t id);

  Sample Latest(int drive) const;
  std::shared_ptr<const Snapshot> LatestSnapshot() const;

 private:
  void Run();
  bool PeriodComplete(uint64_t period) const;  // under mutex_

  const Timing timing_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Sample> latest_;
  std::vector<uint64_t> reported_;
  std::deque<Event> events_;
  std::shared_ptr<const Snapshot> snapshot_;
  bool stop_ = false;
  std::thread thread_;

  std::mutex subscribers_mutex_;  // held while callbacks run
  std::map<uint64_t, std::pair<SnapshotFn, EventFn>> subscribers_;
  uint64_t next_id_ = 1;
};

}  // namespace nolvikd
