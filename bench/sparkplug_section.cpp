// Sparkplug B: nolvikd as an edge node of 64 simulated drives whose four signals change at
// 20 Hz, with publish_hz = 20 and deadbands 0, against Debian's mosquitto; a subscriber
// here counts the DATA messages and metrics per second, the latency from each metric's
// reply time to its delivery, and the server's CPU; then a rebirth of the 64 drives, from
// the NCMD to the last DBIRTH at the subscriber.
#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "environment.h"
#include "mqtt/payload.h"
#include "nolvik.h"
#include "process_stats.h"
#include "scenarios.h"
#include "server_process.h"
#include "sim/drive.h"

extern char** environ;

namespace bench {
namespace {

namespace mq = nolvikd::mqtt;

constexpr const char* kBrokerHost = "127.0.136.1";
constexpr int kBrokerPort = 18136;
constexpr const char* kListenHost = "127.0.136.2";
constexpr uint16_t kListenPort = 18137;
constexpr int kDrives = kSparkplugDrives;
constexpr int kHz = 20;
constexpr const char* kSignals[] = {"position", "velocity", "status", "alarm"};

bool Accepts(const char* host, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, host, &to.sin_addr);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  ::close(fd);
  return ok;
}

class Broker {
 public:
  explicit Broker(const std::string& dir) {
    const std::string conf = dir + "/mosquitto.conf";
    std::ofstream(conf) << "persistence false\nlog_dest none\nallow_anonymous true\n"
                        << "listener " << kBrokerPort << " " << kBrokerHost << "\n";
    std::string program = "/usr/sbin/mosquitto", flag = "-c", path = conf;
    char* argv[] = {program.data(), flag.data(), path.data(), nullptr};
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    for (int i = 0; i < 300 && pid_ > 0 && !Accepts(kBrokerHost, kBrokerPort); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Broker() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return pid_ > 0 && Accepts(kBrokerHost, kBrokerPort); }

 private:
  pid_t pid_ = -1;
};

// What the subscriber saw.
struct Tally {
  std::mutex mutex;
  long data_messages = 0;
  long metrics = 0;
  std::vector<double> latency_ms;
  long births = 0;
  double last_birth_ms = 0;
  bool counting = false;
};

void OnMessage(struct mosquitto*, void* user, const struct mosquitto_message* message) {
  auto* tally = static_cast<Tally*>(user);
  const double now = static_cast<double>(mq::NowMs());
  const std::string topic = message->topic;
  mq::Payload payload;
  if (!mq::DecodePayload(std::string_view(static_cast<const char*>(message->payload),
                                          static_cast<size_t>(message->payloadlen)),
                         payload)) {
    return;
  }
  std::lock_guard lock(tally->mutex);
  if (topic.find("/DBIRTH/") != std::string::npos) {
    ++tally->births;
    tally->last_birth_ms = now;
  }
  if (!tally->counting || topic.find("/DDATA/") == std::string::npos) return;
  ++tally->data_messages;
  for (const auto& metric : payload.metrics()) {
    ++tally->metrics;
    tally->latency_ms.push_back(now - static_cast<double>(metric.timestamp()));
  }
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  const size_t at = static_cast<size_t>(share * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
  return values[at];
}

// Moves every reading of every drive once a period, so each poll sees four new values.
class Changer {
 public:
  explicit Changer(std::vector<std::unique_ptr<nolvik::sim::Drive>>& drives) : drives_(drives) {
    for (const char* name : kSignals) {
      NolvikReadingInfo info{};
      // The value the reply carries after its prefix ("IV=" for the query "IV0").
      if (NolvikGetReadingInfo(NolvikFindReading(name), &info) == 1) {
        std::string key = info.prefix;
        if (!key.empty() && key.back() == '=') key.pop_back();
        keys_.push_back(key);
      }
    }
    thread_ = std::thread([this] {
      for (long step = 1; !stop_; ++step) {
        // The drives answer in hex: 32 bits of position, 16 of velocity and the words.
        char position[16], word[16];
        std::snprintf(position, sizeof position, "%08lX", (step * 10) & 0xFFFFFFFF);
        std::snprintf(word, sizeof word, "%04lX", step & 0xFFFF);
        for (auto& d : drives_) {
          d->set_param(keys_[0], position);
          d->set_param(keys_[1], word);
          d->set_param(keys_[2], word);
          d->set_param(keys_[3], word);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kHz / 2));
      }
    });
  }
  ~Changer() {
    stop_ = true;
    thread_.join();
  }
  bool ok() const { return keys_.size() == 4; }

 private:
  std::vector<std::unique_ptr<nolvik::sim::Drive>>& drives_;
  std::vector<std::string> keys_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

void MeasureSparkplug(const Options& options, Report& report) {
  const std::string program = BuiltServer();
  if (program.empty()) {
    report.Add({"sparkplug", "nolvikd", "", 0, "", {}, {}, "not built beside the benchmark"});
    return;
  }
  const std::string dir = PrivateDir();
  Broker broker(dir);
  if (!broker.ok()) {
    report.Add({"sparkplug", "mosquitto", "", 0, "", {}, {}, "cannot start /usr/sbin/mosquitto"});
    return;
  }
  std::vector<std::unique_ptr<nolvik::sim::Drive>> drives;
  const std::vector<std::string> addresses = DriveAddresses(kDrives, kSparkplugDriveBlock);
  for (const auto& address : addresses) {
    drives.push_back(std::make_unique<nolvik::sim::Drive>(address));
    std::string error;
    if (!drives.back()->Start(&error)) {
      report.Add({"sparkplug", "simulated drives", "", 0, "", {}, {}, error});
      return;
    }
  }
  Changer changer(drives);
  const std::string extra = std::string("\n[mqtt]\nbroker = \"mqtt://") + kBrokerHost + ":" +
                            std::to_string(kBrokerPort) +
                            "\"\ngroup_id = \"bench\"\nedge_node_id = \"node-1\"\n"
                            "publish_hz = 20\ndeadband = { position = 0, velocity = 0 }\n"
                            "store_dir = \"" +
                            dir + "/spool\"\n";
  Tally tally;
  mosquitto_lib_init();
  struct mosquitto* client = mosquitto_new(nullptr, true, &tally);
  mosquitto_message_callback_set(client, &OnMessage);
  if (client == nullptr || mosquitto_connect(client, kBrokerHost, kBrokerPort, 30) != 0 ||
      mosquitto_subscribe(client, nullptr, "spBv1.0/bench/#", 0) != 0 ||
      mosquitto_loop_start(client) != 0) {
    report.Add({"sparkplug", "subscriber", "", 0, "", {}, {}, "cannot connect to the broker"});
    if (client != nullptr) mosquitto_destroy(client);
    return;
  }
  {
    ServerProcess server({program, dir, kListenHost, kListenPort, kHz, addresses, extra});
    if (!server.ok()) {
      report.Add({"sparkplug", "nolvikd", "", 0, "", {}, {}, server.error()});
    } else {
      // Every drive born first.
      for (int i = 0; i < 500; ++i) {
        {
          std::lock_guard lock(tally.mutex);
          if (tally.births >= kDrives) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      const int seconds = options.quick ? 3 : 60;
      const double cpu_start = server.CpuSeconds();
      {
        std::lock_guard lock(tally.mutex);
        tally.counting = true;
      }
      const auto start = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double cpu = (server.CpuSeconds() - cpu_start) / elapsed;
      std::vector<double> latency;
      long messages = 0, metrics = 0;
      {
        std::lock_guard lock(tally.mutex);
        tally.counting = false;
        latency.swap(tally.latency_ms);
        messages = tally.data_messages;
        metrics = tally.metrics;
      }
      const std::string name = "64 drives x 4 signals at 20 Hz: ";
      report.Add(
          {"sparkplug", name + "DATA messages", "udp", messages / elapsed, "/s", {}, {}, ""});
      report.Add({"sparkplug",
                  name + "metrics",
                  "udp",
                  metrics / elapsed,
                  "/s",
                  {},
                  {},
                  "signals, words and every bit that changed; " +
                      std::to_string(kDrives * 4 * kHz) + "/s samples polled"});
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
      mq::Payload ncmd;
      ncmd.set_timestamp(mq::NowMs());
      auto* metric = ncmd.add_metrics();
      metric->set_name("Node Control/Rebirth");
      metric->set_datatype(static_cast<uint32_t>(mq::DataType::kBoolean));
      metric->set_boolean_value(true);
      const std::string bytes = ncmd.SerializeAsString();
      {
        std::lock_guard lock(tally.mutex);
        tally.births = 0;
      }
      const double sent = static_cast<double>(mq::NowMs());
      mosquitto_publish(client, nullptr, "spBv1.0/bench/NCMD/node-1",
                        static_cast<int>(bytes.size()), bytes.data(), 1, false);
      double rebirth = -1;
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
  }
  mosquitto_loop_stop(client, true);
  mosquitto_destroy(client);
}

}  // namespace bench
