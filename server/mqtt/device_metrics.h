// The metrics of one drive as a Sparkplug device: their names, aliases and types, what was
// last sent, and the rule that decides what the next DDATA carries (by exception, within
// the deadbands, at most publish_hz per metric).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mqtt/drive_feed.h"
#include "mqtt/payload.h"

namespace nolvikd::mqtt {

enum class MetricKind { kSample, kParameter, kCommand };

struct DeviceMetric {
  std::string name;
  uint64_t alias = 0;
  DataType type = DataType::kDouble;
  MetricKind kind = MetricKind::kSample;
  size_t index = 0;       // the parameter's index in the description, for kParameter
  std::string command;    // the server's command name, for kCommand
  std::string unit;       // engUnit property, "" for none
  bool writable = false;  // the writable property, for parameters
  double deadband = 0;

  Value value;              // the latest known
  uint64_t value_time = 0;  // when it was known (the reply's time)
  Value sent;               // the last one sent (a birth counts)
  bool has_sent = false;
  // publish_hz as a bucket of sends: it refills at publish_hz up to kBurst, counted in the
  // samples' own times, so samples that reach the node bunched together still go out one by
  // one while their rate keeps to it.
  double tokens = 0;
  std::chrono::steady_clock::time_point refilled_at{};
  bool pending = false;  // value differs from sent beyond the deadband
};

class DeviceMetrics {
 public:
  using Clock = std::chrono::steady_clock;

  // The metric tree of drive number `drive` (aliases start at (drive + 1) * 10000).
  DeviceMetrics(size_t drive, const DriveDescription& description,
                const std::map<std::string, double>& deadbands);

  // Takes one period's sample: marks every sampled metric whose value moved.
  void Take(const DriveSample& sample);
  // Takes a parameter's value (read or written), marked like a sample.
  void TakeParameter(size_t index, const Value& value, uint64_t time_ms);
  void SetParameters(const std::vector<Value>& values, uint64_t time_ms);
  // Takes a parameter's value by exception (marked only when it changed).
  void SetParameter(size_t index, const Value& value, uint64_t time_ms);

  // Fills a DBIRTH's metrics (names, aliases, types, properties, values) and counts every
  // value as sent.
  void Birth(Payload& payload, uint64_t now_ms, Clock::time_point now);
  static constexpr double kBurst = 3;

  // Moves the pending metrics that publish_hz lets go now into payload (alias, timestamp,
  // value); false when none is due.
  bool Due(Payload& payload, double publish_hz, Clock::time_point now);

  const DeviceMetric* ByAlias(uint64_t alias) const;
  const DeviceMetric* ByName(const std::string& name) const;
  const std::vector<DeviceMetric>& metrics() const { return metrics_; }

 private:
  void Set(DeviceMetric& metric, Value value, uint64_t time_ms);

  const DriveDescription& description_;
  std::vector<DeviceMetric> metrics_;
  size_t first_signal_ = 0;
  size_t status_ = SIZE_MAX;  // index of the Status word; its bits follow it
  size_t alarm_ = SIZE_MAX;   // index of the Alarm word; its bits follow it
  size_t state_ = 0;
  size_t first_parameter_ = 0;
};

}  // namespace nolvikd::mqtt
