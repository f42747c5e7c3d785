// nolvikd's HTTP API against simulated drives over loopback, in UDP and TCP mode.
#include <gtest/gtest.h>

#include <thread>

#include "support/harness.h"
#include "support/loopback.h"

namespace {

using nvserver::Json;
using nvserver::Ms;

const std::string kHost = nvtest::Address(1);
constexpr uint16_t kPort = 18110;

class Api : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    nvserver::SeedServerPorts(drives_, nvtest::Port());
    std::string mode = GetParam() ? "tcp" : "udp";
    ASSERT_TRUE(server_.Start(
        server_.ServerSection("mode = \"" + mode + "\"\npoll_hz = 50\ntimeout_ms = 100") +
        nvserver::DriveTables(drives_,
                              "max_jog_velocity = 5\nposition_min = -50000\n"
                              "position_max = 50000")));
    // Every drive answered once.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      auto r = server_.Get("/api/v1/drives");
      bool all = r.json.is_array() && r.json.size() == drives_.size();
      for (const auto& d : r.json) all = all && d["state"] == "ok" && d["seq"].get<uint64_t>() > 0;
      if (all) return;
      std::this_thread::sleep_for(Ms(20));
    }
    FAIL() << "the drives did not come up:\n" << server_.log();
  }

  nvserver::SimDrives drives_{nvtest::Prefix(), 2};
  nvserver::Server server_{kHost, kPort};
};

TEST_P(Api, DrivesListsEveryDriveWithItsLatestSample) {
  auto r = server_.Get("/api/v1/drives");
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.json.size(), 2u);
  const Json& d = r.json[0];
  EXPECT_EQ(d["name"], "d0");
  EXPECT_EQ(d["address"], nvtest::Address(2));
  EXPECT_EQ(d["node"], 1);
  EXPECT_EQ(d["state"], "ok");
  EXPECT_GT(d["seq"].get<uint64_t>(), 0u);
  EXPECT_GT(d["time"].get<double>(), 1.7e9);
  for (const char* s : {"position", "velocity", "status", "alarm"})
    EXPECT_TRUE(d["signals"][s].is_number()) << s;
  EXPECT_TRUE(d["status_bits"].is_array());
  EXPECT_EQ(d["limits"]["position_max"], 50000);

  auto one = server_.Get("/api/v1/drives/d1");
  ASSERT_EQ(one.status, 200);
  EXPECT_EQ(one.json["address"], nvtest::Address(3));
  EXPECT_EQ(server_.Get("/api/v1/drives/nope").status, 404);
}

TEST_P(Api, StreamSendsAPeriodMessageForEveryPeriod) {
  nvserver::Stream stream;
  ASSERT_TRUE(stream.Connect(kHost, kPort));
  std::vector<uint64_t> seqs;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (seqs.size() < 20 && std::chrono::steady_clock::now() < until) {
    auto m = stream.Next(Ms(1000));
    ASSERT_TRUE(m) << "no message";
    if (!m->contains("drives")) continue;
    ASSERT_EQ((*m)["drives"].size(), 2u);
    const Json& d = (*m)["drives"][0];
    EXPECT_EQ(d["name"], "d0");
    EXPECT_EQ(d["signals"].size(), 4u);
    seqs.push_back(d["seq"].get<uint64_t>());
  }
  ASSERT_EQ(seqs.size(), 20u);
  // Consecutive periods, nothing lost on an idle loopback at 50 Hz (one late round may skip).
  EXPECT_LE(seqs.back() - seqs.front(), 21u);
}

INSTANTIATE_TEST_SUITE_P(Modes, Api, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tcp" : "Udp"; });

}  // namespace
