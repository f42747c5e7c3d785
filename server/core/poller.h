// The poller: one thread that reads every configured signal of every answering drive in one
// batch per period (NolvikExecuteManyWithin), so that the drives' waits overlap and the
// library waits once per period, not once per read. An entry that has had no answer four
// fifths of a period after it began ends unanswered then (the batch's silence limit), so a
// drive that stops answering does not hold the others' samples past their period; one that
// is slow but answers is waited for. Silent drives stay with their lanes, which probe them.
//
// Threads: Start() starts the poller's thread; the lanes' Enter() and Finish(), and so the
// listener of a round, and the round's end run on it. Stop() returns once it has ended.
#pragma once

#include <functional>
#include <vector>

#include "core/lane.h"
#include "core/worker.h"

namespace nolvikd {

class Poller {
 public:
  // Called on the poller's thread once the round of a period is over, every drive in it
  // having reported; the periods it skipped are over with it.
  using RoundOver = std::function<void(uint64_t period)>;
  Poller(Timing timing, std::vector<Lane*> lanes, RoundOver round_over);
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  void Start();
  void Stop();

 private:
  void Run();
  void Round(uint64_t period, Clock::time_point start);

  const Timing timing_;
  const std::vector<Lane*> lanes_;
  const RoundOver round_over_;
  const int32_t within_ms_;
  Worker worker_;

  // Poller thread only: the round's drives and entries, kept between rounds.
  std::vector<Lane*> joined_;
  std::vector<NolvikExchange> entries_;
};

}  // namespace nolvikd
