// One drive's lane: the drive's state between the poller's rounds, and a thread that runs
// the actions queued for the drive in the spare time of a period and probes the drive in a
// slow rhythm while it is silent. The poller (poller.h) reads every answering drive's
// signals in one batch per period; a silent drive is left to its lane, so it costs the
// others nothing.
//
// Threads: Start() starts the lane's thread; tasks and probes run on it. The poller calls
// Enter() and, when it returned true, Finish() from its own thread. The drive's use lock is
// held by the poller from Enter() to Finish(), by a task while it runs and by a probe, so
// the listener and the tasks of one drive never run at the same time. Post() may be called
// from any thread. Stop() returns once the thread has ended; tasks still queued then are
// called with run = false.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/describe.h"
#include "core/model.h"
#include "core/worker.h"
#include "nolvik.h"

namespace nolvikd {

using Clock = std::chrono::steady_clock;

struct Timing {
  Clock::time_point epoch;  // period k starts at epoch + k * period
  Clock::duration period;
  std::chrono::milliseconds timeout;  // the library's execute time-out
  int silent_after = 2;
};

// Round-trip times of the drive's exchanges, in the buckets of the metrics.
class RoundTrips {
 public:
  static constexpr double kBounds[] = {0.00025, 0.0005, 0.001, 0.002, 0.005,
                                       0.01,    0.02,   0.05,  0.1,   0.25};
  static constexpr size_t kBuckets = std::size(kBounds);
  void Add(double seconds);
  struct Counts {
    uint64_t buckets[kBuckets] = {};  // cumulative, as Prometheus wants them
    uint64_t count = 0;
    double sum = 0;
  };
  Counts Read() const;

 private:
  std::atomic<uint64_t> buckets_[kBuckets + 1] = {};
  std::atomic<uint64_t> count_{0};
  std::atomic<uint64_t> sum_us_{0};
};

class Lane {
 public:
  enum class Outcome { kSample, kMissed, kSilent, kConnected };
  // After every round or probe that changed something: the period, what happened and the
  // drive's sample (the new one for kSample, the last one otherwise).
  using Listener = std::function<void(int drive, uint64_t period, Outcome, const Sample&)>;
  // A task returns the library's error code of its failure (0 when it succeeded); run is
  // false when the lane stops before it ran.
  using Task = std::function<int(bool run)>;

  Lane(int drive, uint16_t node, Timing timing, std::vector<SignalInfo> signals, Listener listener);
  ~Lane();
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  void Start();
  void Stop();

  // The poller's round of `period`: true when the drive takes part, its use lock then held
  // until Finish(). A drive that answers but must stay quiet misses the period; one whose
  // task still runs at `until` loses it as an overrun.
  bool Enter(uint64_t period, Clock::time_point until);
  // The drive's entries of the round, one per signal in order, and how long the batch took.
  void Finish(uint64_t period, const NolvikExchange* entries, Clock::duration took);
  // Periods the poller fell behind by, lost to the drive as well.
  void AddOverruns(uint64_t periods) { overruns_.fetch_add(periods); }
  const std::vector<SignalInfo>& signals() const { return signals_; }
  // Urgent tasks (stops) go first and do not wait for spare time.
  void Post(Task task, bool urgent);

  uint16_t node() const { return node_; }
  DriveState state() const { return state_.load(); }
  uint64_t overruns() const { return overruns_.load(); }
  uint64_t missed() const { return missed_.load(); }
  const RoundTrips& round_trips() const { return round_trips_; }

 private:
  struct Queued {
    Task task;
    bool urgent;
    Clock::time_point since;
  };
  void Run();
  // A task that is not urgent runs once this period's round is over and it fits before the
  // next one starts.
  bool Spare(Clock::time_point now) const;
  void RunTask(Queued& queued);
  void Probe();
  void Missed(uint64_t period);  // under use_
  void RoundOver(uint64_t period);
  void Wake();
  // The rule after an unanswered command: nothing new until twice the time-out has passed
  // with nothing received, so that a late reply is not taken for the next command's.
  void StartQuiet();
  bool Quiet();
  Clock::duration Budget() const;

  const int drive_;
  const uint16_t node_;
  const Timing timing_;
  const std::vector<SignalInfo> signals_;
  const Listener listener_;

  // Its mutex guards the queue; it is taken under use_, never the other way round.
  Worker worker_;
  std::deque<Queued> tasks_;

  std::mutex use_;  // the drive: a round, a task or a probe
  // Under use_.
  Sample sample_;
  uint64_t last_answered_ = 0;
  Clock::time_point next_probe_{};  // lane thread only

  std::mutex quiet_mutex_;  // a leaf
  Clock::time_point quiet_until_{};

  std::atomic<uint64_t> round_over_{0};          // the last period whose round is over
  std::atomic<bool> waiting_{false};             // tasks are queued
  std::atomic<double> exchange_seconds_{0.001};  // a running mean of one exchange

  std::atomic<DriveState> state_{DriveState::kSilent};
  std::atomic<uint64_t> overruns_{0};
  std::atomic<uint64_t> missed_{0};
  RoundTrips round_trips_;
};

}  // namespace nolvikd
