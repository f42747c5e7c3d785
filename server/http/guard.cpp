/*
 * Decides whether a request may go on, by its Host, its Origin, its token and its sender's rate.
 * The host list and the token are fixed at construction, so those checks only read and take no
 * lock. The rate check changes a bucket per client address and holds the mutex while it does.
 * Origin checking reduces to Host checking, and bearer checking to token checking.
 */
#include "http/guard.h"

#include <algorithm>
#include <cctype>

#include "core/token.h"

namespace nolvikd::web {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The host part of "host", "host:port", "[v6]" or "[v6]:port".
std::string HostPart(std::string_view host) {
  // "[::1]:8080" gives "::1" and "NAS:8080" gives "nas". An unclosed bracket gives an empty host,
  // which HostAllowed refuses.
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return "";
    return Lower(host.substr(1, close - 1));
  }
  auto colon = host.find(':');
  return Lower(host.substr(0, colon));
}

}  // namespace

Guard::Guard(const ServerConfig& config, std::string token) : token_(std::move(token)) {
  // Entries are compared whole with a host that has lost its port and brackets, so they must be
  // written without either.
  for (const auto& h : config.allowed_hosts) hosts_.push_back(Lower(h));
  hosts_.push_back(Lower(config.listen_host));
}

bool Guard::HostAllowed(std::string_view header) const {
  std::string host = HostPart(header);
  if (host.empty()) return false;
  if (IsLoopbackHost(host)) return true;
  return std::find(hosts_.begin(), hosts_.end(), host) != hosts_.end();
}

bool Guard::OriginAllowed(std::string_view origin) const {
  if (origin.empty()) return true;
  auto scheme = origin.find("://");
  if (scheme == std::string_view::npos) return false;
  std::string_view rest = origin.substr(scheme + 3);
  return HostAllowed(rest.substr(0, rest.find('/')));
}

int Guard::CheckToken(std::string_view token) const {
  if (token.empty()) return 401;
  // With no token configured, whatever the client offers is refused with 403.
  if (token_.empty() || !SameToken(std::string(token), token_)) return 403;
  return 0;
}

int Guard::CheckBearer(std::string_view authorization) const {
  constexpr std::string_view kBearer = "Bearer ";
  if (authorization.empty()) return 401;
  if (authorization.substr(0, kBearer.size()) != kBearer) return 401;
  return CheckToken(authorization.substr(kBearer.size()));
}

bool Guard::Admit(const std::string& address) {
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  if (buckets_.size() > 4096) buckets_.clear();  // a bound on what a crowd of clients costs
  Bucket& b = buckets_[address];
  // A bucket just created has no time yet and keeps its full burst of 100. Later calls refill it
  // by elapsed time: half a second adds 25 tokens, and the total stops at 100.
  if (b.at != std::chrono::steady_clock::time_point{}) {
    double seconds = std::chrono::duration<double>(now - b.at).count();
    b.tokens = std::min(kBurst, b.tokens + seconds * kRequestsPerSecond);
  }
  b.at = now;
  // A refused request costs no token, but its time is recorded, so the fraction earned so far is
  // kept.
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

}  // namespace nolvikd::web
