// The floor: a plain blocking socket client that sends one command frame to a drive and
// waits for its reply frame, with nothing in between.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace bench {

enum class Mode { kUdp, kTcp };
inline const char* ModeName(Mode m) {
  return m == Mode::kUdp ? "udp" : "tcp";
}

class RawClient {
 public:
  // Connects to address:7775 (UDP) or address:7776 (TCP); null on failure.
  static std::unique_ptr<RawClient> Connect(const std::string& address, Mode mode);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Sends `frame` and reads until a reply frame ends in 0x0D. False on error or time-out.
  bool RoundTrip(std::string_view frame);

 private:
  RawClient(int fd, Mode mode) : fd_(fd), mode_(mode) {}
  int fd_;
  Mode mode_;
};

}  // namespace bench
