/*
 * Serves a simulated drive over UDP and TCP on a loopback address. Server::Start binds both
 * sockets on the caller's thread and then posts Begin to the core's strand, where receiving,
 * accepting and timers run from then on. Each request becomes a Plan of steps: UDP plans run
 * independently of each other, while a TCP session queues its steps and performs one at a time.
 * Pending handlers keep the core alive, so Stop posts Shutdown to end them, gives up its own
 * reference and waits until the core is destroyed.
 */
#include "sim/server.h"

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <set>

#include "sim/capture.h"
#include "sim/io_pool.h"

namespace nolvik::sim {
namespace {

using asio::ip::tcp;
using asio::ip::udp;
using Strand = asio::strand<asio::io_context::executor_type>;

// Larger than the biggest IPv4 UDP payload, so no datagram is cut short.
constexpr size_t kDatagramMax = 65536;
constexpr size_t kStreamChunk = 4096;

// Fulfils the promise when destroyed; the first member of the core, so it goes last.
struct FinishSignal {
  std::promise<void> promise;
  ~FinishSignal() { promise.set_value(); }
};

class TcpSession;

}  // namespace

// Everything the io threads touch. Handlers hold it by shared_ptr and run on its strand, so
// its members need no lock; the core dies only after its last handler has run.
class ServerCore : public std::enable_shared_from_this<ServerCore> {
 public:
  explicit ServerCore(std::shared_ptr<DriveState> state)
      : state_(std::move(state)),
        strand_(asio::make_strand(SharedIoContext())),
        udp_(strand_),
        acceptor_(strand_),
        pending_(strand_) {}

  bool Bind(const std::string& address, uint16_t udp_port, uint16_t tcp_port, std::string* error);
  // To be called once, as a promise hands out its future a single time.
  std::future<void> finished() { return finish_.promise.get_future(); }
  void Begin() {
    ReceiveDatagram();
    Accept();
  }
  void Shutdown();
  void CloseSessions();

  Plan Answer(const Request& request) { return sim::Answer(*state_, request); }
  void Forget(const std::shared_ptr<TcpSession>& session);

  Strand& strand() { return strand_; }
  bool stopped() const { return stopped_; }
  size_t session_count() const { return session_count_.load(); }
  uint16_t udp_port() const { return udp_port_; }
  uint16_t tcp_port() const { return tcp_port_; }

 private:
  void ReceiveDatagram();
  void OnDatagram(const asio::error_code& ec, size_t size);
  // Sends the plan's steps from `from` on; `waited` says the delay of step `from` has passed.
  void RunDatagramPlan(udp::endpoint peer, std::shared_ptr<const Plan> plan, size_t from,
                       bool waited);
  void Accept();
  void OnAccept(const asio::error_code& ec);

  FinishSignal finish_;
  std::shared_ptr<DriveState> state_;
  // Declared before the sockets because they are constructed from it.
  Strand strand_;
  udp::socket udp_;
  tcp::acceptor acceptor_;
  tcp::socket pending_;
  // One buffer and one sender serve all datagrams, so a single receive may be outstanding.
  std::array<char, kDatagramMax> datagram_{};
  udp::endpoint sender_;
  // Sessions and core refer to each other; Forget breaks that cycle when a session closes.
  std::set<std::shared_ptr<TcpSession>> sessions_;
  // Waiting datagram plans, kept here so that Shutdown can cancel them.
  std::set<std::shared_ptr<asio::steady_timer>> timers_;
  // Atomic because it is read from threads outside the strand.
  std::atomic<size_t> session_count_{0};
  bool stopped_ = false;
  uint16_t udp_port_ = 0;
  uint16_t tcp_port_ = 0;
  capture::Endpoint local_;  // the UDP socket's address and port, for the capture
};

namespace {

// One accepted connection: cuts the stream into requests and carries out their reply steps
// strictly in order. A request's first step is due its delay after the request arrived, so
// requests queued behind a slow one do not add up their delays.
class TcpSession : public std::enable_shared_from_this<TcpSession> {
 public:
  TcpSession(std::shared_ptr<ServerCore> core, tcp::socket socket)
      : core_(std::move(core)), socket_(std::move(socket)), timer_(core_->strand()) {
    asio::error_code ec;
    auto peer = socket_.remote_endpoint(ec);
    peer_port_ = ec ? 0 : peer.port();
    host_ = Captured(peer);
    drive_ = Captured(socket_.local_endpoint(ec));
    // Sends small steps without waiting to merge them, so split replies keep their timing.
    socket_.set_option(tcp::no_delay(true), ec);
    if (auto* capture = Capture()) capture->TcpOpened(host_, drive_);
  }

