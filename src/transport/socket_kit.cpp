/*
 * Carries UDP datagrams and TCP client connections over asio and reports what happens through
 * listener callbacks. A shared pool, created on first use, supplies the I/O threads and one more
 * thread for posted callbacks. Starting or connecting builds a session whose reads run on its own
 * strand and reach the listener through a gate, while sends write to the descriptor on the
 * caller's thread. Stopping detaches the session, closes the gate, then the socket, and only then
 * reports the end. Sessions must be stopped before kit::Shutdown, because closing a socket needs
 * the pool's threads.
 */
#include "transport/socket_kit.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <asio.hpp>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>
#include <vector>

namespace nolvik {

// Codes 0 to 14 index the table directly, so the order of the texts matters: 4 gives "Bind SOCKET
// Fail" and 14 the last entry, while 15 and -1 fall through to the unknown text. The result points
// to a string literal and must not be freed.
const char* KitErrorText(int code) {
  static constexpr const char* kTexts[] = {"SUCCESS",
                                           "Illegal State",
                                           "Invalid Parameter",
                                           "Create SOCKET Fail",
                                           "Bind SOCKET Fail",
                                           "Prepare SOCKET Fail",
                                           "Listen SOCKET Fail",
                                           "Create IOCP Fail",
                                           "Create Worker Thread Fail",
                                           "Create Detector Thread Fail",
                                           "Attach SOCKET to IOCP Fail",
                                           "Connect to Server Fail",
                                           "Network Error",
                                           "Process Data Error",
                                           "Send Data Fail"};
  if (code >= 0 && code < static_cast<int>(std::size(kTexts))) return kTexts[code];
  if (code == 101) return "SSL environment not ready";
  return "UNKNOWN ERROR";
}

namespace kit {
namespace {

constexpr int kIoThreads = 2;
constexpr size_t kReceiveBufferSize = 4096;
// Bounds a single wait for room in the socket's send queue, not a whole send: SendAll starts a
// fresh wait at each stall.
constexpr int kSendPollMs = 1000;

// Each pool thread sets its own flag once; on other threads both read false. Gate::Close and
// CloseSocket check the I/O flag so that they don't wait for work their own thread has to finish.
thread_local bool t_io_thread = false;
thread_local bool t_callback_thread = false;

class Pool {
 public:
  // The work guard keeps run() from returning while no handler is pending; without it the I/O
  // threads could end before the first socket is opened.
  Pool() : guard_(asio::make_work_guard(io_)) {
    for (int i = 0; i < kIoThreads; ++i) {
      io_threads_.emplace_back([this] {
        t_io_thread = true;
        io_.run();
      });
    }
    callback_thread_ = std::thread([this] { RunCallbacks(); });
  }
  // Handlers still queued in io_ are not run after stop(), but the callback queue is drained
  // before its thread ends. Every pool thread is joined here, so the deletion must come from a
  // thread outside the pool.
  ~Pool() {
    guard_.reset();
    io_.stop();
    for (auto& t : io_threads_) t.join();
    {
      std::lock_guard lock(cb_mu_);
      cb_stop_ = true;
    }
    cb_cv_.notify_all();
    callback_thread_.join();
  }
  asio::io_context& io() { return io_; }
  void Post(void (*fn)()) {
    {
      std::lock_guard lock(cb_mu_);
      cb_queue_.push_back(fn);
    }
    cb_cv_.notify_one();
  }
  int threads() const { return static_cast<int>(io_threads_.size()) + 1; }

