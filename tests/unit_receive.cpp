// The receive buffer of a drive: stream chunks put back together into the latest receipt,
// however the stream was cut.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "drive/drive.h"
#include "protocol/codec.h"

namespace {

using nolvik::Bytes;

std::string Buffered(const std::vector<std::string>& chunks) {
  nolvik::ReceiveBuffer buffer;
  for (const std::string& c : chunks) {
    buffer.StoreChunk(reinterpret_cast<const uint8_t*>(c.data()), c.size());
  }
  Bytes b = buffer.Copy();
  return std::string(b.begin(), b.end());
}

std::string S(const char* text, size_t n) {
  return std::string(text, n);
}

TEST(ReceiveChunks, AFrameSplitAnywhereIsReadWhole) {
  const std::string frame =
      S("\x00\x07"
        "AC=25.000\r",
        12);
  for (size_t cut = 1; cut < frame.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(Buffered({frame.substr(0, cut), frame.substr(cut)}), frame);
  }
}

TEST(ReceiveChunks, TheLatestReceiptWins) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::string buffer;
  } cases[] = {
      {"complete frames", {S("\x00\x07%\r", 4), S("\x00\x07*\r", 4)}, S("\x00\x07*\r", 4)},
      // Both are the receipt's: the attempt chooses between them.
      {"two frames in one chunk",
       {S("\x00\x07%\r\x00\x07?4\r", 9)},
       S("\x00\x07%\r\x00\x07?4\r", 9)},
      {"a frame, then a frame cut by the next",
       {S("\x00\x07%\r\x00\x07"
          "AC",
          8),
        S("\x00\x07?4\r", 5)},
       S("\x00\x07%\r\x00\x07?4\r", 9)},
      // The drive's reply cut off and a new one behind it: the cut text must not become
      // part of the new reply.
      {"cut frame, then a frame",
       {S("\x00\x07"
          "AC=1",
          6),
        S("\x00\x07?4\r", 5)},
       S("\x00\x07?4\r", 5)},
      {"cut frame and a frame in one chunk",
       {S("\x00\x07"
          "AC\x00\x07%\r",
          8)},
       S("\x00\x07%\r", 4)},
      // A Ping reply is binary and may hold header bytes and carriage returns.
      {"Ping reply holding header bytes",
       {S("\x00\x63\x00\x07\r\x00", 6), S("\x00\x07\x00\x63\r\x01", 6)},
       S("\x00\x63\x00\x07\r\x00\x00\x07\x00\x63\r\x01", 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Buffered(c.chunks), c.buffer);
  }
}

// Reassembly costs time linear in the bytes stored, whatever they hold: bare headers, each
// cutting the one before, once cost time quadratic in the bytes of a chunk. The bounds are
// generous (sanitizer builds); a quadratic pass over the one large chunk takes minutes.
TEST(ReceiveChunks, ReassemblyIsLinearInTheBytes) {
  const std::string headers = [] {
    std::string h;
    for (int i = 0; i < 1 << 18; ++i) h += S("\x00\x07", 2);
    return h;
  }();
  auto seconds_for = [](const std::string& pattern, size_t chunk, int rounds) {
    Bytes buffer;
    nolvik::StreamState state;
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
      for (size_t at = 0; at < pattern.size(); at += chunk) {
        size_t n = std::min(chunk, pattern.size() - at);
        nolvik::StoreChunk(buffer, state, reinterpret_cast<const uint8_t*>(pattern.data()) + at, n);
      }
    }
    EXPECT_LE(buffer.size(), 4096u);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // 512 KiB in one chunk, and 4 MiB in the kit's 4096-byte chunks.
  EXPECT_LT(seconds_for(headers, headers.size(), 1), 2.0);
  EXPECT_LT(seconds_for(headers, 4096, 8), 10.0);
}

}  // namespace
