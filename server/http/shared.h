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

// A WebSocket client as the hub sees it; its methods post to the client's own strand.
class StreamClient {
 public:
  virtual ~StreamClient() = default;
  virtual void PostSnapshot(const std::shared_ptr<const Snapshot>& snapshot,
                            const std::shared_ptr<const std::string>& all) = 0;
  virtual void PostEvent(const std::shared_ptr<const std::string>& text) = 0;
};

// One subscription to the core for every stream client: the full snapshot message is made
// once per period and shared.
class StreamHub {
 public:
  explicit StreamHub(Core& core) : core_(core) {}
  void Start();
  void Stop();
  void Add(const std::shared_ptr<StreamClient>& client);
  void Remove(const StreamClient* client);

 private:
  Core& core_;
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
        hub(c) {}
  Core& core;
  Guard guard;
  Api api;
  Files files;
  StreamHub hub;
  std::atomic<size_t> clients{0};
  std::atomic<uint64_t> next_stream{1};
  asio::io_context io{2};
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