 private:
  // One thread takes callbacks from the front, so they run one at a time in posting order. The
  // lock is dropped around fn(), which lets a callback post another one without deadlock.
  void RunCallbacks() {
    t_callback_thread = true;
    std::unique_lock lock(cb_mu_);
    for (;;) {
      cb_cv_.wait(lock, [&] { return cb_stop_ || !cb_queue_.empty(); });
      if (cb_queue_.empty()) return;  // stopping, nothing left to run
      auto fn = cb_queue_.front();
      cb_queue_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> io_threads_;
  std::mutex cb_mu_;
  std::condition_variable cb_cv_;
  std::deque<void (*)()> cb_queue_;
  bool cb_stop_ = false;
  std::thread callback_thread_;
};

std::mutex g_pool_mu;
Pool* g_pool = nullptr;

// Creation happens under the mutex, so two first callers get the same pool. The reference is good
// only until Shutdown; a later call builds a new pool.
Pool& GetPool() {
  std::lock_guard lock(g_pool_mu);
  if (!g_pool) g_pool = new Pool();
  return *g_pool;
}

// Lets events through until closed; Close waits for the events still running.
class Gate {
 public:
  bool Enter() {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    ++inflight_;
    return true;
  }
  // Pairs with an Enter that returned true; an extra or missing call would upset the count Close
  // waits on.
  void Leave() {
    std::lock_guard lock(mu_);
    if (--inflight_ == 0) cv_.notify_all();
  }
  void Close() {
    std::unique_lock lock(mu_);
    closed_ = true;
    // An event handler that stops its own object cannot wait for itself.
    if (t_io_thread) return;
    cv_.wait(lock, [&] { return inflight_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
  int inflight_ = 0;
};

// Writes all bytes to a socket that asio keeps non-blocking.
bool SendAll(int fd, const uint8_t* data, size_t length, int* err) {
  while (length > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the process. A send may take only part: of 1000 bytes, a first result of 600
    // leaves 400 for the next round.
    ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
    if (n >= 0) {
      data += n;
      length -= static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd, POLLOUT, 0};
      // No room within the wait ends the send as a time-out. Bytes accepted in earlier rounds are
      // not taken back, so a false result can mean that part of the data went out.
      if (::poll(&p, 1, kSendPollMs) > 0) continue;
      *err = ETIMEDOUT;
      return false;
    }
    *err = errno;
    return false;
  }
  return true;
}

std::atomic<CONNID> g_next_connection_id{1};

}  // namespace

void PostCallback(void (*fn)()) {
  if (fn) GetPool().Post(fn);
}

bool OnKitThread() {
  return t_io_thread || t_callback_thread;
}

int ThreadCount() {
  std::lock_guard lock(g_pool_mu);
  return g_pool ? g_pool->threads() : 0;
}

// The pointer is detached under the mutex but deleted outside it: the destructor waits for running
// callbacks, and one of those may call PostCallback or ThreadCount, which need the same mutex.
void Shutdown() {
  Pool* pool;
  {
    std::lock_guard lock(g_pool_mu);
    pool = g_pool;
    g_pool = nullptr;
  }
  delete pool;
}

// State shared by a started object and its pending handlers.
template <typename Socket>
struct SessionBase {
  explicit SessionBase(asio::io_context& io) : strand(asio::make_strand(io)), sock(strand) {}

  // Closes the socket on its strand; waits unless called from an I/O thread.
  void CloseSocket() {
    {
      // Taking fd_mu waits for a send in progress; later senders see -1 and fail instead of using
      // a closed descriptor.
      std::lock_guard lock(fd_mu);
      fd = -1;
    }
    // The promise is shared with the handler because a caller on an I/O thread leaves without
    // waiting, before the handler has set it.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    asio::post(strand, [this, done] {
      asio::error_code ignored;
      sock.close(ignored);
      done->set_value();
    });
    if (!t_io_thread) future.wait();
  }

  // Must stay declared before sock, which is constructed from it. Handlers of sock therefore run
  // one after another on this strand, even with several I/O threads.
  asio::strand<asio::io_context::executor_type> strand;
  Socket sock;
  Gate gate;
  std::mutex fd_mu;  // held while sending, so the descriptor is never closed mid-send
  int fd = -1;
  std::array<uint8_t, kReceiveBufferSize> buffer{};
};

struct UdpSession : SessionBase<asio::ip::udp::socket>, std::enable_shared_from_this<UdpSession> {
  UdpSession(asio::io_context& io, CUdpClient* o, CUdpClientListener* l)
      : SessionBase(io), owner(o), listener(l) {}

  // The handler holds a shared_ptr, so the session and its buffer live as long as a read is
  // pending, even after the client has let go of it.
  void Read() {
    sock.async_receive(
        asio::buffer(buffer),
        [self = shared_from_this()](const asio::error_code& ec, size_t n) { self->OnRead(ec, n); });
  }
  void OnRead(const asio::error_code& ec, size_t n) {
    if (ec == asio::error::operation_aborted || !sock.is_open()) return;
    if (ec) {
      // A drive that is off answers with ICMP errors: no reply, not a closed client.
      if (ec == asio::error::connection_refused || ec == asio::error::host_unreachable ||
          ec == asio::error::network_unreachable || ec == asio::error::message_size) {
        Read();
      }
      return;
    }
    // Empty datagrams raise no event. The listener gets a pointer into the session's buffer, which
    // the next Read overwrites, so the bytes are good only during the call.
    if (n > 0 && gate.Enter()) {
      listener->HandleReceived(owner, buffer.data(), static_cast<int>(n));
      gate.Leave();
    }
    Read();
  }

