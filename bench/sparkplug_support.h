// What the Sparkplug sections share: the peers they start (nolvikd, mosquitto, the drives),
// simulated drives in this process whose four polled signals change twice a poll period,
// and a subscriber that decodes every message with the edge node's payload code.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "broker_process.h"
#include "mqtt/payload.h"
#include "report.h"
#include "server_process.h"
#include "sim/drive.h"

struct mosquitto;
struct mosquitto_message;

namespace bench {

inline constexpr const char* kSparkplugSignals[] = {"position", "velocity", "status", "alarm"};

class ChangingDrives {
 public:
  // Starts a drive at each address and a thread that moves their readings at 2 * hz.
  ChangingDrives(const std::vector<std::string>& addresses, int hz);
  ~ChangingDrives();
  ChangingDrives(const ChangingDrives&) = delete;
  ChangingDrives& operator=(const ChangingDrives&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  std::vector<std::unique_ptr<nolvik::sim::Drive>> drives_;
  std::vector<std::string> keys_;  // the store key of each signal's reply value
  std::string error_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class Subscriber {
 public:
  // topic, payload, arrival in ms since the epoch; on the client's own thread.
  using OnMessage = std::function<void(const std::string&, const nolvikd::mqtt::Payload&, double)>;
  Subscriber(const std::string& host, int port, const std::string& filter, OnMessage on_message);
  ~Subscriber();
  Subscriber(const Subscriber&) = delete;
  Subscriber& operator=(const Subscriber&) = delete;

  bool ok() const { return ok_; }
  bool Publish(const std::string& topic, const std::string& bytes, int qos);

 private:
  static void Deliver(struct mosquitto*, void* self, const struct mosquitto_message* message);

  OnMessage on_message_;
  struct mosquitto* client_ = nullptr;
  bool ok_ = false;
};

// What a Sparkplug section runs against, started in this order: the nolvikd built beside the
// benchmark, a private directory, mosquitto on `broker_host`:`broker_port` and changing
// drives at `addresses`; then, as the section asks, its subscriber and its servers. The first
// part that cannot start is reported as a row of `section`, and ok() is false from then on.
// The parts end in the reverse order: servers, subscriber, drives, broker.
class SparkplugPeers {
 public:
  SparkplugPeers(Report& report, std::string section, const std::string& broker_host,
                 uint16_t broker_port, const std::vector<std::string>& addresses, int hz);
  SparkplugPeers(const SparkplugPeers&) = delete;
  SparkplugPeers& operator=(const SparkplugPeers&) = delete;

  bool ok() const { return ok_; }
  const std::string& program() const { return program_; }
  const std::string& dir() const { return dir_; }
  std::string broker_url() const { return broker_->url(); }
  // Subscribes to `filter`; false when it cannot connect. The callback's data must outlive
  // these peers.
  bool Subscribe(const std::string& filter, Subscriber::OnMessage on_message);
  Subscriber& subscriber() { return *subscriber_; }
  // Starts one server (called `name` in the report); null when it did not get ready.
  ServerProcess* StartServer(const ServerSetup& setup, const std::string& name = "nolvikd");

 private:
  bool Fail(const std::string& part, const std::string& note);

  Report& report_;
  const std::string section_;
  const std::string broker_host_;
  const uint16_t broker_port_;
  bool ok_ = false;
  std::string program_;
  std::string dir_;
  std::unique_ptr<BrokerProcess> broker_;
  std::unique_ptr<ChangingDrives> drives_;
  std::unique_ptr<Subscriber> subscriber_;
  std::vector<std::unique_ptr<ServerProcess>> servers_;
};

// The poll periods missing from the DATA of the metrics that change at every poll (the
// four signals' own), learnt from the DBIRTHs of one edge node. Not thread-safe.
class SampleGaps {
 public:
  explicit SampleGaps(int poll_hz) : period_ms_(1000.0 / poll_hz) {}
  void TakeBirth(const nolvikd::mqtt::Payload& payload);
  void TakeData(const nolvikd::mqtt::Payload& payload);
  // Periods missing between the first and last value of each metric since the last Clear.
  long Missing() const;
  size_t metrics() const { return times_.size(); }
  void Clear() { times_.clear(); }

 private:
  double period_ms_;
  std::set<uint64_t> sampled_;                     // aliases
  std::map<uint64_t, std::vector<double>> times_;  // reply times of each one's DATA
};

// The value at `share` (0.99 for p99) of values; 0 for none.
double Percentile(std::vector<double> values, double share);

}  // namespace bench
