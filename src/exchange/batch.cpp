#include "exchange/batch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "base/catch_all.h"
#include "base/messages.h"
#include "base/text.h"
#include "exchange/exchange_locks.h"
#include "exchange/host.h"
#include "exchange/send.h"
#include "protocol/reply.h"

namespace nolvik {
namespace {

using Clock = std::chrono::steady_clock;

// The entries of one node, run one after another on its drive.
struct Lane {
  enum class Phase { kReady, kWaiting, kPausing, kDone };

  uint16_t node = 0;
  std::vector<size_t> entries;  // indices into the batch, in index order
  size_t current = 0;           // position in `entries`
  std::shared_ptr<Drive> drive;
  Drive::LinkHold link;  // of the current attempt, read while it waits
  Phase phase = Phase::kReady;
  int attempt = 1;
  Clock::time_point start;     // of the current attempt's wait
  Clock::time_point deadline;  // of that wait, as its receipt so far allows
  Clock::time_point resume;    // end of the pause before the next attempt
};

class Batch {
 public:
  Batch(std::vector<BatchEntry>& entries, ErrorCapture& capture)
      : entries_(entries), capture_(capture), host_(Host()) {}

  void Run();

 private:
  BatchEntry& Current(Lane& lane) { return entries_[lane.entries[lane.current]]; }
  void BuildLanes();
  void ReconnectDropped();
  void Start(Lane& lane, Clock::time_point now);
  void Check(Lane& lane, Clock::time_point now);
  void Failed(Lane& lane, Clock::time_point now);
  void Next(Lane& lane);
  void Advance(Lane& lane);
  // Sleeps, or reads the sockets, until something may have changed.
  void Wait(Clock::time_point now, uint64_t seen);

