// The receive buffer of a TCP drive: stream chunks put back together into the latest
// receipt, however the stream was cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drive/receive_buffer.h"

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
      {"two frames in one chunk", {S("\x00\x07%\r\x00\x07?4\r", 9)}, S("\x00\x07?4\r", 5)},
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

}  // namespace
