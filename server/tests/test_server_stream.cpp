// The stream and the poller under trouble: a drive that falls silent costs the others no
// period, subscriptions narrow the stream, and the limits on clients and requests hold
// (stop and stop-all excepted).
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "support/harness.h"
#include "support/loopback.h"

namespace {

using nvserver::Json;
using nvserver::Ms;
using Clock = std::chrono::steady_clock;

const std::string kHost = nvtest::Address(1);
constexpr uint16_t kPort = 18113;

class Stream : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // 20 Hz: a silent drive's unanswered exchange (30 ms, twice) outlasts a period.
    ASSERT_TRUE(nvserver::Serve(server_, drives_, nvtest::Port(),
                                nvserver::ModeKey(GetParam()) +
                                    "poll_hz = 20\ntimeout_ms = 30\nretries = 2\nsilent_after = 2",
                                "", false));
  }

  nvserver::SimDrives drives_{nvtest::Prefix(), 3};
  nvserver::Server server_{kHost, kPort};
};

bool IsPeriod(const Json& m) {
  return m.contains("drives");
}

TEST_P(Stream, ASilentDriveIsMarkedWhileTheOthersLoseNoPeriod) {
  nvserver::Stream stream;
  ASSERT_TRUE(stream.Connect(kHost, kPort));
  std::map<std::string, std::set<uint64_t>> seen;
  auto record = [&](const Json& m) {
    for (const auto& d : m["drives"]) seen[d["name"]].insert(d["seq"].get<uint64_t>());
  };
  auto until = Clock::now() + Ms(500);
  while (Clock::now() < until) {
    if (auto m = stream.Next(Ms(500)); m && IsPeriod(*m)) record(*m);
  }
  auto stopped = Clock::now();
  drives_[2].set_faults({.loss = 1});
  std::optional<Json> silent;
  until = Clock::now() + Ms(3000);
  while (!silent && Clock::now() < until) {
    auto m = stream.Next(Ms(500));
    if (!m) continue;
    if (IsPeriod(*m)) record(*m);
    if (m->value("event", "") == "silent") silent = m;
  }
  ASSERT_TRUE(silent) << "no silent event";
  EXPECT_EQ((*silent)["drive"], "d2");
  // silent_after periods (50 ms each) and the unanswered exchanges (2 x 30 ms each).
  EXPECT_LE(std::chrono::duration_cast<Ms>(Clock::now() - stopped).count(), 1000);
  until = Clock::now() + Ms(500);
  while (Clock::now() < until) {
    if (auto m = stream.Next(Ms(500)); m && IsPeriod(*m)) {
      record(*m);
      for (const auto& d : (*m)["drives"]) {
        if (d["name"] == "d2") {
          EXPECT_EQ(d["state"], "silent");
        }
      }
    }
  }
  for (const char* name : {"d0", "d1"}) {
    const auto& seqs = seen[name];
    ASSERT_GT(seqs.size(), 15u) << name;
    EXPECT_EQ(*seqs.rbegin() - *seqs.begin() + 1, seqs.size()) << name << " lost periods";
  }
  EXPECT_EQ(server_.Get("/api/v1/drives/d2").json["state"], "silent");
  EXPECT_EQ(server_.Call("POST", "/api/v1/drives/d2/commands/enable").status, 503);

  // It answers again: prepared, and ok.
  drives_[2].set_faults({});
  auto back =
      stream.NextWhere([](const Json& m) { return m.value("event", "") == "connected"; }, Ms(5000));
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)["drive"], "d2");
  auto later = stream.NextWhere(
      [](const Json& m) {
        return IsPeriod(m) && m["drives"][2]["state"] == "ok" && m["drives"][2]["seq"] > 0;
      },
      Ms(2000));
  EXPECT_TRUE(later);
}

