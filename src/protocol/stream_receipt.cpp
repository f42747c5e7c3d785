#include "protocol/stream_receipt.h"

#include <cstddef>

#include "protocol/frame.h"

namespace nolvik {

// One pass over the new bytes. A header is 0x00 and 0x07 (a frame) or 0x00 and 0x63 (a
// Ping reply). A frame ends at its carriage return; a header before it cuts the frame
// short, and the cut frame is dropped (a reply text never holds a zero byte). A Ping reply
// is binary: a 0x0D or a header inside its 12 bytes ends nothing.
void StoreChunk(Bytes& b, StreamState& st, const uint8_t* data, size_t length,
                std::vector<Bytes>* completed) {
  using Part = StreamState::Part;
  auto complete = [&] {
    if (completed)
      completed->emplace_back(b.begin() + static_cast<std::ptrdiff_t>(st.start), b.end());
    st.part = Part::kBetween;
  };
  if (!st.Unfinished()) {
    b.clear();
    st = {};
  }
  b.reserve(b.size() + length);
  for (const uint8_t* p = data; p != data + length; ++p) {
    const uint8_t c = *p;
    if (st.header_zero && (c == kFrameHeader || c == kPingHeader)) {
      size_t header = b.size() - 1;
      if (st.part == Part::kFrame) {
        // Only the header's 0x00 follows the cut frame, so this moves one byte.
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(st.start),
                b.begin() + static_cast<std::ptrdiff_t>(header));
        header = st.start;
      }
      st.part = c == kFrameHeader ? Part::kFrame : Part::kPing;
      st.start = header;
      st.header_zero = false;
      b.push_back(c);
      continue;
    }
    b.push_back(c);
    switch (st.part) {
      case Part::kBetween:
        st.header_zero = c == kHeaderLead;
        break;
      case Part::kFrame:
        st.header_zero = c == kHeaderLead;
        if (c == kFrameEnd) complete();
        break;
      case Part::kPing:
        if (b.size() - st.start >= kPingReplyLength) complete();
        break;
    }
  }
  // Keep the latest bytes: a reply behind the junk ends the stream. An open frame or Ping
  // reply whose header goes is stray bytes from then on.
  if (b.size() <= kMaxReceipt) return;
  const size_t drop = b.size() - kMaxReceipt;
  b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(drop));
  if (st.part == Part::kBetween) return;
  if (st.start >= drop) {
    st.start -= drop;
  } else {
    if (st.part == Part::kPing) st.header_zero = false;
    st.part = Part::kBetween;
  }
}

}  // namespace nolvik
