#include "core/feed.h"

#include <algorithm>
#include <cmath>

namespace nolvikd {

Feed::Feed(Timing timing, size_t drives, size_t signals)
    : timing_(timing), latest_(drives), reported_(drives, 0), reports_(drives) {
  for (Sample& s : latest_) s.values.assign(signals, std::nan(""));
  auto first = std::make_shared<Snapshot>();
  first->drives = latest_;
  snapshot_ = first;
}

Feed::~Feed() {
  Stop();
}

void Feed::Start() {
  worker_.Start([this] { Run(); });
}

void Feed::Stop() {
  worker_.Stop();
}

// No wake-up: the round's end wakes the feed once for all its drives.
void Feed::Update(int drive, uint64_t period, const Sample& sample) {
  std::lock_guard lock(worker_.mutex);
  auto d = static_cast<size_t>(drive);
  latest_[d] = sample;
  reported_[d] = period;
  Report& report = reports_[d][period % kKept];
  report.period = period;
  report.sample = sample;
}

void Feed::RoundOver(uint64_t period) {
  {
    std::lock_guard lock(worker_.mutex);
    rounds_over_ = period;
  }
  worker_.wake.notify_all();
}

void Feed::Publish(Event event) {
  if (event.time == 0) event.time = UnixNow();
  {
    std::lock_guard lock(worker_.mutex);
    events_.push_back(std::move(event));
  }
  worker_.wake.notify_all();
}

uint64_t Feed::Subscribe(SnapshotFn on_snapshot, EventFn on_event) {
  std::lock_guard lock(subscribers_mutex_);
  uint64_t id = next_id_++;
  subscribers_[id] = {std::move(on_snapshot), std::move(on_event)};
  return id;
}

void Feed::Unsubscribe(uint64_t id) {
  std::lock_guard lock(subscribers_mutex_);
  subscribers_.erase(id);
}

Sample Feed::Latest(int drive) const {
  std::lock_guard lock(worker_.mutex);
  return latest_.at(static_cast<size_t>(drive));
}

std::shared_ptr<const Snapshot> Feed::LatestSnapshot() const {
  std::lock_guard lock(worker_.mutex);
  return snapshot_;
}

bool Feed::PeriodComplete(uint64_t period) const {
  if (rounds_over_ >= period) return true;
  for (size_t i = 0; i < latest_.size(); ++i) {
    if (latest_[i].state == DriveState::kOk && reported_[i] < period) return false;
  }
  return true;
}

// The drive's latest report up to `period`; its latest of all when it kept none that old.
const Sample& Feed::SampleOf(size_t drive, uint64_t period) const {
  const Report* best = nullptr;
  for (const Report& r : reports_[drive]) {
    if (r.period == 0 || r.period > period) continue;
    if (!best || r.period > best->period) best = &r;
  }
  return best ? best->sample : latest_[drive];
}

// Period k's snapshot goes out once every drive that answers has reported its round of k or
// the poller's round of k is over, so a round that runs late (the machine stalled) still
// makes its own period's snapshot, and only a drive whose round is lost shows its last
// sample. A poller that is stuck holds the snapshot only for a few periods, fewer than the
// reports kept. A snapshot holds each drive's report of its own period even when the feed
// itself ran late and the next round is already in.
void Feed::Run() {
  uint64_t period = 1;
  std::unique_lock lock(worker_.mutex);
  while (!worker_.stop) {
    auto start = timing_.epoch + period * timing_.period;
    auto deadline = start + timing_.period * (kKept - 3);
    // One wake-up per period: the round's end, which comes after the period's start.
    while (!worker_.stop && events_.empty() && Clock::now() < deadline) {
      bool complete = PeriodComplete(period);
      if (complete && Clock::now() >= start) break;
      worker_.wake.wait_until(lock, complete ? start : deadline);
    }
    if (worker_.stop) break;
    if (!events_.empty()) {
      std::deque<Event> events;
      events.swap(events_);
      lock.unlock();
      {
        std::lock_guard subs(subscribers_mutex_);
        for (const Event& e : events) {
          for (auto& [id, fns] : subscribers_) {
            if (fns.second) fns.second(e);
          }
        }
      }
      lock.lock();
      continue;
    }
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->period = period;
    snapshot->time = UnixNow();
    snapshot->drives.reserve(latest_.size());
    for (size_t i = 0; i < latest_.size(); ++i) snapshot->drives.push_back(SampleOf(i, period));
    snapshot_ = snapshot;
    lock.unlock();
    {
      std::lock_guard subs(subscribers_mutex_);
      for (auto& [id, fns] : subscribers_) {
        if (fns.first) fns.first(snapshot);
      }
    }
    lock.lock();
    // A feed that fell behind catches up on the periods whose reports it still keeps, one
    // snapshot each; older ones are skipped, never queued.
    auto current = static_cast<uint64_t>((Clock::now() - timing_.epoch) / timing_.period);
    period = std::max(period + 1, current > kKept - 2 ? current - (kKept - 2) : 0);
  }
}

}  // namespace nolvikd
