// nolvikd as a Sparkplug B edge node: the real server with simulated drives, Debian's
// mosquitto and the independent decoder (tests/peers/sparkplug_peer.js).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "sparkplug_peers.h"
#include "support/harness.h"
#include "support/loopback.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using nvserver::Json;
using nvtest::MetricNamed;
using nvtest::SparkplugPeer;
using nvtest::Topic;

const std::string kHost = nvtest::Address(1);
constexpr uint16_t kPort = 18135;
const std::string kBroker = nvtest::Address(200);
constexpr int kBrokerPort = 18835;

// Each test starts with a running server, two simulated drives and the birth messages already
// received. The births are kept because later messages are checked against them: aliases come from
// dbirth_, and the final death certificate is compared with birth_.
class ServerSparkplug : public ::testing::Test {
 protected:
  // The broker and the peer come up before the server, so that the peer is there to see the births
  // the server publishes once it connects, and broker_.url() can go into the configuration.
  void SetUp() override {
    ASSERT_TRUE(peers_.StartPeers());
    nvserver::SeedServerPorts(drives_, nvtest::Port());
    ASSERT_TRUE(
        server_.Start(server_.ServerSection("poll_hz = 50\ntimeout_ms = 100") +
                      nvserver::DriveTables(drives_) + "[mqtt]\nbroker = \"" + broker_.url() +
                      "\"\ngroup_id = \"line-1\"\nedge_node_id = \"cell-4\"\npublish_hz = 50\n"
                      "commands = true\nstore_dir = \"" +
                      nvtest::TestDir() + "/spool\"\n"))
        << server_.log();
    birth_ = peer_.Next(Topic("/NBIRTH/cell-4"), 10s);
    ASSERT_FALSE(birth_.is_null()) << server_.log();
    // Each drive is born once its parameters were read, in whatever order they finish.
    dbirth_.resize(drives_.size());
    for (size_t born = 0; born < drives_.size(); ++born) {
      const Json line = peer_.Next(
          [](const Json& l) {
            // A line without a topic yields an empty string here and is passed over instead of
            // throwing.
            return l.value("topic", "").find("/DBIRTH/cell-4/") != std::string::npos;
          },
          10s);
      ASSERT_FALSE(line.is_null()) << server_.log();
      const std::string topic = line["topic"];
      // The drive's index is the number after the last "/d": a topic ending in /DBIRTH/cell-4/d1
      // gives "1" and fills dbirth_[1]. The search is case-sensitive, so "/DBIRTH" does not match,
      // and at() throws on an index beyond the drives.
      dbirth_.at(std::stoul(topic.substr(topic.rfind("/d") + 2))) = line;
    }
  }
  // Searches the birth of d0 alone; 0 means that it has no metric of that name.
  uint64_t Alias(const std::string& name) const {
    const Json* m = MetricNamed(dbirth_[0]["payload"], name);
    return m == nullptr ? 0 : (*m)["alias"].get<uint64_t>();
  }

  // Must stay ahead of broker_ and peer_, which bind to its members. Being declared before server_
  // too, it is destroyed after it.
  nvtest::SparkplugPeers peers_{kBroker, kBrokerPort};
  nvtest::Broker& broker_ = peers_.broker;
  SparkplugPeer& peer_ = peers_.peer;
  nvserver::SimDrives drives_{nvtest::Prefix(), 2};
  nvserver::Server server_{kHost, kPort};
  Json birth_;
  std::vector<Json> dbirth_;
};

TEST_F(ServerSparkplug, BirthsCarryTheLibrarysNamesUnitsAndParameterValues) {
  EXPECT_EQ(MetricNamed(birth_["payload"], "Node Info/Drive Count")->at("value"), 2);
  EXPECT_EQ(MetricNamed(birth_["payload"], "Node Info/Poll Rate")->at("value"), 50.0);
  const Json& p = dbirth_[0]["payload"];
  ASSERT_NE(MetricNamed(p, "Signals/position"), nullptr) << p.dump();
  EXPECT_EQ(MetricNamed(p, "Signals/position")->at("type"), "Int64");
  EXPECT_EQ(MetricNamed(p, "Signals/velocity")->at("type"), "Double");
  EXPECT_TRUE(MetricNamed(p, "Signals/velocity")->at("properties").contains("engUnit"));
  EXPECT_EQ(MetricNamed(p, "Status")->at("type"), "UInt32");
  EXPECT_EQ(MetricNamed(p, "Alarm")->at("type"), "UInt32");
  size_t status_bits = 0, parameters = 0, with_value = 0;
  for (const auto& m : p["metrics"]) {
    const std::string name = m["name"];
    // The slash keeps the "Status" metric itself out of the count, leaving the ones below it.
    if (name.rfind("Status/", 0) == 0) ++status_bits;
    if (name.rfind("Parameters/", 0) == 0) {
      ++parameters;
      with_value += !m["value"].is_null();
      EXPECT_TRUE(m["properties"].contains("writable")) << name;
    }
  }
  EXPECT_GE(status_bits, 8u);
  EXPECT_GE(parameters, 10u);
  // A parameter may be born with a null value, so more than half must have one: of 10 parameters,
  // at least 6.
  EXPECT_GT(with_value, parameters / 2) << "read when the drive was first seen";
}

