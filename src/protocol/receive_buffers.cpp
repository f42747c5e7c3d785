#include "protocol/receive_buffers.h"

#include <algorithm>
#include <cstddef>

namespace nolvik {
namespace {

constexpr uint8_t kHeader0 = 0x00;
constexpr uint8_t kFrameHeader1 = 0x07;
constexpr uint8_t kPingHeader1 = 0x63;
constexpr uint8_t kCr = 0x0D;
constexpr size_t kPingReplyLength = 12;
// The most a stream receipt keeps: a reply frame is at most 1500 bytes, and a datagram of
// more than this is dropped by the kit. A drive that streams junk without a frame end would
// otherwise grow the buffer, and the scan of every chunk, without bound.
constexpr size_t kMaxReceipt = 4096;

constexpr size_t kNone = static_cast<size_t>(-1);

// Where the receipt proper begins: the first frame or Ping reply header at or after
// `from`. Bytes in front of it are stray.
size_t ReceiptStart(const Bytes& b, size_t from = 0) {
  for (size_t i = from; i + 1 < b.size(); ++i) {
    if (b[i] == kHeader0 && (b[i + 1] == kFrameHeader1 || b[i + 1] == kPingHeader1)) return i;
  }
  return kNone;
}

// True when `b` is the beginning of a frame or raw reply still waiting for more bytes.
bool Unfinished(const Bytes& b) {
  if (b.empty()) return false;
  size_t start = ReceiptStart(b);
  // No header yet: its first byte may have come at the end of this chunk.
  if (start == kNone) return b.back() == kHeader0;
  if (b[start + 1] == kPingHeader1) return b.size() - start < kPingReplyLength;
  return b.back() != kCr;
}

// Drops every complete frame that later bytes follow, and every frame cut short by a
// header before its carriage return (a reply text never holds one), so the buffer holds
// the latest frame. A Ping reply is binary: a 0x0D or a header inside it ends nothing.
void KeepLatestFrame(Bytes& b) {
  for (;;) {
    size_t start = ReceiptStart(b);
    if (start == kNone || b[start + 1] != kFrameHeader1) return;
    auto text = b.begin() + static_cast<std::ptrdiff_t>(start) + 2;
    size_t cr = static_cast<size_t>(std::find(text, b.end(), kCr) - b.begin());
    size_t next = ReceiptStart(b, start + 2);
    if (next != kNone && next < cr) {
      b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(next));
      continue;
    }
    if (cr + 1 >= b.size()) return;
    b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(cr) + 1);
  }
}

}  // namespace

void StoreChunk(Bytes& buffer, const uint8_t* data, size_t length) {
  if (!Unfinished(buffer)) buffer.clear();
  buffer.insert(buffer.end(), data, data + length);
  KeepLatestFrame(buffer);
  // Keep the latest bytes: a reply behind the junk ends the stream.
  if (buffer.size() > kMaxReceipt)
    buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(kMaxReceipt));
}

}  // namespace nolvik
