/*
 * Opens the listening socket, hands accepted connections to HTTP or HTTPS sessions and runs the
 * I/O thread they share. Start prepares TLS and the listener before it starts the hub, the accept
 * loop and the thread, so a failed Start leaves nothing running. Stop ends the hub's subscription,
 * stops the I/O context and joins the thread. Handlers refer to the Shared object, which therefore
 * has to outlive them.
 */
#include "http/server.h"

#include <boost/asio/ssl.hpp>

#include "http/shared.h"

namespace nolvikd::web {
namespace {

void Accept(Shared& shared) {
  // One thread runs the I/O context, so a connection's handlers never run at once and need no
  // strand (whose type-erased executor would cost an allocation per operation).
  shared.acceptor->async_accept(
      shared.io, [&shared](boost::system::error_code ec, tcp::socket socket) {
        // Ends the loop once the listener is closed. Other errors, such as running out of
        // descriptors, concern one accept, and the loop goes on.
        if (ec == asio::error::operation_aborted || !shared.acceptor->is_open()) return;
        if (!ec) {
          boost::system::error_code nodelay;
          // Small stream messages should leave at once rather than wait to be merged. A failure is
          // ignored, as the connection works without the option.
          socket.set_option(tcp::no_delay(true), nodelay);
          shared.tls ? ServeHttps(shared, std::move(socket)) : ServeHttp(shared, std::move(socket));
        }
        Accept(shared);
      });
}

}  // namespace

HttpServer::HttpServer(Core& core, std::string token, std::string web_root)
    : shared_(std::make_unique<Shared>(core, std::move(token), std::move(web_root))) {}

HttpServer::~HttpServer() {
  Stop();
}

size_t HttpServer::clients() const {
  return shared_->clients.load();
}

bool HttpServer::Start(std::string* error) {
  const ServerConfig& config = shared_->core.config().server;
  boost::system::error_code ec;
  if (!config.tls_cert.empty()) {
    // Having a context here is also what makes Accept choose HTTPS for new connections.
    shared_->tls.emplace(asio::ssl::context::tls_server);
    auto& tls = *shared_->tls;
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                    asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
    tls.use_certificate_chain_file(config.tls_cert, ec);
    if (!ec) tls.use_private_key_file(config.tls_key, asio::ssl::context::pem, ec);
    if (ec) {
      if (error) *error = "cannot load tls_cert/tls_key: " + ec.message();
      return false;
    }
  }
  // Parses a numeric address only; a name such as "localhost" is not looked up and ends in the
  // error below.
  auto address = asio::ip::make_address(config.listen_host, ec);
  if (ec) {
    if (error) *error = "bad listen address " + config.listen_host;
    return false;
  }
  tcp::endpoint endpoint(address, config.listen_port);
  auto& acceptor = shared_->acceptor.emplace(shared_->io);
  acceptor.open(endpoint.protocol(), ec);
  // Lets a restarted server bind while connections of the previous run still linger in TIME_WAIT.
  // Each step runs only if the one before succeeded, so ec holds the first failure.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    if (error)
      *error = "cannot listen on " + config.listen_host + ":" + std::to_string(config.listen_port) +
               ": " + ec.message();
    return false;
  }
  shared_->hub.Start();
  // The pending accept must exist before the thread starts, because run() returns as soon as the
  // context has no work.
  Accept(*shared_);
  shared_->threads.emplace_back([this] { shared_->io.run(); });
  return true;
}

void HttpServer::Stop() {
  if (!shared_) return;
  shared_->hub.Stop();
  if (shared_->acceptor) {
    asio::post(shared_->io, [this] {
      boost::system::error_code ec;
      shared_->acceptor->close(ec);
    });
  }
  // Makes run() return without waiting for open connections to finish, so that the joins below can
  // end. Stop must not be called from the I/O thread, which cannot join itself.
  shared_->io.stop();
  for (auto& t : shared_->threads) {
    if (t.joinable()) t.join();
  }
  shared_->threads.clear();
}

}  // namespace nolvikd::web
