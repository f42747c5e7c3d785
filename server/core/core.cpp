/*
 * Runs the drives from start to stop: the constructor turns the configuration into timing and
 * per-drive tables, Start opens the drives and launches the threads, and Shutdown stops motion and
 * ends the threads in reverse order. In between, the lanes hand their results to OnRound, which
 * publishes changes as events, has the watchdog switched off after finished motion and passes the
 * sample to the feed, where readers find it. A drive has the same index in each per-drive table,
 * and its node is that index plus one.
 */
#include "core/core.h"

#include <chrono>

#include "nolvik.h"

namespace nolvikd {

// Wall-clock seconds since the Unix epoch with a microsecond fraction: a count of 1500000 gives
// 1.5.
double UnixNow() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) /
         1e6;
}

namespace {

// Both lookups below search this one table, so a command added here can be parsed and printed
// alike. Names match exactly, including case.
constexpr std::pair<Command, const char*> kCommandNames[] = {
    {Command::kEnable, "enable"},
    {Command::kDisable, "disable"},
    {Command::kAlarmReset, "alarm-reset"},
    {Command::kStop, "stop"},
    {Command::kJog, "jog"},
    {Command::kJogStop, "jog-stop"},
    {Command::kMoveAbsolute, "move-absolute"},
    {Command::kMoveRelative, "move-relative"},
};

}  // namespace

std::optional<Command> CommandFromName(std::string_view name) {
  for (const auto& [command, text] : kCommandNames) {
    if (name == text) return command;
  }
  return std::nullopt;
}

const char* CommandName(Command command) {
  for (const auto& [c, text] : kCommandNames) {
    if (c == command) return text;
  }
  return "";
}

Core::Core(Config config) : config_(std::move(config)) {
  for (size_t i = 0; i < config_.drives.size(); ++i) {
    const DriveConfig& d = config_.drives[i];
    // Nodes count from 1 in configuration order, and Start adds the axes in that same order.
    // Reordering one without the other would break the link between index and node.
    drives_.push_back({d.name, d.address, static_cast<uint16_t>(i + 1), d});
  }
  signals_ = Description::Get().Signals(config_.server.signals);
  timing_.epoch = Clock::now();
  // One second divided by the rate, so 50 Hz gives 20 ms. The rate must not be zero here.
  timing_.period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / config_.server.poll_hz;
  timing_.timeout = std::chrono::milliseconds(config_.server.timeout_ms);
  timing_.silent_after = config_.server.silent_after;
  // A plain array instead of a vector, because Motion holds an atomic and cannot be moved when a
  // vector grows.
  motion_ = std::make_unique<Motion[]>(drives_.size());
  cache_.resize(drives_.size());
  jogs_.resize(drives_.size());
}

Core::~Core() {
  Shutdown();
}

bool Core::Start(std::string* error) {
  NolvikSetParallelDrives(1);
  SetExecuteTimeOut(config_.server.timeout_ms);
  SetExecuteRetryTimes(static_cast<uint8_t>(config_.server.retries));
  ClearAllAxes();
  for (const DriveInfo& d : drives_) {
    if (AddAxis(d.address.c_str()) != 1) {
      if (error) *error = "cannot add drive " + d.name + ": " + ThreadFailure().description;
      return false;
    }
  }
  // A drive that does not connect now is silent and is probed until it answers.
  Open(config_.server.tcp ? 1 : 0);
  // Opening the drives can take a while, so period counting starts afresh here. This must come
  // before the feed is built, as the feed keeps its own copy of the timing.
  timing_.epoch = Clock::now();
  // Built before the lanes and the poller, whose callbacks use feed_ without checking it.
  feed_ = std::make_unique<Feed>(timing_, drives_.size(), signals_.size());
  for (size_t i = 0; i < drives_.size(); ++i) {
    lanes_.push_back(std::make_unique<Lane>(
        static_cast<int>(i), drives_[i].node, timing_, signals_,
        [this](int drive, uint64_t period, Lane::Outcome outcome, const Sample& sample) {
          OnRound(drive, period, outcome, sample);
        }));
  }
  std::vector<Lane*> lanes;
  for (auto& lane : lanes_) lanes.push_back(lane.get());
  poller_ = std::make_unique<Poller>(timing_, std::move(lanes),
                                     [this](uint64_t period) { feed_->RoundOver(period); });
  feed_->Start();
  for (auto& lane : lanes_) lane->Start();
  poller_->Start();
  control_thread_ = std::thread([this] { ControlLoop(); });
  // Set last, so after a failed start Shutdown returns at once and does not touch a poller or feed
  // that was never built.
  started_ = true;
  return true;
}