TEST_P(Stream, ASubscriptionNarrowsThePeriodMessages) {
  nvserver::Stream stream;
  ASSERT_TRUE(stream.Connect(kHost, kPort));
  stream.Send(
      {{"subscribe", {{"drives", {"d1"}}, {"signals", {"position", "status"}}, {"every", 2}}}});
  ASSERT_TRUE(
      stream.NextWhere([](const Json& m) { return m.value("subscribe", "") == "ok"; }, Ms(2000)));
  std::vector<uint64_t> seqs;
  while (seqs.size() < 5) {
    auto m = stream.NextWhere(IsPeriod, Ms(2000));
    ASSERT_TRUE(m);
    ASSERT_EQ((*m)["drives"].size(), 1u);
    const Json& d = (*m)["drives"][0];
    EXPECT_EQ(d["name"], "d1");
    EXPECT_EQ(d["signals"].size(), 2u);
    EXPECT_TRUE(d["signals"].contains("position"));
    seqs.push_back(d["seq"].get<uint64_t>());
  }
  // Every second period. A drive that missed a round shows its previous sample in the next
  // period's message, so one step may be short.
  int short_steps = 0;
  for (size_t i = 1; i < seqs.size(); ++i) {
    EXPECT_GE(seqs[i], seqs[i - 1]);
    if (seqs[i] - seqs[i - 1] < 2) ++short_steps;
  }
  EXPECT_LE(short_steps, 1) << "the stream does not keep to every 2";

  struct Case {
    Json message;
    int code;
  };
  const Case bad[] = {
      {{{"subscribe", {{"drives", {"d7"}}}}}, 404},
      {{{"subscribe", {{"signals", {"torque"}}}}}, 404},
      {{{"subscribe", {{"every", 0}}}}, 400},
      {{{"subscribe", {{"rate", 2}}}}, 400},
      {{{"subscribe", "all"}}, 400},
      {{{"fly", 1}}, 400},
      {{{"auth", std::string(64, '0')}}, 403},
      {{{"lease", "take"}}, 401},
      {{{"auth", "x"}, {"lease", "take"}}, 400},
  };
  for (const Case& c : bad) {
    stream.Send(c.message);
    auto r = stream.NextWhere([](const Json& m) { return m.contains("code"); }, Ms(2000));
    ASSERT_TRUE(r) << c.message.dump();
    EXPECT_EQ((*r)["code"], c.code) << c.message.dump();
  }
  // Still subscribed as before, and still served.
  auto m = stream.NextWhere(IsPeriod, Ms(2000));
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)["drives"].size(), 1u);
}

TEST_P(Stream, CommandEventsSayWhoSentThem) {
  nvserver::Stream stream;
  ASSERT_TRUE(stream.Connect(kHost, kPort));
  ASSERT_EQ(server_.Call("POST", "/api/v1/drives/d0/commands/enable").status, 200);
  auto e =
      stream.NextWhere([](const Json& m) { return m.value("event", "") == "command"; }, Ms(2000));
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)["drive"], "d0");
  EXPECT_EQ((*e)["command"], "enable");
  EXPECT_EQ((*e)["ok"], true);
  EXPECT_EQ((*e)["who"].get<std::string>().rfind("http@", 0), 0u);
}

TEST_P(Stream, BeyondTheLimitsOnlyStopsAreServed) {
  // Requests: past the allowance, 429; stop-all still goes through. Eight senders at once,
  // so the requests outrun the refill also where each one is slow (a sanitizer build).
  std::atomic<int> refused = 0;
  {
    std::vector<std::thread> senders;
    for (int t = 0; t < 8; ++t) {
      senders.emplace_back([&] {
        for (int i = 0; i < 40; ++i) refused += server_.Get("/api/v1/info").status == 429;
      });
    }
    for (auto& s : senders) s.join();
  }
  EXPECT_GT(refused.load(), 0);
  EXPECT_EQ(server_.Call("POST", "/api/v1/stop-all", "", false).status, 200);
  std::this_thread::sleep_for(Ms(2100));  // the allowance refills
  // Clients: 64 at once, then 503 for all but stops.
  std::vector<std::unique_ptr<nvserver::Stream>> streams;
  for (int i = 0; i < 64; ++i) {
    streams.push_back(std::make_unique<nvserver::Stream>());
    ASSERT_TRUE(streams.back()->Connect(kHost, kPort)) << i;
  }
  EXPECT_EQ(server_.Get("/api/v1/drives").status, 503);
  EXPECT_EQ(server_.Call("POST", "/api/v1/stop-all", "", false).status, 200);
  EXPECT_EQ(server_.Call("POST", "/api/v1/drives/d1/commands/stop", "", false).status, 200);
  streams.clear();
  auto until = Clock::now() + std::chrono::seconds(3);
  int status = 0;
  while (Clock::now() < until && (status = server_.Get("/api/v1/drives").status) != 200) {
    std::this_thread::sleep_for(Ms(50));
  }
  EXPECT_EQ(status, 200);
}

INSTANTIATE_TEST_SUITE_P(Modes, Stream, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tcp" : "Udp"; });

}  // namespace
