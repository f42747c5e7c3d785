/*
 * Runs nolvikd as a child process against simulated drives and talks to it as an HTTP, TLS or
 * WebSocket client. Serve ties the steps together: it seeds the ports, starts the child on a
 * generated configuration and polls until samples arrive. Request and RequestTls open one
 * connection per call and report a network failure as a result left at its defaults. Stream works
 * asynchronously on an io_context of its own, which advances only inside Send, Next and Close, so
 * its handlers run on the caller's thread and need no lock. Server keeps pid_ positive while a
 * child is left to reap.
 */
#include "support/harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/host_config.h"
#include "support/child.h"
#include "support/loopback.h"
#include "support/test_env.h"

namespace nvserver {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// nolvikd, ended by SIGTERM when the test ends, however it ends.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
  std::vector<std::string> argv = {NOLVIKD_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return nvtest::SpawnProgram(argv, log);
}

// The exit status, or -1 after killing it when it did not end within `limit`.
int Reap(pid_t pid, Ms limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // With WNOHANG, waitpid returns 0 as long as the child runs, so this polls every 5 ms instead of
  // blocking past the limit.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait ends soon; it collects the child, which
      // would otherwise stay a zombie.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(Ms(5));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Follows the shell's convention: an end by SIGABRT (6) gives 134, by SIGTERM (15) gives 143,
  // which tells a crash from an ordinary exit status.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// A completed TCP connect is the whole test: nothing is sent, and the socket closes when the
// function returns.
bool CanConnect(const std::string& host, uint16_t port) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({asio::ip::make_address(host), port}, ec);
  return !ec;
}

}  // namespace

SimDrives::SimDrives(const std::string& prefix, int count) {
  for (int i = 0; i < count; ++i) {
    auto d = std::make_unique<nolvik::sim::Drive>(prefix + std::to_string(i + 2));
    d->set_realistic(true);
    std::string error;
    // EXPECT rather than ASSERT: a drive that fails to start is reported but still stored, so
    // size() and the indexes match count.
    EXPECT_TRUE(d->Start(&error)) << error;
    drives_.push_back(std::move(d));
  }
}

SimDrives::~SimDrives() {
  for (auto& d : drives_) d->Stop();
}

std::string DriveTables(const SimDrives& drives, const std::string& extra) {
  std::string text;
  for (size_t i = 0; i < drives.size(); ++i) {
    // The extra lines land inside the table just opened, before the next [[drive]] header, so each
    // drive gets its own copy of them.
    text += "[[drive]]\nname = \"d" + std::to_string(i) + "\"\naddress = \"" + drives.address(i) +
            "\"\n" + extra + "\n";
  }
  return text;
}

void SeedServerPorts(const SimDrives& drives, uint16_t first_port) {
  std::vector<std::string> addresses;
  for (size_t i = 0; i < drives.size(); ++i) addresses.push_back(drives.address(i));
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // ASSERT macros return from the enclosing function on failure, which is why this one returns
  // void; without the variable there is no directory to write to.
  ASSERT_NE(xdg, nullptr);
  ASSERT_TRUE(
      nolvik::sim::WriteHostConfig(xdg, nvtest::TestDir() + "/Nolvik Lib.ini", addresses,
                                   nolvik::sim::ConsecutivePorts(first_port, addresses.size())));
}