  CUdpClient* owner;
  CUdpClientListener* listener;
};

// A session goes from idle to connecting to connected, and may become closed from either of the
// last two. Whoever makes the change to closed decides whether a close event is due.
enum class TcpState { kIdle, kConnecting, kConnected, kClosed };

struct TcpSession : SessionBase<asio::ip::tcp::socket>, std::enable_shared_from_this<TcpSession> {
  TcpSession(asio::io_context& io, CTcpAgent* o, CTcpAgentListener* l)
      : SessionBase(io), owner(o), listener(l) {}

  void OnConnect(const asio::error_code& ec) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      TcpState expected = TcpState::kConnecting;
      if (!state.compare_exchange_strong(expected, TcpState::kClosed)) return;
      Deliver([&] { listener->HandleClosed(owner, id, SocketOperation::kConnect, ec.value()); });
      return;
    }
    TcpState expected = TcpState::kConnecting;
    // Fails when StopAgent has already set kClosed during the connect; then neither a connected
    // event nor a read follows.
    if (!state.compare_exchange_strong(expected, TcpState::kConnected)) return;
    Deliver([&] { listener->HandleConnected(owner, id); });
    Read();
  }
  void Read() {
    sock.async_read_some(
        asio::buffer(buffer),
        [self = shared_from_this()](const asio::error_code& ec, size_t n) { self->OnRead(ec, n); });
  }
  void OnRead(const asio::error_code& ec, size_t n) {
    if (ec == asio::error::operation_aborted || !sock.is_open()) return;
    if (ec) {
      // Only the side that finds kConnected here reports the close, so a peer's disconnect racing
      // with StopAgent gives no second event.
      if (state.exchange(TcpState::kClosed) != TcpState::kConnected) return;
      {
        std::lock_guard lock(fd_mu);
        fd = -1;
      }
      asio::error_code ignored;
      sock.close(ignored);
      // An orderly close by the peer is reported as error 0, other failures with their system
      // code.
      int error = ec == asio::error::eof ? 0 : ec.value();
      Deliver([&] { listener->HandleClosed(owner, id, SocketOperation::kReceive, error); });
      return;
    }
    if (n > 0) Deliver([&] { listener->HandleReceived(owner, id, buffer.data(), int(n)); });
    Read();
  }
  template <typename Fn>
  void Deliver(Fn&& fn) {
    if (!gate.Enter()) return;
    fn();
    gate.Leave();
  }

