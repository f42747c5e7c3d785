// What one receipt holds and which of it an attempt judges: several frames in one chunk or
// datagram, frames cut short by the next header, Ping replies of exactly their length, in
// UDP and TCP mode. Drives answer with scripted bytes, each reply in one datagram or write.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "nolvik.h"
#include "support/fixture.h"
#include "support/run.h"

namespace {

using namespace std::string_literals;
using nolvik::sim::Drive;
using nvtest::Clock;
using nvtest::LastError;
using nvtest::LastReceived;
using nvtest::Ms;

const std::string kHead("\x00\x07", 2);
constexpr int32_t kTimeOut = 250;

class Receipts : public nvtest::DrivesTest {
 protected:
  Receipts() : DrivesTest("127.0.40.", 1, 24400) {}
  void SetUp() override {
    DrivesTest::SetUp();
    SetExecuteTimeOut(kTimeOut);
  }
  void TearDown() override {
    SetExecuteTimeOut(30);
    DrivesTest::TearDown();
  }
};

INSTANTIATE_TEST_SUITE_P(Modes, Receipts, ::testing::Values(nvtest::Mode::kUdp, nvtest::Mode::kTcp),
                         nvtest::ModeName);

// One call and what it gave: its result, and the value read or the reply text.
struct Outcome {
  int result = 0;
  std::string value;
};

Outcome ReadAc() {
  double v = -1;
  int r = ReadAccelerationRate(1, &v);
  return {r, std::to_string(v)};
}
Outcome WriteAc() {
  return {WriteAccelerationRate(1, 25.0), ""};
}
Outcome ExecuteVe() {
  auto run = nvtest::Execute(1, "VE");
  return {run.result, run.reply};
}

// The latest complete frame of the receipt is judged, passing over another command's value
// reply; a frame cut short by the next header is dropped. None of these waits out the
// doubled time-out.
TEST_P(Receipts, TheLatestAnsweringFrameOfOneReceiptIsJudged) {
  struct Case {
    const char* name;
    std::function<Outcome()> call;
    std::string bytes;
    int result;
    std::string value;    // the value read or the reply text, on success
    std::string refusal;  // the description, on failure
  } cases[] = {
      {"value, then another command's", ReadAc, kHead + "AC=1\r" + kHead + "VE=2\r", 1,
       std::to_string(1.0), ""},
      {"another command's, then the value", ReadAc, kHead + "VE=2\r" + kHead + "AC=3\r", 1,
       std::to_string(3.0), ""},
      {"late acknowledgement, then a refusal", WriteAc, kHead + "%\r" + kHead + "?3\r", 0, "",
       "?3"},
      {"refusal, then the acknowledgement", WriteAc, kHead + "?3\r" + kHead + "%\r", 1, "", ""},
      {"cut acknowledgement, then a refusal", WriteAc, kHead + "%" + kHead + "?3\r", 0, "", "?3"},
      {"cut value, then a refusal", ReadAc, kHead + "AC=1" + kHead + "?4\r", 0, "", "?4"},
      {"value, then busy", ReadAc, kHead + "AC=1\r" + kHead + "*\r", 0, "", "Drive is busy."},
      {"any frame: the latest", ExecuteVe, kHead + "%\r" + kHead + "VE=2\r", 1, "VE=2", ""},
      {"any frame: a cut one is none", ExecuteVe, kHead + "VE=1" + kHead + "VE=2\r", 1, "VE=2", ""},
      {"stray bytes between frames", ReadAc, kHead + "AC=5\rxx\r" + kHead + "VE=2\r", 1,
       std::to_string(5.0), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drive().script(Drive::Reply(c.bytes));
    auto start = Clock::now();
    Outcome out = c.call();
    EXPECT_LT(nvtest::Since(start), Ms(2 * kTimeOut - 50));
    EXPECT_EQ(out.result, c.result) << LastError().description;
    if (c.result == 1) {
      EXPECT_EQ(out.value, c.value);
    } else {
      EXPECT_EQ(LastError().description, c.refusal);
    }
  }
}

// A Ping reply is whole at 12 bytes: header, word and six address bytes.
TEST_P(Receipts, PingReplyOfTwelveBytesCompletesAtOnce) {
  const std::string reply = "\x00\x63\x12\x34\x56\x78\x00\x1A\x2B\x3C\x4D\x5E"s;
  for (const std::string& prefix : {""s, "\x55"s, "\x00\x07"s}) {
    SCOPED_TRACE(prefix.size());
    drive().script(Drive::Reply(prefix + reply));
    int32_t word = 0;
    char* text = nullptr;
    auto start = Clock::now();
    ASSERT_EQ(Ping(1, &word, &text), 1) << LastError().description;
    EXPECT_LT(nvtest::Since(start), Ms(kTimeOut));
    EXPECT_EQ(word, 0x12345678);
    EXPECT_EQ(nvtest::TakeText(text), "00-1A-2B-3C-4D-5E");
  }
  // One byte short: twice the time-out, then 103.
  SetExecuteTimeOut(40);
  drive().script(Drive::Reply(reply.substr(0, 11)));
  int32_t word = 7;
  char* text = nullptr;
  auto start = Clock::now();
  EXPECT_EQ(Ping(1, &word, &text), 0);
  EXPECT_GE(nvtest::Since(start), Ms(80));
  EXPECT_EQ(LastError().code, 103);
  EXPECT_EQ(word, 7);
  EXPECT_EQ(text, nullptr);
}

// Bytes behind a whole Ping reply, in a later chunk or datagram, do not replace the reply,
// and the next command does not take them for its own reply.
TEST_P(Receipts, BytesAfterAPingReplyReachNeitherItNorTheNextCommand) {
  const std::string reply = "\x00\x63\x00\x00\x00\x01\x0A\x0B\x0C\x0D\x0E\x0F"s;
  const std::string stray = kHead + "%\r";
  drive().script(Drive::Split({reply, stray}, Ms(20)));
  int32_t word = 0;
  char* text = nullptr;
  ASSERT_EQ(Ping(1, &word, &text), 1) << LastError().description;
  EXPECT_EQ(word, 1);
  EXPECT_EQ(nvtest::TakeText(text), "0A-0B-0C-0D-0E-0F");
  ASSERT_TRUE(nvtest::Eventually([] { return LastReceived(1) == "%\r"; })) << LastReceived(1);

  drive().script(Drive::NoReply());
  EXPECT_EQ(WriteAccelerationRate(1, 1.0), 0);
  EXPECT_EQ(LastError().code, 102);
}

}  // namespace
