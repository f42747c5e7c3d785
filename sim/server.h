// The sockets of one simulated drive: a UDP socket and a TCP listener on the drive's address,
// served on the shared io_context.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "sim/state.h"

namespace nolvik::sim {

class ServerCore;

class Server {
 public:
  // Binds and listens; returns null with `error` set when that fails. The address must be a
  // loopback address.
  static std::unique_ptr<Server> Start(std::shared_ptr<DriveState> state,
                                       const std::string& address, uint16_t udp_port,
                                       uint16_t tcp_port, std::string* error);
  ~Server();  // stops

  // Closes everything; returns once no handler of this server runs or will run.
  void Stop();
  // Closes every open TCP connection; returns once they are closed.
  void DropTcpConnections();
  size_t tcp_connections() const;
  uint16_t udp_port() const { return udp_port_; }
  uint16_t tcp_port() const { return tcp_port_; }

 private:
  Server(std::shared_ptr<ServerCore> core, std::future<void> finished);

  std::shared_ptr<ServerCore> core_;
  std::future<void> finished_;
  uint16_t udp_port_ = 0;
  uint16_t tcp_port_ = 0;
};

}  // namespace nolvik::sim
