// Who may move a drive: the token, the lease, jog as a dead-man action, the drive's own
// watchdog while the server's motion runs, and SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "support/harness.h"
#include "support/loopback.h"
#include "support/timeline.h"

namespace {

using nvserver::Json;
using nvserver::Ms;
using Clock = std::chrono::steady_clock;

// Measures who can set a drive moving and how soon it stops once that right or the connection is
// gone. Each test notes a time, acts over HTTP or a stream, and then looks up when the simulated
// drive received CJ, SJ or another command; the drives live in the test process, so both times
// come from the same steady clock. Times are taken just before an action, which puts the whole
// delay through the server inside the 250 ms limit.
const std::string kHost = nvtest::Address(1);
constexpr uint16_t kPort = 18111;

class Control : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nvserver::Serve(server_, drives_, nvtest::Port(),
                                nvserver::ModeKey(GetParam()) + "poll_hz = 50\ntimeout_ms = 60",
                                "max_jog_velocity = 5", false));
  }

  // A stream client with the token, and optionally the lease (its id).
  std::unique_ptr<nvserver::Stream> Controller(std::string* lease_id = nullptr) {
    // The checks in this helper do not end the test, since gtest's fatal assertions need a
    // function that returns void.
    auto s = std::make_unique<nvserver::Stream>();
    EXPECT_TRUE(s->Connect(kHost, kPort));
    s->Send({{"auth", server_.token()}});
    // An error code ends the wait as well, so a refused token is reported at once with its message
    // and not after 2 s of silence.
    auto ok = s->NextWhere([](const Json& m) { return m.contains("auth") || m.contains("code"); },
                           Ms(2000));
    EXPECT_TRUE(ok && (*ok)["auth"] == "ok") << (ok ? ok->dump() : "no reply");
    if (lease_id) {
      s->Send({{"lease", "take"}});
      // Lease events also carry the word lease, so the id is asked for too; it is what HTTP calls
      // have to show in X-Nolvik-Lease.
      auto taken = s->NextWhere(
          [](const Json& m) { return m.contains("lease") && m.contains("id"); }, Ms(2000));
      EXPECT_TRUE(taken);
      if (taken) *lease_id = (*taken)["id"];
    }
    return s;
  }

  bool Jogging(size_t i) {
    // No motion at all counts as standing still, just like a velocity of zero.
    auto m = drives_[i].motion();
    return m && m->velocity != 0;
  }

  nvserver::SimDrives drives_{nvtest::Prefix(), 2};
  nvserver::Server server_{kHost, kPort};
};

TEST_P(Control, OneHttpJogMovesTheDriveForAtMost250Ms) {
  auto sent = Clock::now();
  auto r = server_.Call("POST", "/api/v1/drives/d0/commands/jog", R"({"velocity": 2})");
  ASSERT_EQ(r.status, 200) << r.body;
  auto started = nvserver::Arrival(drives_[0], "CJ", sent, Ms(1000));
  ASSERT_TRUE(started);
  // The wait is much longer than the limit, so a late stop is reported with its time and not as
  // missing.
  auto stopped = nvserver::Arrival(drives_[0], "SJ", sent, Ms(2000));
  ASSERT_TRUE(stopped) << "the jog was never stopped";
  EXPECT_LE(nvserver::MsBetween(sent, *stopped), 250);
  // The drive's own watchdog ran while the jog did, and is off again after.
  EXPECT_TRUE(nvserver::Arrival(drives_[0], "ZE1", sent, Ms(10)));
  EXPECT_TRUE(nvserver::Arrival(drives_[0], "ZE0", sent, Ms(2000)));
  EXPECT_EQ(drives_[0].param("ZE"), "0");
}

