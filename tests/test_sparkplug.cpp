// The Sparkplug B edge node against Debian's mosquitto and an independent decoder: births,
// seq, the will, rebirth, DATA by exception, devices lost and back, commands, the store
// across an outage, the primary host, TLS. The drives are a scripted feed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "mqtt/edge_node.h"
#include "mqtt/spool.h"
#include "sparkplug_peers.h"
#include "support/child.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nolvikd::MqttConfig;
using nvtest::MetricNamed;
using nvtest::SparkplugPeer;
using nvtest::Topic;
namespace mq = nolvikd::mqtt;

// The order of entries here is a contract with the fakes. Feed fills `signals` as position,
// velocity, and FakeActions keeps parameter values in the order of `d.parameters`, so a new entry
// must go into both places at the same index. The `true` on position goes with the Int64 type the
// birth test expects, although samples carry doubles.
mq::NodeFacts Facts(size_t drives) {
  mq::NodeFacts facts;
  facts.library_version = "1.2.3";
  facts.poll_hz = 50;
  for (size_t i = 0; i < drives; ++i) facts.drives.push_back("axis-" + std::to_string(i));
  auto& d = facts.description;
  d.signals = {{"position", "", true}, {"velocity", "rev/s", false}};
  d.status = d.alarm = true;
  // Feed reports 0x11 while moving, which sets both bits (0x1 and 0x10), and 0x1 at rest, which
  // leaves only MotorEnabled set.
  d.status_bits = {{"MotorEnabled", 0x1}, {"Moving", 0x10}};
  d.alarm_bits = {{"OverTemperature", 0x2}};
  // The limits matter to the command test: 250.5 lies inside 0.167 to 5461.167 and is written,
  // while 5 lies below the 200 of EncoderResolution and must be refused. ModelRevision is marked
  // not writable.
  d.parameters = {{"AccelerationRate", mq::DataType::kDouble, true, 0.167, 5461.167},
                  {"EncoderResolution", mq::DataType::kUInt32, true, 200, 32000},
                  {"ModelRevision", mq::DataType::kString, false, 0, 0}};
  return facts;
}

// Calls `take` with every metric of the device messages received so far on `suffix`.
template <typename Take>
void DrainMetrics(SparkplugPeer& peer, const std::string& suffix, Take take) {
  // Messages on other topics are skipped but drained all the same, so a test that needs two topics
  // from the same stretch of time has to loop over Drain itself.
  for (const auto& line : peer.Drain()) {
    if (!SparkplugPeer::Is(line, suffix)) continue;
    for (const auto& m : line["payload"]["metrics"]) take(m);
  }
}

// The server's side, in memory.
class FakeActions : public mq::DriveActions {
 public:
  // Each drive starts with the same three values, in the order of the parameters in Facts. The
  // integer is held as int64_t although the parameter is declared UInt32, so tests read it back
  // with std::get<int64_t>.
  explicit FakeActions(size_t drives)
      : parameters(drives, std::vector<mq::Value>{12.5, int64_t{20000}, std::string("A7")}) {}
  // Returns a copy made under the lock, so the caller can go on reading it while WriteParameter
  // changes the original.
  std::vector<mq::Value> CachedParameters(size_t drive) override {
    std::lock_guard lock(mutex);
    return parameters[drive];
  }
  // Completes at once: `done` runs on the caller's thread before this returns. The mutex is not
  // held here, so `done` may call CachedParameters without locking a std::mutex twice.
  void RefreshParameters(size_t, std::function<void()> done) override {
    ++refreshes;
    done();
  }
  // Applies whatever it is given, with no check of range, type or the writable flag. Refusing bad
  // writes is thus left to the node, and `writes` shows how many got past it.
  mq::ActionResult WriteParameter(size_t drive, const mq::ParameterInfo& p,
                                  const mq::Value& value) override {
    std::lock_guard lock(mutex);
    // A stem other than AccelerationRate lands in slot 1, EncoderResolution. Slot 2, the read-only
    // ModelRevision, is never written here; a further writable parameter needs its own index.
    const size_t index = p.stem == "AccelerationRate" ? 0 : 1;
    parameters[drive][index] = value;
    ++writes;
    return {true, 0, "", value};
  }
  mq::ActionResult Command(size_t, const std::string& command) override {
    std::lock_guard lock(mutex);
    commands.push_back(command);
    return {true, 0, "", {}};
  }
  bool LeaseHeld() override { return lease; }

  // Guards `parameters` and `commands`, which the node and the test's own thread both use. The
  // counters and the lease flag are atomics and are read without it.
  std::mutex mutex;
  std::vector<std::vector<mq::Value>> parameters;
  std::vector<std::string> commands;
  std::atomic<int> writes{0};
  std::atomic<int> refreshes{0};
  std::atomic<bool> lease{false};
};

