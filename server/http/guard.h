// The checks every request passes: Host and Origin (no DNS rebinding), the token, the rate
// of requests per client.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"

namespace nolvikd::web {

class Guard {
 public:
  Guard(const ServerConfig& config, std::string token);

  // A Host header (with or without port) naming this server: a loopback name, the listen
  // address, or one of allowed_hosts.
  bool HostAllowed(std::string_view host) const;
  // An Origin header: absent is allowed (not a browser); else its host must be allowed.
  bool OriginAllowed(std::string_view origin) const;
  // 0 when the bearer token is right, 401 when missing, 403 when wrong (or no token exists).
  int CheckBearer(std::string_view authorization) const;
  int CheckToken(std::string_view token) const;
  // Takes one request from the client's allowance; false when it is used up.
  bool Admit(const std::string& address);

  static constexpr double kRequestsPerSecond = 50;
  static constexpr double kBurst = 100;

 private:
  struct Bucket {
    double tokens = kBurst;
    std::chrono::steady_clock::time_point at{};
  };
  std::vector<std::string> hosts_;
  std::string token_;
  std::mutex mutex_;
  std::map<std::string, Bucket> buckets_;
};

}  // namespace nolvikd::web
