// One MQTT connection to the broker on libmosquitto (MQTT 3.1.1, clean session), driven
// by its owner's thread: every call and every callback (messages, loss of the connection)
// runs on the thread that calls Loop. A new Session per connection, since the will (the
// NDEATH with its bdSeq) differs for each.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mqtt_config.h"

struct mosquitto;
struct mosquitto_message;

namespace nolvikd::mqtt {

struct SessionOptions {
  BrokerAddress broker;
  std::string client_id;
  std::string username;
  std::string password;
  std::string ca_file;
  std::string cert_file;
  std::string key_file;
  int keepalive_s = 5;
};

class Session {
 public:
  using MessageHandler = std::function<void(const std::string& topic, std::string_view payload)>;

  explicit Session(MessageHandler on_message);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Connects with the will (QoS 1, not retained) and waits up to timeout_ms for the
  // broker's acceptance. False with error set otherwise.
  bool Connect(const SessionOptions& options, const std::string& will_topic,
               const std::string& will_payload, int timeout_ms, std::string& error);
  // Subscribes to every topic at QoS 1 and waits up to timeout_ms for the broker's answer.
  bool Subscribe(const std::vector<std::string>& topics, int timeout_ms, std::string& error);
  bool Publish(const std::string& topic, std::string_view payload, int qos, bool retain);
  // Runs the network for at most timeout_ms; false once the connection is lost.
  bool Loop(int timeout_ms);
  // Sends what is queued, then DISCONNECT (the broker then drops the will).
  void Disconnect(int timeout_ms);
  bool connected() const { return connected_; }

 private:
  static void OnConnect(struct mosquitto*, void* self, int rc);
  static void OnDisconnect(struct mosquitto*, void* self, int rc);
  static void OnSubscribe(struct mosquitto*, void* self, int mid, int count, const int* granted);
  static void OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* message);

  MessageHandler on_message_;
  struct mosquitto* client_ = nullptr;
  bool connected_ = false;
  int connect_result_ = -1;
  int subscribed_mid_ = -1;
  bool subscribe_refused_ = false;
};

}  // namespace nolvikd::mqtt
