// The state a started link shares with its pending handlers, and the pieces the UDP and
// TCP sessions have in common. Internal to the net layer.
#pragma once

#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>

#include "capture/traffic_capture.h"
#include "net/link.h"

namespace nolvik::kit {

inline constexpr size_t kReceiveBufferSize = 4096;

extern thread_local bool t_io_thread;
extern thread_local bool t_callback_thread;
// The session whose read_mu this thread holds while it reads and delivers, if any.
extern thread_local const void* t_reading;

// The io_context of the kit's threads, started on first use.
asio::io_context& Io();

// Counts the links alive, for StopIfIdle.
class ObjectCount {
 public:
  ObjectCount();
  ~ObjectCount();
  ObjectCount(const ObjectCount&) = delete;
  ObjectCount& operator=(const ObjectCount&) = delete;
};

template <typename AsioEndpoint>
capture::Endpoint Captured(const AsioEndpoint& e) {
  return {e.address().is_v4() ? e.address().to_v4().to_uint() : 0, e.port()};
}

// Memory for one link's handlers, reused from one operation to the next so that a round trip
// allocates nothing: Asio's custom handler allocation (an allocator bound to the handlers
// and carried by the link's executor), with a few fixed slots. A request that finds no slot
// free, or too small, goes to the heap. Shared by the allocators that point into it, so it
// lives as long as the last operation that may give a slot back.
class HandlerMemory {
 public:
  void* Allocate(size_t bytes) {
    if (bytes <= kSlotSize) {
      for (Slot& slot : slots_) {
        bool expected = false;
        if (slot.used.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
          return slot.bytes;
        }
      }
    }
    return ::operator new(bytes);
  }
  void Deallocate(void* p) {
    for (Slot& slot : slots_) {
      if (p == slot.bytes) {
        slot.used.store(false, std::memory_order_release);
        return;
      }
    }
    ::operator delete(p);
  }

 private:
  static constexpr size_t kSlotSize = 320;
  struct Slot {
    alignas(std::max_align_t) unsigned char bytes[kSlotSize];
    std::atomic<bool> used{false};
  };
  // A wait, its completion on the strand, the strand's turn on a thread, and the posts a
  // host thread makes (the resume after a hold, the end of a stream it found).
  std::array<Slot, 6> slots_;
};

template <typename T>
class HandlerAllocator {
 public:
  using value_type = T;
  explicit HandlerAllocator(std::shared_ptr<HandlerMemory> memory) noexcept
      : memory_(std::move(memory)) {}
  template <typename U>
  HandlerAllocator(const HandlerAllocator<U>& other) noexcept : memory_(other.memory_) {}
  T* allocate(size_t n) { return static_cast<T*>(memory_->Allocate(sizeof(T) * n)); }
  void deallocate(T* p, size_t) noexcept { memory_->Deallocate(p); }
  template <typename U>
  bool operator==(const HandlerAllocator<U>& other) const noexcept {
    return memory_ == other.memory_;
  }
  template <typename U>
  bool operator!=(const HandlerAllocator<U>& other) const noexcept {
    return memory_ != other.memory_;
  }

 private:
  template <typename U>
  friend class HandlerAllocator;
  std::shared_ptr<HandlerMemory> memory_;
};

// A link's executor: the kit's io_context, allocating from the link's handler memory, and
// the strand over it that runs the link's handlers one at a time. The sockets name it
// directly, so that a completion reaches the strand without a type-erased wrapper.
using LinkExecutor = asio::io_context::basic_executor_type<HandlerAllocator<void>, 0>;
using LinkStrand = asio::strand<LinkExecutor>;
using UdpSocket = asio::basic_datagram_socket<asio::ip::udp, LinkStrand>;
using TcpSocket = asio::basic_stream_socket<asio::ip::tcp, LinkStrand>;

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

// State shared by a started object and its pending handlers.
template <typename Socket>
struct SessionBase {
  explicit SessionBase(asio::io_context& io)
      : memory(std::make_shared<HandlerMemory>()),
        strand(asio::make_strand(
            asio::require(io.get_executor(), asio::execution::allocator(Allocator())))),
        sock(strand) {}

