// nolvikd as a Sparkplug B edge node: one thread that owns the MQTT session, the births,
// the DATA by exception, the commands and the store. The poller hands it each period's
// snapshot through Offer, which copies and returns at once; everything else runs on the
// node's own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/mqtt_config.h"
#include "mqtt/device_metrics.h"
#include "mqtt/drive_feed.h"
#include "mqtt/host_state.h"
#include "mqtt/session.h"
#include "mqtt/spool.h"

namespace nolvikd::mqtt {

// A line for the server's log; the node never writes a password into one.
using LogSink = std::function<void(const std::string& line)>;

class EdgeNode {
 public:
  // password: read from the configured file by the caller ("" for none).
  EdgeNode(MqttConfig config, std::string password, NodeFacts facts, DriveActions& actions,
           LogSink log);
  EdgeNode(const EdgeNode&) = delete;
  EdgeNode& operator=(const EdgeNode&) = delete;
  ~EdgeNode();

  // Opens the store and starts the thread; false with error set when the store cannot be used.
  bool Start(std::string& error);
  // Publishes the NDEATH, disconnects and joins the thread; returns within about a second.
  void Stop();
  // Any thread: takes one period's snapshot. Never blocks on the network.
  void Offer(const Snapshot& snapshot);
  // Any thread: a parameter's new value, written by another client of the server; it goes
  // out as DATA when it changed.
  void OfferParameter(size_t drive, size_t parameter, const Value& value);

  // Seconds between keep-alives; the window resent after an outage derives from it.
  static constexpr int kKeepAliveSeconds = 5;

 private:
  enum class Phase { kDisconnected, kWaitingForHost, kBorn };
  using Clock = std::chrono::steady_clock;

  void Run();
  void TryConnect();
  void LoseConnection(const std::string& why);
  void PublishBirths();
  void PublishDeviceBirth(size_t drive);
  void PublishDeviceDeath(size_t drive);
  void TakeSnapshots(bool publish);
  void TakeRefreshed();
  bool Ready(size_t drive) const { return ok_[drive] && !refreshing_[drive]; }
  // publish false: the DATA due go to the store only. `now` is the time publish_hz counts
  // from: a snapshot's own time when taken late (see TakeSnapshots), else the clock's.
  void FlushData(bool publish = true, Clock::time_point now = Clock::now());
  // When a snapshot's newest reply arrived, on the node's clock.
  static Clock::time_point SampleTime(const Snapshot& snapshot);
  void FlushNodeData();
  void ReplayStep();
  void Hold(size_t drive, SpoolRecord record);
  void SendHistorical(size_t drive, const std::string& stored);
  uint64_t StoreDropped() const { return spool_.dropped() + held_dropped_; }
  void HandleMessage(const std::string& topic, std::string_view payload);
  void HandleNodeCommand(std::string_view payload);
  void HandleDeviceCommand(const std::string& device, std::string_view payload);
  void Refuse(const std::string& cause, const std::string& device);
  bool Publish(const std::string& topic, Payload& payload, bool with_seq, int qos = 0);
  std::string DeathPayload() const;
  void Log(const std::string& line);
  bool online() const { return phase_ == Phase::kBorn && session_ && session_->connected(); }

  const MqttConfig config_;
  const std::string password_;
  const NodeFacts facts_;
  DriveActions& actions_;
  LogSink log_;
  BrokerAddress broker_;
  Clock::duration interval_;

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex offered_mutex_;
  std::deque<Snapshot> offered_;  // bounded: the oldest goes when the node lags
  struct ParameterChange {
    size_t drive, parameter;
    Value value;
    uint64_t time;
  };
  std::vector<ParameterChange> offered_parameters_;  // bounded too

  // Everything below belongs to the node's thread.
  std::unique_ptr<Session> session_;
  Phase phase_ = Phase::kDisconnected;
  HostTracker host_;
  uint8_t bd_seq_ = 0;
  uint8_t seq_ = 0;
  Clock::time_point next_attempt_{};
  Clock::duration backoff_ = std::chrono::milliseconds(100);
  bool rebirth_requested_ = false;
  bool host_went_offline_ = false;
  std::vector<std::pair<std::string, std::string>> device_commands_;  // device, payload

  std::vector<DeviceMetrics> devices_;
  std::vector<bool> ok_;    // the drive answered in the last snapshot
  std::vector<bool> born_;  // its DBIRTH went out on this connection
  // A drive first seen or back from silence is born once its parameters were read again
  // (or after kRefreshLimit).
  std::vector<Clock::time_point> refreshing_since_;
  std::vector<bool> refreshing_;
  // Filled from the server's threads; shared, since a late answer may outlive the node.
  struct Refreshed {
    std::mutex mutex;
    std::vector<size_t> drives;
  };
  std::shared_ptr<Refreshed> refreshed_ = std::make_shared<Refreshed>();
  Snapshot last_;

  Spool spool_;
  bool replay_due_ = true;    // resend the store after the next births
  uint64_t replay_from_ = 0;  // ms: resend from here
  Clock::time_point last_sync_{};
  uint64_t replay_running_from_ = 0;  // ms: where the running replay started
  // Replayed records of drives not born at the time: they go out after the drive's DBIRTH.
  std::vector<std::deque<SpoolRecord>> held_;
  uint64_t held_bytes_ = 0;
  uint64_t held_dropped_ = 0;

  // Node metrics that change.
  uint64_t periods_overrun_ = 0;
  uint64_t commands_refused_ = 0;
  uint64_t sent_overrun_ = 0, sent_refused_ = 0, sent_dropped_ = 0;
  Clock::time_point node_sent_at_{};
  std::set<std::string> logged_causes_;
};

}  // namespace nolvikd::mqtt
