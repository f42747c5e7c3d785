#include "transport/receive_buffers.h"

#include <algorithm>

namespace nolvik {
namespace {

constexpr uint8_t kHeader0 = 0x00;
constexpr uint8_t kFrameHeader1 = 0x07;
constexpr uint8_t kPingHeader1 = 0x63;
constexpr uint8_t kCr = 0x0D;
constexpr size_t kPingReplyLength = 12;

// True when `b` is the beginning of a frame or raw reply still waiting for more bytes.
bool Unfinished(const ReceiveBuffers::Bytes& b) {
  if (b.empty()) return false;
  if (b.size() == 1) return b[0] == kHeader0;
  if (b[0] != kHeader0) return false;
  if (b[1] == kFrameHeader1) return b.back() != kCr;
  if (b[1] == kPingHeader1) return b.size() < kPingReplyLength;
  return false;
}

}  // namespace

void ReceiveBuffers::Reset(size_t count) {
  std::vector<std::shared_ptr<Slot>> fresh;
  fresh.reserve(count);
  for (size_t i = 0; i < count; ++i) fresh.push_back(std::make_shared<Slot>());
  std::lock_guard lock(mu_);
  // Waiters on the old slots wake and look again at the new shape.
  for (auto& s : slots_) s->cv.notify_all();
  slots_.swap(fresh);
}

size_t ReceiveBuffers::Count() const {
  std::lock_guard lock(mu_);
  return slots_.size();
}

void ReceiveBuffers::Clear(size_t index) {
  std::lock_guard lock(mu_);
  if (index < slots_.size()) slots_[index]->bytes.clear();
}

void ReceiveBuffers::Store(size_t index, const uint8_t* data, size_t length) {
  std::lock_guard lock(mu_);
  if (index >= slots_.size()) return;
  Slot& s = *slots_[index];
  s.bytes.assign(data, data + length);
  s.cv.notify_all();
}

void ReceiveBuffers::StoreChunk(size_t index, const uint8_t* data, size_t length) {
  std::lock_guard lock(mu_);
  if (index >= slots_.size()) return;
  Slot& s = *slots_[index];
  if (!Unfinished(s.bytes)) s.bytes.clear();
  s.bytes.insert(s.bytes.end(), data, data + length);
  // Several frames in the buffer: keep only the latest (complete or still arriving).
  if (s.bytes.size() > 1) {
    auto last = std::find(s.bytes.rbegin() + 1, s.bytes.rend(), kCr);
    if (last != s.bytes.rend()) s.bytes.erase(s.bytes.begin(), last.base());
  }
  s.cv.notify_all();
}

ReceiveBuffers::Bytes ReceiveBuffers::Copy(size_t index) const {
  std::lock_guard lock(mu_);
  return index < slots_.size() ? slots_[index]->bytes : Bytes{};
}

}  // namespace nolvik
