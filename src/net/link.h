// A drive's link on standalone Asio: one UDP socket or one TCP connection, behind one Link
// interface, reporting to the LinkEvents its owner implements.
//
// Ownership and threads:
//  - The owner of a link (the drive it serves) holds it in a shared_ptr; its events object
//    must outlive every use of the link.
//  - All links share one io_context, run by the kit's I/O thread; it and the callback
//    thread start with the first link that needs them and stop at kit::StopIfIdle() once
//    no link is left, or at kit::Shutdown() when the library unloads.
//  - Events (connected, received, closed) arrive on the I/O thread, concurrently with calls
//    from host threads; received also inside ReceivePending and AwaitPending (below).
//  - Sends write straight to the socket on the calling thread: no queue, no hand-off.
//  - ReceivePending lets a host thread that waits for a reply read it itself: it then gets
//    LinkReceived on that thread, without waiting for a kit thread to wake. Whichever
//    thread reads, one link delivers its receipts one at a time and in socket order.
//    Within ReadOnThisThread's hold the I/O thread leaves the socket to that host thread,
//    which may also sleep on it (AwaitPending); what came and was left unread is read when
//    the hold ends, and the end of a TCP stream is still reported on the I/O thread.
//  - After Close returns, the link delivers no further event, unless Close was called on
//    the I/O thread (then it cannot wait for the event running there). Close delivers
//    LinkClosed itself when the link was up.
//  - Destroying a link closes it; pending handlers hold only shared state and never touch
//    the destroyed link or its events object.
//  - Host callbacks must not run on the I/O thread (a callback that waits for a reply
//    would hold a thread the reply needs): kit::PostCallback runs them in order on the
//    kit's callback thread, with a bound on how many wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace nolvik {

namespace capture {
class TrafficCapture;
}

// Link error codes, as LastErrorCode reports them and the library's messages quote them.
enum LinkError : int {
  kLinkSuccess = 0,
  kLinkIllegalState = 1,
  kLinkInvalidParam = 2,
  kLinkSocketCreate = 3,
  kLinkSocketBind = 4,
  kLinkConnectServer = 11,
  kLinkSendData = 14,
};
const char* LinkErrorText(int code);

// While alive, the thread that took it reads its link's socket itself (see
// ReadOnThisThread); empty without a socket. Taking and releasing one allocates nothing.
class HostReadHold {
 public:
  using Release = void (*)(const std::shared_ptr<void>& session);
  HostReadHold() = default;
  HostReadHold(std::shared_ptr<void> session, Release release);
  HostReadHold(HostReadHold&& other) noexcept;
  HostReadHold& operator=(HostReadHold&& other) noexcept;
  ~HostReadHold();
  explicit operator bool() const;
  void reset();

 private:
  std::shared_ptr<void> session_;
  Release release_ = nullptr;
};

// What a link delivered.
enum class Arrival {
  kDatagram,     // one whole datagram
  kCutDatagram,  // the start of a datagram longer than the link reads
  kChunk,        // bytes of the stream, in order; frames may span chunks
};

// What a link reports to its owner.
class LinkEvents {
 public:
  virtual void LinkConnected() = 0;
  virtual void LinkReceived(const uint8_t* data, size_t length, Arrival arrival) = 0;
  // The link went down: closed by its owner, or a TCP connection ended or failed.
  virtual void LinkClosed() = 0;

 protected:
  ~LinkEvents() = default;
};

class Link {
 public:
  virtual ~Link() = default;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // UDP: binds and connects the socket, then reports connected. TCP: starts connecting;
  // connected or closed follows. Nonzero on success. A closed TCP link starts again.
  virtual int Start() = 0;
  // Takes the link down: its socket closed, LinkClosed delivered if it was up.
  virtual void Close() = 0;
  // Hands bytes to the socket: 1 sent, 0 refused (see LastSystemError), -1 no connection.
  virtual int Send(const uint8_t* data, size_t length) = 0;
  // Delivers, on the calling thread, what the socket holds now. Never waits; the number of
  // receipts delivered (0 also while another thread is reading them).
  virtual int ReceivePending() = 0;
  // From now until the returned hold is released the calling thread reads the socket itself
  // (ReceivePending, AwaitPending) and the I/O thread leaves it alone; what is left unread
  // it reads after the release. Empty without a socket.
  virtual HostReadHold ReadOnThisThread() = 0;
  // Sleeps until the socket has something to read or `timeout` passed, then reads as
  // ReceivePending does: the number delivered. -1 when this thread cannot wait on the socket
  // (none, another thread reading it right now, or a stream that ended); the receipt then
  // comes from the reader.
  virtual int AwaitPending(std::chrono::microseconds timeout) = 0;

  // The last failure: a link code, its text, and the system's error number.
  virtual int LastErrorCode() const = 0;
  virtual const char* LastErrorText() const = 0;
  virtual int LastSystemError() const = 0;

 protected:
  Link() = default;
};

// A datagram socket bound to `local_port` on every interface and connected to
// address:port. Sends take at most 1472 bytes.
std::shared_ptr<Link> MakeUdpLink(LinkEvents& events, const std::string& address, uint16_t port,
                                  uint16_t local_port);
// One connection to address:port from an ephemeral port, made again at every Start; every
// command goes out at once (no Nagle delay).
std::shared_ptr<Link> MakeTcpLink(LinkEvents& events, const std::string& address, uint16_t port);

namespace kit {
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
// Stops the threads when no link is left, after running the tasks already posted but for
// the droppable ones; the next link starts them again. Does nothing on a kit thread.
void StopIfIdle();
// Every link reports what it puts on the wire and what it receives, TCP handshakes and
// closes included, to this capture (not owned; null for none), which copies them only
// while it captures.
void SetCapture(capture::TrafficCapture* capture);
}  // namespace kit

}  // namespace nolvik