  std::vector<BatchEntry>& entries_;
  ErrorCapture& capture_;
  ExchangeHost& host_;
  std::vector<Lane> lanes_;
  ReceiptSignal signal_;
  int retries_ = 1;
};

void Batch::BuildLanes() {
  std::map<uint16_t, size_t> lane_of;
  for (size_t k = 0; k < entries_.size(); ++k) {
    BatchEntry& e = entries_[k];
    if (e.command.empty()) {
      // Nothing is sent, so it takes no place in its drive's order.
      RecordError(kErrCommandEmpty, "", msg::kCommandEmpty);
      e.failure = capture_.Take();
      continue;
    }
    auto [it, added] = lane_of.try_emplace(e.node, lanes_.size());
    if (added) {
      lanes_.emplace_back();
      lanes_.back().node = e.node;
    }
    lanes_[it->second].entries.push_back(k);
  }
}

// Drives that dropped are reconnected first, each on a thread of its own so that their
// waits overlap, before the batch takes the drives' locks (a reconnect's preparation
// runs commands on its drive).
void Batch::ReconnectDropped() {
  if (!ReconnectAllowedOnThisThread()) return;
  std::vector<std::thread> helpers;
  auto start_helpers = [&] {
    for (Lane& lane : lanes_) {
      auto drive = host_.DriveOf(lane.node);
      if (!drive || !drive->tcp() || drive->Connected() != 0) continue;
      helpers.emplace_back([this, node = lane.node] {
        // Its failures are the entries' to report, as 101, when they find the drive down.
        ErrorCapture discard;
        PerDriveScope per_drive;
        host_.CheckNode(node);
      });
    }
  };
  // No thread to be had: the drives not yet started stay down, and their entries say so.
  CatchAll(start_helpers, [] {});
  for (auto& t : helpers) t.join();
}

void Batch::Start(Lane& lane, Clock::time_point now) {
  BatchEntry& e = Current(lane);
  if (!host_.CheckNode(lane.node)) {
    RecordError(kErrPortNotOpen, e.command, msg::kPortNotOpen);
    Failed(lane, now);
    return;
  }
  if (!lane.drive) {
    RecordError(kErrPortNotOpen, "", msg::kPortNotOpen);
    Failed(lane, now);
    return;
  }
  lane.drive->receipts().Clear();
  if (!SendFrame(lane.node, e.command)) {
    Failed(lane, now);
    return;
  }
  lane.link = lane.drive->HoldLink();
  lane.start = Clock::now();
  lane.deadline = lane.start + WaitLimits(host_.Settings()).empty;
  lane.phase = Lane::Phase::kWaiting;
}

void Batch::Check(Lane& lane, Clock::time_point now) {
  BatchEntry& e = Current(lane);
  bool too_long = false;
  Bytes copy = lane.drive->receipts().Copy(&too_long);
  bool complete = copy.size() > 2 && !too_long && ReceiptComplete(copy, e.expected, nullptr);
  // Read in every pass, as by a single attempt: a changed time-out, or a buffer emptied by
  // ClearInputBuffer, applies to the wait that is running.
  const ReceiveBuffer::Limits limits = WaitLimits(host_.Settings());
  lane.deadline = lane.start + (copy.empty() ? limits.empty : limits.filled);
  if (!complete && now <= lane.deadline) return;
  if (EvaluateReceipt(host_.Errors(), e.command, e.expected, nullptr, copy, e.reply, !too_long)) {
    e.result = 1;
    e.failure = {};
    Next(lane);
    return;
  }
  Failed(lane, now);
}

void Batch::Failed(Lane& lane, Clock::time_point now) {
  BatchEntry& e = Current(lane);
  e.failure = capture_.Take();
  if (lane.attempt < retries_) {
    lane.resume = now + std::chrono::milliseconds(lane.attempt);
    ++lane.attempt;
    lane.phase = Lane::Phase::kPausing;
    return;
  }
  e.result = 0;
  Next(lane);
}

void Batch::Next(Lane& lane) {
  lane.attempt = 1;
  lane.phase = ++lane.current < lane.entries.size() ? Lane::Phase::kReady : Lane::Phase::kDone;
}

void Batch::Wait(Clock::time_point now, uint64_t seen) {
  bool spinning = false;
  bool read = false;
  // The next time a lane is done without a new receipt; a receipt wakes us anyway.
  auto wake = Clock::time_point::max();
  for (Lane& lane : lanes_) {
    if (lane.phase == Lane::Phase::kPausing) wake = std::min(wake, lane.resume);
    if (lane.phase != Lane::Phase::kWaiting) continue;
    wake = std::min(wake, lane.deadline);
    // Within kReplySpin of its send a lane reads its drive's socket on this thread.
    if (now < lane.start + kReplySpin) {
      spinning = true;
      read = lane.link.ReceivePending() > 0 || read;
    }
  }
  if (spinning) {
    if (!read) CpuRelax();
    return;
  }
  if (wake == Clock::time_point::max()) return;  // a lane is ready to go on
  // Looks again now and then: the time-out may change under a wait.
  signal_.WaitUntil(seen, std::min(wake + std::chrono::microseconds(1), now + kReplyRecheck));
}

void Batch::Run() {
  BuildLanes();
  if (lanes_.empty()) return;
  ReconnectDropped();
  retries_ = std::max(host_.Settings().retries, 1);
  std::vector<std::shared_ptr<Drive>> drives;
  for (Lane& lane : lanes_) {
    lane.drive = host_.DriveOf(lane.node);
    if (lane.drive) drives.push_back(lane.drive);
  }
  ExchangeLocks locks(host_, std::move(drives));
  // Held while the batch holds its drives' exchange locks, as by one attempt.
  NoReconnectScope no_reconnect;
  // The buffers stop notifying the signal however the batch ends.
  struct Watching {
    std::vector<Lane>& lanes;
    ~Watching() {
      for (Lane& lane : lanes) {
        if (lane.drive) lane.drive->receipts().Watch(nullptr);
      }
    }
  } watching{lanes_};
  for (Lane& lane : lanes_) {
    if (lane.drive) lane.drive->receipts().Watch(&signal_);
  }
  for (;;) {
    uint64_t seen = signal_.Count();
    bool busy = false;
    for (Lane& lane : lanes_) {
      Advance(lane);
      busy = busy || lane.phase != Lane::Phase::kDone;
    }
    if (!busy) break;
    Wait(Clock::now(), seen);
  }
}

// Takes the lane as far as it goes now: a finished entry's successor starts at once.
void Batch::Advance(Lane& lane) {
  const auto now = Clock::now();
  for (;;) {
    auto step = [&] {
      if (lane.phase == Lane::Phase::kPausing && now >= lane.resume)
        lane.phase = Lane::Phase::kReady;
      if (lane.phase == Lane::Phase::kReady) Start(lane, now);
      if (lane.phase == Lane::Phase::kWaiting) Check(lane, Clock::now());
    };
    CatchAll(step, [&] {
      int code = lane.drive ? lane.drive->LinkErrorCode() : 0;
      const char* text = lane.drive ? lane.drive->LinkErrorText() : "";
      RecordError(kErrException, "", Format(msg::kExecuteCommandException, code, text));
      Failed(lane, now);
    });
    if (lane.phase != Lane::Phase::kReady) return;
  }
}

}  // namespace

void RunBatch(std::vector<BatchEntry>& entries) {
  ErrorCapture capture;
  // Out of memory: whatever did not finish fails as ExecuteWithRetry would.
  CatchAll([&] { Batch(entries, capture).Run(); },
           [&] {
             for (BatchEntry& e : entries) {
               if (e.result == 1 || e.failure.code != 0) continue;
               e.failure = {kErrException, "", Format(msg::kExecuteVexlException, errno)};
             }
           });
}

}  // namespace nolvik