  CTcpAgent* owner;
  CTcpAgentListener* listener;
  std::atomic<TcpState> state{TcpState::kIdle};
  CONNID id = 0;
  asio::ip::tcp::endpoint remote;
};

}  // namespace kit

// ---- CUdpClient ----

CUdpClient::CUdpClient(CUdpClientListener* listener) : listener_(listener) {}

CUdpClient::~CUdpClient() {
  StopClient();
}

int CUdpClient::StartBound(const char* remote, uint16_t remote_port, uint16_t local_port, int async,
                           const char* bind_address) {
  (void)async;  // the outcome always arrives as an event
  auto fail = [&](int code, int err) {
    std::lock_guard lock(mu_);
    last_error_ = code;
    last_errno_ = err;
    return 0;
  };
  {
    std::lock_guard lock(mu_);
    if (session_) return fail(kKitIllegalState, EALREADY);
  }
  if (!remote || !bind_address) return fail(kKitInvalidParam, EINVAL);
  asio::error_code ec;
  // Accepts dotted IPv4 text only; host names are not resolved.
  auto remote_ip = asio::ip::make_address_v4(remote, ec);
  if (ec) return fail(kKitInvalidParam, EINVAL);
  auto bind_ip = asio::ip::make_address_v4(bind_address, ec);
  if (ec) return fail(kKitInvalidParam, EINVAL);

  auto s = std::make_shared<kit::UdpSession>(kit::GetPool().io(), this, listener_);
  s->sock.open(asio::ip::udp::v4(), ec);
  if (ec) return fail(kKitSocketCreate, ec.value());
  s->sock.bind({bind_ip, local_port}, ec);
  if (ec) return fail(kKitSocketBind, ec.value());
  // Connecting a UDP socket sends nothing: it fixes the peer, so that plain send works and
  // datagrams from other addresses are filtered out.
  s->sock.connect({remote_ip, remote_port}, ec);
  if (ec) return fail(kKitConnectServer, ec.value());
  s->sock.non_blocking(true, ec);
  s->fd = s->sock.native_handle();
  // One empty datagram announces the client; a drive ignores it.
  (void)::send(s->fd, "", 0, MSG_NOSIGNAL | MSG_DONTWAIT);
  {
    std::lock_guard lock(mu_);
    session_ = s;
    last_error_ = kKitSuccess;
  }
  // Read completions share this strand, so a reply that arrives at once still reaches the listener
  // after HandleConnected.
  asio::post(s->strand, [s] {
    s->Read();
    if (s->gate.Enter()) {
      s->listener->HandleConnected(s->owner);
      s->gate.Leave();
    }
  });
  return 1;
}

// `length` counts from `data`, not from the offset: length 10 with offset 2 sends the 8 bytes from
// data + 2. HandleSent runs on the caller's thread after fd_mu is released, so a listener may send
// again from it.
int CUdpClient::SendDatagram(const uint8_t* data, int length, int offset) {
  constexpr int kMaxDatagram = 1472;
  std::shared_ptr<kit::UdpSession> s;
  {
    std::lock_guard lock(mu_);
    s = session_;
  }
  auto fail = [&](int code, int err) {
    std::lock_guard lock(mu_);
    last_error_ = code;
    last_errno_ = err;
    return 0;
  };
  if (!s) return fail(kKitIllegalState, ENOTCONN);
  if (!data || length < 0 || offset < 0 || offset > length) return fail(kKitInvalidParam, EINVAL);
  size_t n = static_cast<size_t>(length - offset);
  if (n > kMaxDatagram) return fail(kKitInvalidParam, EMSGSIZE);
  {
    std::lock_guard lock(s->fd_mu);
    if (s->fd < 0) return fail(kKitIllegalState, ENOTCONN);
    ssize_t sent = ::send(s->fd, data + offset, n, MSG_NOSIGNAL);
    // A pending ICMP error from an earlier datagram surfaces here once; send again.
    if (sent < 0 && errno == ECONNREFUSED) sent = ::send(s->fd, data + offset, n, MSG_NOSIGNAL);
    if (sent < 0) return fail(kKitSendData, errno);
  }
  listener_->HandleSent(this, data + offset, static_cast<int>(n));
  return 1;
}

// Moving the session out under the lock lets just one caller do the stop; a second call returns 0
// and raises no event. The destructor comes through here too, so the listener must outlive the
// client.
int CUdpClient::StopClient() {
  std::shared_ptr<kit::UdpSession> s;
  {
    std::lock_guard lock(mu_);
    s = std::move(session_);
  }
  if (!s) return 0;
  s->gate.Close();
  s->CloseSocket();
  listener_->HandleClosed(this, SocketOperation::kClose, 0);
  return 1;
}

int CUdpClient::LastErrorCode() const {
  std::lock_guard lock(mu_);
  return last_error_;
}

// Keeps the system error of the latest failure that recorded one; a success does not reset it.
int CUdpClient::LastSystemError() const {
  std::lock_guard lock(mu_);
  return last_errno_;
}

// ---- CTcpAgent ----

CTcpAgent::CTcpAgent(CTcpAgentListener* listener) : listener_(listener) {}

CTcpAgent::~CTcpAgent() {
  if (IsRunning()) StopAgent();
}

// Opens no socket: it only allows ConnectTo, and StopAgent takes that back.
int CTcpAgent::StartAgent(const char* bind_address, int async_connect, uint16_t bind_port) {
  (void)bind_address;  // connections always bind the default interface and an ephemeral port
  (void)async_connect;
  (void)bind_port;
  std::lock_guard lock(mu_);
  if (running_) {
    last_error_ = kKitIllegalState;
    return 0;
  }
  running_ = true;
  last_error_ = kKitSuccess;
  return 1;
}

// A result of 1 means the attempt has begun; success or failure follows as an event. The id is
// written before that event can occur, so the caller can match the two.
int CTcpAgent::ConnectTo(const char* remote, uint16_t port, CONNID* id) {
  auto fail = [&](int code, int err) {
    std::lock_guard lock(mu_);
    last_error_ = code;
    last_errno_ = err;
    return 0;
  };
  {
    std::lock_guard lock(mu_);
    // The session stays in place after the peer closes or the connect fails, so another connect
    // needs StopAgent and StartAgent first.
    if (!running_ || session_) {
      last_error_ = kKitIllegalState;
      return 0;
    }
  }
  if (!remote) return fail(kKitInvalidParam, EINVAL);
  asio::error_code ec;
  auto ip = asio::ip::make_address_v4(remote, ec);
  if (ec) return fail(kKitInvalidParam, EINVAL);

  auto s = std::make_shared<kit::TcpSession>(kit::GetPool().io(), this, listener_);
  s->sock.open(asio::ip::tcp::v4(), ec);
  if (ec) return fail(kKitSocketCreate, ec.value());
  s->id = kit::g_next_connection_id.fetch_add(1);
  s->remote = {ip, port};
  s->fd = s->sock.native_handle();
  s->state = kit::TcpState::kConnecting;
  if (id) *id = s->id;
  listener_->HandlePrepareConnect(this, s->id, s->fd);
  {
    std::lock_guard lock(mu_);
    session_ = s;
    last_error_ = kKitSuccess;
  }
  asio::post(s->strand, [s] {
    s->sock.async_connect(s->remote, [s](const asio::error_code& e) { s->OnConnect(e); });
  });
  return 1;
}

uint32_t CTcpAgent::CountConnections() const {
  std::lock_guard lock(mu_);
  return session_ && session_->state == kit::TcpState::kConnected ? 1 : 0;
}

// `count` carries the room in and the number of connections out. With one connection and room 0 it
// becomes 1 and the call returns 0, telling the caller how much room to bring; with no connection
// it becomes 0 and the call succeeds.
int CTcpAgent::ListConnectionIds(CONNID ids[], uint32_t* count) const {
  if (!count) return 0;
  std::lock_guard lock(mu_);
  bool connected = session_ && session_->state == kit::TcpState::kConnected;
  uint32_t room = *count;
  *count = connected ? 1 : 0;
  if (!connected) return 1;
  if (room < 1 || !ids) return 0;
  ids[0] = session_->id;
  return 1;
}

// The id check rejects an id kept from an earlier connection. The caller blocks until the socket
// has taken all bytes or SendAll gives up.
int CTcpAgent::SendOnConnection(CONNID id, const uint8_t* data, int length, int offset) {
  std::shared_ptr<kit::TcpSession> s;
  {
    std::lock_guard lock(mu_);
    s = session_;
  }
  auto fail = [&](int code, int err) {
    std::lock_guard lock(mu_);
    last_error_ = code;
    last_errno_ = err;
    return 0;
  };
  if (!s || s->id != id || s->state != kit::TcpState::kConnected)
    return fail(kKitIllegalState, ENOTCONN);
  if (!data || length < 0 || offset < 0 || offset > length) return fail(kKitInvalidParam, EINVAL);
  size_t n = static_cast<size_t>(length - offset);
  {
    std::lock_guard lock(s->fd_mu);
    if (s->fd < 0) return fail(kKitIllegalState, ENOTCONN);
    int err = 0;
    if (!kit::SendAll(s->fd, data + offset, n, &err)) return fail(kKitSendData, err);
  }
  listener_->HandleSent(this, id, data + offset, static_cast<int>(n));
  return 1;
}

int CTcpAgent::IsRunning() const {
  std::lock_guard lock(mu_);
  return running_ ? 1 : 0;
}

int CTcpAgent::StopAgent() {
  std::shared_ptr<kit::TcpSession> s;
  {
    std::lock_guard lock(mu_);
    if (!running_) return 0;
    running_ = false;
    s = std::move(session_);
  }
  if (s) {
    s->gate.Close();
    // A connect still under way, or a connection the peer already ended, gives no close event
    // here; HandleShutdown follows in each case.
    bool was_connected = s->state.exchange(kit::TcpState::kClosed) == kit::TcpState::kConnected;
    s->CloseSocket();
    if (was_connected) listener_->HandleClosed(this, s->id, SocketOperation::kClose, 0);
  }
  listener_->HandleShutdown(this);
  return 1;
}

int CTcpAgent::LastErrorCode() const {
  std::lock_guard lock(mu_);
  return last_error_;
}

int CTcpAgent::LastSystemError() const {
  std::lock_guard lock(mu_);
  return last_errno_;
}

}  // namespace nolvik