TEST_P(Control, AStreamJogRunsWhileRenewedAndStopsWithin250MsOfTheLast) {
  auto s = Controller();
  auto start = Clock::now();
  Clock::time_point last;
  // 600 ms is more than twice the 250 ms a single jog may last, so the drive can only still be
  // moving because of the renewals.
  for (int i = 0; i < 12; ++i) {  // 600 ms of renewals every 50 ms
    last = Clock::now();
    ASSERT_TRUE(s->Send({{"jog", {{"drive", "d1"}, {"velocity", -1.5}}}}));
    std::this_thread::sleep_for(Ms(50));
  }
  // A limit of zero looks only at what has already arrived. This has to come straight after the
  // loop, before the last renewal runs out.
  EXPECT_FALSE(nvserver::Arrival(drives_[1], "SJ", start, Ms(0))) << "stopped while renewed";
  EXPECT_TRUE(Jogging(1));
  EXPECT_EQ(drives_[1].param("ZE"), "1");
  auto stopped = nvserver::Arrival(drives_[1], "SJ", start, Ms(2000));
  ASSERT_TRUE(stopped);
  // Counted from the last renewal and not from the start of the jog.
  EXPECT_LE(nvserver::MsBetween(last, *stopped), 250);
  EXPECT_TRUE(nvserver::Arrival(drives_[1], "DI-1", start, Ms(0)))
      << "the direction comes from the sign";
}

TEST_P(Control, AStreamJogStopsWhenItsConnectionCloses) {
  auto s = Controller();
  auto start = Clock::now();
  for (int i = 0; i < 4; ++i) {
    s->Send({{"jog", {{"drive", "d0"}, {"velocity", 1}}}});
    std::this_thread::sleep_for(Ms(40));
  }
  ASSERT_TRUE(nvserver::Arrival(drives_[0], "CJ", start, Ms(500)));
  // Noted before the close, so the time the close itself takes counts against the limit.
  auto closed = Clock::now();
  s->Close();
  auto stopped = nvserver::Arrival(drives_[0], "SJ", start, Ms(2000));
  ASSERT_TRUE(stopped);
  EXPECT_LE(nvserver::MsBetween(closed, *stopped), 250);
}

TEST_P(Control, JogsBeyondTheLimitOrWithoutTheTokenAreRefused) {
  auto start = Clock::now();
  // 5.5 is above the configured limit of 5, and a velocity of 0 is refused too, so stopping goes
  // through jog-stop or stop.
  EXPECT_EQ(server_.Call("POST", "/api/v1/drives/d0/commands/jog", R"({"velocity": 5.5})").status,
            400);
  EXPECT_EQ(server_.Call("POST", "/api/v1/drives/d0/commands/jog", R"({"velocity": 0})").status,
            400);
  EXPECT_EQ(
      server_.Call("POST", "/api/v1/drives/d0/commands/jog", R"({"velocity": 1})", false).status,
      401);
  nvserver::Stream s;
  ASSERT_TRUE(s.Connect(kHost, kPort));
  // This stream never sent its token, so the jog must be answered with 401 on the same connection.
  s.Send({{"jog", {{"drive", "d0"}, {"velocity", 1}}}});
  auto refusal = s.NextWhere([](const Json& m) { return m.contains("code"); }, Ms(2000));
  ASSERT_TRUE(refusal);
  EXPECT_EQ((*refusal)["code"], 401);
  // Gives a jog that was let through by mistake time to reach the drive before the last look.
  std::this_thread::sleep_for(Ms(100));
  EXPECT_FALSE(nvserver::Arrival(drives_[0], "CJ", start, Ms(0)));
}