  void Start() { Read(); }

  // `how`: who ended the connection, for the capture.
  void Close(capture::TcpClose how = capture::TcpClose::kByDrive) {
    // Closing can be asked for by the host, a scripted drop or the server; only the first call
    // counts and sets the reason the capture records.
    if (closed_) return;
    closed_ = true;
    if (auto* capture = Capture()) capture->TcpClosed(host_, drive_, how);
    asio::error_code ec;
    timer_.cancel();
    socket_.close(ec);
    // Steps not yet performed are given up with the connection.
    pending_.clear();
    core_->Forget(shared_from_this());
  }

 private:
  void Read() {
    socket_.async_read_some(
        asio::buffer(buffer_),
        [self = shared_from_this()](const asio::error_code& ec, size_t n) { self->OnRead(ec, n); });
  }

  void OnRead(const asio::error_code& ec, size_t size) {
    // A read that completed before Close still gets its handler run, and its bytes must not be
    // answered.
    if (closed_) return;
    if (ec) {
      Close(ec == asio::error::eof ? capture::TcpClose::kByHost : capture::TcpClose::kReset);
      return;
    }
    if (auto* capture = Capture()) {
      capture->TcpData(host_, drive_, true, reinterpret_cast<const uint8_t*>(buffer_.data()), size);
    }
    assembler_.Feed(std::string_view(buffer_.data(), size));
    // One arrival time serves all requests in this read: two with a delay of 20 ms are both due at
    // 20 ms, not at 20 and 40.
    const auto arrival = std::chrono::steady_clock::now();
    // A read may complete no request or several.
    while (std::optional<std::string> bytes = assembler_.Next()) {
      Request request = ClassifyRequest(std::move(*bytes), true, peer_port_);
      request.received = arrival;
      Plan plan = core_->Answer(request);
      for (size_t i = 0; i < plan.size(); ++i) {
        std::optional<std::chrono::steady_clock::time_point> due;
        // Later steps get no due time, as their delay runs from the end of the step before.
        if (i == 0) due = arrival + plan[i].delay;
        pending_.push_back(Queued{std::move(plan[i]), due});
      }
    }
    Pump();
    // Reading goes on while replies wait, so later requests get their true arrival time. If Pump
    // has closed the socket, this read fails and OnRead returns at once.
    Read();
  }

  void Pump() {
    // busy_ covers both waiting and writing, which keeps one step in progress and the replies in
    // order. Whoever finishes a step clears it and calls Pump again.
    if (busy_ || closed_ || pending_.empty()) return;
    busy_ = true;
    Queued next = std::move(pending_.front());
    pending_.pop_front();
    Step step = std::move(next.step);
    // A due time already past, as after a slow predecessor, means sending at once.
    if (next.due ? *next.due <= std::chrono::steady_clock::now() : step.delay.count() <= 0) {
      Perform(std::move(step));
      return;
    }
    if (next.due)
      timer_.expires_at(*next.due);
    else
      timer_.expires_after(step.delay);
    timer_.async_wait(
        [self = shared_from_this(), step = std::move(step)](const asio::error_code& ec) mutable {
          // A timer that had expired before the cancel reports no error, hence the second check.
          if (ec || self->closed_) return;
          self->Perform(std::move(step));
        });
  }

  void Perform(Step step) {
    if (step.drop) {
      if (step.reset) {
        // Linger with a zero time-out: close sends a reset and discards unsent bytes.
        asio::error_code ignored;
        socket_.set_option(asio::socket_base::linger(true, 0), ignored);
      }
      Close(step.reset ? capture::TcpClose::kReset : capture::TcpClose::kByDrive);
      return;
    }
    // Nothing to write, so the step only served its delay.
    if (step.bytes.empty()) {
      busy_ = false;
      Pump();
      return;
    }
    // The bytes must stay in place until the write completes, which outlasts the local step.
    writing_ = std::move(step.bytes);
    asio::async_write(socket_, asio::buffer(writing_),
                      [self = shared_from_this()](const asio::error_code& ec, size_t) {
                        self->busy_ = false;
                        if (ec) {
                          self->Close(capture::TcpClose::kReset);
                          return;
                        }
                        if (auto* capture = Capture()) {
                          capture->TcpData(self->host_, self->drive_, false,
                                           reinterpret_cast<const uint8_t*>(self->writing_.data()),
                                           self->writing_.size());
                        }
                        self->Pump();
                      });
  }

