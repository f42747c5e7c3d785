// What the HTTP and WebSocket sessions share: the core, the checks, the routes, the files,
// the count of clients and the stream hub.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/core.h"
#include "http/api.h"
#include "http/files.h"
#include "http/guard.h"
#include "http/views.h"

namespace nolvikd::web {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A WebSocket client as the hub sees it. Its methods are called on the server's one I/O
// thread, which runs every session's handlers.
class StreamClient {
 public:
  virtual ~StreamClient() = default;
  virtual void SendSnapshot(const std::shared_ptr<const Snapshot>& snapshot,
                            const std::shared_ptr<const std::string>& all) = 0;
  virtual void SendEvent(const std::shared_ptr<const std::string>& text) = 0;
};

// One subscription to the core for every stream client: the full snapshot message is made
// once per period and shared, and handed to all clients by one job on the I/O thread rather
// than a wake-up per client.
class StreamHub {
 public:
  StreamHub(Core& core, asio::io_context& io) : core_(core), io_(io) {}
  void Start();
  void Stop();
  void Add(const std::shared_ptr<StreamClient>& client);
  void Remove(const StreamClient* client);

 private:
  std::vector<std::shared_ptr<StreamClient>> Clients();

  Core& core_;
  asio::io_context& io_;
  uint64_t subscription_ = 0;
  std::mutex mutex_;
  std::vector<std::weak_ptr<StreamClient>> clients_;
};

struct Shared {
  Shared(Core& c, std::string token, std::string web_root)
      : core(c),
        guard(c.config().server, std::move(token)),
        api(c, [this] { return clients.load(); }),
        files(c, std::move(web_root)),
        hub(c, io) {}
  Core& core;
  Guard guard;
  Api api;
  Files files;
  StreamHub hub;
  std::atomic<size_t> clients{0};
  std::atomic<uint64_t> next_stream{1};
  // One I/O thread: no handler blocks, and every completion stays on it without waking
  // another thread.
  asio::io_context io{1};
  std::optional<asio::ssl::context> tls;
  std::optional<tcp::acceptor> acceptor;
  std::vector<std::thread> threads;
};

// Counts a connection for as long as it lives.
class ClientSlot {
 public:
  explicit ClientSlot(Shared& shared) : shared_(shared) { count_ = ++shared_.clients; }
  ~ClientSlot() { --shared_.clients; }
  ClientSlot(const ClientSlot&) = delete;
  ClientSlot& operator=(const ClientSlot&) = delete;
  bool over_limit() const;

 private:
  Shared& shared_;
  size_t count_;
};

// Starts serving one accepted connection (plain or TLS).
void ServeHttp(Shared& shared, tcp::socket socket);
void ServeHttps(Shared& shared, tcp::socket socket);

}  // namespace nolvikd::web
