// The socket kit: one UdpClient or TcpAgent per drive, on standalone Asio.
//
// Ownership and threads:
//  - The host of a kit object (the drive it serves) owns it; its listener must outlive it.
//  - All objects share one io_context run by a small pool of kit threads, started on the
//    first object that needs it and stopped by kit::StopIfIdle() once no object is left, or
//    by kit::Shutdown() when the library unloads.
//  - Events (connected, received, closed, shutdown) arrive on kit threads, concurrently
//    with calls from host threads; received also inside ReceivePending (below).
//    HandlePrepareConnect runs inside ConnectTo, HandleSent on the sending thread right after the
//    bytes were handed to the socket.
//  - Sends write straight to the socket on the calling thread: no queue, no hand-off.
//  - ReceivePending lets a host thread that waits for a reply read it itself: it then gets
//    HandleReceived on that thread, without waiting for a kit thread to wake. Whichever
//    thread reads, one object delivers its receipts one at a time and in socket order.
//    Within ReadOnThisThread's hold the kit threads leave the socket to that host thread,
//    which may also sleep on it (AwaitPending); what came and was left unread is read when
//    the hold ends, and the end of a TCP stream is still reported on a kit thread.
//  - After StopClient/StopAgent returns, the object delivers no further event, unless the
//    stop was called on a kit thread (then it cannot wait for the event running there).
//    A stop delivers HandleClosed itself when a connection was up.
//  - Destroying an object stops it; pending handlers hold only shared state and never
//    touch the destroyed object or its listener.
//  - Host callbacks must not run on the I/O threads (a callback that waits for a reply
//    would hold a thread the reply needs): kit::PostCallback runs them in order on the
//    kit's callback thread, with a bound on how many wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace nolvik {

namespace capture {
class Recorder;
}

using ConnectionId = uint64_t;

enum class SocketOperation { kUnknown = 0, kConnect, kSend, kReceive, kClose };

// Kit error codes, as reported by LastErrorCode.
enum KitError : int {
  kKitSuccess = 0,
  kKitIllegalState = 1,
  kKitInvalidParam = 2,
  kKitSocketCreate = 3,
  kKitSocketBind = 4,
  kKitSocketPrepare = 5,
  kKitConnectServer = 11,
  kKitNetworkError = 12,
  kKitSendData = 14,
};
const char* KitErrorText(int code);

class TcpAgent;
class UdpClient;

// While alive, the thread that took it reads its kit object's socket itself (see
// ReadOnThisThread); empty without a socket. Taking and releasing one allocates nothing.
class HostReadHold {
 public:
  using Release = void (*)(const std::shared_ptr<void>& session);
  HostReadHold() = default;
  HostReadHold(std::shared_ptr<void> session, Release release)
      : session_(std::move(session)), release_(release) {}
  HostReadHold(HostReadHold&& other) noexcept
      : session_(std::move(other.session_)), release_(other.release_) {}
  HostReadHold& operator=(HostReadHold&& other) noexcept {
    if (this != &other) {
      reset();
      session_ = std::move(other.session_);
      release_ = other.release_;
    }
    return *this;
  }
  ~HostReadHold() { reset(); }
  explicit operator bool() const { return session_ != nullptr; }
  void reset() {
    if (!session_) return;
    release_(session_);
    session_.reset();
  }

 private:
  std::shared_ptr<void> session_;
  Release release_ = nullptr;
};

class TcpAgentListener {
 public:
  virtual ~TcpAgentListener() = default;
  virtual int HandlePrepareConnect(TcpAgent* agent, ConnectionId id, int socket) = 0;
  virtual int HandleConnected(TcpAgent* agent, ConnectionId id) = 0;
  virtual int HandleSent(TcpAgent* agent, ConnectionId id, const uint8_t* data, int length) = 0;
  virtual int HandleReceived(TcpAgent* agent, ConnectionId id, const uint8_t* data, int length) = 0;
  virtual int HandleClosed(TcpAgent* agent, ConnectionId id, SocketOperation op, int error) = 0;
  virtual int HandleShutdown(TcpAgent* agent) = 0;
};

class UdpClientListener {
 public:
  virtual ~UdpClientListener() = default;
  virtual int HandleConnected(UdpClient* client) = 0;
  virtual int HandleSent(UdpClient* client, const uint8_t* data, int length) = 0;
  virtual int HandleReceived(UdpClient* client, const uint8_t* data, int length) = 0;
  // A datagram longer than the client reads; `data` holds its first `kept` bytes.
  virtual int HandleReceivedTooLong(UdpClient* client, const uint8_t* data, int kept) = 0;
  virtual int HandleClosed(UdpClient* client, SocketOperation op, int error) = 0;
};

namespace kit {
// The last error of one kit object: a kit code and the system's error number.
class ErrorRecord {
 public:
  int Fail(int code, int system_error);  // records both; returns 0 for the caller to pass on
  void Succeeded();
  int code() const;
  int system_error() const;

