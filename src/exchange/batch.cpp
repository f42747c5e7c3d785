#include "exchange/batch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "base/catch_all.h"
#include "base/messages.h"
#include "base/text.h"
#include "exchange/attempt.h"
#include "exchange/exchange_locks.h"
#include "exchange/reply_waiter.h"

namespace nolvik {
namespace {

using Clock = Attempts::Clock;

// The entries of one node, run one after another on the drive it had when the batch began.
struct Lane {
  uint16_t node = 0;
  std::vector<size_t> entries;  // indices into the batch, in index order
  size_t current = 0;           // position in `entries`
  std::shared_ptr<Drive> drive;
  std::optional<Attempts> attempts;           // of the current entry
  Attempts::Clock::time_point began;          // the current entry's start
  Drive::LinkHold link;                       // of the current attempt, read while it waits
  std::shared_ptr<BatchReconnect> reconnect;  // of its dropped drive, while the batch waits for it
};

class Batch {
 public:
  Batch(ExchangeContext& cx, BatchReconnects& reconnects, std::vector<BatchEntry>& entries,
        ErrorCapture& capture, std::optional<Clock::duration> silence)
      : cx_(cx), reconnects_(reconnects), entries_(entries), capture_(capture), silence_(silence) {}

  void Run();

 private:
  BatchEntry& Current(Lane& lane) { return entries_[lane.entries[lane.current]]; }
  void BuildLanes();
  // Starts reconnecting the dropped drives. Without a limit it waits for them; within one the
  // lanes of those not back yet wait in `reconnecting_` while the others run.
  void ReconnectDropped();
  // The lanes whose reconnect ended by the limit run now; the others' entries end unsent.
  void TakeBackReconnected(Clock::time_point began);
  void RunLanes();
  // Starts the lane's next entry; false when the lane has none left.
  bool Begin(Lane& lane);
  // Takes the lane as far as it goes now: a finished entry's successor starts at once.
  void Advance(Lane& lane);
  // The attempt ended; keeps a failure's cause with the entry.
  void Ended(Lane& lane);
  // The drive stayed silent too long (102) or is still reconnecting (101): its running entry
  // and those after it end unanswered.
  void Cut(Lane& lane, int code, const char* description);
  bool TooSilent(const Lane& lane, Clock::time_point now) const;
  // Sleeps, or reads the sockets, until something may have changed.
  void Wait(Clock::time_point now, uint64_t seen);

  // The reconnects started for `lanes`' drives.
  static std::vector<const BatchReconnect*> Reconnecting(const std::vector<Lane>& lanes);

