// One drive's poll lane: a thread that reads the drive's signals once per period, runs the
// actions queued for the drive in the spare time between rounds, and probes the drive in a
// slow rhythm while it is silent. Each drive has its own lane, so a drive that does not
// answer costs only its own periods.
//
// Threads: Start() starts the lane's thread; the listener and every task run on it. Post()
// may be called from any thread. Stop() returns once the thread has ended; tasks still
// queued then are called with run = false.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/describe.h"
#include "core/model.h"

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
  bool WaitForPeriod(Clock::time_point start);
  void RunTask(Queued& queued);
  void Round(uint64_t period);
  void Probe(uint64_t period);
  void Missed(uint64_t period);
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

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Queued> tasks_;
  bool stop_ = false;
  std::thread thread_;

  // Lane thread only.
  Sample sample_;
  uint64_t last_answered_ = 0;
  uint64_t next_probe_ = 0;
  Clock::time_point quiet_until_{};
  double exchange_seconds_ = 0.001;  // a running mean of one exchange

  std::atomic<DriveState> state_{DriveState::kSilent};
  std::atomic<uint64_t> overruns_{0};
  std::atomic<uint64_t> missed_{0};
  RoundTrips round_trips_;
};

}  // namespace nolvikd
