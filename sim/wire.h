// Byte-level shape of what travels between a host and a drive: Vexl frames and the two raw
// requests, for both the datagram and the stream transport.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nolvik::sim {

inline constexpr char kFrameStart = '\x00';
inline constexpr char kFrameVexl = '\x07';
inline constexpr char kFrameEnd = '\r';
inline constexpr char kRawPing = '\x63';
inline constexpr char kRawWakeUp = '\x5F';

// A TCP peer that never sends the end of a frame must not grow the buffer without bound.
inline constexpr size_t kMaxStreamRequest = 64 * 1024;

// One request as the drive received it.
struct Request {
  bool tcp = false;
  std::string bytes;    // exactly as received
  std::string command;  // text between 0x00 0x07 and the final 0x0D (framed requests only)
  bool framed = false;
  uint16_t peer_port = 0;  // the sender's port
  // When it arrived (its reply's delay counts from here); orders the requests of several
  // drives.
  std::chrono::steady_clock::time_point received{};
};

// Builds a request record from the bytes of one datagram or one assembled stream request.
Request ClassifyRequest(std::string bytes, bool tcp, uint16_t peer_port);

// 0x00 0x07 text 0x0D.
std::string Frame(std::string_view text);

bool IsPing(std::string_view bytes);
bool IsWakeUp(std::string_view bytes);

// Cuts a TCP byte stream into requests: Vexl frames, raw Ping and wake-up requests, and runs
// of unrecognised bytes (up to the next 0x00), which become requests of their own.
class StreamAssembler {
 public:
  void Feed(std::string_view data) { buffer_.append(data); }
  // The next complete request, or nothing while the buffered bytes are still incomplete.
  std::optional<std::string> Next();

 private:
  std::string Take(size_t count);

  std::string buffer_;
};

}  // namespace nolvik::sim