  ExchangeContext& cx_;
  BatchReconnects& reconnects_;
  std::vector<BatchEntry>& entries_;
  ErrorCapture& capture_;
  const std::optional<Clock::duration> silence_;
  std::vector<Lane> lanes_;
  std::vector<Lane> reconnecting_;
  ReceiptSignal signal_;
  int retries_ = 1;
};

void Batch::BuildLanes() {
  std::map<uint16_t, size_t> lane_of;
  for (size_t k = 0; k < entries_.size(); ++k) {
    BatchEntry& e = entries_[k];
    if (e.command.empty()) {
      // Nothing is sent, so it takes no place in its drive's order.
      cx_.Fail(kErrCommandEmpty, "", msg::kCommandEmpty);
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
  for (Lane& lane : lanes_) lane.drive = cx_.drives.Find(lane.node);
  // Their failures are the entries' to report; the look-up's own goes.
  (void)capture_.Take();
}

// Drives that dropped are reconnected first, each on a thread of its own so that their
// waits overlap, before the batch takes the drives' locks (a reconnect's preparation
// runs commands on its drive).
void Batch::ReconnectDropped() {
  if (!ReconnectAllowedOnThisThread()) return;
  auto start = [&] {
    for (Lane& lane : lanes_) {
      if (!lane.drive || !lane.drive->tcp() || lane.drive->Connected() != 0) continue;
      lane.reconnect = reconnects_.Start(cx_, lane.drive, silence_.has_value());
    }
  };
  // No thread to be had: the drives not yet started stay down, and their entries say so.
  CatchAll(start, [] {});
  if (!silence_) {
    reconnects_.Wait(Reconnecting(lanes_), std::nullopt);
    reconnects_.Reap();
    return;
  }
  // Within a limit the drives that answer go ahead at once: a reconnect may wait 100 ms for
  // the connection and then prepare the drive.
  std::vector<Lane> ready;
  for (Lane& lane : lanes_) {
    const bool back = !lane.reconnect || reconnects_.Done(*lane.reconnect);
    (back ? ready : reconnecting_).push_back(std::move(lane));
  }
  lanes_ = std::move(ready);
}

void Batch::TakeBackReconnected(Clock::time_point began) {
  reconnects_.Wait(Reconnecting(reconnecting_), began + *silence_);
  lanes_.clear();
  for (Lane& lane : reconnecting_) {
    if (reconnects_.Done(*lane.reconnect)) {
      lanes_.push_back(std::move(lane));
    } else {
      Cut(lane, kErrPortNotOpen, msg::kPortNotOpen);
    }
  }
  reconnecting_.clear();
  reconnects_.Reap();
}

std::vector<const BatchReconnect*> Batch::Reconnecting(const std::vector<Lane>& lanes) {
  std::vector<const BatchReconnect*> jobs;
  for (const Lane& lane : lanes) {
    if (lane.reconnect) jobs.push_back(lane.reconnect.get());
  }
  return jobs;
}

bool Batch::Begin(Lane& lane) {
  if (lane.current >= lane.entries.size()) return false;
  BatchEntry& e = Current(lane);
  lane.attempts.emplace(cx_, lane.drive.get(), Command{e.command, e.expected, nullptr}, e.reply,
                        retries_);
  lane.began = Clock::now();
  return true;
}

void Batch::Ended(Lane& lane) {
  BatchEntry& e = Current(lane);
  Attempts& a = *lane.attempts;
  if (a.phase() == Attempts::Phase::kDone && a.result() == 1) {
    e.result = 1;
    e.failure = {};
  } else {
    e.failure = capture_.Take();
  }
  if (a.phase() != Attempts::Phase::kDone) return;
  e.result = a.result();
  ++lane.current;
  if (!Begin(lane)) lane.attempts.reset();
}

void Batch::Cut(Lane& lane, int code, const char* description) {
  for (; lane.current < lane.entries.size(); ++lane.current) {
    BatchEntry& e = Current(lane);
    e.result = 0;
    e.reply.clear();
    e.failure = {code, e.command, description};
  }
  lane.attempts.reset();
  lane.link = {};
}

bool Batch::TooSilent(const Lane& lane, Clock::time_point now) const {
  if (!silence_ || !lane.attempts) return false;
  const Attempts& a = *lane.attempts;
  return a.phase() != Attempts::Phase::kReady && a.receipt().bytes().empty() &&
         now >= lane.began + *silence_;
}

void Batch::Advance(Lane& lane) {
  const auto now = Clock::now();
  while (lane.attempts) {
    Attempts& a = *lane.attempts;
    // True once the attempt ended: the lane goes on with its next attempt or entry.
    auto step = [&] {
      if (a.phase() == Attempts::Phase::kPausing) a.Resume(now);
      if (a.phase() == Attempts::Phase::kReady) {
        if (a.Check()) {
          a.Send();
          if (a.phase() == Attempts::Phase::kWaiting) lane.link = lane.drive->HoldLink();
        }
        if (a.phase() != Attempts::Phase::kWaiting) return true;
      }
      return a.phase() == Attempts::Phase::kWaiting && a.Judge(Clock::now()) != Attempts::Wait::kOn;
    };
    auto thrown = [&] {
      int code = lane.drive ? lane.drive->LinkErrorCode() : 0;
      const char* text = lane.drive ? lane.drive->LinkErrorText() : "";
      cx_.Fail(kErrException, "", Format(msg::kExecuteCommandException, code, text));
      a.Failed(now);
      return true;
    };
    if (!CatchAll(step, thrown)) return;  // waiting or pausing
    Ended(lane);
  }
}

void Batch::Wait(Clock::time_point now, uint64_t seen) {
  bool spinning = false;
  bool read = false;
  // The next time a lane is done without a new receipt; a receipt wakes us anyway.
  auto wake = Clock::time_point::max();
  for (Lane& lane : lanes_) {
    if (!lane.attempts) continue;
    const Attempts& a = *lane.attempts;
    if (a.phase() == Attempts::Phase::kPausing) wake = std::min(wake, a.resume());
    if (a.phase() != Attempts::Phase::kWaiting) continue;
    wake = std::min(wake, a.deadline());
    if (silence_) wake = std::min(wake, lane.began + *silence_);
    // Within kReplySpin of its send a lane reads its drive's socket on this thread.
    if (now < a.start() + kReplySpin) {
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
  const auto began = Clock::now();
  BuildLanes();
  if (lanes_.empty()) return;
  ReconnectDropped();
  RunLanes();
  if (reconnecting_.empty()) return;
  TakeBackReconnected(began);
  RunLanes();
}

void Batch::RunLanes() {
  if (lanes_.empty()) return;
  retries_ = std::max(cx_.settings.retries.load(), 1);
  std::vector<Drive*> drives;
  for (Lane& lane : lanes_) {
    if (lane.drive) drives.push_back(lane.drive.get());
  }
  auto by_node = [](const Drive* a, const Drive* b) { return a->index() < b->index(); };
  std::sort(drives.begin(), drives.end(), by_node);
  drives.erase(std::unique(drives.begin(), drives.end()), drives.end());
  ExchangeLocks locks(cx_, drives);
  // Held while the batch holds its drives' exchange locks, as by one attempt.
  NoReconnectScope no_reconnect;
  // The buffers stop notifying the signal however the batch ends.
  struct Watching {
    std::vector<Drive*>& drives;
    ~Watching() {
      for (Drive* drive : drives) drive->receipts().Watch(nullptr);
    }
  } watching{drives};
  for (Drive* drive : drives) drive->receipts().Watch(&signal_);
  for (Lane& lane : lanes_) Begin(lane);
  for (;;) {
    uint64_t seen = signal_.Count();
    bool busy = false;
    for (Lane& lane : lanes_) {
      Advance(lane);
      if (TooSilent(lane, Clock::now())) {
        // What the socket holds now counts, however late the I/O thread is to read it.
        lane.link.ReceivePending();
        Advance(lane);
        if (TooSilent(lane, Clock::now())) Cut(lane, kErrNoResponse, msg::kNoResponse);
      }
      busy = busy || lane.attempts.has_value();
    }
    if (!busy) break;
    Wait(Clock::now(), seen);
  }
}

}  // namespace

void RunBatch(ExchangeContext& cx, BatchReconnects& reconnects, std::vector<BatchEntry>& entries,
              std::optional<Clock::duration> silence) {
  ErrorCapture capture;
  // Out of memory: whatever did not finish fails as ExecuteWithRetry would.
  CatchAll([&] { Batch(cx, reconnects, entries, capture, silence).Run(); },
           [&] {
             for (BatchEntry& e : entries) {
               if (e.result == 1 || e.failure.code != 0) continue;
               e.failure = {kErrException, "", Format(msg::kExecuteVexlException, errno)};
             }
           });
}

}  // namespace nolvik
