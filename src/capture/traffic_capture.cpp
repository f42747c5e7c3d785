#include "capture/traffic_capture.h"

#include <errno.h>

#include <algorithm>

#include "base/catch_all.h"
#include "capture/pcapng.h"

namespace nolvik::capture {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kInterface = 0;
// Blocks go out in writes of about this size; a block is never split over two writes.
constexpr size_t kWriteChunk = size_t{256} << 10;
constexpr auto kFlushWaitLimit = std::chrono::seconds(2);
// How long a stop still waits for a reader that takes nothing.
constexpr auto kStopWaitLimit = std::chrono::milliseconds(100);

}  // namespace

std::string ExpandProcessId(std::string_view path, long pid) {
  std::string out;
  const std::string id = std::to_string(pid);
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 1 < path.size() && path[i + 1] == 'p') {
      out += id;
      ++i;
    } else {
      out += path[i];
    }
  }
  return out;
}

TrafficCapture::TrafficCapture(size_t capacity, uint16_t link_type)
    : capacity_(capacity), link_type_(link_type), queue_(0) {}

TrafficCapture::~TrafficCapture() {
  Stop();
}

uint64_t TrafficCapture::NowMicros() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

int TrafficCapture::Start(const std::string& path) {
  std::lock_guard control(control_);
  StopWriter();
  Bytes header;
  auto make_header = [&] {
    AppendSectionHeader(header, "Nolvik library");
    AppendInterfaceDescription(header, link_type_, "nolvik");
    return true;
  };
  if (!CatchAll(make_header, [] { return false; })) return ENOMEM;
  if (int error = sink_.Open(path)) return error;
  // A new FIFO takes the header at once, or its reader is not reading.
  if (!sink_.Append(header.data(), header.size(), [] { return false; })) {
    sink_.Close();
    return sink_.error();
  }
  auto start_writer = [&] {
    PacketQueue queue(capacity_);
    std::lock_guard lock(mu_);
    queue_ = std::move(queue);
    flows_.Clear();
    stopping_ = false;
    ip_id_ = 0;
    dropped_written_ = 0;
    state_.store(kCaptureOn, std::memory_order_relaxed);
    writer_ = std::thread([this] { Run(); });
    return 0;
  };
  // No memory for the buffer, or no thread: no capture.
  return CatchAll(start_writer, [&] {
    std::lock_guard lock(mu_);
    state_.store(kCaptureOff, std::memory_order_relaxed);
    queue_ = PacketQueue(0);
    sink_.Close();
    return ENOMEM;
  });
}

void TrafficCapture::Stop() {
  std::lock_guard control(control_);
  StopWriter();
}

void TrafficCapture::StopWriter() {
  {
    std::lock_guard lock(mu_);
    if (!writer_.joinable()) return;
    stopping_ = true;
    // New packets are refused from here on; the writer takes what is queued.
    if (State() == kCaptureOn) state_.store(kCaptureOff, std::memory_order_relaxed);
  }
  wake_.notify_all();
  writer_.join();
  std::lock_guard lock(mu_);
  sink_.Close();
  queue_ = PacketQueue(0);
  flows_.Clear();
  state_.store(kCaptureOff, std::memory_order_relaxed);
}

void TrafficCapture::Flush() {
  std::unique_lock lock(mu_);
  if (!writer_.joinable() || State() != kCaptureOn) return;
  uint64_t ticket = ++flush_asked_;
  wake_.notify_all();
  // A FIFO's reader that takes nothing holds up the writer, not the host.
  flushed_.wait_for(lock, kFlushWaitLimit, [&] {
    return flush_done_ >= ticket || State() != kCaptureOn || sink_.waiting();
  });
}