 private:
  mutable std::mutex mu_;
  int code_ = kKitSuccess;
  int system_error_ = 0;
};

struct UdpSession;
struct TcpSession;
// A task for the kit's callback thread. A droppable one may be dropped: at most 256 tasks
// wait, and past that the oldest droppable one goes; a stop drops every droppable one
// still waiting. The others always run, in order.
struct Callback {
  std::function<void()> run;
  bool droppable = false;
};
// Runs the task on the kit's callback thread, after earlier posted tasks.
void PostCallback(Callback callback);
// Stops the threads, dropping every task still waiting and waiting for the one running;
// called once when the library unloads.
void Shutdown();
// Stops the threads when no kit object is left, after running the tasks already posted
// but for the droppable ones; the next object starts them again. Does nothing on a kit
// thread.
void StopIfIdle();
// Every object reports what it puts on the wire and what it receives, TCP handshakes and
// closes included, to this recorder (not owned; null for none), which copies them only
// while it captures.
void SetTraceRecorder(capture::Recorder* recorder);
// Counts the kit objects alive, for StopIfIdle.
class ObjectCount {
 public:
  ObjectCount();
  ~ObjectCount();
  ObjectCount(const ObjectCount&) = delete;
  ObjectCount& operator=(const ObjectCount&) = delete;
};
}  // namespace kit

class UdpClient {
 public:
  explicit UdpClient(UdpClientListener* listener);
  ~UdpClient();
  UdpClient(const UdpClient&) = delete;
  UdpClient& operator=(const UdpClient&) = delete;

  // Binds bind_address:local_port, talks to remote:remote_port only. Nonzero on success.
  int StartBound(const char* remote, uint16_t remote_port, uint16_t local_port, int async,
                 const char* bind_address);
  // Sends one datagram of at most 1472 bytes. Nonzero when the socket took it.
  int SendDatagram(const uint8_t* data, int length, int offset = 0);
  // Delivers, on the calling thread, the datagrams the socket holds now. Never waits; the
  // number delivered (0 also while another thread is reading them).
  int ReceivePending();
  // From now until the returned hold is released the calling thread reads the socket itself
  // (ReceivePending, AwaitPending) and the I/O threads leave it alone; what is left unread
  // they read after the release. Empty without a socket.
  HostReadHold ReadOnThisThread();
  // Sleeps until the socket has something to read or `timeout` passed, then reads as
  // ReceivePending does: the number delivered. -1 when this thread cannot wait on the socket
  // (none, or another thread reading it right now); the receipt then comes from the reader.
  int AwaitPending(std::chrono::microseconds timeout);
  int StopClient();
  int LastErrorCode() const { return error_.code(); }
  const char* LastErrorText() const { return KitErrorText(LastErrorCode()); }
  // The system error number of the last failed operation.
  int LastSystemError() const { return error_.system_error(); }

 private:
  kit::ObjectCount counted_;  // first member: counts the object until it is fully gone
  UdpClientListener* listener_;
  std::shared_ptr<kit::UdpSession> Session() const;

  mutable std::mutex mu_;
  std::shared_ptr<kit::UdpSession> session_;
  kit::ErrorRecord error_;
};

class TcpAgent {
 public:
  explicit TcpAgent(TcpAgentListener* listener);
  ~TcpAgent();
  TcpAgent(const TcpAgent&) = delete;
  TcpAgent& operator=(const TcpAgent&) = delete;

  int StartAgent(const char* bind_address, int async_connect, uint16_t bind_port);
  // Starts connecting; the outcome arrives as HandleConnected or HandleClosed.
  int ConnectTo(const char* remote, uint16_t port, ConnectionId* id);
  // Fills up to *count ids; *count becomes the number of connections.
  int ListConnectionIds(ConnectionId ids[], uint32_t* count) const;
  int SendOnConnection(ConnectionId id, const uint8_t* data, int length, int offset = 0);
  // As UdpClient's, for the stream's chunks; the end of the connection is still reported
  // on a kit thread, and AwaitPending returns -1 once the stream ended.
  int ReceivePending();
  HostReadHold ReadOnThisThread();
  int AwaitPending(std::chrono::microseconds timeout);
  int IsRunning() const;
  int StopAgent();
  int LastErrorCode() const { return error_.code(); }
  const char* LastErrorText() const { return KitErrorText(LastErrorCode()); }
  int LastSystemError() const { return error_.system_error(); }

 private:
  kit::ObjectCount counted_;  // first member: counts the object until it is fully gone
  TcpAgentListener* listener_;
  std::shared_ptr<kit::TcpSession> Session() const;

  mutable std::mutex mu_;
  bool running_ = false;
  std::shared_ptr<kit::TcpSession> session_;
  kit::ErrorRecord error_;
};

}  // namespace nolvik
