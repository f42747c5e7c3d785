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
  sample_.values.assign(signals_.size(), std::nan(""));
}

Lane::~Lane() {
  Stop();
}

void Lane::Start() {
  thread_ = std::thread([this] { Run(); });
}

void Lane::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::deque<Queued> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(tasks_);
  }
  for (Queued& q : left) q.task(false);
}

void Lane::Post(Task task, bool urgent) {
  {
    std::lock_guard lock(mutex_);
    if (stop_) {
      task(false);
      return;
    }
    Queued q{std::move(task), urgent, Clock::now()};
    if (urgent) {
      auto at =
          std::find_if(tasks_.begin(), tasks_.end(), [](const Queued& t) { return !t.urgent; });
      tasks_.insert(at, std::move(q));
    } else {
      tasks_.push_back(std::move(q));
    }
  }
  wake_.notify_all();
}

Clock::duration Lane::Budget() const {
  // A task of a few exchanges; composites (a move with its profile) send up to four.
  auto estimate = std::chrono::duration<double>(4 * exchange_seconds_);
  return std::max<Clock::duration>(std::chrono::duration_cast<Clock::duration>(estimate),
                                   std::chrono::microseconds(500));
}

void Lane::RunTask(Queued& queued) {
  int code = queued.task(true);
  if (code == NOLVIK_E_NO_RESPONSE) StartQuiet();
}

// Waits for the start of a period, running queued tasks meanwhile: urgent ones at once, the
// others when they fit before the period starts, or once they waited two periods.
bool Lane::WaitForPeriod(Clock::time_point start) {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    auto now = Clock::now();
    if (!tasks_.empty()) {
      Queued& front = tasks_.front();
      bool fits = now + Budget() <= start;
      bool starved = now - front.since > 2 * timing_.period;
      if (front.urgent || ((fits || starved) && Quiet())) {
        Queued q = std::move(front);
        tasks_.pop_front();
        lock.unlock();
        RunTask(q);
        lock.lock();
        continue;
      }
    }
    if (now >= start) return true;
    auto until = start;
    if (!tasks_.empty() && quiet_until_ > now) until = std::min(until, quiet_until_);
    wake_.wait_until(lock, until);
  }
  return false;
}

void Lane::Run() {
  uint64_t period = 0;
  while (true) {
    uint64_t next = period + 1;
    if (!WaitForPeriod(timing_.epoch + next * timing_.period)) break;
    auto now = Clock::now();
    auto current = static_cast<uint64_t>((now - timing_.epoch) / timing_.period);
    if (current > next) {
      // The lane fell behind (a slow exchange): the periods in between are lost, not queued.
      overruns_.fetch_add(current - next);
      next = current;
    }
    if (state_.load() == DriveState::kOk) {
      Round(next);
    } else {
      Probe(next);
    }
    period = next;
  }
}

void Lane::StartQuiet() {
  ClearInputBuffer(node_);
  quiet_until_ = Clock::now() + 2 * timing_.timeout;
}

bool Lane::Quiet() {
  if (quiet_until_ == Clock::time_point{}) return true;
  NolvikCommandRecord record{};
  GetLastCommandReceived(node_, &record);
  if (record.length > 0) {
    // Something came late: the quiet time starts again.
    StartQuiet();
    return false;
  }
  if (Clock::now() < quiet_until_) return false;
  quiet_until_ = {};
  return true;
}

void Lane::Round(uint64_t period) {
  if (!Quiet()) {
    Missed(period);
    return;
  }
  Sample next = sample_;
  for (size_t i = 0; i < signals_.size(); ++i) {
    const SignalInfo& s = signals_[i];
    NolvikExchange e{};
    e.node = node_;
    e.command = s.command.c_str();
    e.expected = s.prefix.c_str();
    auto start = Clock::now();
    NolvikExecuteMany(&e, 1);
    double took = Seconds(Clock::now() - start);
    double value = 0;
    bool ok = e.result == 1 && NolvikConvertReading(s.reading, e.reply, &value) == 1;
    int code = e.code;
    DeleteString(e.reply);
    DeleteString(e.description);
    if (!ok) {
      if (code == NOLVIK_E_NO_RESPONSE) StartQuiet();
      Missed(period);
      return;
    }
    round_trips_.Add(took);
    exchange_seconds_ = 0.9 * exchange_seconds_ + 0.1 * took;
    next.values[i] = value;
    if (s.kind == NOLVIK_READING_WORD && s.name == "status")
      next.status = static_cast<uint32_t>(value);
    if (s.kind == NOLVIK_READING_WORD && s.name == "alarm")
      next.alarm = static_cast<uint32_t>(value);
  }
  next.seq = period;
  next.time = UnixNow();
  next.state = DriveState::kOk;
  sample_ = std::move(next);
  last_answered_ = period;
  listener_(drive_, period, Outcome::kSample, sample_);
}

void Lane::Missed(uint64_t period) {
  missed_.fetch_add(1);
  if (state_.load() == DriveState::kOk &&
      period - last_answered_ >= uint64_t(timing_.silent_after)) {
    state_.store(DriveState::kSilent);
    sample_.state = DriveState::kSilent;
    next_probe_ = 0;
    listener_(drive_, period, Outcome::kSilent, sample_);
    return;
  }
  listener_(drive_, period, Outcome::kMissed, sample_);
}

void Lane::Probe(uint64_t period) {
  if (period < next_probe_ || !Quiet()) return;
  auto every = std::max<Clock::duration>(timing_.period, kProbeInterval);
  next_probe_ = period + static_cast<uint64_t>(std::max<int64_t>(1, every / timing_.period));
  if (NolvikPrepareDrive(node_) != 1) {
    if (ThreadFailure().code == NOLVIK_E_NO_RESPONSE) StartQuiet();
    return;
  }
  last_answered_ = period;
  state_.store(DriveState::kOk);
  sample_.state = DriveState::kOk;
  listener_(drive_, period, Outcome::kConnected, sample_);
}

}  // namespace nolvikd
