#include "http/views.h"

#include <cmath>

#include "nolvik.h"

namespace nolvikd::web {
namespace {

nlohmann::json Value(const SignalInfo& signal, double value) {
  if (std::isnan(value)) return nullptr;
  if (signal.kind == NOLVIK_READING_SCALED) return value;
  return static_cast<int64_t>(value);
}

nlohmann::json Signals(const Core& core, const Sample& sample, const std::vector<int>& only) {
  nlohmann::json signals = nlohmann::json::object();
  const auto& infos = core.signals();
  auto add = [&](size_t i) {
    if (i < infos.size() && i < sample.values.size())
      signals[infos[i].name] = Value(infos[i], sample.values[i]);
  };
  if (only.empty()) {
    for (size_t i = 0; i < infos.size(); ++i) add(i);
  } else {
    for (int i : only) add(static_cast<size_t>(i));
  }
  return signals;
}

nlohmann::json BitNames(const std::vector<const BitInfo*>& bits) {
  nlohmann::json names = nlohmann::json::array();
  for (const BitInfo* b : bits) names.push_back(b->name);
  return names;
}

nlohmann::json Bits(const std::vector<BitInfo>& bits) {
  nlohmann::json list = nlohmann::json::array();
  for (const BitInfo& b : bits)
    list.push_back({{"mask", b.mask}, {"name", b.name}, {"text", b.text}});
  return list;
}

nlohmann::json Optional(const auto& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

std::string Dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json DriveJson(const Core& core, int drive, const Sample& sample) {
  const DriveInfo& info = core.drives()[static_cast<size_t>(drive)];
  const Description& d = core.description();
  nlohmann::json j = {
      {"name", info.name},
      {"address", info.address},
      {"node", info.node},
      {"state", StateName(sample.state)},
      {"seq", sample.seq},
      {"time", sample.time},
      {"signals", Signals(core, sample, {})},
      {"status_bits",
       BitNames(sample.status ? d.StatusSet(*sample.status) : std::vector<const BitInfo*>{})},
      {"alarm_bits",
       BitNames(sample.alarm ? d.AlarmSet(*sample.alarm) : std::vector<const BitInfo*>{})},
      {"limits",
       {{"max_jog_velocity", Optional(info.config.max_jog_velocity)},
        {"position_min", Optional(info.config.position_min)},
        {"position_max", Optional(info.config.position_max)}}},
  };
  return j;
}

nlohmann::json SnapshotJson(const Core& core, const Snapshot& snapshot,
                            const StreamFilter& filter) {
  nlohmann::json drives = nlohmann::json::array();
  auto add = [&](size_t i) {
    if (i >= snapshot.drives.size()) return;
    const Sample& s = snapshot.drives[i];
    drives.push_back({{"name", core.drives()[i].name},
                      {"seq", s.seq},
                      {"time", s.time},
                      {"state", StateName(s.state)},
                      {"signals", Signals(core, s, filter.signals)}});
  };
  if (filter.drives.empty()) {
    for (size_t i = 0; i < snapshot.drives.size(); ++i) add(i);
  } else {
    for (int i : filter.drives) add(static_cast<size_t>(i));
  }
  return {{"time", snapshot.time}, {"drives", std::move(drives)}};
}

nlohmann::json EventJson(const Core& core, const Event& event) {
  nlohmann::json j = event.detail.is_object() ? event.detail : nlohmann::json::object();
  j["event"] = event.kind;
  j["time"] = event.time;
  if (event.drive >= 0 && static_cast<size_t>(event.drive) < core.drives().size()) {
    j["drive"] = core.drives()[static_cast<size_t>(event.drive)].name;
  }
  return j;
}

nlohmann::json InfoJson(const Core& core) {
  nlohmann::json signals = nlohmann::json::array();
  for (const SignalInfo& s : core.signals()) {
    signals.push_back({{"name", s.name}, {"unit", s.unit}, {"command", s.command}});
  }
  LeaseView lease = core.Lease();
  return {
      {"version", NolvikGetVersion()},
      {"poll_hz", core.config().server.poll_hz},
      {"silent_after", core.config().server.silent_after},
      {"signals", signals},
      {"status_bits", Bits(core.description().status_bits())},
      {"alarm_bits", Bits(core.description().alarm_bits())},
      {"lease", {{"holder", lease.held ? nlohmann::json(lease.holder) : nlohmann::json(nullptr)}}},
  };
}

}  // namespace nolvikd::web
