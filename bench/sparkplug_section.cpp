// Sparkplug B: nolvikd as an edge node of 64 simulated drives whose four signals change at
// 20 Hz, with publish_hz = 20 and deadbands 0, against Debian's mosquitto; a subscriber
// here counts the DATA messages and metrics per second, the latency from each metric's
// reply time to its delivery, and the server's CPU; then a rebirth of the 64 drives, from
// the NCMD to the last DBIRTH at the subscriber.
#include <chrono>
#include <mutex>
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

constexpr const char* kBrokerHost = "127.0.136.1";
constexpr uint16_t kBrokerPort = 18836;
constexpr const char* kListenHost = "127.0.136.2";
constexpr uint16_t kListenPort = 18837;
// The row names below spell out 64 drives and 20 Hz as text, so they have to follow this constant
// and the next.
constexpr int kDrives = kSparkplugDrives;
constexpr int kHz = 20;

// What the subscriber saw.
struct Tally {
  // Guards the fields below: mosquitto's thread writes them through Take while Measure reads and
  // resets them.
  std::mutex mutex;
  long data_messages = 0;
  long metrics = 0;
  std::vector<double> latency_ms;
  // Counts DBIRTH messages, not distinct drives.
  long births = 0;
  double last_birth_ms = 0;
  bool counting = false;
  SampleGaps gaps{kHz};

  // A birth is taken whatever counting says, since the gaps need its aliases before the first
  // DATA. Latency is kept per metric, not per message: delivery at 1005 ms of a metric stamped
  // 1002 ms adds 3 ms.
  void Take(const std::string& topic, const mq::Payload& payload, double now) {
    std::lock_guard lock(mutex);
    if (topic.find("/DBIRTH/") != std::string::npos) {
      ++births;
      last_birth_ms = now;
      gaps.TakeBirth(payload);
    }
    if (!counting || topic.find("/DDATA/") == std::string::npos) return;
    ++data_messages;
    gaps.TakeData(payload);
    for (const auto& metric : payload.metrics()) {
      ++metrics;
      latency_ms.push_back(now - static_cast<double>(metric.timestamp()));
    }
  }
};

// The Sparkplug command that asks an edge node to send its births again: one boolean metric set to
// true. It is serialised here because Publish takes plain bytes.
std::string RebirthRequest() {
  mq::Payload ncmd;
  ncmd.set_timestamp(mq::NowMs());
  auto* metric = ncmd.add_metrics();
  metric->set_name("Node Control/Rebirth");
  metric->set_datatype(static_cast<uint32_t>(mq::DataType::kBoolean));
  metric->set_boolean_value(true);
  return ncmd.SerializeAsString();
}

