/*
 * Shares one drive between the poller's rounds, the queued tasks and the probes, which take turns
 * through the lock use_. A round goes from Enter through the batch to Finish, which either
 * publishes a new sample or counts a miss; when the gap since the last answer grows too long, the
 * drive turns silent. Enter then refuses it, and the lane's thread probes until the drive can be
 * prepared again. After an unanswered command a quiet time holds back rounds, probes and tasks
 * that are not urgent.
 */
#include "core/lane.h"

#include <algorithm>
#include <cmath>

#include "nolvik.h"

namespace nolvikd {
namespace {

// A silent drive is probed at most this often (and never sooner than its quiet time allows).
constexpr auto kProbeInterval = std::chrono::milliseconds(100);

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

// A time equal to a bound belongs to that bound's bucket: 0.0015 s passes the first three bounds
// and lands in index 3 (up to 0.002). Anything above 0.25 s goes to the extra last slot, which
// Read() leaves out of the buckets, though count and sum include it.
void RoundTrips::Add(double seconds) {
  size_t i = 0;
  while (i < kBuckets && seconds > kBounds[i]) ++i;
  buckets_[i].fetch_add(1, std::memory_order_relaxed);
  count_.fetch_add(1, std::memory_order_relaxed);
  sum_us_.fetch_add(static_cast<uint64_t>(std::llround(seconds * 1e6)), std::memory_order_relaxed);
}

RoundTrips::Counts RoundTrips::Read() const {
  Counts counts;
  uint64_t running = 0;
  for (size_t i = 0; i < kBuckets; ++i) {
    running += buckets_[i].load(std::memory_order_relaxed);
    counts.buckets[i] = running;
  }
  counts.count = count_.load(std::memory_order_relaxed);
  counts.sum = static_cast<double>(sum_us_.load(std::memory_order_relaxed)) / 1e6;
  return counts;
}

Lane::Lane(int drive, uint16_t node, Timing timing, std::vector<SignalInfo> signals,
           Listener listener)
    : drive_(drive),
      node_(node),
      timing_(timing),
      signals_(std::move(signals)),
      listener_(std::move(listener)) {
  // NaN stands for "no value yet". The size must equal the number of signals, because Finish()
  // writes values[i] without growing the vector.
  sample_.values.assign(signals_.size(), std::nan(""));
}

Lane::~Lane() {
  Stop();
}

void Lane::Start() {
  worker_.Start([this] { Run(); });
}

void Lane::Stop() {
  worker_.Stop();
  std::deque<Queued> left;
  {
    std::lock_guard lock(worker_.mutex);
    left.swap(tasks_);
  }
  // Called with the mutex released, so a task may call Post() without locking itself out.
  for (Queued& q : left) q.task(false);
}

void Lane::Post(Task task, bool urgent) {
  {
    std::lock_guard lock(worker_.mutex);
    if (worker_.stop) {
      task(false);
      return;
    }
    Queued q{std::move(task), urgent, Clock::now()};
    // An urgent task goes behind the urgent ones already queued and before the first other: with
    // U1, U2, N1 queued, U3 gives U1, U2, U3, N1.
    if (urgent) {
      auto at =
          std::find_if(tasks_.begin(), tasks_.end(), [](const Queued& t) { return !t.urgent; });
      tasks_.insert(at, std::move(q));
    } else {
      tasks_.push_back(std::move(q));
    }
    waiting_.store(true);
  }
  worker_.wake.notify_all();
}

Clock::duration Lane::Budget() const {
  // A task of a few exchanges; composites (a move with its profile) send up to four.
  auto estimate = std::chrono::duration<double>(4 * exchange_seconds_.load());
  return std::max<Clock::duration>(std::chrono::duration_cast<Clock::duration>(estimate),
                                   std::chrono::microseconds(500));
}

// The empty lock waits until the lane's thread is really asleep or has yet to check its
// conditions. Without it, a notification could fall between the check and the wait and be lost.
void Lane::Wake() {
  { std::lock_guard lock(worker_.mutex); }
  worker_.wake.notify_all();
}

// With a period of 10 ms and 23 ms since the epoch, current is 2 and the next start is at 30 ms,
// so a budget of 4 ms lets a task begin up to 26 ms. A silent drive has no round to wait for.
bool Lane::Spare(Clock::time_point now) const {
  auto current = static_cast<uint64_t>((now - timing_.epoch) / timing_.period);
  auto next_start = timing_.epoch + (current + 1) * timing_.period;
  bool round_over = state_.load() != DriveState::kOk || round_over_.load() >= current;
  return round_over && now + Budget() <= next_start;
}

void Lane::RunTask(Queued& queued) {
  std::lock_guard use(use_);
  int code = queued.task(true);
  if (code == NOLVIK_E_NO_RESPONSE) StartQuiet();
}

// Runs queued tasks, urgent ones at once, the others in spare time or once they waited two
// periods, and probes the drive while it is silent.
void Lane::Run() {
  std::unique_lock lock(worker_.mutex);
  while (!worker_.stop) {
    auto now = Clock::now();
    // The state starts as silent and next_probe_ as the clock's zero, so a new lane probes at
    // once; this is how a drive first connects.
    if (state_.load() != DriveState::kOk && now >= next_probe_) {
      lock.unlock();
      Probe();
      lock.lock();
      continue;
    }
    auto until = Clock::time_point::max();
    if (state_.load() != DriveState::kOk) until = next_probe_;
    if (!tasks_.empty()) {
      Queued& front = tasks_.front();
      bool starved = now - front.since > 2 * timing_.period;
      // Quiet() comes last because it asks the library and may restart the quiet time. A starved
      // task runs even if the next round then has to wait for use_.
      if (front.urgent || ((Spare(now) || starved) && Quiet())) {
        Queued q = std::move(front);
        tasks_.pop_front();
        waiting_.store(!tasks_.empty());
        lock.unlock();
        RunTask(q);
        lock.lock();
        continue;
      }
      // Looks again at the next period's start, when it starves, or when the round is over.
      auto current = static_cast<uint64_t>((now - timing_.epoch) / timing_.period);
      Clock::time_point next_start = timing_.epoch + (current + 1) * timing_.period;
      // The extra microsecond is there because the starved test above is a strict "greater than";
      // waking exactly at two periods would not pass it.
      Clock::time_point starves = front.since + 2 * timing_.period + std::chrono::microseconds(1);
      until = std::min({until, next_start, starves});
      std::lock_guard quiet(quiet_mutex_);
      if (quiet_until_ > now) until = std::min(until, quiet_until_);
    }
    if (until == Clock::time_point::max()) {
      worker_.wake.wait(lock);
    } else {
      worker_.wake.wait_until(lock, until);
    }
  }
}

void Lane::StartQuiet() {
  std::lock_guard lock(quiet_mutex_);
  ClearInputBuffer(node_);
  quiet_until_ = Clock::now() + 2 * timing_.timeout;
}

bool Lane::Quiet() {
  std::unique_lock lock(quiet_mutex_);
  if (quiet_until_ == Clock::time_point{}) return true;
  NolvikCommandRecord record{};
  GetLastCommandReceived(node_, &record);
  if (record.length > 0) {
    // Something came late: the quiet time starts again.
    lock.unlock();
    // StartQuiet() locks quiet_mutex_ itself, and that mutex is not recursive, so it has to be
    // released first.
    StartQuiet();
    return false;
  }
  if (Clock::now() < quiet_until_) return false;
  quiet_until_ = {};
  return true;
}

void Lane::RoundOver(uint64_t period) {
  round_over_.store(period);
  if (waiting_.load()) Wake();
}

bool Lane::Enter(uint64_t period, Clock::time_point until) {
  if (state_.load() != DriveState::kOk) return false;
  // A plain mutex tried in steps, not a timed one, which the thread sanitizer cannot follow.
  while (!use_.try_lock()) {
    // Looked at only after a failed try, so a free drive is entered even when `until` has passed.
    if (Clock::now() >= until) {
      overruns_.fetch_add(1);
      RoundOver(period);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  if (!Quiet()) {
    // Runs before the unlock because it reads the sample and calls the listener; RoundOver()
    // follows the unlock so that a woken task finds the drive free.
    Missed(period);
    use_.unlock();
    RoundOver(period);
    return false;
  }
  return true;
}

void Lane::Finish(uint64_t period, const NolvikExchange* entries, Clock::duration took) {
  // Values are collected in a copy, so one failed signal leaves the whole previous sample in
  // place.
  Sample next = sample_;
  bool ok = true;
  bool unanswered = false;
  for (size_t i = 0; i < signals_.size(); ++i) {
    const SignalInfo& s = signals_[i];
    const NolvikExchange& e = entries[i];
    double value = 0;
    if (e.result != 1 || NolvikConvertReading(s.reading, e.reply, &value) != 1) {
      ok = false;
      unanswered = unanswered || e.code == NOLVIK_E_NO_RESPONSE;
      continue;
    }
    next.values[i] = value;
    if (s.kind == NOLVIK_READING_WORD && s.name == "status")
      next.status = static_cast<uint32_t>(value);
    if (s.kind == NOLVIK_READING_WORD && s.name == "alarm")
      next.alarm = static_cast<uint32_t>(value);
  }
  if (ok) {
    // The drive's reads ran one after another inside the batch.
    double seconds = Seconds(took);
    round_trips_.Add(seconds);
    double each = seconds / static_cast<double>(std::max<size_t>(1, signals_.size()));
    // With a mean of 1 ms, a batch of four signals that took 8 ms counts as 2 ms each and moves
    // the mean to 1.1 ms.
    exchange_seconds_.store(0.9 * exchange_seconds_.load() + 0.1 * each);
    next.seq = period;
    next.time = UnixNow();
    next.state = DriveState::kOk;
    sample_ = std::move(next);
    last_answered_ = period;
    listener_(drive_, period, Outcome::kSample, sample_);
  } else {
    if (unanswered) StartQuiet();
    Missed(period);
  }
  use_.unlock();
  RoundOver(period);
}

// With silent_after = 2 and the last answer in period 10, a miss in period 11 reports kMissed and
// one in period 12 turns the drive silent.
void Lane::Missed(uint64_t period) {
  missed_.fetch_add(1);
  if (state_.load() == DriveState::kOk &&
      period - last_answered_ >= uint64_t(timing_.silent_after)) {
    state_.store(DriveState::kSilent);
    sample_.state = DriveState::kSilent;
    listener_(drive_, period, Outcome::kSilent, sample_);
    Wake();  // the lane probes it from now on
    return;
  }
  listener_(drive_, period, Outcome::kMissed, sample_);
}

void Lane::Probe() {
  std::lock_guard use(use_);
  if (!Quiet()) {
    std::lock_guard quiet(quiet_mutex_);
    // At least 1 ms ahead, so that Run() does not spin when the quiet time is just ending.
    next_probe_ = std::max(quiet_until_, Clock::now() + std::chrono::milliseconds(1));
    return;
  }
  auto now = Clock::now();
  next_probe_ = now + std::max<Clock::duration>(timing_.period, kProbeInterval);
  if (NolvikPrepareDrive(node_) != 1) {
    if (ThreadFailure().code == NOLVIK_E_NO_RESPONSE) StartQuiet();
    return;
  }
  auto period = static_cast<uint64_t>((Clock::now() - timing_.epoch) / timing_.period);
  // Connecting counts as an answer in the current period; otherwise the long gap before it would
  // turn the drive silent again at the first miss.
  last_answered_ = period;
  state_.store(DriveState::kOk);
  sample_.state = DriveState::kOk;
  listener_(drive_, period, Outcome::kConnected, sample_);
}

}  // namespace nolvikd