HttpResult Request(const std::string& host, uint16_t port, const std::string& method,
                   const std::string& target, const std::string& body,
                   const std::map<std::string, std::string>& headers) {
  HttpResult result;
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(std::chrono::seconds(10));
  boost::system::error_code ec;
  stream.connect(tcp::endpoint(asio::ip::make_address(host), port), ec);
  if (ec) return result;
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, host + ":" + std::to_string(port));
  for (const auto& [k, v] : headers) req.set(k, v);
  req.body() = body;
  if (!body.empty()) req.set(http::field::content_type, "application/json");
  // Derives Content-Length from the body, so it has to follow the assignment of the body.
  req.prepare_payload();
  http::write(stream, req, ec);
  if (ec) return result;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A parser is used instead of a plain response because only it lets the body limit be set. A
  // longer answer ends in an error, hence status 0.
  parser.body_limit(16 * 1024 * 1024);
  http::read(stream, buffer, parser, ec);
  if (ec) return result;
  auto res = parser.release();
  result.status = static_cast<int>(res.result_int());
  result.body = res.body();
  // Names keep the server's spelling and the map compares case, so look them up exactly as sent.
  // Of a repeated header the last value remains.
  for (const auto& field : res)
    result.headers[std::string(field.name_string())] = std::string(field.value());
  // The false argument turns exceptions off: an empty or non-JSON body gives a discarded value,
  // and status and body remain usable.
  result.json = Json::parse(result.body, nullptr, false);
  return result;
}

// Sends a GET without a body and, unlike Request, leaves the result's headers empty.
HttpResult RequestTls(const std::string& host, uint16_t port, const std::string& target) {
  HttpResult result;
  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_verify_mode(asio::ssl::verify_none);
  beast::ssl_stream<beast::tcp_stream> stream(io, tls);
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(10));
  boost::system::error_code ec;
  beast::get_lowest_layer(stream).connect(tcp::endpoint(asio::ip::make_address(host), port), ec);
  // The TLS handshake needs the connected TCP layer beneath it; the shared ec skips it when
  // connecting failed.
  if (!ec) stream.handshake(asio::ssl::stream_base::client, ec);
  if (ec) return result;
  http::request<http::empty_body> req{http::verb::get, target, 11};
  req.set(http::field::host, host + ":" + std::to_string(port));
  http::write(stream, req, ec);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  if (!ec) http::read(stream, buffer, res, ec);
  if (ec) return result;
  result.status = static_cast<int>(res.result_int());
  result.body = res.body();
  result.json = Json::parse(result.body, nullptr, false);
  return result;
}

std::vector<Json> ReadTlsStream(const std::string& host, uint16_t port, size_t count) {
  std::vector<Json> messages;
  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_verify_mode(asio::ssl::verify_none);
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(io, tls);
  beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10));
  boost::system::error_code ec;
  beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address(host), port), ec);
  if (!ec) ws.next_layer().handshake(asio::ssl::stream_base::client, ec);
  // The layers come up from the bottom: TCP, then TLS, then the WebSocket upgrade, each only if
  // the one before succeeded.
  if (!ec) ws.handshake(host + ":" + std::to_string(port), "/api/v1/stream", ec);
  beast::flat_buffer buffer;
  while (!ec && messages.size() < count) {
    ws.read(buffer, ec);
    if (ec) break;
    messages.push_back(Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false));
    // Each read appends to the buffer, so without this the next message would be parsed together
    // with the previous one.
    buffer.consume(buffer.size());
  }
  return messages;
}

Stream::Stream() = default;
Stream::~Stream() {
  Close();
}

bool Stream::Connect(const std::string& host, uint16_t port,
                     const std::map<std::string, std::string>& headers, std::string* refusal) {
  // Each connection gets a new stream object, so a Stream can be connected again after Close.
  ws_.emplace(io_);
  boost::system::error_code ec;
  beast::get_lowest_layer(*ws_).expires_after(std::chrono::seconds(5));
  beast::get_lowest_layer(*ws_).connect(tcp::endpoint(asio::ip::make_address(host), port), ec);
  if (ec) return false;
  // The decorator runs when the upgrade request is built, during handshake, so it must be set
  // before that. It is stored in the stream and therefore holds its own copy of the headers.
  ws_->set_option(websocket::stream_base::decorator([headers](websocket::request_type& r) {
    for (const auto& [k, v] : headers) r.set(k, v);
  }));
  websocket::response_type response;
  ws_->handshake(response, host + ":" + std::to_string(port), "/api/v1/stream", ec);
  if (ec) {
    // The refusal is the HTTP status as text, for example "401" when the server answers the
    // upgrade with that.
    if (refusal) *refusal = std::to_string(response.result_int());
    return false;
  }
  // The deadline set above would otherwise also apply to the long-lived read that Arm starts and
  // end a quiet stream after 5 seconds.
  beast::get_lowest_layer(*ws_).expires_never();
  closed_ = false;
  Arm();
  return true;
}