void TrafficCapture::Run() {
  Bytes taken;
  Bytes blocks;
  Bytes packet;
  std::unique_lock lock(mu_);
  while (true) {
    wake_.wait_for(lock, kFlushPeriod, [&] { return stopping_ || flush_asked_ > flush_done_; });
    bool final_write = stopping_;
    uint64_t asked = flush_asked_;
    queue_.Take(taken);
    uint64_t captured = queue_.captured();
    uint64_t dropped = queue_.dropped();
    lock.unlock();

    bool ok = true;
    auto write_blocks = [&] {
      PacketQueue::ForEach(taken, [&](const PacketHead& head, const uint8_t* payload) {
        packet.clear();
        if (head.transport == Transport::kUdp) {
          AppendUdpPacket(packet, head.from, head.to, ip_id_++, payload, head.length);
        } else {
          AppendTcpPacket(packet, head.from, head.to, ip_id_++, head.tcp, payload, head.length);
        }
        AppendEnhancedPacket(blocks, kInterface, head.micros, packet.data(), packet.size());
        if (ok && blocks.size() >= kWriteChunk) ok = Write(blocks);
      });
      // Statistics whenever the drops grew, so a killed host's file still shows them, and
      // last.
      if (dropped != dropped_written_ || final_write) {
        AppendInterfaceStatistics(blocks, kInterface, NowMicros(), captured + dropped, dropped);
        dropped_written_ = dropped;
      }
      if (ok) ok = Write(blocks);
    };
    // No memory for the blocks: the capture ends as after a failed write.
    CatchAll(write_blocks, [&] { ok = false; });
    blocks.clear();

    lock.lock();
    flush_done_ = asked;
    flushed_.notify_all();
    if (!ok) {
      state_.store(kCaptureFailed, std::memory_order_relaxed);
      return;
    }
    if (final_write) return;
  }
}

bool TrafficCapture::Write(Bytes& blocks) {
  bool told_flushers = false;
  Clock::time_point give_up = Clock::time_point::max();
  auto keep_waiting = [&] {
    if (!told_flushers) {
      told_flushers = true;
      { std::lock_guard lock(mu_); }
      flushed_.notify_all();
    }
    if (!stopping_) return true;
    if (give_up == Clock::time_point::max()) give_up = Clock::now() + kStopWaitLimit;
    return Clock::now() < give_up;
  };
  bool ok = blocks.empty() || sink_.Append(blocks.data(), blocks.size(), keep_waiting);
  blocks.clear();
  return ok;
}

void TrafficCapture::Queue(const TcpSegment& s, const uint8_t* data) {
  PacketHead head;
  head.micros = NowMicros();
  head.from = s.from;
  head.to = s.to;
  head.tcp = s.tcp;
  head.transport = Transport::kTcp;
  head.length = static_cast<uint32_t>(s.length);
  queue_.Push(head, data);
}

void TrafficCapture::Udp(Endpoint from, Endpoint to, const uint8_t* data, size_t length) {
  if (!on()) return;
  PacketHead head;
  head.from = from;
  head.to = to;
  head.length = static_cast<uint32_t>(std::min(length, kMaxUdpPayload));
  std::lock_guard lock(mu_);
  if (!on()) return;
  head.micros = NowMicros();
  queue_.Push(head, data);
}

// The segments of a connection's opening or end, made under mu_ by `make`.
template <typename Make>
void TrafficCapture::QueueFlowSegments(Make make) {
  if (!on()) return;
  std::lock_guard lock(mu_);
  if (!on()) return;
  TcpSegment s[3];
  // No memory for the flow: a dropped packet.
  int n = CatchAll([&] { return make(s); },
                   [&] {
                     queue_.CountDropped();
                     return 0;
                   });
  for (int i = 0; i < n; ++i) Queue(s[i], nullptr);
}

void TrafficCapture::TcpOpened(Endpoint host, Endpoint drive) {
  QueueFlowSegments([&](TcpSegment* s) { return flows_.Opened(host, drive, s); });
}

void TrafficCapture::TcpData(Endpoint host, Endpoint drive, bool from_host, const uint8_t* data,
                             size_t length) {
  if (!on()) return;
  std::lock_guard lock(mu_);
  if (!on()) return;
  // A receipt longer than one IPv4 packet goes out as several segments.
  auto queue_segments = [&] {
    for (size_t at = 0; at < length;) {
      size_t n = std::min(length - at, kMaxTcpPayload);
      Queue(flows_.Data(host, drive, from_host, n), data + at);
      at += n;
    }
  };
  // No memory for a flow first seen here: a dropped packet.
  CatchAll(queue_segments, [&] { queue_.CountDropped(); });
}

void TrafficCapture::TcpClosed(Endpoint host, Endpoint drive, TcpClose how) {
  QueueFlowSegments([&](TcpSegment* s) { return flows_.Closed(host, drive, how, s); });
}

}  // namespace nolvik::capture
