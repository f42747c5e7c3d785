// The peers of the edge node's tests, shared by the edge node's own test and the server's:
// Debian's mosquitto started on a loopback address with its own configuration and no
// persistence, and the independent Sparkplug decoder (tests/peers/sparkplug_peer.js on the
// npm packages mqtt and sparkplug-payload). Both end with the test, however it ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace nvtest {

class Broker {
 public:
  // extra: more lines of mosquitto.conf for the listener (TLS files).
  Broker(std::string address, int port, std::string extra = "");
  ~Broker() { Stop(); }
  // Starts mosquitto and waits until it accepts connections; false after 5 s.
  bool Start();
  void Stop();
  std::string url() const;

 private:
  std::string address_;
  int port_;
  std::string extra_;
  std::string conf_;
  pid_t pid_ = -1;
};

class SparkplugPeer {
 public:
  using Json = nlohmann::json;
  using Clock = std::chrono::steady_clock;
  ~SparkplugPeer() { Stop(); }
  // Starts the Node peer and waits for its subscription; extra: more arguments.
  bool Start(const std::string& url, const std::vector<std::string>& extra = {});
  void Stop();
  void Send(const Json& request);
  // Waits for the next line that matches, from the oldest not yet taken; the lines before
  // it are taken too. A null Json after timeout.
  Json Next(const std::function<bool(const Json&)>& match, std::chrono::milliseconds timeout);
  // Every line that arrived so far and was not taken, which are then taken.
  std::vector<Json> Drain();
  // True when line is a message whose topic ends with topic_suffix.
  static bool Is(const Json& line, const std::string& topic_suffix);

 private:
  void Read(int fd);
  pid_t pid_ = -1;
  int to_peer_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Json> lines_;
};

// A broker and the decoder subscribed to it, started together.
struct SparkplugPeers {
  SparkplugPeers(std::string address, int port, std::string extra = "")
      : broker(std::move(address), port, std::move(extra)) {}
  // peer_args: more arguments of the decoder (its CA file).
  bool StartPeers(const std::vector<std::string>& peer_args = {}) {
    return broker.Start() && peer.Start(broker.url(), peer_args);
  }
  Broker broker;
  SparkplugPeer peer;
};

// Matches the decoder's lines whose topic ends with `suffix`.
std::function<bool(const nlohmann::json&)> Topic(const std::string& suffix);
// The metric of that name in a decoded payload, or null.
const nlohmann::json* MetricNamed(const nlohmann::json& payload, const std::string& name);

}  // namespace nvtest