  std::shared_ptr<ServerCore> core_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::array<char, kStreamChunk> buffer_{};
  StreamAssembler assembler_;
  struct Queued {
    Step step;
    std::optional<std::chrono::steady_clock::time_point> due;  // set for a request's first step
  };
  std::deque<Queued> pending_;
  std::string writing_;
  uint16_t peer_port_ = 0;
  capture::Endpoint host_;
  capture::Endpoint drive_;
  bool busy_ = false;
  bool closed_ = false;
};

std::string Describe(const char* what, const std::string& address, uint16_t port,
                     const asio::error_code& ec) {
  return std::string(what) + " " + address + ":" + std::to_string(port) + ": " + ec.message();
}

}  // namespace

// Must finish before Begin, since it uses the sockets outside the strand. On failure it fills
// `error`, which must not be null.
bool ServerCore::Bind(const std::string& address, uint16_t udp_port, uint16_t tcp_port,
                      std::string* error) {
  asio::error_code ec;
  asio::ip::address ip = asio::ip::make_address(address, ec);
  if (ec || !ip.is_v4() || !ip.is_loopback()) {
    *error = "not an IPv4 loopback address: " + address;
    return false;
  }
  udp_.open(udp::v4(), ec);
  // Each call is made only if the one before succeeded, so ec keeps the first failure for the
  // message.
  if (!ec) udp_.bind(udp::endpoint(ip, udp_port), ec);
  // Sending happens in the strand's handlers, where a full socket buffer must not block.
  if (!ec) udp_.non_blocking(true, ec);
  if (ec) {
    *error = Describe("bind UDP", address, udp_port, ec);
    return false;
  }
  acceptor_.open(tcp::v4(), ec);
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(tcp::endpoint(ip, tcp_port), ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = Describe("listen TCP", address, tcp_port, ec);
    return false;
  }
  // Read back from the socket because port 0 lets the system choose one.
  udp_port_ = udp_.local_endpoint(ec).port();
  local_ = Captured(udp_.local_endpoint(ec));
  tcp_port_ = acceptor_.local_endpoint(ec).port();
  return true;
}

// Runs on the strand. stopped_ is set first so that handlers still to come return without starting
// new work.
void ServerCore::Shutdown() {
  stopped_ = true;
  asio::error_code ec;
  udp_.close(ec);
  acceptor_.close(ec);
  CloseSessions();
  // Each waiting timer handler holds the core; without the cancel, Stop would have to sit out the
  // longest delay.
  for (const auto& timer : timers_) timer->cancel();
  timers_.clear();
}

void ServerCore::CloseSessions() {
  // Close() removes the session from the set, so walk a copy.
  std::set<std::shared_ptr<TcpSession>> open = sessions_;
  for (const auto& session : open) session->Close();
}

void ServerCore::Forget(const std::shared_ptr<TcpSession>& session) {
  // The count follows the set, so forgetting a session twice does not lower it twice.
  if (sessions_.erase(session) > 0) session_count_.fetch_sub(1);
}

void ServerCore::ReceiveDatagram() {
  udp_.async_receive_from(asio::buffer(datagram_), sender_,
                          [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                            self->OnDatagram(ec, n);
                          });
}

void ServerCore::OnDatagram(const asio::error_code& ec, size_t size) {
  if (stopped_ || ec == asio::error::operation_aborted) return;
  if (auto* capture = Capture(); capture && !ec) {
    capture->Udp(Captured(sender_), local_, reinterpret_cast<const uint8_t*>(datagram_.data()),
                 size);
  }
  // An empty datagram is no request.
  if (!ec && size > 0) {
    // The bytes are copied out before the next receive overwrites the buffer.
    Request request = ClassifyRequest(std::string(datagram_.data(), size), false, sender_.port());
    request.received = std::chrono::steady_clock::now();
    auto plan = std::make_shared<const Plan>(Answer(request));
    RunDatagramPlan(sender_, std::move(plan), 0, false);
  }
  // Receiving resumes after other errors too, as one reported for an earlier send must not silence
  // the drive.
  ReceiveDatagram();
}

// Sends steps until one has a delay, then leaves a timer that resumes at that step. Plans of
// different requests can overlap, so a delayed reply may leave after the reply to a later request.
void ServerCore::RunDatagramPlan(udp::endpoint peer, std::shared_ptr<const Plan> plan, size_t from,
                                 bool waited) {
  for (size_t i = from; i < plan->size(); ++i) {
    const Step& step = (*plan)[i];
    if (step.delay.count() > 0 && !(waited && i == from)) {
      auto timer = std::make_shared<asio::steady_timer>(strand_, step.delay);
      timers_.insert(timer);
      timer->async_wait(
          [self = shared_from_this(), timer, peer, plan, i](const asio::error_code& ec) {
            self->timers_.erase(timer);
            if (ec || self->stopped_) return;
            // Without `waited` the same step would start its delay over and never be sent.
            self->RunDatagramPlan(peer, plan, i, true);
          });
      return;
    }
    if (step.drop) continue;
    // Non-blocking: a datagram the socket cannot take now is lost, as on a real network.
    asio::error_code failed;
    udp_.send_to(asio::buffer(step.bytes), peer, 0, failed);
    if (auto* capture = Capture(); capture && !failed) {
      capture->Udp(local_, Captured(peer), reinterpret_cast<const uint8_t*>(step.bytes.data()),
                   step.bytes.size());
    }
  }
}

void ServerCore::Accept() {
  acceptor_.async_accept(
      pending_, [self = shared_from_this()](const asio::error_code& ec) { self->OnAccept(ec); });
}

void ServerCore::OnAccept(const asio::error_code& ec) {
  if (stopped_ || ec == asio::error::operation_aborted) return;
  if (!ec) {
    tcp::socket socket = std::move(pending_);
    // The moved-from socket is replaced so that the next accept has a fresh one on the strand.
    pending_ = tcp::socket(strand_);
    // A refused host still sees the connection open before it ends, since it has been accepted by
    // then.
    if (state_->refuse_tcp.load()) {
      asio::error_code ignored;
      socket.close(ignored);
    } else {
      auto session = std::make_shared<TcpSession>(shared_from_this(), std::move(socket));
      // Registered before reading starts, so that a shutdown finds the session.
      sessions_.insert(session);
      session_count_.fetch_add(1);
      session->Start();
    }
  }
  Accept();
}

// Returns null when binding fails, with the reason in `error` if one was given. The sockets are
// bound on return, so the ports are known even though Begin may not have run yet.
std::unique_ptr<Server> Server::Start(std::shared_ptr<DriveState> state, const std::string& address,
                                      uint16_t udp_port, uint16_t tcp_port, std::string* error) {
  auto core = std::make_shared<ServerCore>(std::move(state));
  std::string ignored;
  if (!core->Bind(address, udp_port, tcp_port, error ? error : &ignored)) return nullptr;
  std::future<void> finished = core->finished();
  asio::post(core->strand(), [core] { core->Begin(); });
  return std::unique_ptr<Server>(new Server(std::move(core), std::move(finished)));
}

Server::Server(std::shared_ptr<ServerCore> core, std::future<void> finished)
    : core_(std::move(core)),
      finished_(std::move(finished)),
      udp_port_(core_->udp_port()),
      tcp_port_(core_->tcp_port()) {}

Server::~Server() {
  Stop();
}

// Blocks until the last handler has let go of the core; a second call does nothing. Calling it
// from a handler on the core's strand would deadlock, as Shutdown could not run.
void Server::Stop() {
  if (!core_) return;
  asio::post(core_->strand(), [core = core_] { core->Shutdown(); });
  // Must come before the wait: the core cannot be destroyed while this reference exists.
  core_.reset();
  finished_.wait();
}

// Returns once the sessions are closed. The server keeps listening, so hosts can connect again.
void Server::DropTcpConnections() {
  if (!core_) return;
  std::promise<void> done;
  // `done` is a local captured by reference, which the wait below keeps in scope until it is set.
  asio::post(core_->strand(), [core = core_, &done] {
    core->CloseSessions();
    done.set_value();
  });
  done.get_future().wait();
}

// A snapshot that may change at once, and 0 after Stop.
size_t Server::tcp_connections() const {
  return core_ ? core_->session_count() : 0;
}

}  // namespace nolvik::sim
