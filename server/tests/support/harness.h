// A real nolvikd on loopback for tests: simulated drives in this process, the server as a
// child process with its own configuration, and HTTP and WebSocket clients.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sim/drive.h"

namespace nvserver {

using Json = nlohmann::json;
using Ms = std::chrono::milliseconds;

// Simulated drives at prefix + "2", prefix + "3", ...
class SimDrives {
 public:
  SimDrives(const std::string& prefix, int count);
  ~SimDrives();
  nolvik::sim::Drive& operator[](size_t i) { return *drives_.at(i); }
  size_t size() const { return drives_.size(); }
  const std::string& address(size_t i) const { return drives_.at(i)->address(); }

 private:
  std::vector<std::unique_ptr<nolvik::sim::Drive>> drives_;
};

// A [[drive]] table for each simulated drive, named "d0", "d1", ...
std::string DriveTables(const SimDrives& drives, const std::string& extra = "");

struct HttpResult {
  int status = 0;  // 0: no answer
  std::string body;
  Json json;  // the body parsed, or discarded
  std::map<std::string, std::string> headers;
};

HttpResult Request(const std::string& host, uint16_t port, const std::string& method,
                   const std::string& target, const std::string& body = "",
                   const std::map<std::string, std::string>& headers = {});

// The same over TLS (the server's certificate is not checked: tests make their own).
HttpResult RequestTls(const std::string& host, uint16_t port, const std::string& target);
// The first `count` messages of the stream over WSS (fewer when it fails or times out).
std::vector<Json> ReadTlsStream(const std::string& host, uint16_t port, size_t count);

// A WebSocket client that reads continuously; Next() waits for the next message.
class Stream {
 public:
  Stream();
  ~Stream();
  bool Connect(const std::string& host, uint16_t port,
               const std::map<std::string, std::string>& headers = {},
               std::string* refusal = nullptr);
  bool Send(const Json& message);
  std::optional<Json> Next(Ms limit);
  // The next message for which `want` is true within `limit`; the others are dropped.
  template <typename Want>
  std::optional<Json> NextWhere(Want want, Ms limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      auto left = std::chrono::duration_cast<Ms>(until - std::chrono::steady_clock::now());
      auto m = Next(left);
      if (!m) return std::nullopt;
      if (want(*m)) return m;
    }
    return std::nullopt;
  }
  void Close();
  bool closed() const { return closed_; }

 private:
  void Arm();
  boost::asio::io_context io_;
  std::optional<boost::beast::websocket::stream<boost::beast::tcp_stream>> ws_;
  boost::beast::flat_buffer buffer_;
  std::deque<Json> messages_;
  bool closed_ = true;
};

// nolvikd with a configuration written into the test's own directory.
class Server {
 public:
  Server(std::string host, uint16_t port, std::string name = "nolvikd");
  ~Server();
  // `config` is the whole file; the server is started and waited for (listening).
  bool Start(const std::string& config, const std::vector<std::string>& args = {});
  // Runs nolvikd with these arguments to its end: exit status and output.
  static int RunOnce(const std::vector<std::string>& args, std::string* output);
  // Sends the signal and waits for the exit; the exit status, or -1.
  int Stop(int signal, Ms limit = Ms(5000));
  pid_t pid() const { return pid_; }
  std::string token() const;
  std::string log() const;
  const std::string& config_path() const { return config_path_; }
  const std::string& token_path() const { return token_path_; }

  HttpResult Get(const std::string& target,
                 const std::map<std::string, std::string>& headers = {}) const;
  HttpResult Call(const std::string& method, const std::string& target,
                  const std::string& body = "", bool with_token = true,
                  std::map<std::string, std::string> headers = {}) const;
  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }
  // Waits until the server lists `count` drives that each have a sample (and, with `all_ok`,
  // are ok); false after `limit`.
  bool WaitForSamples(size_t count, bool all_ok, Ms limit = Ms(5000)) const;
  // The [server] lines every test configuration starts with.
  std::string ServerSection(const std::string& extra = "") const;

 private:
  void CheckLog() const;
  std::string host_;
  uint16_t port_;
  std::string dir_;
  std::string config_path_;
  std::string token_path_;
  std::string log_path_;
  pid_t pid_ = -1;
};

// Seeds the library's port list in the test's configuration directory (shared with the
// child), so that the server's local UDP ports do not meet another test program's.
void SeedServerPorts(const SimDrives& drives, uint16_t first_port);

// The start every fixture makes: seeds the ports from `first_port`, starts `server` on its
// [server] lines with `server_keys` and one [[drive]] table per drive with `drive_keys`,
// and waits until every drive has a sample (and, with `all_ok`, is ok). A failure carries
// the server's log.
::testing::AssertionResult Serve(Server& server, const SimDrives& drives, uint16_t first_port,
                                 const std::string& server_keys, const std::string& drive_keys = "",
                                 bool all_ok = true);
// The mode line of a test parametrised over TCP (true) and UDP.
std::string ModeKey(bool tcp);

}  // namespace nvserver
