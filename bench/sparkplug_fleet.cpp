// The Sparkplug fleet: ten nolvikd edge nodes of 16 simulated drives each against one
// mosquitto, in two groups, with publish_hz = 20 and deadbands 0. A subscriber to the whole
// namespace checks that every NBIRTH and DBIRTH arrives and that each node's messages name
// only its own group, edge node and devices, and counts the DATA each node sends.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "environment.h"
#include "scenarios.h"
#include "server_process.h"
#include "sparkplug_support.h"

namespace bench {
namespace {

namespace mq = nolvikd::mqtt;

constexpr const char* kBrokerHost = "127.0.154.1";
constexpr uint16_t kBrokerPort = 18854;
constexpr uint16_t kListenPort = 18855;  // on 127.0.154.11 upwards, one per node
constexpr int kHz = 20;
// Running out of this time does not end the run; the report then says that not all drives were
// born.
constexpr int kBirthWaitMs = 30000;
constexpr int kSeconds = 30;

// The ids expected of one server, fixed before the subscription starts, next to what the
// subscriber has counted for it under FleetTally's mutex.
struct Node {
  std::string group, edge;
  std::set<std::string> devices;
  // Seen by the subscriber.
  int nbirths = 0;
  long drive_count = -1;  // as its NBIRTH gives it
  // A set, so a drive born twice counts once.
  std::set<std::string> born;
  long data_messages = 0;
  long metrics = 0;
  // One for each node, because metric aliases are unique only within an edge node.
  SampleGaps gaps{kHz};
};

// Shared by mosquitto's thread, which calls Take, and the measuring thread. nodes has to be
// complete before the subscription starts, since it is filled without the lock.
struct FleetTally {
  std::mutex mutex;
  std::vector<Node> nodes;
  long crosstalk = 0;  // a message of no node, or naming a device of another
  std::string first_crosstalk;
  bool counting = false;

  // Sorts a message by its topic: spBv1.0, group, type, edge node and, for drives, the device.
  // Group and edge node must match together, so fleet-b with cell-3 is foreign, because cell-3
  // belongs to fleet-a.
  void Take(const std::string& topic, const mq::Payload& payload) {
    std::vector<std::string> parts;
    std::istringstream in(topic);
    for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
    // Splitting the topic touches nothing shared, so the lock begins here; it also covers the
    // calls of Foreign.
    std::lock_guard lock(mutex);
    if (parts.size() < 4 || parts[0] != "spBv1.0") return Foreign(topic);
    Node* node = nullptr;
    for (auto& n : nodes) {
      if (n.group == parts[1] && n.edge == parts[3]) node = &n;
    }
    if (node == nullptr) return Foreign(topic);
    const std::string& type = parts[2];
    // Checked before the type, so born receives only names that are in devices; AllBorn relies on
    // that.
    if (parts.size() == 5 && !node->devices.count(parts[4])) return Foreign(topic);
    if (type == "NBIRTH") {
      ++node->nbirths;
      for (const auto& metric : payload.metrics()) {
        if (metric.name() == "Node Info/Drive Count")
          node->drive_count = static_cast<long>(metric.long_value());
      }
    } else if (type == "DBIRTH" && parts.size() == 5) {
      node->born.insert(parts[4]);
      // Taken even while counting is off, because TakeData knows the sampled metrics only by the
      // aliases learned here.
      node->gaps.TakeBirth(payload);
    } else if (type == "DDATA" && counting) {
      ++node->data_messages;
      node->metrics += payload.metrics_size();
      node->gaps.TakeData(payload);
    }
  }

  // Take calls this with the mutex held, so locking it again here would deadlock. The first topic
  // is kept as an example for the report.
  void Foreign(const std::string& topic) {
    if (crosstalk++ == 0) first_crosstalk = topic;
  }

