/*
 * Turns libmosquitto's callbacks into calls that wait for their answer. Connect and Subscribe send
 * a request, then LoopUntil runs the network until a callback has stored the result in a member.
 * The callbacks run inside mosquitto_loop on the calling thread, so those members need no lock.
 * Subscribe needs the client that Connect makes, while Publish, Loop and Disconnect return early
 * when there is no connection.
 */
#include "mqtt/session.h"

#include <mosquitto.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace nolvikd::mqtt {
namespace {

// Shared by all sessions, so the library is initialised once per process, whichever thread makes
// the first one.
std::once_flag library_once;

using Clock = std::chrono::steady_clock;

// Runs the network until done() or the time is up.
template <typename Done>
bool LoopUntil(struct mosquitto* client, int timeout_ms, Done done) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() >= end) return false;
    // Each turn waits at most 10 ms for traffic, which keeps the deadline check frequent. After an
    // error done() is asked once more, since the callback it waits for may have run in the very
    // call that failed, as when the broker refuses and closes.
    if (mosquitto_loop(client, 10, 1) != MOSQ_ERR_SUCCESS) return done();
  }
  return true;
}

}  // namespace

Session::Session(MessageHandler on_message) : on_message_(std::move(on_message)) {
  std::call_once(library_once, [] { mosquitto_lib_init(); });
}

Session::~Session() {
  if (client_ != nullptr) mosquitto_destroy(client_);
}

bool Session::Connect(const SessionOptions& options, const std::string& will_topic,
                      const std::string& will_payload, int timeout_ms, std::string& error) {
  if (client_ != nullptr) mosquitto_destroy(client_);
  connected_ = false;
  // -1 means no answer yet; OnConnect stores 0 for acceptance or the broker's refusal code.
  connect_result_ = -1;
  client_ = mosquitto_new(options.client_id.c_str(), true, this);
  if (client_ == nullptr) {
    error = "cannot make an MQTT client";
    return false;
  }
  mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_connect_callback_set(client_, &Session::OnConnect);
  mosquitto_disconnect_callback_set(client_, &Session::OnDisconnect);
  mosquitto_subscribe_callback_set(client_, &Session::OnSubscribe);
  mosquitto_message_callback_set(client_, &Session::OnMessage);
  // The will, the credentials and TLS must be set before mosquitto_connect, because they shape the
  // connection and its CONNECT packet. rc carries the first failure past the remaining steps.
  int rc = mosquitto_will_set(client_, will_topic.c_str(), static_cast<int>(will_payload.size()),
                              will_payload.data(), 1, false);
  if (rc == MOSQ_ERR_SUCCESS && !options.username.empty()) {
    rc = mosquitto_username_pw_set(client_, options.username.c_str(),
                                   options.password.empty() ? nullptr : options.password.c_str());
  }
  if (rc == MOSQ_ERR_SUCCESS && options.broker.tls) {
    // Without a CA file the system's certificate directory is used. libmosquitto accepts a client
    // certificate and key only together.
    rc = mosquitto_tls_set(client_, options.ca_file.empty() ? nullptr : options.ca_file.c_str(),
                           options.ca_file.empty() ? "/etc/ssl/certs" : nullptr,
                           options.cert_file.empty() ? nullptr : options.cert_file.c_str(),
                           options.key_file.empty() ? nullptr : options.key_file.c_str(), nullptr);
  }
  if (rc == MOSQ_ERR_SUCCESS) {
    // Opening the TCP connection happens in this call and is not bounded by timeout_ms, which
    // starts counting at the wait below.
    rc = mosquitto_connect(client_, options.broker.host.c_str(), options.broker.port,
                           options.keepalive_s);
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    error = rc == MOSQ_ERR_ERRNO ? "cannot connect" : mosquitto_strerror(rc);
    return false;
  }
  if (!LoopUntil(client_, timeout_ms, [&] { return connect_result_ >= 0; })) {
    error = "no answer from the broker";
    return false;
  }
  if (connect_result_ != 0) {
    error = std::string("the broker refused the connection: ") +
            mosquitto_connack_string(connect_result_);
    return false;
  }
  return true;
}

bool Session::Subscribe(const std::vector<std::string>& topics, int timeout_ms,
                        std::string& error) {
  std::vector<char*> patterns;
  // The pointers refer to the caller's strings, which outlive the call; the cast only satisfies
  // the library's signature.
  for (const auto& topic : topics) patterns.push_back(const_cast<char*>(topic.c_str()));
  int mid = 0;
  subscribed_mid_ = -1;
  subscribe_refused_ = false;
  const int rc = mosquitto_subscribe_multiple(client_, &mid, static_cast<int>(patterns.size()),
                                              patterns.data(), 1, 0, nullptr);
  if (rc != MOSQ_ERR_SUCCESS) {
    error = mosquitto_strerror(rc);
    return false;
  }
  // The wait also ends when the connection drops, so the message id is compared again to tell an
  // acknowledgement from a loss.
  if (!LoopUntil(client_, timeout_ms, [&] { return subscribed_mid_ == mid || !connected_; }) ||
      subscribed_mid_ != mid) {
    error = "no subscription acknowledgement from the broker";
    return false;
  }
  if (subscribe_refused_) {
    error = "the broker refused a subscription";
    return false;
  }
  return true;
}

bool Session::Publish(const std::string& topic, std::string_view payload, int qos, bool retain) {
  if (!connected_) return false;
  // True means the library accepted the message, not that the broker has it; what is still queued
  // goes out in later loop turns.
  return mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                           payload.data(), qos, retain) == MOSQ_ERR_SUCCESS;
}

bool Session::Loop(int timeout_ms) {
  if (!connected_) return false;
  const int rc = mosquitto_loop(client_, timeout_ms, 1);
  // Cleared here as well as in OnDisconnect, so that after any loop error Publish refuses at once.
  if (rc != MOSQ_ERR_SUCCESS) connected_ = false;
  return connected_;
}

void Session::Disconnect(int timeout_ms) {
  if (!connected_) return;
  // Flush the queued publications (the NDEATH) before the DISCONNECT.
  LoopUntil(client_, timeout_ms, [&] { return !mosquitto_want_write(client_); });
  // The second wait lets the DISCONNECT go out and OnDisconnect run. Each wait has its own limit,
  // so the whole call may take about twice timeout_ms.
  mosquitto_disconnect(client_);
  LoopUntil(client_, timeout_ms, [&] { return !connected_; });
  connected_ = false;
}

void Session::OnConnect(struct mosquitto*, void* self, int rc) {
  auto* session = static_cast<Session*>(self);
  session->connect_result_ = rc;
  session->connected_ = rc == 0;
}

void Session::OnDisconnect(struct mosquitto*, void* self, int) {
  static_cast<Session*>(self)->connected_ = false;
}

void Session::OnSubscribe(struct mosquitto*, void* self, int mid, int count, const int* granted) {
  auto* session = static_cast<Session*>(self);
  for (int i = 0; i < count; ++i) {
    // Granted values 0 to 2 are QoS levels and 128 is a refusal; one refused topic makes the whole
    // Subscribe fail.
    if (granted[i] > 2) session->subscribe_refused_ = true;
  }
  session->subscribed_mid_ = mid;
}

void Session::OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* message) {
  auto* session = static_cast<Session*>(self);
  if (message->topic == nullptr || !session->on_message_) return;
  // The view points into the library's message, which is freed after the callback, so a handler
  // must copy whatever it keeps.
  session->on_message_(message->topic, std::string_view(static_cast<const char*>(message->payload),
                                                        static_cast<size_t>(message->payloadlen)));
}

}  // namespace nolvikd::mqtt
