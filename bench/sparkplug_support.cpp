/*
 * Sets up and watches a Sparkplug run: a broker, simulated drives with steadily changing values, a
 * subscriber and the servers under test. SparkplugPeers brings them up in order and reports a part
 * that fails, after which Subscribe and StartServer refuse to go on. Messages arrive on
 * mosquitto's own thread, where Deliver stamps and decodes them and calls the caller's callback,
 * which has to do its own locking. SampleGaps learns aliases from births and later finds missing
 * poll periods in the time stamps of the DATA.
 */
#include "sparkplug_support.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "environment.h"
#include "nolvik.h"

namespace bench {

namespace mq = nolvikd::mqtt;

SparkplugPeers::SparkplugPeers(Report& report, std::string section, const std::string& broker_host,
                               uint16_t broker_port, const std::vector<std::string>& addresses,
                               int hz)
    : report_(report),
      section_(std::move(section)),
      broker_host_(broker_host),
      broker_port_(broker_port) {
  program_ = BuiltServer();
  if (program_.empty()) {
    Fail("nolvikd", "not built beside the benchmark");
    return;
  }
  dir_ = PrivateDir();
  broker_ = std::make_unique<BrokerProcess>(dir_, broker_host_, broker_port_);
  if (!broker_->ok()) {
    Fail("mosquitto", "cannot start /usr/sbin/mosquitto");
    return;
  }
  drives_ = std::make_unique<ChangingDrives>(addresses, hz);
  if (!drives_->ok()) {
    Fail("simulated drives", drives_->error());
    return;
  }
  ok_ = true;
}

bool SparkplugPeers::Subscribe(const std::string& filter, Subscriber::OnMessage on_message) {
  if (!ok_) return false;
  subscriber_ =
      std::make_unique<Subscriber>(broker_host_, broker_port_, filter, std::move(on_message));
  return subscriber_->ok() || Fail("subscriber", "cannot connect to the broker");
}

// servers_ keeps ownership. The pointer stays valid when that vector grows, because only the
// unique_ptr moves, not the ServerProcess.
ServerProcess* SparkplugPeers::StartServer(const ServerSetup& setup, const std::string& name) {
  if (!ok_) return nullptr;
  servers_.push_back(std::make_unique<ServerProcess>(setup));
  if (!servers_.back()->ok()) {
    Fail(name, servers_.back()->error());
    return nullptr;
  }
  return servers_.back().get();
}

// Returns false so that Subscribe can pass it on as its own result.
bool SparkplugPeers::Fail(const std::string& part, const std::string& note) {
  report_.Add({section_, part, "", 0, "", {}, {}, note});
  ok_ = false;
  return false;
}

ChangingDrives::ChangingDrives(const std::vector<std::string>& addresses, int hz) {
  for (const char* name : kSparkplugSignals) {
    NolvikReadingInfo info{};
    // The value the reply carries after its prefix ("IV=" for the query "IV0").
    if (NolvikGetReadingInfo(NolvikFindReading(name), &info) != 1) {
      error_ = std::string("no reading ") + name;
      return;
    }
    // keys_ keeps the order of kSparkplugSignals, which the thread below relies on by index.
    std::string key = info.prefix;
    if (!key.empty() && key.back() == '=') key.pop_back();
    keys_.push_back(key);
  }
  for (const auto& address : addresses) {
    drives_.push_back(std::make_unique<nolvik::sim::Drive>(address));
    drives_.back()->set_record_requests(false);
    if (!drives_.back()->Start(&error_)) return;
  }
  thread_ = std::thread([this, hz] {
    for (long step = 1; !stop_; ++step) {
      // The drives answer in hex: 32 bits of position, 16 of velocity and the words.
      char position[16], word[16];
      // Step 26 gives 260, set as 00000104, and the word 001A. The masks hold the widths, so the
      // word starts over at 0000 after step 65535.
      std::snprintf(position, sizeof position, "%08lX", (step * 10) & 0xFFFFFFFF);
      std::snprintf(word, sizeof word, "%04lX", step & 0xFFFF);
      for (auto& d : drives_) {
        d->set_param(keys_[0], position);
        d->set_param(keys_[1], word);
        d->set_param(keys_[2], word);
        d->set_param(keys_[3], word);
      }
      // Half a poll period, 25 ms at 20 Hz, so that values change between two polls. The
      // whole-number division leaves a pause only up to 500 Hz.
      std::this_thread::sleep_for(std::chrono::milliseconds(1000 / hz / 2));
    }
  });
}

ChangingDrives::~ChangingDrives() {
  // The thread uses keys_ and drives_, so it has to end before they are destroyed. After a failed
  // start there is none to join.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

Subscriber::Subscriber(const std::string& host, int port, const std::string& filter,
                       OnMessage on_message)
    : on_message_(std::move(on_message)) {
  static std::once_flag init;
  // The library's set-up is global, so it runs once for all subscribers.
  std::call_once(init, [] { mosquitto_lib_init(); });
  client_ = mosquitto_new(nullptr, true, this);
  if (client_ == nullptr) return;
  // Set before the network thread starts, so no message arrives without a handler.
  mosquitto_message_callback_set(client_, &Subscriber::Deliver);
  ok_ = mosquitto_connect(client_, host.c_str(), port, 30) == MOSQ_ERR_SUCCESS &&
        mosquitto_subscribe(client_, nullptr, filter.c_str(), 0) == MOSQ_ERR_SUCCESS &&
        mosquitto_loop_start(client_) == MOSQ_ERR_SUCCESS;
}

Subscriber::~Subscriber() {
  if (client_ == nullptr) return;
  // The order matters: without force, mosquitto_loop_stop waits for the thread, which ends after
  // the disconnect, and only then may the client be freed.
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, false);
  mosquitto_destroy(client_);
}

// True means that the client library accepted the message, not that the broker has it.
bool Subscriber::Publish(const std::string& topic, const std::string& bytes, int qos) {
  return mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(bytes.size()),
                           bytes.data(), qos, false) == MOSQ_ERR_SUCCESS;
}

