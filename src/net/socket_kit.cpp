#include "net/socket_kit.h"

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
constexpr int kSendPollMs = 1000;

thread_local bool t_io_thread = false;
thread_local bool t_callback_thread = false;
// The session whose read_mu this thread holds while it reads and delivers, if any.
thread_local const void* t_reading = nullptr;

// Holds a session's read_mu, if free, and marks this thread as its reader.
class ReadGuard {
 public:
  ReadGuard(std::mutex& mu, const void* session) : lock_(mu, std::try_to_lock) {
    if (lock_) t_reading = session;
  }
  ~ReadGuard() {
    if (lock_) t_reading = nullptr;
  }
  explicit operator bool() const { return lock_.owns_lock(); }

 private:
  std::unique_lock<std::mutex> lock_;
};

class Pool {
 public:
  Pool() : guard_(asio::make_work_guard(io_)) {
    for (int i = 0; i < kIoThreads; ++i) {
      io_threads_.emplace_back([this] {
        t_io_thread = true;
        io_.run();
      });
    }
    callback_thread_ = std::thread([this] { RunCallbacks(); });
  }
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

 private:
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
Pool* g_pool = nullptr;  // guarded by g_pool_mu
size_t g_objects = 0;    // kit objects alive, guarded by g_pool_mu

Pool& GetPool() {
  std::lock_guard lock(g_pool_mu);
  if (!g_pool) g_pool = new Pool();
  return *g_pool;
}

// Takes the pool out of use under the lock and stops it outside: a callback that runs while
// it stops may start a new one.
void StopPool(bool only_when_idle) {
  Pool* pool;
  {
    std::lock_guard lock(g_pool_mu);
    if (only_when_idle && g_objects != 0) return;
    pool = g_pool;
    g_pool = nullptr;
  }
  delete pool;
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
  void Leave() {
    std::lock_guard lock(mu_);
    if (--inflight_ == 0) cv_.notify_all();
  }
  // `reading`: this thread is delivering a receipt of the gate's own object.
  void Close(bool reading) {
    std::unique_lock lock(mu_);
    closed_ = true;
    // An event handler that stops its own object cannot wait for itself.
    if (t_io_thread || reading) return;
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
    ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
    if (n >= 0) {
      data += n;
      length -= static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd, POLLOUT, 0};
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

void Shutdown() {
  StopPool(false);
}

void StopIfIdle() {
  // A kit thread cannot join itself; the next stop from a host thread, or the unload, ends
  // the pool then.
  if (t_io_thread || t_callback_thread) return;
  StopPool(true);
}

ObjectCount::ObjectCount() {
  std::lock_guard lock(g_pool_mu);
  ++g_objects;
}

ObjectCount::~ObjectCount() {
  std::lock_guard lock(g_pool_mu);
  --g_objects;
}

// State shared by a started object and its pending handlers.
template <typename Socket>
struct SessionBase {
  explicit SessionBase(asio::io_context& io) : strand(asio::make_strand(io)), sock(strand) {}

  const void* key() const { return this; }
  // True on the thread that reads and delivers this session's receipts right now.
  bool Reading() const { return t_reading == key(); }

  // Closes the socket on its strand; waits unless called from an I/O thread.
  void CloseSocket() {
    ForgetDescriptor();
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    asio::post(strand, [this, done] {
      asio::error_code ignored;
      sock.close(ignored);
      done->set_value();
    });
    if (!t_io_thread) future.wait();
  }

  // Sends and receives stop using the descriptor before it is closed. A receive handler
  // that stops its own object already holds read_mu.
  void ForgetDescriptor() {
    if (Reading()) {
      std::lock_guard lock(fd_mu);
      fd = -1;
      return;
    }
    std::scoped_lock lock(fd_mu, read_mu);
    fd = -1;
  }

  // Waits on the strand until the socket is readable, then runs OnReadable there.
  template <typename Self>
  static void WaitReadable(const std::shared_ptr<Self>& self) {
    self->sock.async_wait(asio::socket_base::wait_read, [self](const asio::error_code& ec) {
      if (ec == asio::error::operation_aborted || !self->sock.is_open()) return;
      self->OnReadable(ec);
    });
  }

  asio::strand<asio::io_context::executor_type> strand;
  Socket sock;
  Gate gate;
  // fd is written under both mutexes, so either one guards reading it. fd_mu is held while
  // sending, read_mu while reading and delivering: receipts are delivered one at a time and
  // in the order the socket gave them, whichever thread reads them.
  std::mutex fd_mu;
  std::mutex read_mu;
  int fd = -1;
  std::array<uint8_t, kReceiveBufferSize> buffer{};  // guarded by read_mu
};

// A pending ICMP error of a UDP socket: a drive that is off answers no datagram, and the
// socket itself stays usable.
bool TransientDatagramError(int err) {
  return err == ECONNREFUSED || err == EHOSTUNREACH || err == ENETUNREACH;
}

struct UdpSession : SessionBase<asio::ip::udp::socket>, std::enable_shared_from_this<UdpSession> {
  UdpSession(asio::io_context& io, CUdpClient* o, CUdpClientListener* l)
      : SessionBase(io), owner(o), listener(l) {}

  // The reader is an I/O thread or a host thread waiting for a reply (ReceivePending);
  // whoever finds read_mu taken leaves the datagrams to its holder.
  void OnReadable(const asio::error_code& ec) {
    if (ec) return;
    {
      // Taken: a host thread is reading. Waiting again re-arms the descriptor, so that
      // datagrams coming after its last read still wake this side.
      ReadGuard lock(read_mu, key());
      if (lock && !Drain()) return;
    }
    WaitReadable(shared_from_this());
  }
  // Delivers every datagram waiting in the socket; read_mu held. False when the socket
  // failed for good.
  bool Drain(int* delivered = nullptr) {
    for (;;) {
      if (fd < 0) return true;
      // MSG_TRUNC gives the datagram's real length: one too long for the buffer is dropped.
      ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
      if (n < 0) {
        if (errno == EINTR || TransientDatagramError(errno)) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
      }
      if (n == 0 || static_cast<size_t>(n) > buffer.size() || !gate.Enter()) continue;
      listener->HandleReceived(owner, buffer.data(), static_cast<int>(n));
      gate.Leave();
      if (delivered) ++*delivered;
    }
  }

  CUdpClient* owner;
  CUdpClientListener* listener;
};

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
    WatchReadingOnly();
    TcpState expected = TcpState::kConnecting;
    if (!state.compare_exchange_strong(expected, TcpState::kConnected)) return;
    Deliver([&] { listener->HandleConnected(owner, id); });
    WaitReadable(shared_from_this());
  }
  // The connect registered the socket for writability as well, and a kit thread would then
  // wake at every acknowledgement from the drive. Registering it again watches reading only
  // (the descriptor stays the same; sends never wait on the reactor).
  void WatchReadingOnly() {
    asio::error_code ec;
    int native = sock.release(ec);
    if (ec) return;
    sock.assign(asio::ip::tcp::v4(), native, ec);
  }
  // As for UDP: an I/O thread or a waiting host thread reads, one at a time.
  void OnReadable(const asio::error_code& ec) {
    if (ec) {
      OnReadEnd(ec.value());
      return;
    }
    int end = -1;
    {
      ReadGuard lock(read_mu, key());
      if (lock) Drain(&end, nullptr);
    }
    if (end >= 0) {
      OnReadEnd(end);
      return;
    }
    WaitReadable(shared_from_this());
  }
  // Delivers every chunk the socket holds; read_mu held. At the end of the stream or on an
  // error, *end becomes the error (0 for an orderly end), remembered for the strand to act
  // on: a host thread never closes the connection itself.
  void Drain(int* end, int* delivered) {
    if (read_end >= 0) {
      *end = read_end;
      return;
    }
    for (;;) {
      if (fd < 0) return;
      ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n > 0) {
        Deliver([&] { listener->HandleReceived(owner, id, buffer.data(), int(n)); });
        if (delivered) ++*delivered;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      read_end = n == 0 ? 0 : errno;
      *end = read_end;
      return;
    }
  }
  // On the strand: the connection ended or failed.
  void OnReadEnd(int error) {
    if (state.exchange(TcpState::kClosed) != TcpState::kConnected) return;
    ForgetDescriptor();
    asio::error_code ignored;
    sock.close(ignored);
    Deliver([&] { listener->HandleClosed(owner, id, SocketOperation::kReceive, error); });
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
  int read_end = -1;  // guarded by read_mu: how the stream ended, once it did
  CONNID id = 0;
  asio::ip::tcp::endpoint remote;
};

}  // namespace kit

// ---- ErrorRecord ----

namespace kit {

int ErrorRecord::Fail(int code, int system_error) {
  std::lock_guard lock(mu_);
  code_ = code;
  system_error_ = system_error;
  return 0;
}

void ErrorRecord::Succeeded() {
  std::lock_guard lock(mu_);
  code_ = kKitSuccess;
}

int ErrorRecord::code() const {
  std::lock_guard lock(mu_);
  return code_;
}

int ErrorRecord::system_error() const {
  std::lock_guard lock(mu_);
  return system_error_;
}

}  // namespace kit

// ---- CUdpClient ----

CUdpClient::CUdpClient(CUdpClientListener* listener) : listener_(listener) {}

CUdpClient::~CUdpClient() {
  StopClient();
}

int CUdpClient::StartBound(const char* remote, uint16_t remote_port, uint16_t local_port, int async,
                           const char* bind_address) {
  (void)async;  // the outcome always arrives as an event
  {
    std::lock_guard lock(mu_);
    if (session_) return error_.Fail(kKitIllegalState, EALREADY);
  }
  if (!remote || !bind_address) return error_.Fail(kKitInvalidParam, EINVAL);
  asio::error_code ec;
  auto remote_ip = asio::ip::make_address_v4(remote, ec);
  if (ec) return error_.Fail(kKitInvalidParam, EINVAL);
  auto bind_ip = asio::ip::make_address_v4(bind_address, ec);
  if (ec) return error_.Fail(kKitInvalidParam, EINVAL);

  auto s = std::make_shared<kit::UdpSession>(kit::GetPool().io(), this, listener_);
  s->sock.open(asio::ip::udp::v4(), ec);
  if (ec) return error_.Fail(kKitSocketCreate, ec.value());
  s->sock.bind({bind_ip, local_port}, ec);
  if (ec) return error_.Fail(kKitSocketBind, ec.value());
  s->sock.connect({remote_ip, remote_port}, ec);
  if (ec) return error_.Fail(kKitConnectServer, ec.value());
  s->sock.non_blocking(true, ec);
  s->fd = s->sock.native_handle();
  // One empty datagram announces the client; a drive ignores it.
  (void)::send(s->fd, "", 0, MSG_NOSIGNAL | MSG_DONTWAIT);
  {
    std::lock_guard lock(mu_);
    session_ = s;
  }
  error_.Succeeded();
  asio::post(s->strand, [s] {
    kit::UdpSession::WaitReadable(s);
    if (s->gate.Enter()) {
      s->listener->HandleConnected(s->owner);
      s->gate.Leave();
    }
  });
  return 1;
}

int CUdpClient::SendDatagram(const uint8_t* data, int length, int offset) {
  constexpr int kMaxDatagram = 1472;
  std::shared_ptr<kit::UdpSession> s;
  {
    std::lock_guard lock(mu_);
    s = session_;
  }
  if (!s) return error_.Fail(kKitIllegalState, ENOTCONN);
  if (!data || length < 0 || offset < 0 || offset > length)
    return error_.Fail(kKitInvalidParam, EINVAL);
  size_t n = static_cast<size_t>(length - offset);
  if (n > kMaxDatagram) return error_.Fail(kKitInvalidParam, EMSGSIZE);
  {
    std::lock_guard lock(s->fd_mu);
    if (s->fd < 0) return error_.Fail(kKitIllegalState, ENOTCONN);
    ssize_t sent = ::send(s->fd, data + offset, n, MSG_NOSIGNAL);
    // A pending ICMP error from an earlier datagram surfaces here once; send again.
    if (sent < 0 && errno == ECONNREFUSED) sent = ::send(s->fd, data + offset, n, MSG_NOSIGNAL);
    if (sent < 0) return error_.Fail(kKitSendData, errno);
  }
  listener_->HandleSent(this, data + offset, static_cast<int>(n));
  return 1;
}

int CUdpClient::ReceivePending() {
  std::shared_ptr<kit::UdpSession> s;
  {
    std::lock_guard lock(mu_);
    s = session_;
  }
  if (!s) return 0;
  kit::ReadGuard lock(s->read_mu, s->key());
  if (!lock) return 0;
  int delivered = 0;
  s->Drain(&delivered);
  return delivered;
}

int CUdpClient::StopClient() {
  std::shared_ptr<kit::UdpSession> s;
  {
    std::lock_guard lock(mu_);
    s = std::move(session_);
  }
  if (!s) return 0;
  s->gate.Close(s->Reading());
  s->CloseSocket();
  listener_->HandleClosed(this, SocketOperation::kClose, 0);
  return 1;
}

// ---- CTcpAgent ----

CTcpAgent::CTcpAgent(CTcpAgentListener* listener) : listener_(listener) {}

CTcpAgent::~CTcpAgent() {
  if (IsRunning()) StopAgent();
}

int CTcpAgent::StartAgent(const char* bind_address, int async_connect, uint16_t bind_port) {
  (void)bind_address;  // connections always bind the default interface and an ephemeral port
  (void)async_connect;
  (void)bind_port;
  {
    std::lock_guard lock(mu_);
    if (running_) return error_.Fail(kKitIllegalState, EALREADY);
    running_ = true;
  }
  error_.Succeeded();
  return 1;
}

int CTcpAgent::ConnectTo(const char* remote, uint16_t port, CONNID* id) {
  {
    std::lock_guard lock(mu_);
    if (!running_ || session_) return error_.Fail(kKitIllegalState, EALREADY);
  }
  if (!remote) return error_.Fail(kKitInvalidParam, EINVAL);
  asio::error_code ec;
  auto ip = asio::ip::make_address_v4(remote, ec);
  if (ec) return error_.Fail(kKitInvalidParam, EINVAL);

  auto s = std::make_shared<kit::TcpSession>(kit::GetPool().io(), this, listener_);
  s->sock.open(asio::ip::tcp::v4(), ec);
  if (ec) return error_.Fail(kKitSocketCreate, ec.value());
  s->id = kit::g_next_connection_id.fetch_add(1);
  s->remote = {ip, port};
  s->fd = s->sock.native_handle();
  s->state = kit::TcpState::kConnecting;
  if (id) *id = s->id;
  listener_->HandlePrepareConnect(this, s->id, s->fd);
  {
    std::lock_guard lock(mu_);
    session_ = s;
  }
  error_.Succeeded();
  asio::post(s->strand, [s] {
    s->sock.async_connect(s->remote, [s](const asio::error_code& e) { s->OnConnect(e); });
  });
  return 1;
}

uint32_t CTcpAgent::CountConnections() const {
  std::lock_guard lock(mu_);
  return session_ && session_->state == kit::TcpState::kConnected ? 1 : 0;
}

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

int CTcpAgent::SendOnConnection(CONNID id, const uint8_t* data, int length, int offset) {
  std::shared_ptr<kit::TcpSession> s;
  {
    std::lock_guard lock(mu_);
    s = session_;
  }
  if (!s || s->id != id || s->state != kit::TcpState::kConnected)
    return error_.Fail(kKitIllegalState, ENOTCONN);
  if (!data || length < 0 || offset < 0 || offset > length)
    return error_.Fail(kKitInvalidParam, EINVAL);
  size_t n = static_cast<size_t>(length - offset);
  {
    std::lock_guard lock(s->fd_mu);
    if (s->fd < 0) return error_.Fail(kKitIllegalState, ENOTCONN);
    int err = 0;
    if (!kit::SendAll(s->fd, data + offset, n, &err)) return error_.Fail(kKitSendData, err);
  }
  listener_->HandleSent(this, id, data + offset, static_cast<int>(n));
  return 1;
}

int CTcpAgent::ReceivePending() {
  std::shared_ptr<kit::TcpSession> s;
  {
    std::lock_guard lock(mu_);
    s = session_;
  }
  if (!s || s->state != kit::TcpState::kConnected) return 0;
  kit::ReadGuard lock(s->read_mu, s->key());
  if (!lock) return 0;
  // The end of the stream stays readable, so the strand sees it too and closes.
  int end = -1;
  int delivered = 0;
  s->Drain(&end, &delivered);
  return delivered;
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
    s->gate.Close(s->Reading());
    bool was_connected = s->state.exchange(kit::TcpState::kClosed) == kit::TcpState::kConnected;
    s->CloseSocket();
    if (was_connected) listener_->HandleClosed(this, s->id, SocketOperation::kClose, 0);
  }
  listener_->HandleShutdown(this);
  return 1;
}

}  // namespace nolvik
