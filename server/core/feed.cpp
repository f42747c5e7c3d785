#include "core/feed.h"

#include <cmath>

namespace nolvikd {

Feed::Feed(Timing timing, size_t drives, size_t signals)
    : timing_(timing), latest_(drives), reported_(drives, 0) {
  for (Sample& s : latest_) s.values.assign(signals, std::nan(""));
  auto first = std::make_shared<Snapshot>();
  first->drives = latest_;
  snapshot_ = first;
}

Feed::~Feed() {
  Stop();
}

void Feed::Start() {
  thread_ = std::thread([this] { Run(); });
}

void Feed::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Feed::Update(int drive, uint64_t period, const Sample& sample) {
  {
    std::lock_guard lock(mutex_);
    latest_[static_cast<size_t>(drive)] = sample;
    reported_[static_cast<size_t>(drive)] = period;
  }
  wake_.notify_all();
}

void Feed::Publish(Event event) {
  if (event.time == 0) event.time = UnixNow();
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  wake_.notify_all();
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
  std::lock_guard lock(mutex_);
  return latest_.at(static_cast<size_t>(drive));
}

std::shared_ptr<const Snapshot> Feed::LatestSnapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_;
}

bool Feed::PeriodComplete(uint64_t period) const {
  for (size_t i = 0; i < latest_.size(); ++i) {
    if (latest_[i].state == DriveState::kOk && reported_[i] < period) return false;
  }
  return true;
}

// Period k's snapshot goes out once every drive that answers has reported its round of k,
// or half a period into period k + 1, whichever comes first: a round that runs late (the
// machine stalled) still makes its own period's snapshot, with every drive's sample as fresh
// as it is, and only a drive whose round is lost shows its last sample.
void Feed::Run() {
  uint64_t period = 1;
  std::unique_lock lock(mutex_);
  while (!stop_) {
    auto start = timing_.epoch + period * timing_.period;
    auto deadline = start + timing_.period * 3 / 2;
    while (!stop_ && events_.empty() && !(Clock::now() >= start && PeriodComplete(period)) &&
           Clock::now() < deadline) {
      wake_.wait_until(lock, Clock::now() < start ? start : deadline);
    }
    if (stop_) break;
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
    snapshot->drives = latest_;
    snapshot_ = snapshot;
    lock.unlock();
    {
      std::lock_guard subs(subscribers_mutex_);
      for (auto& [id, fns] : subscribers_) {
        if (fns.first) fns.first(snapshot);
      }
    }
    lock.lock();
    // A feed that fell behind skips to the current period; snapshots are never queued.
    auto current = static_cast<uint64_t>((Clock::now() - timing_.epoch) / timing_.period);
    period = std::max(period + 1, current);
  }
}

}  // namespace nolvikd