// Keeps one read outstanding: the handler stores the message, empties the buffer and arms the next
// read. An error ends the chain and sets closed_, which Next and Send check.
void Stream::Arm() {
  ws_->async_read(buffer_, [this](boost::system::error_code ec, size_t) {
    if (ec) {
      closed_ = true;
      return;
    }
    messages_.push_back(Json::parse(beast::buffers_to_string(buffer_.data()), nullptr, false));
    buffer_.consume(buffer_.size());
    Arm();
  });
}

bool Stream::Send(const Json& message) {
  if (closed_) return false;
  std::string text = message.dump();
  bool done = false;
  bool ok = false;
  // Completion is delivered only while io_ runs, so the loop below drives it. Messages that arrive
  // meanwhile are queued by the read handler for a later Next. A true result means the message was
  // written, not that the server acted on it.
  ws_->async_write(asio::buffer(text), [&](boost::system::error_code ec, size_t) {
    done = true;
    ok = !ec;
  });
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done && std::chrono::steady_clock::now() < until) io_.run_one_for(Ms(100));
  return ok;
}

std::optional<Json> Stream::Next(Ms limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (messages_.empty() && !closed_ && std::chrono::steady_clock::now() < until) {
    // The cast truncates, so with 0.4 ms left it gives 0 and the loop would spin without waiting;
    // the extra millisecond prevents that.
    io_.run_one_for(std::chrono::duration_cast<Ms>(until - std::chrono::steady_clock::now()) +
                    Ms(1));
  }
  // Queued messages are handed out even after the connection has ended; nullopt means the queue is
  // empty, and closed() then tells an ended stream from a timeout.
  if (messages_.empty()) return std::nullopt;
  Json m = std::move(messages_.front());
  messages_.pop_front();
  return m;
}

void Stream::Close() {
  if (!ws_) return;
  if (!closed_) {
    boost::system::error_code ec;
    // Ends the TCP connection directly, without a WebSocket close handshake, so the server sees an
    // abrupt disconnect.
    beast::get_lowest_layer(*ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(*ws_).socket().close(ec);
  }
  closed_ = true;
  // Delivers the aborted read to its handler while ws_ still exists; destroying the stream first
  // would leave that handler pending.
  io_.poll();
  ws_.reset();
  // Once poll runs out of work the io_context counts as stopped and would run nothing more, so a
  // later Connect depends on this.
  io_.restart();
  messages_.clear();
}

Server::Server(std::string host, uint16_t port, std::string name)
    : host_(std::move(host)), port_(port) {
  dir_ = nvtest::TestDir();
  // All the paths derive from name, so two servers in the same test need different names or they
  // would share configuration, token and log.
  config_path_ = dir_ + "/" + name + ".toml";
  token_path_ = dir_ + "/" + name + ".token";
  log_path_ = dir_ + "/" + name + ".log";
}

Server::~Server() {
  if (pid_ > 0) Stop(SIGTERM);
}

std::string Server::ServerSection(const std::string& extra) const {
  // The extra keys follow directly under [server]. In TOML a key belongs to the latest header, so
  // drive tables have to come after this text.
  return "[server]\nlisten = \"" + host_ + ":" + std::to_string(port_) + "\"\ntoken_file = \"" +
         token_path_ + "\"\n" + extra + "\n";
}

bool Server::Start(const std::string& config, const std::vector<std::string>& args) {
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the child is spawned.
  std::ofstream(config_path_) << config;
  std::vector<std::string> all = {"--config", config_path_};
  all.insert(all.end(), args.begin(), args.end());
  pid_ = Spawn(all, log_path_);
  if (pid_ < 0) return false;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has just been reaped, so its number may be reused; clearing it keeps the
      // destructor from signalling another process.
      pid_ = -1;
      ADD_FAILURE() << "nolvikd ended at start:\n" << log();
      return false;
    }
    if (CanConnect(host_, port_)) return true;
    std::this_thread::sleep_for(Ms(10));
  }
  // Here pid_ stays set, so the destructor still ends the child that did not listen.
  ADD_FAILURE() << "nolvikd did not listen within 10 s:\n" << log();
  return false;
}