  HandlerAllocator<void> Allocator() const { return HandlerAllocator<void>(memory); }
  // Posts fn to the strand, its memory from the handler memory.
  template <typename Fn>
  void Post(Fn&& fn) {
    asio::post(strand, asio::bind_allocator(Allocator(), std::forward<Fn>(fn)));
  }

  const void* key() const { return this; }
  // True on the thread that reads and delivers this session's receipts right now.
  bool Reading() const { return t_reading == key(); }

  // Closes the socket on its strand; waits unless called from the I/O thread.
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
    self->sock.async_wait(
        asio::socket_base::wait_read,
        asio::bind_allocator(self->Allocator(), [self](const asio::error_code& ec) {
          if (ec == asio::error::operation_aborted || !self->sock.is_open()) return;
          self->OnReadable(ec);
        }));
  }

  // ---- a host thread reading for itself ----
  // A host thread that waits for a reply reads the socket itself, for a moment
  // (ReceivePending) or for its whole wait (host_readers, from ReadOnThisThread): the reply
  // is read by the thread that waits for it, with no I/O thread reading it and waking the
  // waiter in turn. Meanwhile the strand leaves the socket alone. Readiness wakes it again
  // at once while the data waits for the host thread, which usually reads it within a few
  // such wakes; past kMaxPasses the strand stops watching, and the last host thread to let
  // go starts it again.
  enum class HostRead { kRead, kWatch, kPaused };
  static constexpr int kMaxPasses = 32;

  // The strand's side, before it reads. Of the strand pausing and a host thread letting go
  // at the same time, whoever clears paused_for_host goes on.
  HostRead LeaveToHost() {
    if (host_readers.load() == 0) {
      passes = 0;
      return HostRead::kRead;
    }
    if (++passes < kMaxPasses) return HostRead::kWatch;
    passes = 0;
    paused_for_host.store(true);
    if (host_readers.load() > 0) return HostRead::kPaused;
    return paused_for_host.exchange(false) ? HostRead::kRead : HostRead::kPaused;
  }
  // A host thread takes the socket until the returned hold is released (empty without a
  // session); the last one to let go starts the strand again if it paused.
  template <typename Self>
  static HostReadHold HoldForHost(const std::shared_ptr<Self>& self) {
    if (!self) return {};
    self->host_readers.fetch_add(1);
    return HostReadHold(self, &ReleaseHostHold<Self>);
  }
  template <typename Self>
  static void ReleaseHostHold(const std::shared_ptr<void>& session) {
    auto self = std::static_pointer_cast<Self>(session);
    if (self->host_readers.fetch_sub(1) != 1 || !self->paused_for_host.exchange(false)) return;
    self->Post([self] { self->OnReadable({}); });
  }
  // The descriptor for a host thread to wait on, -1 once forgotten. A descriptor closed
  // while a host thread polls it only ends that poll late: every read checks fd again.
  int Descriptor() {
    std::lock_guard lock(fd_mu);
    return fd;
  }

  std::shared_ptr<HandlerMemory> memory;  // first: the strand's executor allocates from it
  LinkStrand strand;
  Socket sock;
  Gate gate;
  // fd is written under both mutexes, so either one guards reading it. fd_mu is held while
  // sending, read_mu while reading and delivering: receipts are delivered one at a time and
  // in the order the socket gave them, whichever thread reads them.
  std::mutex fd_mu;
  std::mutex read_mu;
  int fd = -1;
  std::array<uint8_t, kReceiveBufferSize> buffer{};  // guarded by read_mu
  std::atomic<int> host_readers{0};                  // host threads reading for a whole wait
  std::atomic<bool> paused_for_host{false};          // the strand stopped watching for them
  int passes = 0;                                    // on the strand: wakes left to a host thread
};

}  // namespace nolvik::kit
