// The HTTP and WebSocket server: the API, the stream, /metrics and the page's files, over
// plain HTTP or HTTPS/WSS (tls_cert, tls_key).
//
// Threads: Start() starts two I/O threads; Stop() closes the listener and every
// connection and returns once the threads have ended. The Core must outlive the server.
#pragma once

#include <memory>
#include <string>

#include "core/core.h"

namespace nolvikd::web {

struct Shared;

class HttpServer {
 public:
  HttpServer(Core& core, std::string token, std::string web_root);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  bool Start(std::string* error);
  void Stop();
  size_t clients() const;

  // Connections beyond this many get 503 (stop and stop-all are still served).
  static constexpr size_t kMaxClients = 64;

 private:
  std::unique_ptr<Shared> shared_;
};

}  // namespace nolvikd::web
