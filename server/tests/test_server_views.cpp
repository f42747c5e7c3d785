// The period message as text: what a client parses must be what the snapshot holds, with
// every filter, with values that are not readings, and with names JSON must escape.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "http/views.h"
#include "nolvik.h"

namespace {

using nlohmann::json;
using nolvikd::Sample;
using nolvikd::Snapshot;
using nolvikd::web::SnapshotText;
using nolvikd::web::StreamFilter;

struct Fixture {
  std::vector<nolvikd::DriveInfo> drives;
  std::vector<nolvikd::SignalInfo> signals;
  Snapshot snapshot;
};

Fixture TwoDrives() {
  Fixture f;
  f.drives.resize(2);
  f.drives[0].name = "x-axis";
  f.drives[1].name = "y_axis";
  f.signals.resize(3);
  f.signals[0] = {"position", 0, NOLVIK_READING_COUNTER, "IP", "", "counts"};
  f.signals[1] = {"velocity", 1, NOLVIK_READING_SCALED, "IV", "", "rps"};
  f.signals[2] = {"status", 2, NOLVIK_READING_WORD, "SC", "", ""};
  f.snapshot.time = 1798261234.123456;
  Sample a;
  a.seq = 41;
  a.time = 1798261234.120001;
  a.state = nolvikd::DriveState::kOk;
  a.values = {-123456789, 2.5, 0x8001};
  Sample b;
  b.seq = 0;
  b.time = 0;
  b.state = nolvikd::DriveState::kSilent;
  b.values = {std::nan(""), std::numeric_limits<double>::infinity(), std::nan("")};
  f.snapshot.drives = {a, b};
  return f;
}

TEST(SnapshotText, ParsesToTheSnapshotsValues) {
  Fixture f = TwoDrives();
  json m = json::parse(SnapshotText(f.drives, f.signals, f.snapshot, {}));
  EXPECT_EQ(m["time"].get<double>(), f.snapshot.time);  // exact: no digit lost
  ASSERT_EQ(m["drives"].size(), 2u);
  const json& x = m["drives"][0];
  EXPECT_EQ(x, json::parse(R"({"name":"x-axis","seq":41,"time":1798261234.120001,"state":"ok",
      "signals":{"position":-123456789,"velocity":2.5,"status":32769}})"));
  EXPECT_TRUE(x["signals"]["position"].is_number_integer());
  // No reading yet, and a value that is no number, are null rather than invalid JSON.
  EXPECT_EQ(m["drives"][1], json::parse(R"({"name":"y_axis","seq":0,"time":0,"state":"silent",
      "signals":{"position":null,"velocity":null,"status":null}})"));
}

TEST(SnapshotText, FiltersKeepTheOrderAskedAndSkipWhatIsNotThere) {
  Fixture f = TwoDrives();
  struct Case {
    StreamFilter filter;
    std::vector<std::string> drives;
    std::vector<std::string> signals;
  } cases[] = {
      {{{1}, {}, 1}, {"y_axis"}, {"position", "velocity", "status"}},
      {{{}, {2, 0}, 1}, {"x-axis", "y_axis"}, {"status", "position"}},
      {{{1, 0}, {1}, 3}, {"y_axis", "x-axis"}, {"velocity"}},
      // An index past the end is left out, not read past.
      {{{0, 7}, {1, 9}, 1}, {"x-axis"}, {"velocity"}},
  };
  for (const Case& c : cases) {
    auto m = nlohmann::ordered_json::parse(SnapshotText(f.drives, f.signals, f.snapshot, c.filter));
    std::vector<std::string> names;
    for (const auto& d : m["drives"]) {
      names.push_back(d["name"]);
      std::vector<std::string> keys;
      for (const auto& [key, value] : d["signals"].items()) keys.push_back(key);
      EXPECT_EQ(keys, c.signals);
    }
    EXPECT_EQ(names, c.drives);
  }
}

TEST(SnapshotText, EscapesNamesJsonCannotHoldAsThey) {
  Fixture f = TwoDrives();
  f.drives[0].name = "a\"b\\c\n\x01";
  json m = json::parse(SnapshotText(f.drives, f.signals, f.snapshot, {}));
  EXPECT_EQ(m["drives"][0]["name"], f.drives[0].name);
}

}  // namespace
