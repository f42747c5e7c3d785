// A busy or negative reply to a write ends the attempt at once and says what the drive
// said, instead of waiting twice the time-out for a "%" that cannot come.
#include <gtest/gtest.h>

#include <chrono>

#include "nolvik.h"
#include "support/fixture.h"
#include "support/loopback.h"

namespace {

using nolvik::sim::Drive;
using Clock = std::chrono::steady_clock;

class Refusals : public ::testing::TestWithParam<nvtest::Mode> {
 protected:
  nvtest::SettingsGuard settings_;
};

TEST_P(Refusals, EndAtOnceWithTheDriveAnswer) {
  nvtest::Drives drives(nvtest::Prefix(), 1, GetParam(), nvtest::Port());
  SetExecuteTimeOut(200);
  struct Case {
    const char* reply;
    int code;
    const char* description;
  } cases[] = {
      {"*", 112, "Drive is busy."},
      {"*extra", 112, "Drive is busy."},
      {"?4", 103, "?4"},
      {"?", 103, "Incorrect response."},
  };
  for (const auto& c : cases) {
    drives[1].script(Drive::ReplyText(c.reply));
    auto start = Clock::now();
    EXPECT_EQ(WriteMotorEnable(1), 0) << c.reply;
    auto took = Clock::now() - start;
    auto e = nvtest::LastError();
    EXPECT_EQ(e.code, c.code) << c.reply;
    EXPECT_EQ(e.command, "ME");
    EXPECT_EQ(e.description, c.description);
    // Well below the 200 ms time-out, let alone twice it.
    EXPECT_LT(took, std::chrono::milliseconds(150)) << c.reply;
  }
  // Retries repeat a refused command.
  SetExecuteRetryTimes(3);
  for (int i = 0; i < 3; ++i) drives[1].script(Drive::Busy());
  EXPECT_EQ(WriteMotorEnable(1), 0);
  EXPECT_EQ(drives[1].commands().size(), 4u + 3u);
}

INSTANTIATE_TEST_SUITE_P(Modes, Refusals, ::testing::Values(nvtest::Mode::kUdp, nvtest::Mode::kTcp),
                         nvtest::ModeName);

}  // namespace