TEST_P(Control, TheLeaseHolderAloneActsAndStopStaysOpenToAll) {
  std::string id;
  auto holder = Controller(&id);
  // The watcher sends no token and still has to see the lease change hands.
  nvserver::Stream watcher;
  ASSERT_TRUE(watcher.Connect(kHost, kPort));
  // Everyone sees who holds control.
  auto info = server_.Get("/api/v1/info");
  EXPECT_TRUE(info.json["lease"]["holder"].is_string()) << info.body;

  // The token is valid here, so 409 and not 401 or 403: the caller is known, but another client
  // holds the lease. The same call succeeds below once it shows the lease id.
  auto other = server_.Call("POST", "/api/v1/drives/d0/commands/enable");
  EXPECT_EQ(other.status, 409) << other.body;
  EXPECT_EQ(server_.Call("PUT", "/api/v1/drives/d0/parameters/AccelerationRate", R"({"value": 7})")
                .status,
            409);
  auto own =
      server_.Call("POST", "/api/v1/drives/d0/commands/enable", "", true, {{"X-Nolvik-Lease", id}});
  EXPECT_EQ(own.status, 200) << own.body;
  EXPECT_EQ(server_.Call("POST", "/api/v1/drives/d0/commands/stop", "", false).status, 200);
  EXPECT_EQ(server_.Call("POST", "/api/v1/stop-all", "", false).status, 200);

  // The holder jogs; another client takes control over: the jog stops and the holder's
  // renewals are refused.
  auto start = Clock::now();
  holder->Send({{"jog", {{"drive", "d1"}, {"velocity", 1}}}});
  // The jog must have started before control is taken, or there would be no motion for the
  // takeover to stop.
  ASSERT_TRUE(nvserver::Arrival(drives_[1], "CJ", start, Ms(1000)));
  auto taker = Controller();
  auto taken_at = Clock::now();
  taker->Send({{"lease", "take"}});
  auto event = watcher.NextWhere(
      [](const Json& m) {
        return m.value("event", "") == "lease" && !m["holder"].is_null() && m["holder"] != "";
      },
      Ms(2000));
  ASSERT_TRUE(event);
  auto stopped = nvserver::Arrival(drives_[1], "SJ", taken_at, Ms(1000));
  ASSERT_TRUE(stopped);
  EXPECT_LE(nvserver::MsBetween(taken_at, *stopped), 250);
  holder->Send({{"lease", "renew"}});
  // The request key marks a reply to the holder's own message, which tells it apart from the lease
  // events on the same stream.
  auto refused =
      holder->NextWhere([](const Json& m) { return m.value("request", "") == "lease"; }, Ms(2000));
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["code"], 409);
  taker->Send({{"lease", "release"}});
  // The enable below carries no lease id, so it must wait until the release has taken effect,
  // shown by a null holder.
  ASSERT_TRUE(watcher.NextWhere(
      [](const Json& m) { return m.value("event", "") == "lease" && m["holder"].is_null(); },
      Ms(2000)));
  EXPECT_EQ(server_.Call("POST", "/api/v1/drives/d0/commands/enable").status, 200);
}

TEST_P(Control, SigtermStopsTheServersMotionAndExitsWithin3s) {
  auto s = Controller();
  auto start = Clock::now();
  for (int i = 0; i < 3; ++i) {
    s->Send({{"jog", {{"drive", "d0"}, {"velocity", 2}}}});
    std::this_thread::sleep_for(Ms(30));
  }
  ASSERT_TRUE(nvserver::Arrival(drives_[0], "CJ", start, Ms(500)));
  auto term = Clock::now();
  // An exit code of 0 means the server ended by itself in an orderly way within the 3 s.
  EXPECT_EQ(server_.Stop(SIGTERM, Ms(3000)), 0) << server_.log();
  EXPECT_LE(nvserver::MsBetween(term, Clock::now()), 3000);
  // Either command will do: the jog's own stop or the general one.
  EXPECT_TRUE(nvserver::Arrival(drives_[0], "SJ", start, Ms(0)) ||
              nvserver::Arrival(drives_[0], "SK", term, Ms(0)));
  // Nothing left moving.
  auto until = Clock::now() + std::chrono::seconds(2);
  while (Jogging(0) && Clock::now() < until) std::this_thread::sleep_for(Ms(10));
  // A drive may take a moment to slow down after the stop command, so the velocity is polled for
  // up to 2 s before this check.
  EXPECT_FALSE(Jogging(0));
}

INSTANTIATE_TEST_SUITE_P(Modes, Control, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tcp" : "Udp"; });

}  // namespace
