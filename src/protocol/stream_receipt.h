// A drive's receipt as stream chunks build it up: the receipt's frames whole, a frame cut
// short by the next header dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/bytes.h"

namespace nolvik {

// The most a receipt keeps: a reply frame is at most 1500 bytes, and a datagram of more
// than this is no valid reply. A drive that streams junk without a frame end would
// otherwise grow the buffer, and the scan of every chunk, without bound.
inline constexpr size_t kMaxReceipt = 4096;

// Where a stream receipt stands after its last byte, so that the next chunk goes on from
// there without reading the receipt again.
struct StreamState {
  enum class Part : uint8_t { kBetween, kFrame, kPing };
  Part part = Part::kBetween;
  size_t start = 0;          // offset of the open frame or Ping reply
  bool header_zero = false;  // the last byte is a 0x00 that may begin a header
  bool Unfinished() const { return part != Part::kBetween || header_zero; }
};

// A stream chunk continues an unfinished frame in `buffer` or starts a new receipt. The
// buffer keeps the receipt's frames whole and drops a frame cut short by the next header;
// the cost is linear in the bytes stored. `state` belongs to `buffer` and is reset with it.
// Each frame or Ping reply the chunk completes is appended to `completed`, when given.
void StoreChunk(Bytes& buffer, StreamState& state, const uint8_t* data, size_t length,
                std::vector<Bytes>* completed = nullptr);

}  // namespace nolvik
