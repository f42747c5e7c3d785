// Debian's mosquitto as the benchmark's broker: a configuration of its own on one loopback
// address and port, no persistence, no Nagle delay, ended with SIGTERM.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace bench {

class BrokerProcess {
 public:
  // Writes dir/mosquitto.conf, starts the broker and waits until it accepts (at most 3 s).
  BrokerProcess(const std::string& dir, const std::string& host, uint16_t port);
  ~BrokerProcess();
  BrokerProcess(const BrokerProcess&) = delete;
  BrokerProcess& operator=(const BrokerProcess&) = delete;

  bool ok() const { return ready_; }
  std::string url() const { return "mqtt://" + host_ + ":" + std::to_string(port_); }

 private:
  const std::string host_;
  const uint16_t port_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace bench