TEST_F(ServerSparkplug, ParameterWriteReachesTheDriveAndIsAnsweredWithTheValueReadBack) {
  const uint64_t alias = Alias("Parameters/AccelerationRate");
  ASSERT_NE(alias, 0u);
  // The command names its metric by the alias from the drive's birth, as Sparkplug allows, so a
  // wrong alias would leave the write without an answer.
  peer_.Send({{"topic", "spBv1.0/line-1/DCMD/cell-4/d0"},
              {"payload",
               {{"timestamp", 1},
                {"metrics", {{{"alias", alias}, {"type", "Double"}, {"value", 321.5}}}}}}});
  // Other DDATA of d0 may arrive first; messages that do not carry this alias are skipped until
  // the 5 s run out.
  const Json answer = peer_.Next(
      [&](const Json& l) {
        if (!SparkplugPeer::Is(l, "/DDATA/cell-4/d0")) return false;
        for (const auto& m : l["payload"]["metrics"]) {
          if (m["alias"] == alias) return true;
        }
        return false;
      },
      5s);
  ASSERT_FALSE(answer.is_null()) << server_.log();
  for (const auto& m : answer["payload"]["metrics"]) {
    if (m["alias"] == alias) {
      EXPECT_NEAR(m["value"].get<double>(), 321.5, 0.01);
    }
  }
  // Read from the drive over the library by the server's HTTP API.
  const auto r = server_.Get("/api/v1/drives/d0/parameters/AccelerationRate");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NEAR(r.json["value"].get<double>(), 321.5, 0.01);
}

TEST_F(ServerSparkplug, MovingDriveAndSilentDriveThenSigtermSendsNdeathWithin3s) {
  const uint64_t position = Alias("Signals/position");
  const auto moved =
      server_.Call("POST", "/api/v1/drives/d0/commands/move-relative", R"({"position": 2000})");
  ASSERT_LT(moved.status, 300) << moved.body;
  // Data still showing position 0 does not count, since it could predate the move.
  const Json data = peer_.Next(
      [&](const Json& l) {
        if (!SparkplugPeer::Is(l, "/DDATA/cell-4/d0")) return false;
        for (const auto& m : l["payload"]["metrics"]) {
          if (m["alias"] == position && m["value"].get<int64_t>() != 0) return true;
        }
        return false;
      },
      5s);
  EXPECT_FALSE(data.is_null()) << server_.log();

  nolvik::sim::FaultSettings mute;
  mute.loss = 1;
  // Only d1 goes mute, so what must follow is the death of that one drive while the node stays up.
  drives_[1].set_faults(mute);
  EXPECT_FALSE(peer_.Next(Topic("/DDEATH/cell-4/d1"), 5s).is_null()) << server_.log();
  drives_[1].set_faults({});
  // SetUp already took the first DBIRTH of d1, so this is a second one, sent after the drive
  // answers again.
  const Json back = peer_.Next(Topic("/DBIRTH/cell-4/d1"), 10s);
  ASSERT_FALSE(back.is_null()) << server_.log();
  EXPECT_EQ(MetricNamed(back["payload"], "State")->at("value"), "ok");

  const auto start = std::chrono::steady_clock::now();
  // A regular exit gives 0, whereas a process ended by the signal itself would give 128 plus the
  // signal's number.
  EXPECT_EQ(server_.Stop(SIGTERM, 3000ms), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  const Json death = peer_.Next(Topic("/NDEATH/cell-4"), 2s);
  ASSERT_FALSE(death.is_null());
  // In Sparkplug, bdSeq ties a death to the birth of the same session; a different number would
  // mean an NDEATH from another connection.
  EXPECT_EQ(MetricNamed(death["payload"], "bdSeq")->at("value"),
            MetricNamed(birth_["payload"], "bdSeq")->at("value"));
}

}  // namespace