// Offers a period's snapshot every 20 ms: drive i's position moves by `speed` counts per
// period while `moving`; drives can be made silent.
class Feed {
 public:
  // The flags get their size here and keep it, because a vector of atomics cannot grow. They are
  // cleared before the thread starts, and the thread starts in the body, when all members it reads
  // have been initialised.
  Feed(mq::EdgeNode& node, size_t drives) : silent(drives), node_(node) {
    for (auto& s : silent) s = false;
    thread_ = std::thread([this, drives] {
      // The period limit ends the loop even if nobody sets `stop_`: 100000 periods of 20 ms are at
      // least 2000 s, far beyond the longest test.
      for (int period = 0; !stop_ && period < 100000; ++period) {
        mq::Snapshot snapshot;
        const uint64_t now = mq::NowMs();
        for (size_t i = 0; i < drives; ++i) {
          mq::DriveSample sample;
          sample.ok = !silent[i];
          sample.time_ms = now;
          // All drives share one position counter, and each drive's turn adds `speed`, silent or
          // not. With one drive at speed 10 the samples read 10, 20, 30; with two drives the first
          // reads 10, 30, 50 and the second 20, 40, 60. Tests that check exact steps therefore use
          // one drive.
          if (moving) position += speed;
          sample.signals = {static_cast<double>(position.load()), moving ? 1.25 : 0.0};
          sample.status = moving ? 0x11u : 0x1u;
          sample.alarm = 0;
          snapshot.drives.push_back(sample);
        }
        node_.Offer(snapshot);
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  // The thread calls into the node, so a Feed has to be destroyed before its node. The join waits
  // for the current period to finish, normally about 20 ms.
  ~Feed() {
    stop_ = true;
    thread_.join();
  }
  std::vector<std::atomic<bool>> silent;
  std::atomic<bool> moving{false};
  std::atomic<int64_t> speed{10};
  std::atomic<int64_t> position{0};

 private:
  mq::EdgeNode& node_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The store name has to differ between tests, since the node keeps records and its bdSeq count
// there and would carry them from one test into another. 50 Hz matches Feed's 20 ms period.
// `commands` stays at its default, which CommandsOffRefusesEveryWrite expects to be off.
MqttConfig Config(const std::string& url, const std::string& store) {
  MqttConfig config;
  config.enabled = true;
  config.broker = url;
  config.group_id = "line-1";
  config.edge_node_id = "cell-4";
  config.publish_hz = 50;
  config.store_dir = nvtest::TestDir() + "/" + store;
  config.store_max_mb = 4;
  return config;
}

// A broker, the peer and an edge node over a fake server with `drives` drives.
struct Rig : nvtest::SparkplugPeers {
  // Starts the broker and the peer but not the node, so that the peer is listening before the
  // first NBIRTH goes out. The check is an EXPECT because the ASSERT macros return from the
  // function and cannot be used in a constructor.
  Rig(const std::string& address, int port, size_t drives, MqttConfig config_)
      : SparkplugPeers(address, port), actions(drives), config(std::move(config_)) {
    EXPECT_TRUE(StartPeers());
    facts = Facts(drives);
  }
  void StartNode() {
    // The callback captures `this` and may run on a thread of the node's, hence the lock around
    // the log. Tests that read `log` take the same mutex.
    node = std::make_unique<mq::EdgeNode>(config, "", facts, actions, [this](const std::string& l) {
      std::lock_guard lock(log_mutex);
      log.push_back(l);
    });
    std::string error;
    ASSERT_TRUE(node->Start(error)) << error;
    // Created only after Start has succeeded, so no snapshot is offered to a node that failed to
    // start.
    feed = std::make_unique<Feed>(*node, facts.drives.size());
  }
  // The order matters. Resetting the feed joins the thread that calls Offer, and only then is the
  // node stopped. Stopping it here in the body also matters: `log` and `log_mutex` are declared
  // after `node` and so are destroyed before it, while its callback still refers to them.
  ~Rig() {
    feed.reset();
    if (node) node->Stop();
  }
  FakeActions actions;
  MqttConfig config;
  mq::NodeFacts facts;
  std::unique_ptr<mq::EdgeNode> node;
  std::unique_ptr<Feed> feed;
  std::mutex log_mutex;
  std::vector<std::string> log;
};

TEST(Sparkplug, BirthsInOrderWithAliasesUnitsAndWritableThenDataByAlias) {
  Rig rig("127.0.130.1", 18830, 2, Config("mqtt://127.0.130.1:18830", "births"));
  rig.StartNode();
  const json nbirth = rig.peer.Next(Topic("/NBIRTH/cell-4"), 5s);
  ASSERT_FALSE(nbirth.is_null());
  EXPECT_EQ(nbirth["topic"], "spBv1.0/line-1/NBIRTH/cell-4");
  // NBIRTH takes seq 0 and the device births continue the same count, so axis-0 must carry 1 and
  // axis-1 must carry 2.
  EXPECT_EQ(nbirth["payload"]["seq"], 0);
  const json* bd = MetricNamed(nbirth["payload"], "bdSeq");
  ASSERT_NE(bd, nullptr);
  EXPECT_EQ((*bd)["type"], "Int64");
  EXPECT_EQ((*bd)["value"], 0);
  const json* rebirth = MetricNamed(nbirth["payload"], "Node Control/Rebirth");
  ASSERT_NE(rebirth, nullptr);
  EXPECT_EQ((*rebirth)["type"], "Boolean");
  EXPECT_EQ((*rebirth)["value"], false);
  EXPECT_EQ(MetricNamed(nbirth["payload"], "Node Info/Drive Count")->at("value"), 2);
  EXPECT_EQ(MetricNamed(nbirth["payload"], "Node Info/Library Version")->at("value"), "1.2.3");

  std::set<uint64_t> aliases;
  for (int d = 0; d < 2; ++d) {
    const json dbirth = rig.peer.Next(Topic("/DBIRTH/cell-4/axis-" + std::to_string(d)), 5s);
    ASSERT_FALSE(dbirth.is_null());
    EXPECT_EQ(dbirth["payload"]["seq"], d + 1);
    const json& p = dbirth["payload"];
    // The full content of a device birth. The size check together with finding each name proves
    // that there is no metric beyond these 15.
    const std::map<std::string, std::string> types = {{"Signals/position", "Int64"},
                                                      {"Signals/velocity", "Double"},
                                                      {"Status", "UInt32"},
                                                      {"Status/MotorEnabled", "Boolean"},
                                                      {"Status/Moving", "Boolean"},
                                                      {"Alarm", "UInt32"},
                                                      {"Alarm/OverTemperature", "Boolean"},
                                                      {"State", "String"},
                                                      {"Parameters/AccelerationRate", "Double"},
                                                      {"Parameters/EncoderResolution", "UInt32"},
                                                      {"Parameters/ModelRevision", "String"},
                                                      {"Commands/Enable", "Boolean"},
                                                      {"Commands/Disable", "Boolean"},
                                                      {"Commands/Stop", "Boolean"},
                                                      {"Commands/AlarmReset", "Boolean"}};
    EXPECT_EQ(p["metrics"].size(), types.size());
    for (const auto& [name, type] : types) {
      const json* m = MetricNamed(p, name);
      ASSERT_NE(m, nullptr) << name;
      EXPECT_EQ((*m)["type"], type) << name;
      // `insert` reports false when the alias is already in the set. The set lives outside the
      // loop, so an alias reused by the second drive fails as well as one repeated within a birth.
      EXPECT_TRUE(aliases.insert((*m)["alias"].get<uint64_t>()).second) << name;
    }
    EXPECT_EQ(MetricNamed(p, "Signals/velocity")->at("properties")["engUnit"]["value"], "rev/s");
    EXPECT_EQ(MetricNamed(p, "Parameters/AccelerationRate")->at("properties")["writable"]["value"],
              true);
    EXPECT_EQ(MetricNamed(p, "Parameters/ModelRevision")->at("properties")["writable"]["value"],
              false);
    EXPECT_EQ(MetricNamed(p, "Parameters/AccelerationRate")->at("value"), 12.5);
    EXPECT_EQ(MetricNamed(p, "State")->at("value"), "ok");
  }
  // The drive stands still until here, so the position and velocity changes that lead to this
  // DDATA start only after both births have been read.
  rig.feed->moving = true;
  const json data = rig.peer.Next(Topic("/DDATA/cell-4/axis-0"), 5s);
  ASSERT_FALSE(data.is_null());
  for (const auto& m : data["payload"]["metrics"]) {
    // DATA must refer to a metric by alias alone. An absent name, a null one and an empty one all
    // count as no name.
    EXPECT_FALSE(m.contains("name") && !m["name"].is_null() && m["name"] != "") << m.dump();
    EXPECT_TRUE(aliases.count(m["alias"].get<uint64_t>())) << m.dump();
    EXPECT_GT(m["timestamp"].get<uint64_t>(), 0u);
  }
}

}  // namespace

namespace {

// The fallback 999 lies outside the 0 to 255 of a real seq, so a message without one fails the
// comparison instead of passing as 0.
uint64_t Seq(const json& line) {
  return line["payload"].value("seq", uint64_t{999});
}

TEST(Sparkplug, SeqCountsEveryMessageAndWrapsOver600) {
  MqttConfig config = Config("mqtt://127.0.130.2:18830", "seq");
  // Four moving drives at 50 periods a second give up to 200 DDATA a second, so 600 messages take
  // about 3 s.
  config.publish_hz = 200;
  Rig rig("127.0.130.2", 18830, 4, config);
  rig.StartNode();
  rig.feed->moving = true;
  std::vector<uint64_t> seqs;
  while (seqs.size() < 600) {
    const json line = rig.peer.Next(
        [](const json& l) {
          // NDEATH is left out because it carries no seq, as the will test checks; it would break
          // the chain of numbers.
          return l.contains("topic") && !SparkplugPeer::Is(l, "/NDEATH/cell-4");
        },
        10s);
    ASSERT_FALSE(line.is_null()) << seqs.size() << " messages";
    seqs.push_back(Seq(line));
  }
  EXPECT_EQ(seqs.front(), 0u);
  int wraps = 0;
  for (size_t i = 1; i < seqs.size(); ++i) {
    // Each number must follow from the one before: 254 gives 255, and 255 gives (255 + 1) % 256 =
    // 0. A lost, repeated or reordered message breaks this.
    ASSERT_EQ(seqs[i], (seqs[i - 1] + 1) % 256) << "message " << i;
    if (seqs[i] == 0) ++wraps;
  }
  // Counting from 0, the messages at index 256 and 512 carry seq 0 again, which makes two wraps in
  // 600.
  EXPECT_GE(wraps, 2);
}

TEST(Sparkplug, RebirthOnRequestKeepsBdSeqAndSendsNoDataBeforeTheLastBirth) {
  Rig rig("127.0.130.3", 18830, 3, Config("mqtt://127.0.130.3:18830", "rebirth"));
  rig.StartNode();
  const json first = rig.peer.Next(Topic("/NBIRTH/cell-4"), 5s);
  ASSERT_FALSE(first.is_null());
  rig.feed->moving = true;
  // DATA of the last drive shows that all three drives have been born and that data is flowing, so
  // the rebirth interrupts a running stream.
  ASSERT_FALSE(rig.peer.Next(Topic("/DDATA/cell-4/axis-2"), 5s).is_null());
  rig.peer.Send({{"topic", "spBv1.0/line-1/NCMD/cell-4"},
                 {"payload",
                  {{"timestamp", mq::NowMs()},
                   {"metrics",
                    {{{"name", "Node Control/Rebirth"}, {"type", "Boolean"}, {"value", true}}}}}}});
  const json again = rig.peer.Next(Topic("/NBIRTH/cell-4"), 5s);
  ASSERT_FALSE(again.is_null());
  EXPECT_EQ(Seq(again), 0u);
  // The connection was not renewed, so the will registered with the broker still holds the first
  // bdSeq. A rebirth with another number would no longer match that will.
  EXPECT_EQ(MetricNamed(again["payload"], "bdSeq")->at("value"),
            MetricNamed(first["payload"], "bdSeq")->at("value"));
  for (int d = 0; d < 3; ++d) {
    // The predicate accepts any topic on purpose: a DDATA that slipped in between the births would
    // be returned here and fail the check below.
    const json line = rig.peer.Next([](const json& l) { return l.contains("topic"); }, 5s);
    ASSERT_TRUE(SparkplugPeer::Is(line, "/DBIRTH/cell-4/axis-" + std::to_string(d))) << line.dump();
    EXPECT_EQ(Seq(line), static_cast<uint64_t>(d + 1));
  }
}

TEST(Sparkplug, MovingDriveReportsWithinTheDeadband) {
  MqttConfig config = Config("mqtt://127.0.130.4:18830", "deadband");
  config.deadband = {{"position", 25}};
  Rig rig("127.0.130.4", 18830, 1, config);
  rig.StartNode();
  const json birth = rig.peer.Next(Topic("/DBIRTH/cell-4/axis-0"), 5s);
  ASSERT_FALSE(birth.is_null());
  // DDATA carries no names, so the alias has to be taken from the birth before the values can be
  // picked out.
  const uint64_t alias = MetricNamed(birth["payload"], "Signals/position")->at("alias");
  rig.feed->speed = 10;  // 10 counts a period against a deadband of 25
  rig.feed->moving = true;
  std::this_thread::sleep_for(1500ms);
  rig.feed->moving = false;
  std::this_thread::sleep_for(300ms);
  std::vector<int64_t> sent;
  DrainMetrics(rig.peer, "/DDATA/cell-4/axis-0", [&](const json& m) {
    if (m["alias"] == alias) sent.push_back(m["value"].get<int64_t>());
  });
  // 1500 ms are 75 periods, and at 10 counts each the band of 25 is passed on every third, which
  // gives about 25 reports. Asking for 5 leaves room for a slow machine.
  ASSERT_GE(sent.size(), 5u);
  // Each report moved beyond the band from the one before, never more than the band plus
  // one period's travel; the last equals where the drive stopped.
  for (size_t i = 1; i < sent.size(); ++i) {
    // After a report at 30 the drive passes 40 and 50, within the band, and is reported at 60: a
    // step of 30, above 25 and at most 25 + 10.
    EXPECT_GT(sent[i] - sent[i - 1], 25);
    EXPECT_LE(sent[i] - sent[i - 1], 35);
  }
  // A drive that stops inside the band owes no further report. If it halts 20 counts after the
  // last one, those 20 remain as the difference.
  EXPECT_LE(std::abs(rig.feed->position.load() - sent.back()), 25);
}

TEST(Sparkplug, SilentDriveGetsDeathAndBirthWhenBack) {
  Rig rig("127.0.130.5", 18830, 2, Config("mqtt://127.0.130.5:18830", "silence"));
  rig.StartNode();
  ASSERT_FALSE(rig.peer.Next(Topic("/DBIRTH/cell-4/axis-1"), 5s).is_null());
  rig.feed->silent[1] = true;
  const json death = rig.peer.Next(Topic("/DDEATH/cell-4/axis-1"), 5s);
  ASSERT_FALSE(death.is_null());
  // Unlike the NDEATH, a DDEATH is part of the node's message sequence and must carry a seq.
  EXPECT_TRUE(death["payload"].contains("seq"));
  EXPECT_GT(death["payload"]["timestamp"].get<uint64_t>(), 0u);
  // Nothing of axis-1 while it is silent; axis-0 goes on.
  rig.feed->moving = true;
  std::this_thread::sleep_for(300ms);
  for (const auto& line : rig.peer.Drain()) {
    // The suffix leaves out the message type, so a birth, a death or data of axis-1 would each
    // fail here.
    EXPECT_FALSE(SparkplugPeer::Is(line, "/cell-4/axis-1")) << line.dump();
  }
  // Taken after the death, so that refreshes made for the first births do not count. Coming back
  // must then add exactly one, and it must have happened by the time the birth arrives.
  const int refreshes = rig.actions.refreshes;
  rig.feed->silent[1] = false;
  const json birth = rig.peer.Next(Topic("/DBIRTH/cell-4/axis-1"), 5s);
  EXPECT_EQ(rig.actions.refreshes, refreshes + 1) << "its parameters read again before the birth";
  ASSERT_FALSE(birth.is_null());
  EXPECT_EQ(MetricNamed(birth["payload"], "State")->at("value"), "ok");
}

// `metrics` is an array of metric objects, and `device` goes into the topic unchecked, which lets
// a test address a drive that does not exist.
json Command(const std::string& device, const json& metrics) {
  return {{"topic", "spBv1.0/line-1/DCMD/cell-4/" + device},
          {"payload", {{"timestamp", mq::NowMs()}, {"metrics", metrics}}}};
}

// Waits for the node's counter of refused commands to reach `at_least` and returns the last value
// seen, or 0 if none came within 3 s. The predicate stores the value as a side effect. Callers
// compare for equality, so a counter that ran too far fails too: waiting for 3 and reading 4
// returns 4.
uint64_t Refused(SparkplugPeer& peer, uint64_t alias_of_counter, uint64_t at_least) {
  uint64_t value = 0;
  peer.Next(
      [&](const json& l) {
        if (!SparkplugPeer::Is(l, "/NDATA/cell-4")) return false;
        for (const auto& m : l["payload"]["metrics"]) {
          if (m["alias"] == alias_of_counter) value = m["value"].get<uint64_t>();
        }
        return value >= at_least;
      },
      3s);
  return value;
}

TEST(Sparkplug, CommandsWriteParametersAndBadOnesChangeNothing) {
  MqttConfig config = Config("mqtt://127.0.130.6:18830", "commands");
  config.commands = true;
  Rig rig("127.0.130.6", 18830, 1, config);
  rig.StartNode();
  const json nbirth = rig.peer.Next(Topic("/NBIRTH/cell-4"), 5s);
  const uint64_t refused_alias =
      MetricNamed(nbirth["payload"], "Node Info/Commands Refused")->at("alias");
  const json birth = rig.peer.Next(Topic("/DBIRTH/cell-4/axis-0"), 5s);
  ASSERT_FALSE(birth.is_null());
  const auto alias = [&](const char* name) {
    return MetricNamed(birth["payload"], name)->at("alias").get<uint64_t>();
  };
  rig.peer.Send(Command(
      "axis-0",
      {{{"alias", alias("Parameters/AccelerationRate")}, {"type", "Double"}, {"value", 250.5}}}));
  const json answer = rig.peer.Next(Topic("/DDATA/cell-4/axis-0"), 5s);
  ASSERT_FALSE(answer.is_null());
  // The feed is not moving in this test, so the written parameter is the one change there is to
  // report, and the answer must hold that single metric.
  ASSERT_EQ(answer["payload"]["metrics"].size(), 1u) << answer.dump();
  EXPECT_EQ(answer["payload"]["metrics"][0]["alias"], alias("Parameters/AccelerationRate"));
  EXPECT_EQ(answer["payload"]["metrics"][0]["value"], 250.5);
  EXPECT_EQ(std::get<double>(rig.actions.CachedParameters(0)[0]), 250.5);

  const std::string huge(1 << 20, 'x');
  // Each entry breaks a different rule: bytes that are no valid payload, an unknown alias, a wrong
  // type, a value below the minimum, 1 MiB of text for a read-only parameter, a write to a signal,
  // a good metric next to a bad one, and an unknown drive.
  const json bad[] = {
      {{"topic", "spBv1.0/line-1/DCMD/cell-4/axis-0"}, {"hex", "0a0bffff00ff12"}},
      Command("axis-0", {{{"alias", 424242}, {"type", "Double"}, {"value", 1.0}}}),
      Command("axis-0", {{{"alias", alias("Parameters/AccelerationRate")},
                          {"type", "String"},
                          {"value", "fast"}}}),
      Command(
          "axis-0",
          {{{"alias", alias("Parameters/EncoderResolution")}, {"type", "UInt32"}, {"value", 5}}}),
      Command(
          "axis-0",
          {{{"alias", alias("Parameters/ModelRevision")}, {"type", "String"}, {"value", huge}}}),
      Command("axis-0", {{{"alias", alias("Signals/position")}, {"type", "Int64"}, {"value", 7}}}),
      Command(
          "axis-0",
          {{{"alias", alias("Parameters/AccelerationRate")}, {"type", "Double"}, {"value", 9.0}},
           {{"alias", 7}, {"type", "Double"}, {"value", 1.0}}}),
      Command("no-such-drive",
              {{{"alias", alias("Commands/Stop")}, {"type", "Boolean"}, {"value", true}}}),
  };
  uint64_t expected = 0;
  for (const auto& request : bad) {
    rig.peer.Send(request);
    ++expected;
    // Requests go out one at a time and each must raise the counter by exactly one. The message
    // with two metrics therefore counts once, not once per metric.
    EXPECT_EQ(Refused(rig.peer, refused_alias, expected), expected)
        << request.dump().substr(0, 200);
  }
  EXPECT_EQ(rig.actions.writes, 1);
  // Still 250.5, not the 9.0 that stood beside a bad metric: a message with one bad metric is
  // refused as a whole.
  EXPECT_EQ(std::get<double>(rig.actions.CachedParameters(0)[0]), 250.5);
  EXPECT_EQ(std::get<int64_t>(rig.actions.CachedParameters(0)[1]), 20000);

  // While a dashboard holds the lease only Stop is carried out.
  rig.actions.lease = true;
  // A well-formed command, so the lease is the one reason left to refuse it.
  rig.peer.Send(Command(
      "axis-0", {{{"alias", alias("Commands/Enable")}, {"type", "Boolean"}, {"value", true}}}));
  EXPECT_EQ(Refused(rig.peer, refused_alias, expected + 1), expected + 1);
  rig.peer.Send(Command(
      "axis-0", {{{"alias", alias("Commands/Stop")}, {"type", "Boolean"}, {"value", true}}}));
  const auto commands = [&] {
    std::lock_guard lock(rig.actions.mutex);
    return rig.actions.commands;
  };
  // Stop changes no counter to wait for, so the recorded commands are polled, for up to 100 times
  // 20 ms.
  for (int i = 0; i < 100 && commands().empty(); ++i) std::this_thread::sleep_for(20ms);
  // Comparing the whole list also proves that the refused Enable never reached the server's side.
  EXPECT_EQ(commands(), std::vector<std::string>{"stop"});
}

TEST(Sparkplug, CommandsOffRefusesEveryWrite) {
  Rig rig("127.0.130.7", 18830, 1, Config("mqtt://127.0.130.7:18830", "commands-off"));
  rig.StartNode();
  const json nbirth = rig.peer.Next(Topic("/NBIRTH/cell-4"), 5s);
  const uint64_t refused_alias =
      MetricNamed(nbirth["payload"], "Node Info/Commands Refused")->at("alias");
  const json birth = rig.peer.Next(Topic("/DBIRTH/cell-4/axis-0"), 5s);
  // Name, type and range are all valid, so nothing but the switched-off commands can cause the
  // refusal. The metric is addressed by name here, where the test above uses aliases.
  rig.peer.Send(Command(
      "axis-0", {{{"name", "Parameters/AccelerationRate"}, {"type", "Double"}, {"value", 99.0}}}));
  EXPECT_EQ(Refused(rig.peer, refused_alias, 1), 1u);
  EXPECT_EQ(rig.actions.writes, 0);
  // Declared after the rig, so it is released before the rig's destructor stops the node, whose
  // log callback takes the same mutex.
  std::lock_guard lock(rig.log_mutex);
  EXPECT_NE(std::find_if(rig.log.begin(), rig.log.end(),
                         [](const std::string& l) {
                           return l.find("commands are off") != std::string::npos;
                         }),
            rig.log.end());
}

}  // namespace

namespace {

// Run as a child by the will test: an edge node until it is killed.
TEST(SparkplugChild, DISABLED_EdgeNodeUntilKilled) {
  // The DISABLED_ prefix keeps this out of ordinary runs. The parent has to set both variables,
  // because a std::string cannot be built from the null that getenv returns for an unset one.
  MqttConfig config = Config(getenv("SPARKPLUG_BROKER"), "");
  config.store_dir = getenv("SPARKPLUG_STORE");
  FakeActions actions(1);
  mq::EdgeNode node(config, "", Facts(1), actions, nullptr);
  std::string error;
  ASSERT_TRUE(node.Start(error)) << error;
  Feed feed(node, 1);
  // Limits the child's life should the parent end without killing it.
  std::this_thread::sleep_for(60s);
}

// Returns -1 for a message without the metric, a number outside the 0 to 255 that bdSeq takes.
int64_t BdSeq(const json& line) {
  const json* metric = MetricNamed(line["payload"], "bdSeq");
  return metric == nullptr ? -1 : (*metric)["value"].get<int64_t>();
}

TEST(Sparkplug, WillAfterSigkillCarriesTheBirthsBdSeqAndTheNextRunHasOneMore) {
  nvtest::SparkplugPeers peers("127.0.131.1", 18830);
  ASSERT_TRUE(peers.StartPeers());
  auto& [broker, peer] = peers;
  const std::vector<std::string> env = {"SPARKPLUG_BROKER=" + broker.url(),
                                        "SPARKPLUG_STORE=" + nvtest::TestDir() + "/will"};
  // Both runs get the same store directory, which is what lets the second continue the bdSeq of
  // the first. `n` merely gives each run its own log file.
  const auto run = [&](int n) {
    return nvtest::SpawnSelf("SparkplugChild.DISABLED_EdgeNodeUntilKilled", env,
                             nvtest::TestDir() + "/will-child-" + std::to_string(n) + ".log");
  };
  const pid_t first = run(1);
  ASSERT_GT(first, 0);
  const json birth = peer.Next(Topic("/NBIRTH/cell-4"), 10s);
  ASSERT_FALSE(birth.is_null());
  ASSERT_FALSE(peer.Next(Topic("/DBIRTH/cell-4/axis-0"), 5s).is_null());
  ::kill(first, SIGKILL);
  nvtest::Reap(first, 5s);
  // SIGKILL leaves the node no chance to say goodbye, so this NDEATH is the will the broker held
  // for it since the connection was made.
  const json will = peer.Next(Topic("/NDEATH/cell-4"), 10s);
  ASSERT_FALSE(will.is_null());
  EXPECT_EQ(BdSeq(will), BdSeq(birth));
  EXPECT_FALSE(will["payload"].contains("seq") && !will["payload"]["seq"].is_null());

  const pid_t second = run(2);
  ASSERT_GT(second, 0);
  const json next = peer.Next(Topic("/NBIRTH/cell-4"), 10s);
  ASSERT_FALSE(next.is_null());
  // The modulo covers the wrap: a first run at 255 must be followed by 0.
  EXPECT_EQ(BdSeq(next), (BdSeq(birth) + 1) % 256);
  // SIGTERM of the server is a planned stop: the same NDEATH, published by the node.
  ::kill(second, SIGKILL);
  nvtest::Reap(second, 5s);
}

// A STATE message is JSON text rather than a Sparkplug payload, hence the inner dump(). It is
// retained, so a node that subscribes later gets it too. The last topic level must equal
// `primary_host_id`.
json State(bool online, uint64_t timestamp) {
  return {{"topic", "spBv1.0/STATE/scada"},
          {"text", json{{"online", online}, {"timestamp", timestamp}}.dump()},
          {"retain", true},
          {"qos", 1}};
}

TEST(Sparkplug, PrimaryHostGatesBirthsAndAnOlderStateIsIgnored) {
  MqttConfig config = Config("mqtt://127.0.131.2:18830", "host");
  config.primary_host_id = "scada";
  Rig rig("127.0.131.2", 18830, 1, config);
  rig.StartNode();
  EXPECT_TRUE(rig.peer.Next(Topic("/NBIRTH/cell-4"), 1s).is_null());
  // All later STATE messages are dated relative to this time, because the node goes by the
  // timestamp inside the message and not by its arrival.
  const uint64_t t = mq::NowMs();
  rig.peer.Send(State(true, t));
  const json birth = rig.peer.Next(Topic("/NBIRTH/cell-4"), 5s);
  ASSERT_FALSE(birth.is_null());
  rig.feed->moving = true;
  // An offline STATE older than the last seen changes nothing: DATA go on, no NDEATH.
  rig.peer.Send(State(false, t - 1000));
  EXPECT_TRUE(rig.peer.Next(Topic("/NDEATH/cell-4"), 1s).is_null());
  ASSERT_FALSE(rig.peer.Next(Topic("/DDATA/cell-4/axis-0"), 2s).is_null());
  // One millisecond newer than the accepted STATE is enough for this one to count.
  rig.peer.Send(State(false, t + 1));
  const json death = rig.peer.Next(Topic("/NDEATH/cell-4"), 5s);
  ASSERT_FALSE(death.is_null());
  EXPECT_EQ(BdSeq(death), BdSeq(birth));
  // The host is still offline, so the node may not be born again, even if it has reconnected by
  // now.
  EXPECT_TRUE(rig.peer.Next(Topic("/NBIRTH/cell-4"), 1s).is_null());
  rig.peer.Send(State(true, t + 2));
  const json again = rig.peer.Next(Topic("/NBIRTH/cell-4"), 10s);
  ASSERT_FALSE(again.is_null());
  EXPECT_EQ(BdSeq(again), (BdSeq(birth) + 1) % 256) << "one more for the new connection";
  // What was sent while the host was away comes after the births, historical.
  const json historical = rig.peer.Next(
      [](const json& l) {
        return SparkplugPeer::Is(l, "/DDATA/cell-4/axis-0") &&
               l["payload"]["metrics"][0].value("isHistorical", false);
      },
      5s);
  EXPECT_FALSE(historical.is_null());
}

// Returns an empty string on success and the command itself on failure, so that an ASSERT_EQ
// against "" prints which step failed.
std::string Openssl(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0 ? "" : command;
}

TEST(Sparkplug, MqttsWithATestCa) {
  const std::string dir = nvtest::TestDir() + "/tls";
  std::filesystem::create_directories(dir);
  const std::string subj = " -subj /CN=nolvik-test-ca";
  // Makes the self-signed CA. The broker's certificate is signed with it below, and both the peer
  // and the node are given ca.crt to verify the broker.
  ASSERT_EQ(Openssl("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout " + dir +
                    "/ca.key -out " + dir + "/ca.crt" + subj),
            "");
  ASSERT_EQ(Openssl("openssl req -newkey rsa:2048 -nodes -keyout " + dir + "/server.key -out " +
                    dir + "/server.csr -subj /CN=127.0.131.3"),
            "");
  {
    // The inner block closes the file, and so flushes it, before openssl reads it. The address
    // goes into subjectAltName because the broker is reached by IP address, and that is the field
    // a client checks it against.
    std::ofstream ext(dir + "/ext.cnf");
    ext << "subjectAltName=IP:127.0.131.3\n";
  }
  ASSERT_EQ(Openssl("openssl x509 -req -in " + dir + "/server.csr -CA " + dir + "/ca.crt -CAkey " +
                    dir + "/ca.key -CAcreateserial -days 2 -out " + dir + "/server.crt -extfile " +
                    dir + "/ext.cnf"),
            "");
  nvtest::SparkplugPeers peers("127.0.131.3", 18831,
                               "cafile " + dir + "/ca.crt\ncertfile " + dir +
                                   "/server.crt\nkeyfile " + dir + "/server.key\n");
  ASSERT_TRUE(peers.StartPeers({"--ca", dir + "/ca.crt"}));
  auto& [broker, peer] = peers;
  MqttConfig config = Config(broker.url(), "tls");
  config.ca_file = dir + "/ca.crt";
  FakeActions actions(1);
  mq::EdgeNode node(config, "", Facts(1), actions,
                    [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  std::string error;
  ASSERT_TRUE(node.Start(error)) << error;
  Feed feed(node, 1);
  // An NBIRTH can reach the peer only after the node has completed its TLS handshake with the
  // broker.
  EXPECT_FALSE(peer.Next(Topic("/NBIRTH/cell-4"), 10s).is_null());
  EXPECT_FALSE(peer.Next(Topic("/DBIRTH/cell-4/axis-0"), 5s).is_null());
  node.Stop();
}

}  // namespace

namespace {

TEST(Sparkplug, BrokerOutageOf20sIsFilledWithHistoricalDataAfterNewBirths) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // Every sample of a 50 Hz feed must arrive; a sanitizer build stalls the node long enough
  // to merge samples at the publish limit, so the default build alone holds this.
  GTEST_SKIP() << "timing-bound: default build only";
#endif
  // publish_hz far above the poll rate: every sample goes out even when a loaded machine
  // stalls the node, so every position must arrive.
  MqttConfig config = Config("mqtt://127.0.131.4:18830", "outage");
  config.publish_hz = 1000;
  Rig rig("127.0.131.4", 18830, 1, config);
  rig.StartNode();
  const json birth = rig.peer.Next(Topic("/NBIRTH/cell-4"), 5s);
  const json dbirth = rig.peer.Next(Topic("/DBIRTH/cell-4/axis-0"), 5s);
  ASSERT_FALSE(dbirth.is_null());
  const uint64_t alias = MetricNamed(dbirth["payload"], "Signals/position")->at("alias");
  // At one count per period of a single drive each sample has a position of its own, so a lost
  // sample shows up as a hole in the numbers.
  rig.feed->speed = 1;
  rig.feed->moving = true;
  std::this_thread::sleep_for(1s);
  rig.broker.Stop();
  std::this_thread::sleep_for(20s);
  // Taken before the broker starts, so the restart time does not count against the age of the
  // newest stored value.
  const uint64_t outage_end = mq::NowMs();
  ASSERT_TRUE(rig.broker.Start());
  const json again = rig.peer.Next(Topic("/NBIRTH/cell-4"), 15s);
  ASSERT_FALSE(again.is_null());
  // The lambda after << runs only when the check fails, and then adds the node's whole log to the
  // message.
  EXPECT_EQ(BdSeq(again), (BdSeq(birth) + 1) % 256) << [&] {
    std::lock_guard lock(rig.log_mutex);
    std::string all;
    for (const auto& l : rig.log) all += l + "\n";
    return all;
  }();
  ASSERT_FALSE(rig.peer.Next(Topic("/DBIRTH/cell-4/axis-0"), 5s).is_null());
  std::this_thread::sleep_for(3s);
  rig.feed->moving = false;
  std::this_thread::sleep_for(500ms);
  // Every position the drive passed through, 1 count a period, arrived before, live or
  // historical: no value is missing across the outage.
  std::set<int64_t> positions;
  size_t historical = 0;
  uint64_t newest_historical = 0;
  // Births count as well as DATA, since a position may be reported in a birth. Duplicates collapse
  // in the set, so a value that arrives twice does no harm.
  const auto take = [&](const json& line) {
    if (!SparkplugPeer::Is(line, "/DDATA/cell-4/axis-0") &&
        !SparkplugPeer::Is(line, "/DBIRTH/cell-4/axis-0")) {
      return;
    }
    for (const auto& m : line["payload"]["metrics"]) {
      if (m["alias"] != alias) continue;
      positions.insert(m["value"].get<int64_t>());
      if (m.value("isHistorical", false)) {
        ++historical;
        newest_historical = std::max(newest_historical, m["timestamp"].get<uint64_t>());
      }
    }
  };
  take(dbirth);
  for (const auto& line : rig.peer.Drain()) take(line);
  // Half of the expected number is enough here; completeness is proved by the search for gaps
  // below.
  EXPECT_GT(historical, 500u) << "20 s at 50 Hz are about 1000 values";
  EXPECT_GE(newest_historical, outage_end - 2000);
  ASSERT_FALSE(positions.empty());
  int64_t missing = 0;
  std::string gaps;
  for (int64_t p = *positions.begin(); p <= *positions.rbegin(); ++p) {
    if (positions.count(p)) continue;
    // A gap is handled once, at its first number. With 5, 6 and 9 present, p = 7 finds 6 before it
    // and counts 7..8 as two missing; p = 8 finds no 7 and is skipped.
    if (!positions.count(p - 1)) continue;
    int64_t end = p;
    while (!positions.count(end + 1) && end < *positions.rbegin()) ++end;
    missing += end - p + 1;
    gaps += " " + std::to_string(p) + ".." + std::to_string(end);
  }
  EXPECT_EQ(missing, 0) << positions.size() << " positions from " << *positions.begin() << " to "
                        << *positions.rbegin() << ", missing" << gaps;
}

// Snapshots that queue up while the node is held up (a slow disk's sync under load) reach it
// together; sampled 20 ms apart, within publish_hz, every one of them must still go out.
TEST(Sparkplug, SnapshotsTakenLateTogetherAreNotMerged) {
  MqttConfig config = Config("mqtt://127.0.131.7:18830", "late-snapshots");
  // A limit of 100 Hz allows one message per 10 ms. The samples are 20 ms apart by their own
  // timestamps but are offered at once, so the limit must be applied to sample time and not to
  // arrival.
  config.publish_hz = 100;
  Rig rig("127.0.131.7", 18830, 1, config);
  rig.StartNode();
  const json dbirth = rig.peer.Next(Topic("/DBIRTH/cell-4/axis-0"), 5s);
  ASSERT_FALSE(dbirth.is_null());
  const uint64_t alias = MetricNamed(dbirth["payload"], "Signals/position")->at("alias");
  // The late samples were all taken after the birth.
  std::this_thread::sleep_for(500ms);
  // With the feed gone, the snapshots below are the only ones offered. What arrived before is then
  // drained, so that it is not counted with them.
  rig.feed.reset();
  rig.peer.Drain();
  constexpr int64_t kLate = 12;
  const uint64_t now = mq::NowMs();
  for (int64_t k = 1; k <= kLate; ++k) {
    mq::Snapshot snapshot;
    mq::DriveSample sample;
    sample.ok = true;
    // With kLate 12 the first sample is dated 11 * 20 = 220 ms back and the last one now. The 500
    // ms wait above keeps even the oldest later than the birth.
    sample.time_ms = now - static_cast<uint64_t>(kLate - k) * 20;
    sample.signals = {static_cast<double>(1000 + k), 1.25};
    sample.status = 0x11u;
    sample.alarm = 0;
    snapshot.drives.push_back(sample);
    rig.node->Offer(snapshot);
  }
  std::set<int64_t> positions;
  // Gives the messages up to 60 times 50 ms to arrive and stops early once all 12 positions are
  // there.
  for (int i = 0; i < 60 && positions.size() < kLate; ++i) {
    std::this_thread::sleep_for(50ms);
    DrainMetrics(rig.peer, "/DDATA/cell-4/axis-0", [&](const json& m) {
      if (m["alias"] == alias) positions.insert(m["value"].get<int64_t>());
    });
  }
  EXPECT_EQ(positions.size(), static_cast<size_t>(kLate));
}

// A drive that answered during an outage but is silent when the broker comes back has no
// DBIRTH then: what it stored during the outage must still go out, after its birth.
TEST(Sparkplug, OutageDataOfADriveBornLateFollowItsBirth) {
  MqttConfig config = Config("mqtt://127.0.131.5:18830", "late-birth");
  config.publish_hz = 1000;
  Rig rig("127.0.131.5", 18830, 2, config);
  rig.StartNode();
  ASSERT_FALSE(rig.peer.Next(Topic("/DBIRTH/cell-4/axis-1"), 5s).is_null());
  rig.feed->moving = true;
  rig.broker.Stop();
  const uint64_t outage_start = mq::NowMs();
  std::this_thread::sleep_for(1500ms);
  // Axis-1 has answered for 1.5 s of the outage and falls silent 500 ms before the broker returns,
  // so records of it exist while its birth cannot be sent.
  rig.feed->silent[1] = true;
  const uint64_t silent_at = mq::NowMs();
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(rig.broker.Start());
  ASSERT_FALSE(rig.peer.Next(Topic("/DBIRTH/cell-4/axis-0"), 15s).is_null());
  // The replay passes axis-1's records while it is still silent.
  std::this_thread::sleep_for(1s);
  rig.feed->silent[1] = false;
  const json birth = rig.peer.Next(Topic("/DBIRTH/cell-4/axis-1"), 5s);
  ASSERT_FALSE(birth.is_null());
  std::this_thread::sleep_for(500ms);
  std::vector<uint64_t> times;
  DrainMetrics(rig.peer, "/DDATA/cell-4/axis-1", [&](const json& m) {
    if (m.value("isHistorical", false)) times.push_back(m["timestamp"].get<uint64_t>());
  });
  ASSERT_FALSE(times.empty()) << "axis-1's outage data never went out";
  // The stored records must go out oldest first.
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_LE(times.front(), outage_start + 200);
  EXPECT_GE(times.back(), silent_at - 500);
  // The upper bound shows that nothing was recorded for axis-1 once it was silent; the 100 ms
  // allow for a sample already under way.
  EXPECT_LE(times.back(), silent_at + 100);
}

// A store left by an earlier run is replayed after the first births; a broker lost in the
// middle of that replay must not cost the rest of it.
TEST(Sparkplug, ReplayCutShortByALossIsSentAgainWhole) {
  MqttConfig config = Config("mqtt://127.0.131.6:18830", "replay-cut");
  config.store_max_mb = 16;
  // At 10 ms apart the records span 300 s and start an hour ago, so all of them are older than
  // this run. Their timestamps are distinct, which lets the set below count records by timestamp.
  constexpr uint64_t kRecords = 30000;
  const uint64_t first = mq::NowMs() - 3600 * 1000;
  {
    // Leftovers would add to the count, so the directory is emptied first. The block then ends the
    // Spool's life before the node opens the same store.
    std::filesystem::remove_all(config.store_dir);
    mq::Spool spool;
    std::string error;
    ASSERT_TRUE(spool.Open(config.store_dir, 16 * 1024 * 1024, error)) << error;
    for (uint64_t k = 0; k < kRecords; ++k) {
      mq::Payload data;
      data.set_timestamp(first + k * 10);
      mq::Metric* metric = data.add_metrics();
      metric->set_alias(10001);
      metric->set_timestamp(first + k * 10);
      metric->set_long_value(k);
      // A record is the time, the device and a serialized payload. The alias inside that payload
      // was fixed when it was stored, and the check at the end picks the records out by it.
      spool.Append({first + k * 10, "axis-0", data.SerializeAsString()});
    }
    spool.Sync();
  }
  Rig rig("127.0.131.6", 18830, 1, config);
  rig.StartNode();
  ASSERT_FALSE(rig.peer.Next(Topic("/NBIRTH/cell-4"), 5s).is_null());
  // Long enough for the replay to begin and meant to be too short for 30000 records to finish, so
  // that the broker goes away in the middle.
  std::this_thread::sleep_for(100ms);
  rig.broker.Stop();
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(rig.broker.Start());
  ASSERT_FALSE(rig.peer.Next(Topic("/NBIRTH/cell-4"), 15s).is_null());
  // Every stored record arrived, in the first replay or the second.
  std::set<uint64_t> seen;
  for (int i = 0; i < 100 && seen.size() < kRecords; ++i) {
    std::this_thread::sleep_for(100ms);
    DrainMetrics(rig.peer, "/DDATA/cell-4/axis-0", [&](const json& m) {
      // Leaves out live DATA and other metrics. Records that went out in both replays share a
      // timestamp and are counted once.
      if (m.value("alias", 0) == 10001 && m.value("isHistorical", false))
        seen.insert(m["timestamp"].get<uint64_t>());
    });
  }
  EXPECT_EQ(seen.size(), kRecords);
}

}  // namespace