// Works in three stages: wait for the births, count DATA over a fixed span, then time a rebirth.
// Counting is on only in the second, so the traffic of the others enters no rate or latency.
void Measure(const Options& options, Report& report, ServerProcess& server, Tally& tally,
             Subscriber& subscriber) {
  // Every drive born first.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(tally.mutex);
      // The wait ends after 500 rounds of 10 ms at the latest, and the measurement then goes on
      // with the drives born so far.
      if (tally.births >= kDrives) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const int seconds = options.quick ? 3 : 60;
  // Both loss counters of the server together. Their growth over the span tells periods the poller
  // itself lost from samples that went missing on the way to the subscriber.
  const auto poller_lost = [&server] {
    return server.MetricTotal("nolvik_periods_overrun_total") +
           server.MetricTotal("nolvik_periods_missed_total");
  };
  const double poller_start = poller_lost();
  const double cpu_start = server.CpuSeconds();
  {
    std::lock_guard lock(tally.mutex);
    tally.counting = true;
  }
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Read before the second look at the metrics, so the cost of answering that request stays out of
  // the figure.
  const double cpu = (server.CpuSeconds() - cpu_start) / elapsed;
  const double poller = poller_lost() - poller_start;
  std::vector<double> latency;
  long messages = 0, metrics = 0, lost = 0;
  size_t sampled = 0;
  {
    std::lock_guard lock(tally.mutex);
    // All figures are taken in one locked step, so they belong to the same moment, and the reports
    // below do not hold up the subscriber's thread.
    tally.counting = false;
    latency.swap(tally.latency_ms);
    messages = tally.data_messages;
    metrics = tally.metrics;
    lost = tally.gaps.Missing();
    sampled = tally.gaps.metrics();
  }
  const std::string name = "64 drives x 4 signals at 20 Hz: ";
  report.Add({"sparkplug", name + "DATA messages", "udp", messages / elapsed, "/s", {}, {}, ""});
  // 64 drives x 4 signals x 20 Hz are 5120 samples polled per second. The metrics can exceed that,
  // because changed bits are published besides the words they belong to.
  report.Add({"sparkplug",
              name + "metrics",
              "udp",
              metrics / elapsed,
              "/s",
              {},
              {},
              "signals, words and every bit that changed; " + std::to_string(kDrives * 4 * kHz) +
                  "/s samples polled"});
  report.Add({"sparkplug",
              name + "samples lost",
              "udp",
              static_cast<double>(lost),
              "",
              {},
              {},
              "poll periods missing in the DATA of " + std::to_string(sampled) + " of " +
                  std::to_string(kDrives * 4) + " sampled metrics; the poller overran or missed " +
                  std::to_string(static_cast<long>(poller)) + " drive periods"});
  report.Add({"sparkplug",
              name + "latency p50",
              "udp",
              Percentile(latency, 0.5),
              "ms",
              {},
              {},
              "reply to delivery"});
  report.Add({"sparkplug",
              name + "latency p99",
              "udp",
              Percentile(latency, 0.99),
              "ms",
              {},
              {},
              "reply to delivery"});
  report.Add({"sparkplug", name + "server CPU", "udp", cpu * 100, "% core", {}, {}, ""});

  // Rebirth: from the NCMD to the 64th DBIRTH.
  {
    std::lock_guard lock(tally.mutex);
    // The births from the start have usually reached the limit already; without the reset the loop
    // below would stop at once with an old time.
    tally.births = 0;
  }
  // Taken before publishing, so the command's way through the broker is part of the result.
  // Subscriber::Deliver stamps the births with the same clock.
  const double sent = static_cast<double>(mq::NowMs());
  // The topic has to name the group and edge node given to the server in MeasureSparkplug.
  subscriber.Publish("spBv1.0/bench/NCMD/node-1", RebirthRequest(), 1);
  double rebirth = -1;
  // Gives up after about 1 s. The 2 ms step does not blur the result, which uses the stored
  // delivery time: sent at 1000 ms and last born at 1180 ms gives 180 ms.
  for (int i = 0; i < 500 && rebirth < 0; ++i) {
    {
      std::lock_guard lock(tally.mutex);
      if (tally.births >= kDrives) rebirth = tally.last_birth_ms - sent;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  report.Add({"sparkplug",
              "rebirth of 64 drives",
              "udp",
              rebirth,
              "ms",
              {},
              {},
              rebirth < 0 ? "no 64 DBIRTHs within 1 s" : "NCMD to the last DBIRTH"});
}

}  // namespace

void MeasureSparkplug(const Options& options, Report& report) {
  // Before the peers: the subscriber's thread writes into it until the subscriber ends.
  Tally tally;
  const std::vector<std::string> addresses = DriveAddresses(kDrives, kSparkplugDriveBlock);
  SparkplugPeers peers(report, "sparkplug", kBrokerHost, kBrokerPort, addresses, kHz);
  // Comes before the server's start, so that its first births are seen. It also returns false when
  // the set-up of the peers failed, so that needs no test of its own.
  const bool subscribed = peers.Subscribe(
      "spBv1.0/bench/#", [&tally](const std::string& topic, const mq::Payload& payload,
                                  double now) { tally.Take(topic, payload, now); });
  if (!subscribed) return;
  ServerProcess* server =
      peers.StartServer({.program = peers.program(),
                         .dir = peers.dir() + "/nolvikd",
                         .host = kListenHost,
                         .port = kListenPort,
                         .poll_hz = kHz,
                         .drive_addresses = addresses,
                         .mqtt = MqttSetup{peers.broker_url(), "bench", "node-1", kHz}});
  // A null server has already been reported by StartServer.
  if (server) Measure(options, report, *server, tally, peers.subscriber());
}

}  // namespace bench