  // born is a subset of devices, so equal sizes mean equal sets.
  bool AllBorn() {
    std::lock_guard lock(mutex);
    for (const auto& n : nodes) {
      if (n.nbirths == 0 || n.born.size() != n.devices.size()) return false;
    }
    return true;
  }
};

}  // namespace

void MeasureSparkplugFleet(Report& report) {
  // Before the peers: the subscriber's thread writes into it until the subscriber ends.
  FleetTally tally;
  const std::vector<std::string> addresses =
      DriveAddresses(kFleetNodes * kFleetDrivesPerNode, kFleetDriveBlock);
  SparkplugPeers peers(report, "fleet", kBrokerHost, kBrokerPort, addresses, kHz);
  if (!peers.ok()) return;
  std::vector<ServerSetup> setups;
  for (int k = 0; k < kFleetNodes; ++k) {
    const std::string id = std::to_string(k + 1);
    const auto first = addresses.begin() + k * kFleetDrivesPerNode;
    ServerSetup setup{
        .program = peers.program(),
        .dir = peers.dir() + "/node-" + id,
        .host = "127.0.154." + std::to_string(11 + k),
        .port = kListenPort,
        .poll_hz = kHz,
        .drive_addresses = std::vector<std::string>(first, first + kFleetDrivesPerNode),
        .mqtt =
            MqttSetup{peers.broker_url(), k % 2 == 0 ? "fleet-a" : "fleet-b", "cell-" + id, kHz},
        .drive_prefix = "cell" + id + "-d"};
    Node node;
    node.group = setup.mqtt->group_id;
    node.edge = setup.mqtt->edge_node_id;
    // The expected device names come from the same setup the server is started with, so a change
    // of prefix or drive count reaches both.
    for (size_t d = 0; d < setup.drive_addresses.size(); ++d)
      node.devices.insert(DriveName(setup, d));
    tally.nodes.push_back(node);
    setups.push_back(setup);
  }
  // Subscribed before the first server starts, so that no birth goes by unseen.
  const bool subscribed =
      peers.Subscribe("spBv1.0/#", [&tally](const std::string& topic, const mq::Payload& payload,
                                            double) { tally.Take(topic, payload); });
  if (!subscribed) return;
  const auto start = std::chrono::steady_clock::now();
  std::vector<ServerProcess*> servers;
  for (const auto& setup : setups) {
    servers.push_back(peers.StartServer(setup, "nolvikd " + setup.mqtt->edge_node_id));
    // StartServer has already put the failure in the report.
    if (!servers.back()) return;
  }
  bool born = false;
  // Tests before it sleeps, up to 3000 times 10 ms, and stops as soon as the last drive is born.
  for (int i = 0; i < kBirthWaitMs / 10 && !(born = tally.AllBorn()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double birth_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu_start = 0;
  for (auto& s : servers) cpu_start += s->CpuSeconds();
  {
    // DDATA counts only from here, which keeps the start-up traffic out of the rates.
    std::lock_guard lock(tally.mutex);
    tally.counting = true;
  }
  const auto counting = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - counting).count();
  // Starts at minus the earlier sum: 5 s used before and 20 s after give -5 + 20 = 15 s for the
  // span.
  double cpu = -cpu_start;
  for (auto& s : servers) cpu += s->CpuSeconds();
  // Held to the end of the function, yet released before peers is destroyed, being declared later.
  // Otherwise the callback thread could wait in Take while the subscriber waits for that thread to
  // end.
  std::lock_guard lock(tally.mutex);
  tally.counting = false;
  int nbirths = 0, dbirths = 0, wrong_counts = 0;
  long messages = 0, metrics = 0, lost = 0;
  double slowest = -1;
  for (const auto& n : tally.nodes) {
    lost += n.gaps.Missing();
    // Counts nodes, not messages: a node with two NBIRTHs adds 1.
    nbirths += n.nbirths > 0;
    dbirths += static_cast<int>(n.born.size());
    // A node without an NBIRTH still has -1 here and counts as wrong too.
    wrong_counts += n.drive_count != static_cast<long>(n.devices.size());
    messages += n.data_messages;
    metrics += n.metrics;
    const double rate = n.data_messages / elapsed;
    if (slowest < 0 || rate < slowest) slowest = rate;
  }
  const std::string who = "10 nodes x 16 drives: ";
  const int drives_total = kFleetNodes * kFleetDrivesPerNode;
  report.Add({"fleet",
              who + "nodes born",
              "udp",
              static_cast<double>(nbirths),
              "",
              {},
              {},
              "of " + std::to_string(kFleetNodes) +
                  (wrong_counts ? ", " + std::to_string(wrong_counts) + " with a wrong Drive Count"
                                : "")});
  // Adding 0.999 before the cut to a whole number rounds the birth time up: 4.2 s becomes 5.199
  // and is shown as 5.
  report.Add({"fleet",
              who + "drives born",
              "udp",
              static_cast<double>(dbirths),
              "",
              {},
              {},
              "of " + std::to_string(drives_total) +
                  (born ? ", all within " : ", not all within ") +
                  std::to_string(static_cast<int>(birth_s + 0.999)) + " s of the first start"});
  report.Add({"fleet",
              who + "cross-talk",
              "udp",
              static_cast<double>(tally.crosstalk),
              "",
              {},
              {},
              tally.crosstalk ? "first: " + tally.first_crosstalk
                              : "messages naming another node's ids or devices"});
  report.Add({"fleet",
              who + "samples lost",
              "udp",
              static_cast<double>(lost),
              "",
              {},
              {},
              "poll periods missing in the DATA of the drives' four sampled metrics"});
  report.Add({"fleet",
              who + "DATA messages",
              "udp",
              messages / elapsed,
              "/s",
              {},
              {},
              "all nodes; the slowest node " + std::to_string(static_cast<int>(slowest)) + "/s"});
  // The note gives the yardstick: 160 drives x 4 signals x 20 Hz are 12800 samples polled per
  // second.
  report.Add({"fleet",
              who + "metrics",
              "udp",
              metrics / elapsed,
              "/s",
              {},
              {},
              std::to_string(drives_total * 4 * kHz) + "/s samples polled"});
  report.Add({"fleet",
              who + "servers' CPU",
              "udp",
              cpu / elapsed * 100,
              "% core",
              {},
              {},
              "the ten together"});
}

}  // namespace bench
