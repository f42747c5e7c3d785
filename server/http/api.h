// The routes of API version 1 under /api/v1, and /metrics.
#pragma once

#include <functional>
#include <string>

#include "core/core.h"
#include "http/reply.h"

namespace nolvikd::web {

struct ApiRequest {
  http::verb method = http::verb::get;
  std::string path;  // without the query
  std::string body;
  std::string client;  // the client's label: "http@127.0.0.1"
  int auth = 401;      // 0: the bearer token is right; 401 missing; 403 wrong
  std::string lease_id;
};

// Called once, on any thread.
using Reply = std::function<void(Response)>;

class Api {
 public:
  Api(Core& core, std::function<size_t()> clients);
  // False when the path is not the API's (the caller serves files then).
  bool Handle(const ApiRequest& request, const Reply& reply);
  // Stop and stop-all are never refused for limits.
  static bool IsStop(http::verb method, const std::string& path);

 private:
  void Drives(const ApiRequest& request, const Reply& reply);
  void Parameters(int drive, const Reply& reply);
  void Parameter(const ApiRequest& request, int drive, const std::string& name, const Reply& reply);
  void CommandRoute(const ApiRequest& request, int drive, const std::string& name,
                    const Reply& reply);
  void StopAll(const ApiRequest& request, const Reply& reply);
  Response Metrics() const;

  Core& core_;
  std::function<size_t()> clients_;
};

}  // namespace nolvikd::web
