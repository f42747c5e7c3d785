// One HTTP connection: reads requests within the limits, checks them, and answers from the
// API or the files; a WebSocket upgrade hands the connection to the stream.
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include "http/browser_policy.h"
#include "http/server.h"
#include "http/stream.h"

namespace nolvikd::web {
namespace beast = boost::beast;

namespace {

constexpr size_t kHeaderLimit = 16 * 1024;
constexpr size_t kBodyLimit = 64 * 1024;
// Bodies between 64 KiB and this size are read and dropped before the 413; a larger declared
// length is refused straight after the header.
constexpr size_t kDiscardLimit = 4 * 1024 * 1024;
constexpr auto kReadTimeout = std::chrono::seconds(30);

// Serves the requests of one connection in turn: Read, OnHeader, OnRequest, Dispatch, Send, then
// Read again. Each pending operation holds a shared_ptr to the session, which is destroyed when
// none is left. Only one operation runs at a time, so the members need no lock.
template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Shared& shared, Stream stream, std::string ip)
      : shared_(shared),
        stream_(std::move(stream)),
        ip_(std::move(ip)),
        slot_(std::make_unique<ClientSlot>(shared)) {}

  void Run() {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      beast::get_lowest_layer(stream_).expires_after(kReadTimeout);
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                // After a failed handshake nothing else holds the session, so it
                                // and its socket end here.
                                if (!ec) self->Read();
                              });
    } else {
      Read();
    }
  }

 private:
  void Read() {
    // A parser handles a single message, so each request gets a new one. buffer_ stays, because it
    // may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // The header's Content-Length is checked against this while the header is read.
    parser_->body_limit(kDiscardLimit);
    // This deadline covers the header and the body together, since OnHeader does not renew it. On
    // a kept connection it also limits the idle time between requests.
    beast::get_lowest_layer(stream_).expires_after(kReadTimeout);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    if (ec == http::error::header_limit)
      return Send(
          ErrorReply(http::status::request_header_fields_too_large, "the header is too large"),
          true);
    if (ec == http::error::body_limit) return Send(TooLarge(), true);
    if (ec) return Close();
    auto length = parser_->content_length();
    // A declared 100 KiB is read under the 4 MiB limit and then answered with 413. A chunked body
    // declares no length, takes the other branch and is stopped at 64 KiB while it is read.
    if (length && *length > kBodyLimit) {
      // Read and drop the body first, so that the client sees the 413 and not a reset.
      discarding_ = true;
    } else {
      parser_->body_limit(kBodyLimit);
    }
    http::async_read(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](beast::error_code ec, size_t) { self->OnRequest(ec); });
  }

  static Response TooLarge() {
    return ErrorReply(http::status::payload_too_large, "the body is larger than 64 KiB");
  }

  void OnRequest(beast::error_code ec) {
    // Part of the body is still unread, so the next request could not be found in the stream and
    // the connection has to close.
    if (ec == http::error::body_limit) return Send(TooLarge(), true);
    if (ec) return Close();
    request_ = parser_->release();
    if (discarding_) {
      discarding_ = false;
      // The body was consumed in full, so the connection may go on with another request if the
      // client wants that.
      return Send(TooLarge(), !request_.keep_alive());
    }
    Dispatch();
  }

  // The checks run in a fixed order: Host, Origin, client limit, rate, and then the route. A stop
  // request skips the limit and the rate, but not Host and Origin, and its token result still goes
  // to the API.
  void Dispatch() {
    std::string path(request_.target());
    path = path.substr(0, path.find('?'));
    bool stop = Api::IsStop(request_.method(), path);
    if (!shared_.guard.HostAllowed(request_[http::field::host])) {
      return Send(
          ErrorReply(http::status::forbidden, "the Host header names no address of this server"),
          false);
    }
    if (!shared_.guard.OriginAllowed(request_[http::field::origin])) {
      return Send(ErrorReply(http::status::forbidden, "requests from this Origin are refused"),
                  false);
    }
    // Closing frees the slot. The limit was judged when the connection opened, so it would not
    // lift for this one when others leave.
    if (slot_->over_limit() && !stop) {
      return Send(ErrorReply(http::status::service_unavailable, "too many clients"), true);
    }
    // Testing stop first means that a stop takes nothing from the client's allowance.
    if (!stop && !shared_.guard.Admit(ip_)) {
      return Send(ErrorReply(http::status::too_many_requests, "too many requests; slow down"),
                  false);
    }
    if (beast::websocket::is_upgrade(request_)) {
      if (path != "/api/v1/stream")
        return Send(ErrorReply(http::status::not_found, "no stream here"), true);
      // The stream sets its own WebSocket time-outs, and the HTTP deadline must not cut it off.
      beast::get_lowest_layer(stream_).expires_never();
      // Stream, request and slot move away, so nothing here may use them afterwards. Passing the
      // slot on keeps the connection counted once, without a gap.
      StartStream(shared_, std::move(stream_), std::move(request_), ip_, std::move(slot_));
      return;
    }
    if (path == "/api/v1/stream") {
      if (request_.method() != http::verb::get) {
        Response r = ErrorReply(http::status::method_not_allowed, "method not allowed here");
        r.set(http::field::allow, "GET");
        return Send(std::move(r), false);
      }
      return Send(ErrorReply(http::status::upgrade_required, "this is a WebSocket"), false);
    }
    ApiRequest api;
    api.method = request_.method();
    api.path = path;
    api.body = std::move(request_.body());
    api.client = "http@" + ip_;
    // The result, 0, 401 or 403, is only passed along; the request is not refused here for its
    // token.
    api.auth = shared_.guard.CheckBearer(request_[http::field::authorization]);
    api.lease_id = std::string(request_["X-Nolvik-Lease"]);
    auto self = this->shared_from_this();
    auto executor = stream_.get_executor();
    // The callback may run later and on another thread. It keeps the session alive and posts the
    // reply to the stream's executor, so Send stays on the I/O thread. No further request is read
    // before that reply is written.
    bool handled = shared_.api.Handle(api, [self, executor](Response r) {
      asio::post(executor, [self, r = std::move(r)]() mutable { self->Send(std::move(r), false); });
    });
    if (handled) return;
    if (request_.method() != http::verb::get && request_.method() != http::verb::head) {
      Response r = ErrorReply(http::status::method_not_allowed, "method not allowed here");
      r.set(http::field::allow, "GET, HEAD");
      return Send(std::move(r), false);
    }
    Send(shared_.files.Serve(path), false);
  }

  void Send(Response response, bool close) {
    close = close || !request_.keep_alive();
    response.version(11);
    response.set(http::field::server, "nolvikd");
    SetBrowserPolicy(response, request_[http::field::host]);
    response.keep_alive(!close);
    if (request_.method() == http::verb::head) {
      // Content-Length was already set from the full body and stays, which is what a HEAD reply
      // should carry.
      response.body().clear();
    }
    // async_write keeps only a reference to the message, so the handler holds it until the write
    // is done.
    auto r = std::make_shared<Response>(std::move(response));
    beast::get_lowest_layer(stream_).expires_after(kReadTimeout);
    http::async_write(stream_, *r,
                      [self = this->shared_from_this(), r, close](beast::error_code ec, size_t) {
                        if (ec || close) return self->Close();
                        // Send reads request_ even for errors found in a header. Without the
                        // reset, a 431 after a HEAD request would lose its body.
                        self->request_ = {};
                        self->Read();
                      });
  }

  void Close() {
    beast::error_code ec;
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      // The closing exchange needs the peer's answer, so a short deadline keeps a silent peer from
      // holding the session.
      beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(2));
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
    } else {
      // Closes only the sending side, after the data already written; the socket itself closes
      // with the session.
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    }
  }

  Shared& shared_;
  Stream stream_;
  std::string ip_;
  std::unique_ptr<ClientSlot> slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::request<http::string_body> request_;
  bool discarding_ = false;
};

std::string PeerAddress(const tcp::socket& socket) {
  beast::error_code ec;
  auto peer = socket.remote_endpoint(ec);
  // The peer may be gone already, in which case there is no address; such connections share the
  // name "unknown" and its allowance.
  return ec ? "unknown" : peer.address().to_string();
}

}  // namespace

bool ClientSlot::over_limit() const {
  // count_ includes this connection: the 64th has 64 and is served, the 65th is over.
  return count_ > HttpServer::kMaxClients;
}

void ServeHttp(Shared& shared, tcp::socket socket) {
  // The address has to be read before the socket is moved into the session.
  std::string ip = PeerAddress(socket);
  std::make_shared<HttpSession<PlainStream>>(shared, PlainStream(std::move(socket)), ip)->Run();
}

void ServeHttps(Shared& shared, tcp::socket socket) {
  std::string ip = PeerAddress(socket);
  std::make_shared<HttpSession<TlsStream>>(
      shared, TlsStream(PlainStream(std::move(socket)), *shared.tls), ip)
      ->Run();
}

}  // namespace nolvikd::web
