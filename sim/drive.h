// A simulated drive on a loopback address: answers Vexl frames and the raw Ping and wake-up
// requests over UDP and TCP, records what it received, and follows scripted replies.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/model.h"
#include "sim/script.h"
#include "sim/wire.h"

namespace nolvik::sim {

struct DriveState;
class Server;

class Drive {
 public:
  using Request = sim::Request;
  using Action = sim::Action;

  static constexpr uint16_t kUdpPort = 7775;
  static constexpr uint16_t kTcpPort = 7776;

  explicit Drive(std::string address);
  ~Drive();
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  // Binds UDP address:udp_port and listens on TCP address:tcp_port. A running drive stays
  // as it is; a stopped one may be started again (the store and the record are kept).
  bool Start(std::string* error = nullptr);
  void Stop();
  bool running() const;
  const std::string& address() const { return address_; }
  // Before Start; port 0 picks a free port, which udp_port()/tcp_port() then report.
  void set_udp_port(uint16_t port);
  void set_tcp_port(uint16_t port);
  uint16_t udp_port() const;
  uint16_t tcp_port() const;

  // Traffic record.
  std::vector<Request> requests() const;
  std::vector<std::string> commands() const;  // the framed requests' command texts
  void clear_requests();
  bool wait_for_requests(size_t count, std::chrono::milliseconds timeout) const;
  std::optional<uint16_t> last_udp_peer_port() const;
  // On by default; a benchmark switches it off so that the record does not grow.
  void set_record_requests(bool record);

  // Parameter store, holding the catalogue's parameters from the start. A command equal to a
  // key is a query ("AC" -> "AC=25.000"); a longer command is a write of the rest to the
  // longest key in front of it ("AC30" -> "%", "HV21.500" sets "HV2").
  void set_param(const std::string& key, const std::string& value);
  std::optional<std::string> param(const std::string& key) const;
  // Reply text for framed commands that are neither a query nor a write ("?1" without it).
  void set_default_reply(std::string text);
  void clear_default_reply();
  void set_ping_reply(uint32_t word, std::array<uint8_t, 6> hw);
  // The believable drive: motion over time, status and readings, "PR" and "IF" applied.
  void set_realistic(bool on);
  // Its motion now (status word, position, velocity), seen from outside: no request, so a
  // watchdog is not fed. Nothing unless the drive is believable.
  std::optional<Model::Motion> motion() const;
  // A fault the believable drive raises by itself, as no request can: the bits join its
  // alarm word and its motion stops; the alarm reset ("AR") clears them. False unless the
  // drive is believable.
  bool raise_alarm(uint32_t bits);
  // Random loss, delay and busy replies for requests the script leaves to the drive.
  void set_faults(const FaultSettings& settings);
  // Off: requests are not kept (a long-running simulator).
  void set_recording(bool on);
  // Called on a server thread for every request with its reply steps; before Start only.
  void set_observer(std::function<void(const Request&, const Plan&)> observer);

  // Scripted replies: one queued action per request, FIFO; the store answers when the
  // queue is empty.
  static Action Reply(std::string raw_bytes) { return Action::Reply(std::move(raw_bytes)); }
  static Action ReplyText(std::string text) { return Action::ReplyText(std::move(text)); }
  static Action NoReply() { return Action::NoReply(); }
  static Action Delayed(std::chrono::microseconds delay, Action inner) {
    return Action::Delayed(delay, std::move(inner));
  }
  static Action Busy() { return Action::Busy(); }
  static Action Stray(std::string prefix, Action inner) {
    return Action::Stray(std::move(prefix), std::move(inner));
  }
  static Action Split(std::vector<std::string> chunks, std::chrono::milliseconds gap) {
    return Action::Split(std::move(chunks), gap);
  }
  static Action DropConnection() { return Action::DropConnection(); }
  // A reset in the middle of a reply: Stray(partial_reply, ResetConnection()).
  static Action ResetConnection() { return Action::ResetConnection(); }
  static Action Default() { return Action::Default(); }
  void script(Action action);
  void clear_script();
  // For every reply from the store, counted from each request's arrival on its own: replies
  // of different drives, and of requests queued on one TCP connection, overlap their delays.
  void set_reply_delay(std::chrono::microseconds delay);

  // TCP connections.
  void drop_tcp_connections();  // returns once they are closed
  void set_refuse_tcp(bool refuse);
  size_t tcp_connections() const;

 private:
  const std::string address_;
  const std::shared_ptr<DriveState> state_;
  mutable std::mutex mutex_;  // guards the ports and the server
  uint16_t udp_port_ = kUdpPort;
  uint16_t tcp_port_ = kTcpPort;
  std::unique_ptr<Server> server_;
};

}  // namespace nolvik::sim
