/*
 * Gives clients the core's values as JSON, in two ways. DriveJson, EventJson and InfoJson build
 * trees, which Dump turns into text, while SnapshotText appends its text directly to one string.
 * Both must show a reading alike, so a change to Value belongs in AppendValue too. Signals are
 * matched by position: entry i of the signal list describes entry i of a sample's values.
 */
#include "http/views.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "nolvik.h"

namespace nolvikd::web {
namespace {

// JSON has no NaN or infinity, so those become null. That test must stay ahead of the cast, which
// is undefined for them. Kinds other than scaled are sent as whole numbers: 7.0 goes out as 7.
nlohmann::json Value(const SignalInfo& signal, double value) {
  if (!std::isfinite(value)) return nullptr;
  if (signal.kind == NOLVIK_READING_SCALED) return value;
  return static_cast<int64_t>(value);
}

nlohmann::json Signals(const Core& core, const Sample& sample) {
  nlohmann::json signals = nlohmann::json::object();
  const auto& infos = core.signals();
  // Bounded by both lists: a sample with fewer values leaves the remaining signals out instead of
  // reading past its end.
  for (size_t i = 0; i < infos.size() && i < sample.values.size(); ++i) {
    signals[infos[i].name] = Value(infos[i], sample.values[i]);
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

template <class T>
void AppendNumber(std::string& out, T value) {
  // 32 characters hold the longest shortest-form double (24) and any 64-bit integer (20). to_chars
  // ignores the locale and writes no terminating zero, hence the append up to end.
  char text[32];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, end);
}

// Names are checked at configuration; the escapes keep any other text valid JSON.
void AppendString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters; as unsigned they are copied unchanged.
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  out += '"';
}

// As Value, in text: no reading, or one that is not finite, is null.
void AppendValue(std::string& out, const SignalInfo& signal, double value) {
  if (!std::isfinite(value)) {
    out += "null";
  } else if (signal.kind == NOLVIK_READING_SCALED) {
    AppendNumber(out, value);
  } else {
    AppendNumber(out, static_cast<int64_t>(value));
  }
}

// An unset limit becomes null, so its key is still present for the client.
nlohmann::json Optional(const auto& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

std::string Dump(const nlohmann::json& value) {
  // Compact output; invalid UTF-8 is replaced by U+FFFD, where the default handler would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json DriveJson(const Core& core, int drive, const Sample& sample) {
  // The index is not checked here: the caller must pass one that exists in drives().
  const DriveInfo& info = core.drives()[static_cast<size_t>(drive)];
  const Description& d = core.description();
  nlohmann::json j = {
      {"name", info.name},
      {"address", info.address},
      {"node", info.node},
      {"state", StateName(sample.state)},
      {"seq", sample.seq},
      {"time", sample.time},
      {"signals", Signals(core, sample)},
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

std::string SnapshotText(const std::vector<DriveInfo>& drives,
                         const std::vector<SignalInfo>& signals, const Snapshot& snapshot,
                         const StreamFilter& filter) {
  std::string out;
  // An estimate to spare reallocations: 4 drives with 10 signals reserve 64 + 4 * (64 + 240) =
  // 1280 bytes. Longer text still fits, as the string grows.
  out.reserve(64 + snapshot.drives.size() * (64 + signals.size() * 24));
  out += "{\"time\":";
  AppendNumber(out, snapshot.time);
  out += ",\"drives\":[";
  bool first_drive = true;
  // The comma goes before each member but the first one written, so a skipped index leaves no
  // stray comma. The flag is passed in because each drive starts its own signals object.
  auto add_signal = [&](const Sample& s, size_t i, bool& first) {
    if (i >= signals.size() || i >= s.values.size()) return;
    if (!first) out += ',';
    first = false;
    AppendString(out, signals[i].name);
    out += ':';
    AppendValue(out, signals[i], s.values[i]);
  };
  auto add_drive = [&](size_t d) {
    // A negative filter index turns into a huge size_t and is dropped here as well.
    if (d >= snapshot.drives.size() || d >= drives.size()) return;
    const Sample& s = snapshot.drives[d];
    if (!first_drive) out += ',';
    first_drive = false;
    out += "{\"name\":";
    AppendString(out, drives[d].name);
    out += ",\"seq\":";
    AppendNumber(out, s.seq);
    out += ",\"time\":";
    AppendNumber(out, s.time);
    out += ",\"state\":";
    AppendString(out, StateName(s.state));
    out += ",\"signals\":{";
    bool first_signal = true;
    // With a filter, signals come out in the order the client named them; without one, in the
    // core's order.
    if (filter.signals.empty()) {
      for (size_t i = 0; i < signals.size(); ++i) add_signal(s, i, first_signal);
    } else {
      for (int i : filter.signals) add_signal(s, static_cast<size_t>(i), first_signal);
    }
    out += "}}";
  };
  if (filter.drives.empty()) {
    for (size_t d = 0; d < snapshot.drives.size(); ++d) add_drive(d);
  } else {
    for (int d : filter.drives) add_drive(static_cast<size_t>(d));
  }
  out += "]}";
  return out;
}

nlohmann::json EventJson(const Core& core, const Event& event) {
  // A detail that is not an object is dropped. The keys set below replace any of the same name in
  // the detail.
  nlohmann::json j = event.detail.is_object() ? event.detail : nlohmann::json::object();
  j["event"] = event.kind;
  j["time"] = event.time;
  // An event without a valid drive index gets no drive from here.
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
  // Fetched once, so held and holder come from the same view of the lease.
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
