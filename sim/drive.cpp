/*
 * Turns each call into work on one of two objects. The DriveState is made once and shared with the
 * server, so parameters and scripted actions outlast a stop, while the Server exists only from a
 * successful Start until Stop. mutex_ covers the server pointer and the ports; calls that go to
 * the traffic, model, faults or script members do not take it.
 */
#include "sim/drive.h"

#include "sim/io_pool.h"
#include "sim/server.h"
#include "sim/state.h"

namespace nolvik::sim {

// The argument is moved away first, so state_ must be built from address_, which relies on
// address_ being declared before state_.
Drive::Drive(std::string address)
    : address_(std::move(address)), state_(std::make_shared<DriveState>(address_)) {
  // Constructing the pool first makes it outlive drives that are themselves static.
  SharedIoContext();
}

Drive::~Drive() {
  Stop();
}

bool Drive::Start(std::string* error) {
  std::lock_guard lock(mutex_);
  if (server_) return true;
  // A null result leaves the drive stopped, so Start can be tried again.
  server_ = Server::Start(state_, address_, udp_port_, tcp_port_, error);
  return server_ != nullptr;
}

void Drive::Stop() {
  std::unique_ptr<Server> server;
  {
    std::lock_guard lock(mutex_);
    // Taking the server out under the lock lets Stop run without it: running() already says false
    // and need not wait, and a second Stop finds nothing to do.
    server = std::move(server_);
  }
  if (server) server->Stop();
}

bool Drive::running() const {
  std::lock_guard lock(mutex_);
  return server_ != nullptr;
}

void Drive::set_udp_port(uint16_t port) {
  std::lock_guard lock(mutex_);
  udp_port_ = port;
}

void Drive::set_tcp_port(uint16_t port) {
  std::lock_guard lock(mutex_);
  tcp_port_ = port;
}

uint16_t Drive::udp_port() const {
  std::lock_guard lock(mutex_);
  // udp_port_ keeps the requested value, so with port 0 the real number is known only while a
  // server runs.
  return server_ ? server_->udp_port() : udp_port_;
}

uint16_t Drive::tcp_port() const {
  std::lock_guard lock(mutex_);
  return server_ ? server_->tcp_port() : tcp_port_;
}

std::vector<Drive::Request> Drive::requests() const {
  return state_->traffic.requests();
}

std::vector<std::string> Drive::commands() const {
  return state_->traffic.commands();
}

void Drive::clear_requests() {
  state_->traffic.Clear();
}

bool Drive::wait_for_requests(size_t count, std::chrono::milliseconds timeout) const {
  return state_->traffic.WaitFor(count, timeout);
}

std::optional<uint16_t> Drive::last_udp_peer_port() const {
  return state_->traffic.last_udp_peer_port();
}

void Drive::set_record_requests(bool record) {
  state_->traffic.set_enabled(record);
}

void Drive::set_param(const std::string& key, const std::string& value) {
  state_->model.set_param(key, value);
}

std::optional<std::string> Drive::param(const std::string& key) const {
  return state_->model.param(key);
}

void Drive::set_default_reply(std::string text) {
  state_->model.set_default_reply(std::move(text));
}

void Drive::clear_default_reply() {
  state_->model.set_default_reply(std::nullopt);
}

void Drive::set_ping_reply(uint32_t word, std::array<uint8_t, 6> hw) {
  state_->model.set_ping_reply(word, hw);
}

std::optional<Model::Motion> Drive::motion() const {
  return state_->model.Observe();
}

bool Drive::raise_alarm(uint32_t bits) {
  return state_->model.RaiseAlarm(bits);
}

void Drive::set_realistic(bool on) {
  // Off discards the motion model but keeps the parameters; on while already on leaves the current
  // motion alone.
  state_->model.set_realistic(on);
}

void Drive::set_faults(const FaultSettings& settings) {
  state_->faults.Configure(settings);
}

void Drive::set_recording(bool on) {
  state_->record.store(on);
}

void Drive::set_observer(std::function<void(const Request&, const Plan&)> observer) {
  std::lock_guard lock(mutex_);
  // Ignored while a server exists, since its threads may be using the observer.
  if (!server_) state_->observer = std::move(observer);
}

void Drive::script(Action action) {
  state_->script.Push(std::move(action));
}

void Drive::clear_script() {
  state_->script.Clear();
}

void Drive::set_reply_delay(std::chrono::microseconds delay) {
  state_->reply_delay.store(delay);
}

void Drive::drop_tcp_connections() {
  std::lock_guard lock(mutex_);
  // The lock is held throughout, so a concurrent Stop cannot take the server away.
  if (server_) server_->DropTcpConnections();
}

void Drive::set_refuse_tcp(bool refuse) {
  state_->refuse_tcp.store(refuse);
}

size_t Drive::tcp_connections() const {
  std::lock_guard lock(mutex_);
  return server_ ? server_->tcp_connections() : 0;
}

}  // namespace nolvik::sim
