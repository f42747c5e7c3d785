// Whatever bytes a drive sends back, every reader fails or succeeds cleanly: seeded random
// replies (framed and not, with and without the expected prefix) through the typed readers
// and the raw exports, in both modes. Run under the asan preset this catches overreads.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "nolvik.h"
#include "support/fixture.h"
#include "support/loopback.h"

namespace {

using nolvik::sim::Drive;

class RandomReplies : public nvtest::DrivesTest {
 protected:
  RandomReplies() : DrivesTest(nvtest::Prefix(), 1, nvtest::Port()) {}
};

// A reply made of pieces a drive could plausibly mix up: header bytes, prefixes, digits,
// braces, signs, terminators and arbitrary bytes.
std::string RandomReply(std::mt19937& rng) {
  static const char* const kPieces[] = {"\x00\x07", "\r",   "AC=", "IP=", "SC=",     "%",
                                        "*",        "?",    "{",   "}",   "-",       "0x",
                                        "12.5",     "FFFF", "=",   " ",   "\x00\x63"};
  std::uniform_int_distribution<int> count(0, 8);
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces));
  std::uniform_int_distribution<int> byte(0, 255);
  std::string reply;
  for (int i = count(rng); i > 0; --i) {
    size_t p = piece(rng);
    if (p == std::size(kPieces)) {
      reply += static_cast<char>(byte(rng));
    } else {
      // The two raw headers start with a zero byte.
      size_t length = p == 0 || p == 16 ? 2 : std::char_traits<char>::length(kPieces[p]);
      reply.append(kPieces[p], length);
    }
  }
  return reply;
}

TEST_P(RandomReplies, EveryReaderEndsCleanly) {
  SetExecuteTimeOut(2);  // most replies here are incomplete: keep the waits short
  std::mt19937 rng(20261222);
  for (int i = 0; i < 120; ++i) {
    std::string reply = RandomReply(rng);
    SCOPED_TRACE(testing::PrintToString(reply));
    // Half the replies framed, as a drive would send them.
    bool framed = i % 2 == 0;
    auto action = framed ? Drive::ReplyText(reply) : Drive::Reply(reply);
    for (int k = 0; k < 8; ++k) drive().script(action);

    double real = 0;
    uint32_t word = 0;
    uint8_t byte = 0, second = 0;
    int32_t counter = 0;
    char* reply_text = nullptr;
    char* address = nullptr;
    int results[] = {
        ReadAccelerationRate(1, &real),
        ReadStatusCode(1, &word),
        ReadJogMode(1, &byte),
        ReadImmediatePosition(1, &counter),
        ReadImmediateTemperature(1, &real),
        ReadAlarmResetInputDualIO(1, &byte, &second),
        ExecuteVexlCommand(1, "AC", &reply_text),
        Ping(1, &counter, &address),
    };
    EXPECT_NE(reply_text, nullptr);  // handed out whatever the result
    DeleteString(reply_text);
    DeleteString(address);
    for (int r : results) EXPECT_TRUE(r == 0 || r == 1);
    drive().clear_script();
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, RandomReplies,
                         ::testing::Values(nvtest::Mode::kUdp, nvtest::Mode::kTcp),
                         nvtest::ModeName);

}  // namespace
