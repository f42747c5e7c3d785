// The floor: a plain blocking socket client that sends one command frame to a drive and
// waits for its reply frame, with nothing in between.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace bench {

enum class Mode { kUdp, kTcp };
inline const char* ModeName(Mode m) {
  return m == Mode::kUdp ? "udp" : "tcp";
}

class RawClient {
 public:
  // Connects to address:7775 (UDP) or address:7776 (TCP); null on failure. `watched`: a
  // second thread sleeps in epoll on the socket, as a kit thread does beside the library.
  // On this VM that sleeper alone takes about 15 us off a loopback round trip, so it
  // belongs to the floor the library is held against.
  static std::unique_ptr<RawClient> Connect(const std::string& address, Mode mode, bool watched);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // How the client waits for the reply: asleep in recv, or calling recv without waiting
  // until the reply is there (no wake-up, as the library does for its first 100 us).
  enum class Wait { kBlocking, kBusyPoll };

  // Sends `frame` and reads until a reply frame ends in 0x0D. False on error or time-out.
  bool RoundTrip(std::string_view frame, Wait wait);

  // The halves of a round trip for a client that has many drives' requests out at once.
  bool Send(std::string_view frame);
  enum class Progress { kPending, kDone, kFailed };
  // Takes what has arrived, without waiting.
  Progress ReadAvailable();
  int fd() const { return fd_; }

 private:
  RawClient(int fd, Mode mode) : fd_(fd), mode_(mode) {}
  void StartWatcher();

  // True once `have` bytes in `buf` make a whole reply.
  bool ReplyComplete(const char* buf, size_t have) const {
    return mode_ == Mode::kUdp || (have > 0 && buf[have - 1] == '\r');
  }

  int fd_;
  Mode mode_;
  char pending_[1500];
  size_t pending_size_ = 0;
  int epoll_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread watcher_;
};

}  // namespace bench
