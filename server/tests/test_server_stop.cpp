// What stops a drive when nolvikd is gone: the drive's own watchdog, which the server arms
// while motion it started runs, after a SIGKILL mid-jog; and `nolvikd --stop-all`, which the
// service manager runs after the server ended.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "support/harness.h"
#include "support/loopback.h"

namespace {

using nvserver::Ms;
using Clock = std::chrono::steady_clock;

const std::string kHost = nvtest::Address(1);
constexpr uint16_t kPort = 18115;

bool Moving(const nolvik::sim::Drive& drive) {
  auto motion = drive.motion();
  return motion && motion->velocity != 0;
}

class ServerStop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        nvserver::Serve(server_, drives_, nvtest::Port(), "poll_hz = 50", "max_jog_velocity = 5"));
  }

  // Jogs every drive through the API, renewing within the dead-man's 100 ms, until the
  // server has armed each drive's watchdog; false when it never did.
  bool JogAll() {
    auto until = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < until) {
      bool armed = true;
      for (size_t i = 0; i < drives_.size(); ++i) {
        auto r = server_.Call("POST", "/api/v1/drives/d" + std::to_string(i) + "/commands/jog",
                              R"({"velocity": 2})");
        EXPECT_EQ(r.status, 200) << r.body;
        armed = armed && drives_[i].param("ZE") == "1" && Moving(drives_[i]);
      }
      if (armed) return true;
      std::this_thread::sleep_for(Ms(40));
    }
    return false;
  }

  nvserver::SimDrives drives_{nvtest::Prefix(), 2};
  nvserver::Server server_{kHost, kPort};
};

TEST_F(ServerStop, KilledMidJogTheDrivesStopByThemselves) {
  ASSERT_TRUE(JogAll()) << server_.log();
  const int timeout_ms = std::stoi(drives_[0].param("ZS").value_or("0"));
  ASSERT_GT(timeout_ms, 0);
  const auto killed = Clock::now();
  ASSERT_EQ(server_.Stop(SIGKILL), 128 + SIGKILL);
  for (size_t i = 0; i < drives_.size(); ++i) drives_[i].clear_requests();

  // Watched from outside, which is no request: each drive stops within its time-out (and
  // the ramp down, tens of milliseconds), with nobody telling it to.
  const auto limit = killed + Ms(timeout_ms) + Ms(150);
  bool stopped = false;
  while (!stopped && Clock::now() < limit + Ms(500)) {
    stopped = !Moving(drives_[0]) && !Moving(drives_[1]);
    if (!stopped) std::this_thread::sleep_for(Ms(5));
  }
  const auto at = Clock::now();
  EXPECT_TRUE(stopped);
  EXPECT_LE(at, limit) << "stopped " << std::chrono::duration_cast<Ms>(at - killed).count()
                       << " ms after the kill"
                       << " with a time-out of " << timeout_ms << " ms";
  for (size_t i = 0; i < drives_.size(); ++i) EXPECT_TRUE(drives_[i].commands().empty()) << i;
}

TEST_F(ServerStop, StopAllAfterTheServerStopsEveryDrive) {
  ASSERT_TRUE(JogAll()) << server_.log();
  ASSERT_EQ(server_.Stop(SIGKILL), 128 + SIGKILL);
  for (size_t i = 0; i < drives_.size(); ++i) drives_[i].clear_requests();
  std::string output;
  EXPECT_EQ(nvserver::Server::RunOnce({"--stop-all", "--config", server_.config_path()}, &output),
            0)
      << output;
  for (size_t i = 0; i < drives_.size(); ++i) {
    auto sent = drives_[i].commands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "SK"), sent.end()) << i;
  }

  // A drive that does not answer is named, and the others are stopped all the same.
  drives_[1].set_faults({.loss = 1.0});
  drives_[0].clear_requests();
  EXPECT_EQ(nvserver::Server::RunOnce({"--stop-all", "--config", server_.config_path()}, &output),
            1)
      << output;
  EXPECT_NE(output.find("stop failed: d1"), std::string::npos) << output;
  EXPECT_EQ(output.find("stop failed: d0"), std::string::npos) << output;
  auto sent = drives_[0].commands();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "SK"), sent.end());
}

}  // namespace