int Server::RunOnce(const std::vector<std::string>& args, std::string* output) {
  std::string log = nvtest::TestDir() + "/run-once.log";
  pid_t pid = Spawn(args, log);
  if (pid < 0) return -1;
  int status = Reap(pid, Ms(10000));
  // Read after Reap, so the log holds what the program wrote up to its end, also when it was
  // killed after 10 seconds and the status is -1.
  if (output) *output = ReadFile(log);
  return status;
}

int Server::Stop(int signal, Ms limit) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  int status = Reap(pid_, limit);
  // Makes a second Stop return -1 and leaves the destructor nothing to do. The log check follows
  // the exit because leak reports are written only when the process ends.
  pid_ = -1;
  CheckLog();
  return status;
}

void Server::CheckLog() const {
  std::string text = log();
  for (const char* mark : {"runtime error:", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                           "WARNING: ThreadSanitizer"}) {
    if (text.find(mark) != std::string::npos) {
      // Printed so that the sanitizer presets' checks of the output see it too.
      std::printf("nolvikd's log:\n%s\n", text.c_str());
      ADD_FAILURE() << "nolvikd reported: " << mark;
      return;
    }
  }
}

std::string Server::token() const {
  std::string text = ReadFile(token_path_);
  // Without a newline, find gives npos and substr returns the whole text; a file that cannot be
  // read gives an empty token.
  return text.substr(0, text.find('\n'));
}

std::string Server::log() const {
  return ReadFile(log_path_);
}

HttpResult Server::Get(const std::string& target,
                       const std::map<std::string, std::string>& headers) const {
  return Request(host_, port_, "GET", target, "", headers);
}

bool Server::WaitForSamples(size_t count, bool all_ok, Ms limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    auto r = Get("/api/v1/drives");
    // The count must match exactly. A failed request leaves no array here, so it counts as not
    // ready and is tried again until the limit.
    bool all = r.json.is_array() && r.json.size() == count;
    for (const auto& d : r.json) {
      // Once all is false, the short circuit keeps the fields from being read, which matters when
      // the answer was not the expected array.
      all = all && (!all_ok || d["state"] == "ok") && d["seq"].get<uint64_t>() > 0;
    }
    if (all) return true;
    std::this_thread::sleep_for(Ms(20));
  }
  return false;
}

HttpResult Server::Call(const std::string& method, const std::string& target,
                        const std::string& body, bool with_token,
                        std::map<std::string, std::string> headers) const {
  // The token file is read anew for each call. The token replaces an Authorization header passed
  // in, so a test that sends its own must set with_token to false.
  if (with_token) headers["Authorization"] = "Bearer " + token();
  return Request(host_, port_, method, target, body, headers);
}

::testing::AssertionResult Serve(Server& server, const SimDrives& drives, uint16_t first_port,
                                 const std::string& server_keys, const std::string& drive_keys,
                                 bool all_ok) {
  // Comes before Start so that the port list is already in place when the child begins to run.
  SeedServerPorts(drives, first_port);
  if (!server.Start(server.ServerSection(server_keys) + DriveTables(drives, drive_keys))) {
    return ::testing::AssertionFailure() << "nolvikd did not start:\n" << server.log();
  }
  if (!server.WaitForSamples(drives.size(), all_ok)) {
    return ::testing::AssertionFailure() << "the drives did not come up:\n" << server.log();
  }
  return ::testing::AssertionSuccess();
}

std::string ModeKey(bool tcp) {
  // The trailing newline lets the result be joined with other keys in server_keys or drive_keys.
  return tcp ? "mode = \"tcp\"\n" : "mode = \"udp\"\n";
}

}  // namespace nvserver