void Core::Shutdown() {
  // The exchange lets one caller through; the destructor's call after an explicit Shutdown does
  // nothing.
  if (!started_.exchange(false)) return;
  shutting_down_ = true;
  // Stop what the server set moving, and put the drives' watchdogs back.
  auto pending = std::make_shared<std::atomic<int>>(0);
  for (size_t i = 0; i < drives_.size(); ++i) {
    if (!motion_[i].server_motion.load()) continue;
    // Counted before posting, so a task that finishes at once cannot take the count below zero.
    pending->fetch_add(1);
    int drive = static_cast<int>(i);
    Post(
        drive,
        [this, drive, pending](bool run) {
          int code = 0;
          // When run is false the drive is not touched, but the count still goes down so that the
          // wait can end.
          if (run) {
            uint16_t node = drives_[static_cast<size_t>(drive)].node;
            if (WriteStopAndKill(node, 0) != 1) code = ThreadFailure().code;
            if (motion_[drive].armed && WriteWatchDogEnable(node, 0) == 1)
              motion_[drive].armed = false;
            motion_[drive].server_motion = false;
          }
          pending->fetch_sub(1);
          return code;
        },
        true);
  }
  auto until = Clock::now() + std::chrono::milliseconds(1500);
  while (pending->load() > 0 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  {
    std::lock_guard lock(control_mutex_);
    control_stop_ = true;
  }
  control_wake_.notify_all();
  // The order matters: the control thread issues stops that go to the lanes, the poller holds
  // plain pointers to the lanes, and the lanes report into the feed. Each user ends before what it
  // uses, and the library is closed when none of them is left.
  if (control_thread_.joinable()) control_thread_.join();
  poller_->Stop();
  for (auto& lane : lanes_) lane->Stop();
  feed_->Stop();
  Close();
}

int Core::FindDrive(std::string_view name) const {
  for (size_t i = 0; i < drives_.size(); ++i) {
    if (drives_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

Sample Core::Latest(int drive) const {
  return feed_->Latest(drive);
}

std::shared_ptr<const Snapshot> Core::LatestSnapshot() const {
  return feed_->LatestSnapshot();
}

uint64_t Core::Subscribe(SnapshotFn on_snapshot, EventFn on_event) {
  return feed_->Subscribe(std::move(on_snapshot), std::move(on_event));
}

void Core::Unsubscribe(uint64_t id) {
  feed_->Unsubscribe(id);
}

// Returns a copy made under the lock, so the caller can walk it while Remember changes the cache.
// An index out of range throws.
std::map<int32_t, double> Core::CachedParameters(int drive) const {
  std::lock_guard lock(cache_mutex_);
  return cache_.at(static_cast<size_t>(drive));
}

void Core::Remember(int drive, int32_t parameter, double value) {
  std::lock_guard lock(cache_mutex_);
  cache_.at(static_cast<size_t>(drive))[parameter] = value;
}

Core::DriveCounters Core::Counters(int drive) const {
  const Lane& lane = *lanes_.at(static_cast<size_t>(drive));
  return {lane.overruns(), lane.missed(), lane.round_trips().Read()};
}

void Core::Post(int drive, Lane::Task task, bool urgent) {
  lanes_.at(static_cast<size_t>(drive))->Post(std::move(task), urgent);
}

// After each round (on the poller's thread) or probe (on the lane's), under the drive's use
// lock, so never at the same time as one of the drive's tasks.
void Core::OnRound(int drive, uint64_t period, Lane::Outcome outcome, const Sample& sample) {
  Motion& m = motion_[drive];
  const DriveInfo& info = drives_[static_cast<size_t>(drive)];
  if (outcome == Lane::Outcome::kConnected || outcome == Lane::Outcome::kSilent) {
    Event e{outcome == Lane::Outcome::kConnected ? "connected" : "silent", 0, drive, {}};
    e.detail["address"] = info.address;
    feed_->Publish(std::move(e));
  }
  // Compared with the last word seen, so a standing alarm is published once. Going from 0x1 to 0x3
  // publishes "alarm" again with the bits of the whole new word, and going to 0 publishes
  // "alarm-cleared". The last word starts at 0, so a drive without alarms reports nothing at
  // first.
  if (outcome == Lane::Outcome::kSample && sample.alarm && *sample.alarm != m.last_alarm) {
    uint32_t word = *sample.alarm;
    Event e{word ? "alarm" : "alarm-cleared", 0, drive, {}};
    e.detail["word"] = word;
    nlohmann::json alarms = nlohmann::json::array();
    for (const BitInfo* bit : Description::Get().AlarmSet(word)) {
      alarms.push_back({{"name", bit->name}, {"text", bit->text}});
    }
    e.detail["alarms"] = alarms;
    m.last_alarm = word;
    feed_->Publish(std::move(e));
  }
  // Motion the server started has ended: the drive's watchdog goes off again.
  if (outcome == Lane::Outcome::kSample && m.server_motion.load() && sample.status) {
    const Description& d = Description::Get();
    uint32_t busy = d.StatusMask("IsMoving") | d.StatusMask("IsJogging");
    bool jogging;
    {
      std::lock_guard lock(control_mutex_);
      jogging = jogs_[static_cast<size_t>(drive)].active;
    }
    // The status may still be from before the motion began, so an idle reading counts only once
    // more than four periods have passed since the start, 80 ms at 50 Hz. An active jog keeps the
    // watchdog on whatever the status says.
    if (!jogging && !(*sample.status & busy) && Clock::now() - m.started > 4 * timing_.period) {
      m.server_motion = false;
      if (m.armed) {
        Post(
            drive,
            [this, drive](bool run) {
              // The task runs later than the check that queued it. If new motion has started by
              // then, server_motion is set again and the watchdog must stay on.
              if (!run || !motion_[drive].armed || motion_[drive].server_motion.load()) return 0;
              if (WriteWatchDogEnable(drives_[static_cast<size_t>(drive)].node, 0) != 1) {
                return ThreadFailure().code;
              }
              motion_[drive].armed = false;
              return 0;
            },
            false);
      }
    }
  }
  feed_->Update(drive, period, sample);
}

}  // namespace nolvikd
