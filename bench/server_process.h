// nolvikd as the benchmark runs it: a configuration of its own, a child process, its CPU
// time from /proc, SIGTERM at the end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct ServerSetup {
  std::string program;  // nolvikd
  std::string dir;      // holds the configuration and the token file
  std::string host;     // listen address
  uint16_t port = 0;
  int poll_hz = 50;
  std::vector<std::string> drive_addresses;
  std::string extra;  // more of the configuration file, after the drives ([mqtt])
};

// The server built beside this benchmark (build/<preset>/server/nolvikd); empty when none.
std::string BuiltServer();

class ServerProcess {
 public:
  // Writes the configuration, starts the server and waits until it accepts connections.
  explicit ServerProcess(const ServerSetup& setup);
  ~ServerProcess();  // SIGTERM, then SIGKILL if it lingers
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool ok() const { return ready_; }
  const std::string& error() const { return error_; }
  // User and system time of the server's threads so far, in seconds.
  double CpuSeconds() const;

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string error_;
};

// User and system time of a process (0 for this one), in seconds; negative when unreadable.
double ProcessCpuSeconds(pid_t pid);

}  // namespace bench