void Subscriber::Deliver(struct mosquitto*, void* self, const struct mosquitto_message* message) {
  // Taken first, so that decoding does not add to the latency.
  const double now = static_cast<double>(mq::NowMs());
  mq::Payload payload;
  if (!mq::DecodePayload(std::string_view(static_cast<const char*>(message->payload),
                                          static_cast<size_t>(message->payloadlen)),
                         payload)) {
    return;
  }
  static_cast<Subscriber*>(self)->on_message_(message->topic, payload, now);
}

void SampleGaps::TakeBirth(const mq::Payload& payload) {
  static constexpr const char* kSampled[] = {"Signals/position", "Signals/velocity", "Status",
                                             "Alarm"};
  for (const auto& metric : payload.metrics()) {
    for (const char* name : kSampled) {
      if (metric.name() == name) sampled_.insert(metric.alias());
    }
  }
}

void SampleGaps::TakeData(const mq::Payload& payload) {
  for (const auto& metric : payload.metrics()) {
    if (sampled_.count(metric.alias()) && !metric.is_historical())
      times_[metric.alias()].push_back(static_cast<double>(metric.timestamp()));
  }
}

// With a period of 50 ms, stamps 0, 50 and 200 leave a gap of 150, or 3 periods, so 2 are lost; a
// gap of 70 rounds to 1 and loses none.
long SampleGaps::Missing() const {
  long lost = 0;
  // Copies each list, so sorting leaves times_ as it was.
  for (auto [alias, list] : times_) {
    std::sort(list.begin(), list.end());
    for (size_t k = 1; k < list.size(); ++k) {
      const double periods = std::round((list[k] - list[k - 1]) / period_ms_);
      if (periods > 1) lost += static_cast<long>(periods) - 1;
    }
  }
  return lost;
}

// Works on a copy, because nth_element reorders and Measure asks twice about the same samples.
double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  const size_t at = static_cast<size_t>(share * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
  return values[at];
}

}  // namespace bench
