// The server's core: the drives, the poller, the feed of snapshots and events, the
// parameter cache, the actions and the control of who may act. HTTP and MQTT use only this.
//
// Threads: every call may come from any thread once Start() returned. Actions are queued to
// the drive's poll lane and run in its spare time; their `done` runs on that lane's thread
// (or at once on the caller's when refused before queueing), so it must not block: post the
// outcome to your own thread. Subscription callbacks run on the feed thread (feed.h).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/describe.h"
#include "core/feed.h"
#include "core/lane.h"
#include "core/model.h"
#include "core/poller.h"

namespace nolvikd {

struct DriveInfo {
  std::string name;
  std::string address;
  uint16_t node = 0;  // the library's node ID
  DriveConfig config;
};

struct LeaseView {
  bool held = false;
  std::string holder;  // the client's label
};

class Core {
 public:
  explicit Core(Config config);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Adds and opens the drives (parallel mode) and starts the poller; false with a reason
  // when the library refused.
  bool Start(std::string* error);
  // Stops every motion the server started, waits for those stops (at most ~1.5 s), then
  // ends the poller and closes the drives. Actions after it are refused (kUnavailable).
  void Shutdown();

  const Config& config() const { return config_; }
  const std::vector<DriveInfo>& drives() const { return drives_; }
  int FindDrive(std::string_view name) const;  // the drive's index, or -1
  const std::vector<SignalInfo>& signals() const { return signals_; }
  const Description& description() const { return Description::Get(); }
  std::chrono::nanoseconds period() const { return timing_.period; }

  // The latest sample of a drive, and the latest snapshot of all.
  Sample Latest(int drive) const;
  std::shared_ptr<const Snapshot> LatestSnapshot() const;
  // Snapshots once per period and events as they happen, on the feed thread.
  uint64_t Subscribe(SnapshotFn on_snapshot, EventFn on_event);
  void Unsubscribe(uint64_t id);

  // Values last read or written, by parameter index.
  std::map<int32_t, double> CachedParameters(int drive) const;

  // Actions. Each checks its drive, its value and the lease (MayAct) first.
  void ReadParameter(int drive, int32_t parameter, Done done);
  // Reads every readable parameter of the drive, one per spare moment.
  void ReadParameters(int drive, std::function<void(std::vector<ParameterValue>)> done);
  void WriteParameter(int drive, int32_t parameter, double value, const Actor& actor, Done done);
  // `argument`: the velocity of a jog, the position of a move; ignored otherwise. A jog
  // starts, or renews a running one; it stops by itself when not renewed (kJogRenewal).
  void RunCommand(int drive, Command command, double argument, const Actor& actor, Done done);
  // Stops every drive; never refused for the lease. One outcome per drive, in order.
  void StopAll(const Actor& actor, std::function<void(std::vector<Outcome>)> done);

  // Control: one client at a time holds the lease; others act only while nobody does.
  LeaseView Lease() const;
  std::string TakeLease(const std::string& client);  // the new lease id; takes it over
  bool RenewLease(const std::string& client);        // false when the client does not hold it
  void ReleaseLease(const std::string& client);
  bool MayAct(const Actor& actor) const;
  // The client went away: its jogs stop and its lease ends.
  void ClientGone(const std::string& client);

  // How long a jog runs after its last renewal before the server stops it.
  static constexpr std::chrono::milliseconds kJogRenewal{150};
  // How long a lease lasts after its last renewal.
  static constexpr std::chrono::milliseconds kLeaseRenewal{3000};

  struct DriveCounters {
    uint64_t overruns = 0;
    uint64_t missed = 0;
    RoundTrips::Counts round_trips;
  };
  DriveCounters Counters(int drive) const;

 private:
  struct Jog {
    bool active = false;
    std::string owner;
    double velocity = 0;
    Clock::time_point renewed{};
  };
  struct Motion {
    std::atomic<bool> server_motion{false};  // a jog or move the server started
    bool armed = false;                      // the drive's watchdog is on (under the use lock)
    uint32_t last_alarm = 0;                 // under the use lock
    Clock::time_point started{};             // under the use lock
  };

  void OnRound(int drive, uint64_t period, Lane::Outcome outcome, const Sample& sample);
  void ControlLoop();
  void StopJogs(const std::string& except_owner, const char* why);
  void CommandEvent(int drive, Command command, const Actor& actor, const Outcome& outcome,
                    std::optional<double> argument);
  // On the lane thread, before motion the server starts: the drive's own watchdog.
  int ArmWatchdog(int drive);
  void Post(int drive, Lane::Task task, bool urgent);
  std::optional<Outcome> Refusal(int drive, Command command, const Actor& actor) const;
  void RunOnLane(int drive, Command command, double argument, const Actor& actor, Done done);
  void Remember(int drive, int32_t parameter, double value);

  const Config config_;
  std::vector<DriveInfo> drives_;
  std::vector<SignalInfo> signals_;
  Timing timing_;
  std::unique_ptr<Feed> feed_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::unique_ptr<Poller> poller_;
  std::unique_ptr<Motion[]> motion_;
  std::atomic<bool> started_{false};
  std::atomic<bool> shutting_down_{false};

  mutable std::mutex cache_mutex_;
  std::vector<std::map<int32_t, double>> cache_;

  mutable std::mutex control_mutex_;  // the lease and the jogs
  std::condition_variable control_wake_;
  bool control_stop_ = false;
  std::string lease_holder_;
  std::string lease_id_;
  Clock::time_point lease_renewed_{};
  std::vector<Jog> jogs_;
  std::thread control_thread_;
};

}  // namespace nolvikd
