#include "broker_process.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "server_process.h"
#include "support/spawn_tied.h"

namespace bench {

BrokerProcess::BrokerProcess(const std::string& dir, const std::string& host, uint16_t port)
    : host_(host), port_(port) {
  const std::string conf = dir + "/mosquitto-" + std::to_string(port) + ".conf";
  // Without set_tcp_nodelay (off by default) the broker holds small messages to a
  // subscriber until the last one is acknowledged: up to 40 ms more at delivery. Run as
  // root, it would switch to its own user, and that change clears its parent-death signal.
  std::ofstream out(conf);
  if (const passwd* user = ::getpwuid(::geteuid())) out << "user " << user->pw_name << "\n";
  out << "persistence false\nlog_dest none\nallow_anonymous true\n"
      << "set_tcp_nodelay true\nlistener " << port << " " << host << "\n";
  out.close();
  // Its own log: run as root it warns about that on every start.
  const std::string log = dir + "/mosquitto-" + std::to_string(port) + ".log";
  const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log_fd < 0) return;
  pid_ = nvtest::SpawnTied({"/usr/sbin/mosquitto", "-c", conf}, {-1, log_fd, log_fd});
  ::close(log_fd);
  if (pid_ <= 0) return;
  for (int i = 0; i < 300 && !ready_; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    ready_ = Accepts(host_, port_);
    if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

BrokerProcess::~BrokerProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace bench
