#include "broker_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "server_process.h"

extern char** environ;

namespace bench {

BrokerProcess::BrokerProcess(const std::string& dir, const std::string& host, uint16_t port)
    : host_(host), port_(port) {
  const std::string conf = dir + "/mosquitto-" + std::to_string(port) + ".conf";
  // Without set_tcp_nodelay (off by default) the broker holds small messages to a
  // subscriber until the last one is acknowledged: up to 40 ms more at delivery.
  std::ofstream(conf) << "persistence false\nlog_dest none\nallow_anonymous true\n"
                      << "set_tcp_nodelay true\nlistener " << port << " " << host << "\n";
  std::string program = "/usr/sbin/mosquitto", flag = "-c", path = conf;
  char* argv[] = {program.data(), flag.data(), path.data(), nullptr};
  if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, environ) != 0) {
    pid_ = -1;
    return;
  }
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
