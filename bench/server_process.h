// nolvikd as the benchmark runs it: a configuration written into a directory of its own, a
// child process that is ready once it sends READY=1 to the notify socket it was given (as
// under systemd), its CPU time from /proc, SIGTERM at the end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// The [mqtt] section: an edge node with deadbands 0 on both signals that have one.
struct MqttSetup {
  std::string broker{};  // "mqtt://127.0.136.1:18836"
  std::string group_id{};
  std::string edge_node_id{};
  int publish_hz = 20;
};

struct ServerSetup {
  std::string program{};  // nolvikd
  std::string dir{};      // the server's own: configuration, token file, store
  std::string host{};     // listen address
  uint16_t port = 0;
  int poll_hz = 50;
  std::vector<std::string> drive_addresses{};
  std::string extra{};              // more of the configuration file, after the drives
  std::optional<MqttSetup> mqtt{};  // none: no edge node
  std::string drive_prefix = "d";   // the drives are named prefix1, prefix2, ...
};

// The configuration file for a setup.
std::string ServerConfiguration(const ServerSetup& setup);
// The name of drive k (from 0) of a setup.
std::string DriveName(const ServerSetup& setup, size_t k);

// The server built beside this benchmark (build/<preset>/server/nolvikd); empty when none.
std::string BuiltServer();

// True when a TCP connection to host:port is accepted.
bool Accepts(const std::string& host, uint16_t port);

class ServerProcess {
 public:
  // Creates setup.dir, writes the configuration, starts the server and waits until it is
  // ready (at most 10 s).
  explicit ServerProcess(const ServerSetup& setup);
  ~ServerProcess();  // SIGTERM, then SIGKILL if it lingers
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool ok() const { return ready_; }
  const std::string& error() const { return error_; }
  // User and system time of the server's threads so far, in seconds.
  double CpuSeconds() const;
  // The sum over the drives of a counter in the server's /metrics; negative when unread.
  double MetricTotal(const std::string& family) const;

 private:
  bool WaitUntilReady(int notify_fd);

  std::string host_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string error_;
};

// User and system time of a process (0 for this one), in seconds; negative when unreadable.
double ProcessCpuSeconds(pid_t pid);

}  // namespace bench
