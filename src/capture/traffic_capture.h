// The capture of the library's traffic into a pcapng file.
//
// Threads: the senders and receivers (host threads, the net layer's threads) only copy each
// packet into the bounded buffer under a short lock; the capture.s own writer thread turns
// them into blocks and writes them, whole blocks per write, at least every kFlushPeriod and
// when the capture stops. A host killed at any moment leaves a readable file that lacks at
// most the last period. A failed write stops the capture (State() -1) and nothing else: the
// capture never reports through the library's last-error record, and the file ends at its
// last whole block. A FIFO whose reader takes nothing holds up the writer only: Flush does
// not wait for it, and Stop only briefly (file_sink.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "capture/file_sink.h"
#include "capture/packet_queue.h"
#include "capture/pcapng.h"
#include "capture/tcp_flows.h"

namespace nolvik::capture {

inline constexpr std::chrono::milliseconds kFlushPeriod{50};
inline constexpr size_t kDefaultCapacity = size_t{2} << 20;

enum CaptureState : int32_t { kCaptureOff = 0, kCaptureOn = 1, kCaptureFailed = -1 };

// The path with every "%p" replaced by the process ID.
std::string ExpandProcessId(std::string_view path, long pid);

class TrafficCapture {
 public:
  explicit TrafficCapture(size_t capacity = kDefaultCapacity, uint16_t link_type = kLinkTypeIpv4);
  ~TrafficCapture();
  TrafficCapture(const TrafficCapture&) = delete;
  TrafficCapture& operator=(const TrafficCapture&) = delete;

  // Stops a running capture, then creates `path` (truncated, mode 0644, close-on-exec; a FIFO
  // without a reader fails with ENXIO), writes the file's header and starts writing
  // packets. 0, or the system error number.
  int Start(const std::string& path);
  // Writes what is queued and the statistics, closes the file. Safe when not started.
  void Stop();
  // Writes what is queued now, on the calling thread's behalf, and returns once it is on file
  // (or waits for a FIFO's reader).
  void Flush();
  int32_t State() const { return state_.load(std::memory_order_relaxed); }
  // The cheap test the senders make before anything else.
  bool on() const { return State() == kCaptureOn; }

  void Udp(Endpoint from, Endpoint to, const uint8_t* data, size_t length);
  void TcpOpened(Endpoint host, Endpoint drive);
  void TcpData(Endpoint host, Endpoint drive, bool from_host, const uint8_t* data, size_t length);
  void TcpClosed(Endpoint host, Endpoint drive, TcpClose how);

 private:
  void Queue(const TcpSegment& s, const uint8_t* data);  // under mu_
  template <typename Make>
  void QueueFlowSegments(Make make);
  void Run();
  bool Write(Bytes& blocks);  // empties `blocks`
  void StopWriter();          // under control_
  static uint64_t NowMicros();

  const size_t capacity_;
  const uint16_t link_type_;
  std::mutex control_;  // one Start or Stop at a time
  std::mutex mu_;       // the queue, the flows and the writer's signals
  std::condition_variable wake_;
  std::condition_variable flushed_;
  std::atomic<int32_t> state_{kCaptureOff};
  PacketQueue queue_;
  TcpFlows flows_;
  std::atomic<bool> stopping_{false};  // read by the writer while it waits for a reader
  uint64_t flush_asked_ = 0;
  uint64_t flush_done_ = 0;
  FileSink sink_;
  uint16_t ip_id_ = 0;
  uint64_t dropped_written_ = 0;
  std::thread writer_;
};

}  // namespace nolvik::capture
