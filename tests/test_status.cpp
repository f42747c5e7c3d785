// Status word, alarm words and watchdog settings, against simulated drives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "nolvik.h"
#include "support/fixture.h"
#include "support/loopback.h"

namespace {

using nolvik::sim::Drive;
using nvtest::LastError;
using Commands = std::vector<std::string>;

const uint16_t kFirstPort = nvtest::Port();

class Status : public nvtest::DrivesTest {
 protected:
  Status() : DrivesTest(nvtest::Prefix(), 1, kFirstPort) {}
  nvtest::RelaxedTimeOut relaxed_;
};

INSTANTIATE_TEST_SUITE_P(Modes, Status, ::testing::Values(nvtest::Mode::kUdp, nvtest::Mode::kTcp),
                         nvtest::ModeName);

struct Bit {
  const char* name;
  int32_t (*query)(uint16_t);
  const char* word;  // the word with only this bit set, as the drive sends it
};

const Bit kStatusBits[] = {
    {"IsMotorEnabled", IsMotorEnabled, "0001"},
    {"IsSampling", IsSampling, "0002"},
    {"IsInFault", IsInFault, "0004"},
    {"IsInPosition", IsInPosition, "0008"},
    {"IsMoving", IsMoving, "0010"},
    {"IsJogging", IsJogging, "0020"},
    {"IsStopping", IsStopping, "0040"},
    {"IsWaitingforInput", IsWaitingforInput, "0080"},
    {"IsSavingParam", IsSavingParam, "0100"},
    {"IsInAlarm", IsInAlarm, "0200"},
    {"IsHoming", IsHoming, "0400"},
    {"IsWaitingforTime", IsWaitingforTime, "0800"},
    {"IsRunningWizard", IsRunningWizard, "1000"},
    {"IsCheckingEncoder", IsCheckingEncoder, "2000"},
    {"IsRunningStoredProgram", IsRunningStoredProgram, "4000"},
    {"IsInitializingOrServoReady", IsInitializingOrServoReady, "8000"},
};

const Bit kMainAlarmBits[] = {
    {"IsInAlarmPositionLimit", IsInAlarmPositionLimit, "0001"},
    {"IsInAlarmCCWLimit", IsInAlarmCCWLimit, "0002"},
    {"IsInAlarmCWLimit", IsInAlarmCWLimit, "0004"},
    {"IsInAlarmOverTemp", IsInAlarmOverTemp, "0008"},
    {"IsInAlarmOverVoltage", IsInAlarmOverVoltage, "0020"},
    {"IsInAlarmUnderVoltage", IsInAlarmUnderVoltage, "0040"},
    {"IsInAlarmOverCurrent", IsInAlarmOverCurrent, "0080"},
    {"IsInAlarmEncoderFault", IsInAlarmEncoderFault, "0200"},
    {"IsInAlarmCommError", IsInAlarmCommError, "0400"},
    {"IsInAlarmBadFlash", IsInAlarmBadFlash, "0800"},
    {"IsInAlarmMoveWhileDisabled", IsInAlarmMoveWhileDisabled, "1000"},
    {"IsInAlarmBlankStoredSegment", IsInAlarmBlankStoredSegment, "4000"},
    {"IsInAlarmMoveWhileDisabledNSeries", IsInAlarmMoveWhileDisabledNSeries, "8000"},
};

const Bit kNSeriesAlarmBits[] = {
    {"IsInAlarmACPowerPhasseLostNSeries", IsInAlarmACPowerPhasseLostNSeries, "0001"},
    {"IsInAlarmSafeTorqueOffNSeries", IsInAlarmSafeTorqueOffNSeries, "0002"},
    {"IsInAlarmVelocityLimitNSeries", IsInAlarmVelocityLimitNSeries, "0008"},
    {"IsInAlarmVoltageWarningNSeries", IsInAlarmVoltageWarningNSeries, "0010"},
};

// Every query of `bits` against the word the drive holds under `key`: the queries
// named in `set` answer 1, all others 0.
template <size_t N>
void ExpectBits(Drive& drive, const Bit (&bits)[N], const char* key, const std::string& word,
                const std::vector<std::string>& set) {
  drive.set_param(key, word);
  for (const Bit& b : bits) {
    bool expect = std::find(set.begin(), set.end(), b.name) != set.end();
    EXPECT_EQ(b.query(1), expect ? 1 : 0) << b.name << " on " << key << "=" << word;
  }
}

TEST_P(Status, EachStatusBitAnswersForItsOwnBit) {
  for (const Bit& b : kStatusBits) ExpectBits(drive(), kStatusBits, "SC", b.word, {b.name});
  EXPECT_EQ(Sent(), Commands(16 * 16, "SC"));
}

TEST_P(Status, StatusWords) {
  std::vector<std::string> all;
  for (const Bit& b : kStatusBits) all.push_back(b.name);
  ExpectBits(drive(), kStatusBits, "SC", "FFFF", all);
  ExpectBits(drive(), kStatusBits, "SC", "0009", {"IsMotorEnabled", "IsInPosition"});
  ExpectBits(drive(), kStatusBits, "SC", "0000", {});
  // Bits 16 and above are never tested.
  ExpectBits(drive(), kStatusBits, "SC", "10000", {});
  ExpectBits(drive(), kStatusBits, "SC", "FFFF0000", {});
  ExpectBits(drive(), kStatusBits, "SC", "18000", {"IsInitializingOrServoReady"});

  uint32_t word = 0;
  drive().set_param("SC", "18009");
  EXPECT_EQ(ReadStatusCode(1, &word), 1);
  EXPECT_EQ(word, 0x18009u);  // the whole word, as read
  drive().set_param("SC", "0009");
  EXPECT_EQ(ReadStatusCode(1, &word), 1);
  EXPECT_EQ(word, 9u);
}

TEST_P(Status, EachAlarmBitAnswersForItsOwnBit) {
  drive().set_param("AL1", "0000");
  for (const Bit& b : kMainAlarmBits) {
    ExpectBits(drive(), kMainAlarmBits, "AL", b.word, {b.name});
    ExpectBits(drive(), kNSeriesAlarmBits, "AL1", "0000", {});
  }
  drive().set_param("AL", "FFFF");  // the NSeries word alone decides its queries
  for (const Bit& b : kNSeriesAlarmBits)
    ExpectBits(drive(), kNSeriesAlarmBits, "AL1", b.word, {b.name});
}

TEST_P(Status, AlarmWords) {
  ExpectBits(drive(), kMainAlarmBits, "AL", "0002", {"IsInAlarmCCWLimit"});
  ExpectBits(drive(), kMainAlarmBits, "AL", "0006", {"IsInAlarmCCWLimit", "IsInAlarmCWLimit"});
  // The two move-while-disabled queries test different bits of the same word.
  ExpectBits(drive(), kMainAlarmBits, "AL", "8000", {"IsInAlarmMoveWhileDisabledNSeries"});
  ExpectBits(drive(), kMainAlarmBits, "AL", "1000", {"IsInAlarmMoveWhileDisabled"});
  // Bits 4, 8 and 13 of the main word and bit 2 of the NSeries word have no query.
  ExpectBits(drive(), kMainAlarmBits, "AL", "2110", {});
  ExpectBits(drive(), kNSeriesAlarmBits, "AL1", "0004", {});
  ExpectBits(drive(), kMainAlarmBits, "AL", "10000", {});
  ExpectBits(drive(), kNSeriesAlarmBits, "AL1", "F0000", {});
  drive().clear_requests();

  // The NSeries queries send "AL1" whatever the drive; the reply prefix is always "AL=".
  drive().script(Drive::ReplyText("AL=0002"));
  EXPECT_EQ(IsInAlarmSafeTorqueOffNSeries(1), 1);
  EXPECT_EQ(IsInAlarmCCWLimit(1), 0);
  EXPECT_EQ(Sent(), (Commands{"AL1", "AL"}));
}

TEST_P(Status, AlarmWordReaders) {
  drive().set_param("AL", "0006");
  drive().set_param("AL0", "0100");
  drive().set_param("AL1", "001B");
  drive().set_param("AL12", "ABCD");
  uint32_t word = 0;
  EXPECT_EQ(ReadAlarmCode(1, &word), 1);
  EXPECT_EQ(word, 6u);
  EXPECT_EQ(ReadAlarmCodeWithChannel(1, 0, &word), 1);
  EXPECT_EQ(word, 0x100u);
  EXPECT_EQ(ReadAlarmCodeWithChannel(1, 1, &word), 1);
  EXPECT_EQ(word, 0x1Bu);
  EXPECT_EQ(ReadAlarmCodeWithChannel(1, 12, &word), 1);
  EXPECT_EQ(word, 0xABCDu);
  EXPECT_EQ(Sent(), (Commands{"AL", "AL0", "AL1", "AL12"}));

  // A reply that names the channel is not the "AL=" the reader waits for.
  drive().script(Drive::ReplyText("AL12=0005"));
  word = 5;
  EXPECT_EQ(ReadAlarmCodeWithChannel(1, 12, &word), 0);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(LastError().command, "AL12");
}

TEST_P(Status, FailedReads) {
  // The drive answers without a value after the prefix.
  drive().script(Drive::ReplyText("SC="));
  uint32_t word = 7;
  EXPECT_EQ(ReadStatusCode(1, &word), 0);
  EXPECT_EQ(word, 0u);
  auto e = LastError();
  EXPECT_EQ(e.code, 102);
  EXPECT_EQ(e.command, "SC");

  drive().set_param("SC", "FFFF");
  drive().set_param("AL", "FFFF");
  drive().script(Drive::ReplyText("AL="));
  EXPECT_EQ(IsInAlarmOverCurrent(1), 0);
  EXPECT_EQ(LastError().code, 102);
  EXPECT_EQ(ReadStatusCode(1, nullptr), 0);
  EXPECT_EQ(ReadAlarmCode(1, nullptr), 0);

  // A node ID beyond the drive list: every query answers 0, the word readers write 0.
  word = 7;
  EXPECT_EQ(ReadStatusCode(2, &word), 0);
  EXPECT_EQ(word, 0u);
  auto invalid = LastError();
  EXPECT_EQ(invalid.code, 101);
  EXPECT_EQ(invalid.command, "SC");
  word = 7;
  EXPECT_EQ(ReadAlarmCode(2, &word), 0);
  EXPECT_EQ(word, 0u);
  word = 7;
  EXPECT_EQ(ReadAlarmCodeWithChannel(0, 1, &word), 0);
  EXPECT_EQ(word, 0u);
  for (const Bit& b : kStatusBits) EXPECT_EQ(b.query(2), 0) << b.name;
  for (const Bit& b : kMainAlarmBits) EXPECT_EQ(b.query(2), 0) << b.name;
  for (const Bit& b : kNSeriesAlarmBits) EXPECT_EQ(b.query(2), 0) << b.name;
}

TEST_P(Status, WatchdogWrites) {
  struct {
    const char* sent;
    int32_t (*call)();
  } const cases[] = {
      {"ZE1", [] { return WriteWatchDogEnable(1, 1); }},
      {"ZE1", [] { return WriteWatchDogEnable(1, -3); }},
      {"ZE0", [] { return WriteWatchDogEnable(1, 0); }},
      {"ZS1000", [] { return WriteWatchDogTimeOut(1, 1000); }},
      {"ZS65535", [] { return WriteWatchDogTimeOut(1, 65535); }},
      {"ZS0", [] { return WriteWatchDogTimeOut(1, 65536); }},  // low 16 bits
      {"ZS1", [] { return WriteWatchDogTimeOut(1, 65537); }},
      {"ZS65535", [] { return WriteWatchDogTimeOut(1, -1); }},
      {"ZA266", [] { return WriteWatchDogConfig(1, 5, 10); }},
      {"ZA255", [] { return WriteWatchDogConfig(1, 0, 255); }},
      {"ZA256", [] { return WriteWatchDogConfig(1, 1, 0); }},
      {"ZA511", [] { return WriteWatchDogConfig(1, -1, 255); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), 1) << c.sent;
    EXPECT_EQ(Sent(), Commands{c.sent});
  }
  // The drive keeps what it was sent.
  EXPECT_EQ(drive().param("ZE"), "0");
  EXPECT_EQ(drive().param("ZS"), "65535");
  EXPECT_EQ(drive().param("ZA"), "511");
}

TEST_P(Status, WatchdogReads) {
  struct {
    const char* zs;
    uint16_t timeout;
  } const timeouts[] = {{"1000", 1000}, {"65535", 65535}, {"70000", 4464}, {"-1", 65535}};
  for (const auto& c : timeouts) {
    drive().set_param("ZS", c.zs);
    uint16_t timeout = 1;
    EXPECT_EQ(ReadWatchDogTimeOut(1, &timeout), 1) << c.zs;
    EXPECT_EQ(timeout, c.timeout) << c.zs;
  }

  struct {
    const char* ze;
    int32_t enabled;
  } const enables[] = {{"1", 1}, {"0", 0}, {"257", 1}, {"2", 0}, {"513", 1}};
  for (const auto& c : enables) {
    drive().set_param("ZE", c.ze);
    int32_t enabled = 7;
    EXPECT_EQ(ReadWatchDogEnable(1, &enabled), 1) << c.ze;
    EXPECT_EQ(enabled, c.enabled) << c.ze;
  }

  struct {
    const char* za;
    int32_t flag;
    uint8_t value;
  } const configs[] = {{"266", 1, 10}, {"511", 1, 255}, {"255", 0, 255}, {"1034", 0, 10}};
  for (const auto& c : configs) {
    drive().set_param("ZA", c.za);
    int32_t flag = 7;
    uint8_t value = 7;
    EXPECT_EQ(ReadWatchDogConfig(1, &flag, &value), 1) << c.za;
    EXPECT_EQ(flag, c.flag) << c.za;
    EXPECT_EQ(value, c.value) << c.za;
  }
  EXPECT_EQ(Sent().size(), 13u);
}

TEST_P(Status, WatchdogNodeWidths) {
  // The 8-bit exports address node 257 as node 1; the 16-bit ones refuse it.
  volatile int node = 257;
  drive().set_param("ZS", "500");
  uint16_t timeout = 0;
  EXPECT_EQ(ReadWatchDogTimeOut(node, &timeout), 1);
  EXPECT_EQ(timeout, 500);
  EXPECT_EQ(WriteWatchDogTimeOut(node, 600), 1);
  int32_t enabled = 0, flag = 0;
  uint8_t value = 0;
  EXPECT_EQ(ReadWatchDogEnable(node, &enabled), 1);
  EXPECT_EQ(ReadWatchDogConfig(node, &flag, &value), 1);
  EXPECT_EQ(Sent(), (Commands{"ZS", "ZS600", "ZE", "ZA"}));

  EXPECT_EQ(WriteWatchDogEnable(257, 1), 0);
  EXPECT_EQ(WriteWatchDogConfig(257, 1, 1), 0);
  EXPECT_EQ(Sent(), Commands{});
}

TEST_P(Status, WatchdogFailures) {
  // Failed reads leave 0 in every output.
  int32_t enabled = 7, flag = 7;
  uint8_t value = 7;
  uint16_t timeout = 7;
  EXPECT_EQ(ReadWatchDogEnable(2, &enabled), 0);
  EXPECT_EQ(ReadWatchDogTimeOut(2, &timeout), 0);
  EXPECT_EQ(ReadWatchDogConfig(2, &flag, &value), 0);
  EXPECT_EQ(enabled, 0);
  EXPECT_EQ(timeout, 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(ReadWatchDogEnable(1, nullptr), 0);
  EXPECT_EQ(ReadWatchDogTimeOut(1, nullptr), 0);
  EXPECT_EQ(ReadWatchDogConfig(1, &flag, nullptr), 0);
  EXPECT_EQ(ReadWatchDogConfig(1, nullptr, &value), 0);
  EXPECT_EQ(Sent(), Commands{});

  // Not open: the guarded enable fails before any attempt with an empty command text,
  // the other writes through the engine with theirs.
  Close();
  struct {
    int32_t (*call)();
    const char* command;
  } const cases[] = {
      {[] { return WriteWatchDogEnable(1, 1); }, ""},
      {[] { return WriteWatchDogTimeOut(1, 1000); }, "ZS1000"},
      {[] { return WriteWatchDogConfig(1, 1, 10); }, "ZA266"},
      {[] { return IsMoving(1); }, "SC"},
  };
  for (const auto& c : cases) {
    nvtest::MarkLastError();
    EXPECT_EQ(c.call(), 0) << c.command;
    auto e = LastError();
    EXPECT_EQ(e.code, 101) << c.command;
    EXPECT_EQ(e.command, c.command);
    EXPECT_EQ(e.description, "Port is not open.");
  }
}

// The believable drive's watchdog: requests feed it, silence longer than its time-out stops
// what moves, and a disabled one never does.
TEST_P(Status, WatchdogStopsMotionThatHearsNothing) {
  using std::chrono::milliseconds;
  constexpr int32_t kTimeOutMs = 300;
  const int32_t far = 50000000;
  struct {
    const char* motion;
    int32_t (*start)(const int32_t*);
  } const motions[] = {
      {"jog", [](const int32_t*) { return WriteCommenceJogging(1); }},
      {"move", [](const int32_t* distance) { return WriteFeedtoLength(1, distance); }},
  };
  drive().set_realistic(true);
  for (const auto& m : motions) {
    ASSERT_EQ(WriteWatchDogTimeOut(1, kTimeOutMs), 1);
    ASSERT_EQ(WriteWatchDogEnable(1, 1), 1);
    ASSERT_EQ(m.start(&far), 1) << m.motion;
    // Fed every 50 ms for longer than the time-out: the motion goes on.
    for (int i = 0; i < 8; ++i) {
      std::this_thread::sleep_for(milliseconds(50));
      ASSERT_EQ(IsMoving(1), 1) << m.motion << " fed " << i;
      ASSERT_EQ(IsStopping(1), 0) << m.motion << " fed " << i;
    }
    std::this_thread::sleep_for(milliseconds(2 * kTimeOutMs));
    // Seen from outside first, which is no request: the drive stopped by itself.
    auto seen = drive().motion();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->velocity, 0) << m.motion;
    EXPECT_EQ(IsMoving(1), 0) << m.motion;
    int32_t before = 0, after = 1;
    EXPECT_EQ(ReadImmediatePosition(1, &before), 1);
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(ReadImmediatePosition(1, &after), 1);
    EXPECT_EQ(before, after) << m.motion;
  }

  // Disabled, or with no time-out, it never stops anything.
  const char* const off[] = {"ZE0", "ZS0"};
  for (const char* setting : off) {
    drive().set_param("ZE", "1");
    drive().set_param("ZS", "100");
    char* reply = nullptr;
    ASSERT_EQ(ExecuteVexlCommand(1, setting, &reply), 1);
    nvtest::TakeText(reply);
    ASSERT_EQ(WriteCommenceJogging(1), 1);
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(IsJogging(1), 1) << setting;
    EXPECT_EQ(IsStopping(1), 0) << setting;
    ASSERT_EQ(WriteStopJogging(1), 1);
    for (int i = 0; i < 50 && IsMoving(1) == 1; ++i) std::this_thread::sleep_for(milliseconds(10));
    ASSERT_EQ(IsMoving(1), 0) << setting;
  }
}

// A fault the believable drive raises by itself: the library reads it, the jog stops, and
// the alarm reset clears the word again.
TEST_P(Status, ADrivesOwnAlarmStopsItsMotionUntilReset) {
  drive().set_realistic(true);
  ASSERT_EQ(WriteCommenceJogging(1), 1);
  ASSERT_EQ(IsJogging(1), 1);
  ASSERT_TRUE(drive().raise_alarm(0x0008));
  EXPECT_EQ(IsInAlarmOverTemp(1), 1);
  EXPECT_EQ(IsInAlarmCWLimit(1), 0);
  EXPECT_EQ(IsInAlarm(1), 1);
  for (int i = 0; i < 200 && IsMoving(1) == 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(IsMoving(1), 0);
  ASSERT_EQ(WriteAlarmReset(1, 0), 1);
  EXPECT_EQ(IsInAlarmOverTemp(1), 0);
  EXPECT_EQ(IsInAlarm(1), 0);
  // The plain parameter store has no faults of its own.
  drive().set_realistic(false);
  EXPECT_FALSE(drive().raise_alarm(0x0008));
}

}  // namespace
