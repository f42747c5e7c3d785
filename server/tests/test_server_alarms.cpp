// A drive's own alarm through nolvikd: the stream's alarm and alarm-cleared events with the
// decoded texts, the alarm bits of the drive's view and the metric, and the alarm reset.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/loopback.h"

namespace {

using nvserver::Json;
using nvserver::Ms;

// Raises alarms on one of two simulated drives and checks that the server reports the same alarm
// word on its event stream, in the drive's HTTP view and in the metrics, until a reset clears it.
// The test runs once over UDP and once over TCP. It connects the stream before it raises the alarm
// and waits for each event before it reads the view or the metrics, since those show a change only
// once the server has seen it.
const std::string kHost = nvtest::Address(1);
constexpr uint16_t kPort = 18114;

// Over-temperature and move-while-disabled, as the drive's alarm word carries them.
constexpr uint32_t kOverTemperature = 0x0008;
constexpr uint32_t kMoveWhileDisabled = 0x1000;

class Alarms : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nvserver::Serve(server_, drives_, nvtest::Port(),
                                nvserver::ModeKey(GetParam()) + "poll_hz = 50\ntimeout_ms = 100"));
  }

  // Both keys are read with an empty default, so the periodic messages, which carry no event, are
  // passed over. No match within 3 s gives an empty optional.
  std::optional<Json> NextEvent(nvserver::Stream& stream, const std::string& name) {
    return stream.NextWhere(
        [&](const Json& m) { return m.value("event", "") == name && m.value("drive", "") == "d1"; },
        Ms(3000));
  }

  std::string Metrics() { return server_.Get("/metrics").body; }

  // Members are destroyed in reverse order, so the server goes away while its drives still exist.
  nvserver::SimDrives drives_{nvtest::Prefix(), 2};
  nvserver::Server server_{kHost, kPort};
};

TEST_P(Alarms, ARaisedAlarmIsDecodedEverywhereAndTheResetClearsIt) {
  nvserver::Stream stream;
  ASSERT_TRUE(stream.Connect(kHost, kPort));
  ASSERT_TRUE(drives_[1].raise_alarm(kOverTemperature | kMoveWhileDisabled));

  auto raised = NextEvent(stream, "alarm");
  ASSERT_TRUE(raised) << server_.log();
  EXPECT_EQ((*raised)["word"], kOverTemperature | kMoveWhileDisabled);
  EXPECT_EQ((*raised)["alarms"],
            Json::parse(R"([{"name": "over-temperature", "text": "Over temperature"},
                            {"name": "move-while-disabled", "text": "Move while disabled"}])"));

  auto period = stream.NextWhere([](const Json& m) { return m.contains("drives"); }, Ms(2000));
  ASSERT_TRUE(period);
  EXPECT_EQ((*period)["drives"][1]["signals"]["alarm"], kOverTemperature | kMoveWhileDisabled);
  // Nothing was raised on d0, so its zero shows that d1's word stays with d1.
  EXPECT_EQ((*period)["drives"][0]["signals"]["alarm"], 0);

  auto view = server_.Get("/api/v1/drives/d1");
  ASSERT_EQ(view.status, 200);
  EXPECT_EQ(view.json["alarm_bits"], Json::parse(R"(["over-temperature", "move-while-disabled"])"));
  EXPECT_EQ(view.json["signals"]["alarm"], kOverTemperature | kMoveWhileDisabled);
  // The status word has an alarm bit of its own, and other status bits may stand beside it, so the
  // name is searched for.
  EXPECT_NE(std::find(view.json["status_bits"].begin(), view.json["status_bits"].end(), "alarm"),
            view.json["status_bits"].end());
  EXPECT_EQ(server_.Get("/api/v1/drives/d0").json["alarm_bits"], Json::array());
  std::string metrics = Metrics();
  // 0x0008 | 0x1000 is 8 + 4096, hence 4104 in decimal.
  EXPECT_NE(metrics.find("nolvik_drive_alarm{drive=\"d1\"} 4104\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("nolvik_drive_alarm{drive=\"d0\"} 0\n"), std::string::npos);

  // A second fault while the first stands is a new alarm event with the whole set.
  ASSERT_TRUE(drives_[1].raise_alarm(0x0020));
  auto more = NextEvent(stream, "alarm");
  ASSERT_TRUE(more);
  // 0x0020 joins the two bits still set, which makes three names, not one.
  EXPECT_EQ((*more)["alarms"].size(), 3u);

  auto reset = server_.Call("POST", "/api/v1/drives/d1/commands/alarm-reset");
  ASSERT_EQ(reset.status, 200) << reset.body;
  auto cleared = NextEvent(stream, "alarm-cleared");
  ASSERT_TRUE(cleared) << server_.log();
  EXPECT_EQ((*cleared)["word"], 0);
  EXPECT_EQ((*cleared)["alarms"], Json::array());
  EXPECT_EQ(server_.Get("/api/v1/drives/d1").json["alarm_bits"], Json::array());
  EXPECT_NE(Metrics().find("nolvik_drive_alarm{drive=\"d1\"} 0\n"), std::string::npos);
  // AR among the drive's commands shows that the reset went out to the drive itself.
  auto sent = drives_[1].commands();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "AR"), sent.end());
}

INSTANTIATE_TEST_SUITE_P(Modes, Alarms, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tcp" : "Udp"; });

}  // namespace
