/*
 * Keeps requests in arrival order behind one mutex. Recording appends and wakes waiters, while
 * readers get copies that later recording cannot change.
 */
#include "sim/traffic.h"

namespace nolvik::sim {

void Traffic::Record(const Request& request) {
  {
    std::lock_guard lock(mutex_);
    // Comes before the enabled check, so the port stays current while keeping is off.
    if (!request.tcp) last_udp_peer_port_ = request.peer_port;
    if (!enabled_) return;
    requests_.push_back(request);
    // An arrival time set by the caller is kept; only an unset one is filled in.
    if (requests_.back().received == std::chrono::steady_clock::time_point{})
      requests_.back().received = std::chrono::steady_clock::now();
  }
  changed_.notify_all();
}

void Traffic::set_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

std::vector<Request> Traffic::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> Traffic::commands() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const Request& r : requests_) {
    if (r.framed) out.push_back(r.command);
  }
  return out;
}

void Traffic::Clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool Traffic::WaitFor(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Counts the requests held now, so Clear starts the count over; false means the timeout passed
  // with fewer than count.
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::optional<uint16_t> Traffic::last_udp_peer_port() const {
  std::lock_guard lock(mutex_);
  return last_udp_peer_port_;
}

}  // namespace nolvik::sim
