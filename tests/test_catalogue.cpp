// The parameter catalogue through the exported interface, against simulated drives.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "catalogue_calls.h"
#include "nolvik.h"
#include "support/fixture.h"
#include "support/loopback.h"

namespace {

using nolvik::sim::Drive;
using nvtest::Mode;

// Set during static initialisation, before any test runs, so the fixture and the separate locale
// test below use the same port.
const uint16_t kFirstPort = nvtest::Port();

// The two velocity readings take an 8-bit node ID.
static_assert(
    std::is_same_v<decltype(&ReadImmediateActualVelocity), int32_t (*)(uint8_t, double*)>);
static_assert(
    std::is_same_v<decltype(&ReadImmediateTargetVelocity), int32_t (*)(uint8_t, double*)>);

// Runs each test body against one simulated drive, once per transport. googletest builds a new
// fixture object for each test, so scripted replies and recorded requests do not carry over from
// one test to the next.
class CatalogueTest : public ::testing::TestWithParam<Mode> {
 protected:
  // The index is the node ID, which counts from 1, not a zero-based position.
  Drive& drive() { return drives_[1]; }
  // The one command the drive received since the test started, or what went wrong.
  std::string OnlyCommand() {
    // Copies the list and then empties the record, so each call covers just the commands since the
    // last clearing and a loop can call it once per case. With none or several commands it returns
    // text such as "<2 commands>", which equals no real command, so the caller's comparison fails
    // and shows the count.
    std::vector<std::string> commands = drive().commands();
    drive().clear_requests();
    if (commands.size() != 1) return "<" + std::to_string(commands.size()) + " commands>";
    return commands[0];
  }

  // Must stay above drives_: members are built in declaration order and destroyed in reverse, so
  // this setting is in place before the drives come up and lasts until they are gone.
  nvtest::RelaxedTimeOut relaxed_;
  // GetParam() works in a member initialiser because googletest sets the parameter before it
  // constructs the fixture.
  nvtest::Drives drives_{nvtest::Prefix(), 1, GetParam(), kFirstPort};
};

INSTANTIATE_TEST_SUITE_P(Modes, CatalogueTest, ::testing::Values(Mode::kUdp, Mode::kTcp),
                         nvtest::ModeName);

// ---- Writes: the command text of every shape ----------------------------------------------

struct WriteCase {
  // One row of the write table: the label names the row in a failure message, write is the call
  // with its arguments already bound, and wire is the expected command text without the two
  // leading bytes and the closing carriage return.
  const char* label;
  Call write;
  const char* wire;
};

// An index or channel stands directly before the value with no separator: index 2 with 1.5 gives
// "HV21.500", and index -1 with 2.0 gives "HA-12.000". Reals get three decimals, rounded, and no
// exponent, so 12.3456 becomes 12.346 and 1e7 becomes 10000000.000.
TEST_P(CatalogueTest, WritesFormatTheirValues) {
  const WriteCase cases[] = {
      {"real", Bind(&WriteAccelerationRate, 25.0), "AC25.000"},
      {"negative real", Bind(&WriteAccelerationRate, -1.5), "AC-1.500"},
      {"real rounded down", Bind(&WriteAccelerationRate, 0.0004), "AC0.000"},
      {"real rounded up", Bind(&WriteLeadAngleSpeed, 12.3456), "LS12.346"},
      {"real zero", Bind(&WritePowerupPeakCurrent, 0.0), "PP0.000"},
      {"large real, no exponent", Bind(&WriteVelocity, 1e7), "VE10000000.000"},
      {"int32", Bind(&WriteProportionalConstant, 15000), "KP15000"},
      {"negative int32", Bind(&WriteSetPosition, -200), "SP-200"},
      {"smallest int32", Bind(&WriteDistanceOrPosition, INT32_MIN), "DI-2147483648"},
      {"byte", Bind(&WriteJogMode, 7), "JM7"},
      {"largest byte", Bind(&WriteElectronicGearingRatioNumerator, 255), "EN255"},
      {"indexed real", Bind(&WriteHomingVelocity, 2, 1.5), "HV21.500"},
      {"negative homing index", Bind(&WriteHomingAcceleration, -1, 2.0), "HA-12.000"},
      {"n-series real", Bind(&WriteVelocityModeSecondSpeedNSeries, 3, 4.25), "JC34.250"},
      {"n-series negative real", Bind(&WriteAnalogOffsetNSeries, 2, -0.25), "AV2-0.250"},
      {"plain real beside it", Bind(&WriteAnalogOffset, 0.1), "AV0.100"},
      {"channel byte", Bind(&WriteAnalogDeadbandWithChannel, 1, 20), "AD120"},
      {"input function", Bind(&WriteFunctionofAnalogInput, 1, 3), "FA13"},
      {"input filter", Bind(&WriteFilterInput, 3, 100), "FI3100"},
      {"n-series output", Bind(&WriteMotionOutputNSeries, 2, 1), "MO21"},
      {"dual output, same command", Bind(&WriteMotionOutputDualIO, 2, 1), "MO21"},
      {"dual numbers", Bind(&WriteAlarmResetInputDualIO, 2, 3), "AI23"},
      {"dual numbers, second wide", Bind(&WriteAlarmResetInputDualIO, 1, 10), "AI110"},
      {"number and letter", Bind(&WriteSetDirection, 1, 'H'), "SD1H"},
      {"output status", Bind(&WriteOutputStatus, 5, 0), "IO5"},
      {"output status, Y form", Bind(&WriteOutputStatus, 5, 1), "IOY5"},
      {"anti-resonance on", Bind(&WriteAntiResonanceOn, 5), "RO1"},
      {"anti-resonance, negative flag", Bind(&WriteAntiResonanceOn, -1), "RO1"},
      {"anti-resonance off", Bind(&WriteAntiResonanceOn, 0), "RO0"},
      {"bare command", Bind(&WriteAnalogZero), "AZ"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Queues an acknowledgement for each case, so the result depends on the library's handling of
    // it and not on what the simulated drive makes of the value.
    drive().script(Drive::ReplyText("%"));
    EXPECT_EQ(c.write(), 1) << nvtest::LastError().description;
    EXPECT_EQ(OnlyCommand(), c.wire);
  }
}

// Checks the raw bytes that the other tests strip away. No reply is scripted, so the drive's own
// answer has to count as success, and the expected bytes are the same for both transports.
TEST_P(CatalogueTest, FrameOfAWrite) {
  ASSERT_EQ(WriteAccelerationRate(1, 25.0), 1);
  std::vector<Drive::Request> requests = drive().requests();
  ASSERT_EQ(requests.size(), 1u);
  // The explicit length is needed because the text starts with a zero byte, where a plain C string
  // would end: 2 leading bytes, 8 characters and the carriage return make 11. The literal is split
  // after \x07 because A and C are hex digits and would otherwise join the escape.
  EXPECT_EQ(requests[0].bytes, std::string("\x00\x07"
                                           "AC25.000\r",
                                           11));
}

// A reply starting with a question mark makes the write return 0, and the recorded error holds the
// full command with its formatted value, not just the two-letter code.
TEST_P(CatalogueTest, RefusedWriteFails) {
  drive().script(Drive::ReplyText("?4"));
  EXPECT_EQ(WriteJogSpeed(1, 2.0), 0);
  EXPECT_EQ(nvtest::LastError().command, "JS2.000");
}

// ---- Reads: query, prefix and conversion of every reader kind ------------------------------

struct ReadCase {
  // One row of the read table. The reader hands its result over as a double whatever its native
  // output type, so one table serves all kinds; a double holds every 32-bit integer exactly.
  const char* label;
  ReadFn read;
  const char* reply;
  const char* query;
  double expected;
};

// The number base depends on the reader. Base 0 follows the C prefixes: "010" is 8, "0x1F" is 31,
// and "09" is 0 because 9 is no octal digit. Unsigned readers wrap negatives, so -200 becomes
// 4294967296 - 200 = 4294967096. Byte readers keep the low 8 bits: 300 gives 300 - 256 = 44, and
// the nine binary digits 111100001 are 481, which gives 225.
TEST_P(CatalogueTest, ReadsConvertTheirValues) {
  // Scaled readings are signed 16-bit hex: FF06 is 65286 - 65536 = -250, and divided by 100 gives
  // -2.5. Temperature and voltage divide by 10 (01A4 is 420, so 42.0), velocity by 60 and analog
  // by 3276. A channel reading sends "IT2" but accepts the prefix "IT=", while an indexed
  // parameter such as HV2 has its index repeated in the reply.
  const ReadCase cases[] = {
      {"real", Get(&ReadAccelerationRate), "AC=25.000", "AC", 25.0},
      {"real with two decimals", Get(&ReadVelocity), "VE=10.25", "VE", 10.25},
      {"negative real", Get(&ReadAnalogThreshold), "AT=-0.5", "AT", -0.5},
      {"unsigned stops at the point", Get(&ReadDistanceOrPosition), "DI=400.7", "DI", 400},
      {"unsigned, negative value", Get(&ReadSetPosition), "SP=-200", "SP", 4294967096.0},
      {"unsigned, negative counter", Get(&ReadEncoderPosition), "EP=-5", "EP", 4294967291.0},
      {"unsigned base 10", Get(&ReadRegenResistorValue), "ZR=40", "ZR", 40},
      {"unsigned base 16", Get(&ReadCommunicationError), "CE=0012", "CE", 18},
      {"byte base 10", Get(&ReadCommandMode), "CM=21", "CM", 21},
      {"byte keeps the low 8 bits", Get(&ReadJogMode), "JM=300", "JM", 44},
      {"base 0, leading zero is octal", Get(&ReadDumpingPower), "DP=010", "DP", 8},
      {"base 0, decimal", Get(&ReadDumpingPower), "DP=10", "DP", 10},
      {"base 0, hex", Get(&ReadDumpingPower), "DP=0x1F", "DP", 31},
      {"base 0, octal limits", Get(&ReadDefineLimits), "DL=012", "DL", 10},
      {"base 0 encoder direction", Get(&ReadEncoderDirection), "ED=0x1", "ED", 1},
      {"base 2 direction", Get(&ReadSetDirection), "SD=101", "SD", 5},
      {"hex byte", Get(&ReadOptionBoard), "OP=1F", "OP", 31},
      {"input status", Get(&ReadInputStatus, 0), "IS=1011", "IS", 11},
      {"input status, X form", Get(&ReadInputStatus, 1), "IS=1011", "ISX", 11},
      {"output status", Get(&ReadOutputStatus, 0), "IO=11", "IO", 3},
      {"output status, Y form", Get(&ReadOutputStatus, 7), "IO=11", "IOY", 3},
      {"output status, 9 digits", Get(&ReadOutputStatus, 0), "IO=111100001", "IO", 225},
      {"indexed real", Get(&ReadHomingVelocity, 2), "HV2=1.500", "HV2", 1.5},
      {"n-series real", Get(&ReadVelocityModeSecondSpeedNSeries, 3), "JC3=4.250", "JC3", 4.25},
      {"n-series channel", Get(&ReadAnalogOffsetNSeries, 2), "AV2=-0.250", "AV2", -0.25},
      {"channel byte", Get(&ReadAnalogDeadbandWithChannel, 1), "AD1=20", "AD1", 20},
      {"n-series output", Get(&ReadMotionOutputNSeries, 2), "MO2=1", "MO2", 1},
      {"input filter", Get(&ReadFilterInput, 3), "FI3=100", "FI3", 100},
      {"input function, base 0 hex", Get(&ReadFunctionofAnalogInput, 1), "FA1=0x3", "FA1", 3},
      {"input function, octal", Get(&ReadFunctionofAnalogInput, 1), "FA1=03", "FA1", 3},
      {"input function, no octal digit", Get(&ReadFunctionofAnalogInput, 1), "FA1=09", "FA1", 0},
      {"anti-resonance 1", Get(&ReadAntiResonanceOn), "RO=1", "RO", 1},
      {"anti-resonance 0", Get(&ReadAntiResonanceOn), "RO=0", "RO", 0},
      {"anti-resonance 2 is off", Get(&ReadAntiResonanceOn), "RO=2", "RO", 0},
      {"anti-resonance 257 is 1", Get(&ReadAntiResonanceOn), "RO=257", "RO", 1},
      {"current", Get(&ReadImmediateActualCurrent), "IQ=00FA", "IQ", 2.5},
      {"negative current", Get(&ReadImmediateActualCurrent), "IQ=FF06", "IQ", -2.5},
      {"commanded current", Get(&ReadImmediateCommandedCurrent), "IC=0064", "IC", 1.0},
      {"temperature", Get(&ReadImmediateTemperature), "IT=01A4", "IT", 42.0},
      {"temperature channel", Get(&ReadImmediateTemperatureWithChannel, 2), "IT=01A4", "IT2", 42.0},
      {"voltage", Get(&ReadImmediateVoltage), "IU=01E0", "IU", 48.0},
      {"voltage channel", Get(&ReadImmediateVoltageWithChannel, 3), "IU=01E0", "IU3", 48.0},
      {"largest reading", Get(&ReadImmediateVoltage), "IU=7FFF", "IU", 3276.7},
      {"analog", Get(&ReadImmediateAnalog), "IA=0CCC", "IA", 1.0},
      {"smallest analog", Get(&ReadImmediateAnalog), "IA=8000", "IA", -32768 / 3276.0},
      {"analog channel", Get(&ReadImmediateAnalogWithChannel, 1), "IA=0CCC", "IA1", 1.0},
      {"actual velocity", Get(&ReadImmediateActualVelocity), "IV=003C", "IV0", 1.0},
      {"target velocity", Get(&ReadImmediateTargetVelocity), "IV=FFC4", "IV1", -1.0},
      {"position", Get(&ReadImmediatePosition), "IP=FFFFFF38", "IP", -200},
      {"encoder", Get(&ReadImmediateEncoder), "IE=00000064", "IE", 100},
      {"distance", Get(&ReadImmediateDistance), "ID=FFFFFFFF", "ID", -1},
      {"position error", Get(&ReadImmediatePositionError), "IX=00000010", "IX", 16},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    drive().script(Drive::ReplyText(c.reply));
    // No row expects 77, so a reader that reports success without writing its output fails the
    // comparison.
    double value = 77;
    EXPECT_EQ(c.read(&value), 1) << nvtest::LastError().description;
    // The tolerance is there for the scaled readings, whose quotients are not all exact in binary.
    EXPECT_NEAR(value, c.expected, 1e-9);
    EXPECT_EQ(OnlyCommand(), c.query);
  }
}

// A real reading takes the decimal form alone: what a C library's conversion also reads
// (hex, "nan", "inf") stops at its first letter, so no NaN or infinity reaches the host.
TEST_P(CatalogueTest, RealReadTakesOnlyTheDecimalForm) {
  // Leading blanks and a plus sign are accepted, and text after the number is ignored, so "
  // \t+1.5e2x" gives 150. An exponent without digits is dropped ("1e" gives 1), and a value too
  // small for a double becomes 0.
  struct Case {
    const char* reply;
    double expected;
  } cases[] = {
      {"AC=0x1A", 0.0},     {"AC=nan", 0.0},       {"AC=-NAN(1)", 0.0},
      {"AC=inf", 0.0},      {"AC=-Infinity", 0.0}, {"AC= \t+1.5e2x", 150.0},
      {"AC=1e", 1.0},       {"AC=2E+", 2.0},       {"AC=.5", 0.5},
      {"AC=-.5e-1", -0.05}, {"AC=5.", 5.0},        {"AC=1.2.3", 1.2},
      {"AC=.", 0.0},        {"AC=-", 0.0},         {"AC=abc", 0.0},
      {"AC=1e-999", 0.0},   {"AC=0x1p3", 0.0},     {"AC=1,5", 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    drive().script(Drive::ReplyText(c.reply));
    double value = 77;
    // Succeeds even for "abc", which gives 0. Text without a number is not an error here; an empty
    // value is, as EmptyValueFailsPerReaderKind shows.
    EXPECT_EQ(ReadAccelerationRate(1, &value), 1) << nvtest::LastError().description;
    EXPECT_NEAR(value, c.expected, 1e-12);
  }
  // Too large for a double: the drive's answer cannot be given, and the output stays.
  const std::string too_large[] = {"AC=1e999", "AC=-1e400", "AC=1" + std::string(400, '0')};
  // The last entry is 1 followed by 400 zeros, which exceeds the range of a double, about 1.8e308,
  // without any exponent.
  for (const std::string& reply : too_large) {
    SCOPED_TRACE(reply);
    drive().script(Drive::ReplyText(reply));
    // Puts a marker error in place first, so that the checks below can only pass if this read
    // recorded its own error.
    nvtest::MarkLastError();
    double value = 77;
    EXPECT_EQ(ReadAccelerationRate(1, &value), 0);
    EXPECT_EQ(value, 77);
    nvtest::Error e = nvtest::LastError();
    EXPECT_EQ(e.code, 103);
    EXPECT_EQ(e.command, "AC");
    EXPECT_EQ(e.description, "Incorrect response.");
  }
}

TEST_P(CatalogueTest, IndexedReadNeedsItsOwnPrefix) {
  // The drive answers for index 1 although index 2 was asked. Matching the two letters alone would
  // hand out 1.5 as the value of index 2, so the index has to be part of the compared prefix.
  drive().script(Drive::ReplyText("HV1=1.500"));
  double value = 7.0;
  EXPECT_EQ(ReadHomingVelocity(1, 2, &value), 0);
  EXPECT_EQ(value, 7.0);
  nvtest::Error e = nvtest::LastError();
  EXPECT_EQ(e.code, 103);
  EXPECT_EQ(e.command, "HV2");
}

// ---- Two-number split ---------------------------------------------------------------------

TEST_P(CatalogueTest, DualReadsSplitTheValue) {
  // The two numbers arrive as one run of digits, so the split needs rules. A single digit or
  // exactly 10 is the first number alone. Other two-digit values split in the middle: 23 gives 2
  // and 3. Of three digits, 100 and 101 take 10 as the first number, the rest take one digit: 110
  // gives 1 and 10. The value is cut to 8 bits before that, so 300 becomes 44 and gives 4 and 4.
  struct Case {
    const char* reply;
    uint8_t first, second;
  };
  const Case cases[] = {
      {"AI=0", 0, 0},   {"AI=5", 5, 0},    {"AI=10", 10, 0},  {"AI=11", 1, 1},   {"AI=23", 2, 3},
      {"AI=99", 9, 9},  {"AI=100", 10, 0}, {"AI=101", 10, 1}, {"AI=110", 1, 10}, {"AI=111", 1, 11},
      {"AI=200", 2, 0}, {"AI=255", 2, 55}, {"AI=300", 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    drive().script(Drive::ReplyText(c.reply));
    uint8_t first = 77, second = 77;
    EXPECT_EQ(ReadAlarmResetInputDualIO(1, &first, &second), 1);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
    EXPECT_EQ(OnlyCommand(), "AI");
  }
}

TEST_P(CatalogueTest, EveryDualReadSplits) {
  using DualRead = int32_t (*)(uint16_t, uint8_t*, uint8_t*);
  // AI has the full table above. These four get the value 10, which tells the rule from a plain
  // digit split: that would give 1 and 0.
  const std::pair<DualRead, const char*> reads[] = {
      {&ReadAlarmOutputDualIO, "AO"},
      {&ReadBrakeOutputDualIO, "BO"},
      {&ReadMotionOutputDualIO, "MO"},
      {&ReadEnableInputUsageDualIO, "SI"},
  };
  for (const auto& [read, code] : reads) {
    SCOPED_TRACE(code);
    drive().script(Drive::ReplyText(std::string(code) + "=10"));
    uint8_t first = 77, second = 77;
    EXPECT_EQ(read(1, &first, &second), 1);
    EXPECT_EQ(first, 10);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(OnlyCommand(), code);
  }
}

// ---- Failures: what each reader kind leaves in its output ---------------------------------

struct FailCase {
  // One row of the two failure tables. The query is compared with the command stored in the error,
  // not with what the drive received, so it also serves for calls that send nothing.
  const char* label;
  ReadFn read;
  const char* reply;
  const char* query;
  double after;  // the output, which held 7 before
};

// A reply with nothing after the equals sign counts as no response, code 102, although the drive
// did answer. Real and scaled readers then leave the caller's value alone, while integer, status
// and flag readers overwrite it with 0.
TEST_P(CatalogueTest, EmptyValueFailsPerReaderKind) {
  const FailCase cases[] = {
      {"real keeps", Get(&ReadVelocity), "VE=", "VE", 7},
      {"indexed real keeps", Get(&ReadHomingVelocity, 2), "HV2=", "HV2", 7},
      {"unsigned zeroes", Get(&ReadDistanceOrPosition), "DI=", "DI", 0},
      {"byte zeroes", Get(&ReadJogMode), "JM=", "JM", 0},
      {"status zeroes", Get(&ReadOutputStatus, 1), "IO=", "IOY", 0},
      {"hex byte zeroes", Get(&ReadOptionBoard), "OP=", "OP", 0},
      {"hex zeroes", Get(&ReadImmediatePosition), "IP=", "IP", 0},
      {"hex through a temporary zeroes", Get(&ReadImmediateDistance), "ID=", "ID", 0},
      {"scaled keeps", Get(&ReadImmediateTemperature), "IT=", "IT", 7},
      {"anti-resonance is off", Get(&ReadAntiResonanceOn), "RO=", "RO", 0},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.label);
    drive().script(Drive::ReplyText(c.reply));
    double value = 7;
    EXPECT_EQ(c.read(&value), 0);
    EXPECT_EQ(value, c.after);
    nvtest::Error e = nvtest::LastError();
    EXPECT_EQ(e.code, 102);
    EXPECT_EQ(e.command, c.query);
    EXPECT_EQ(e.description, "Drive did not respond.");
    drive().clear_requests();
  }
}

// Both outputs are cleared, not just the first, so a caller cannot be left with one old and one
// new number.
TEST_P(CatalogueTest, FailedDualReadGivesZeroes) {
  drive().script(Drive::ReplyText("BO="));
  uint8_t first = 7, second = 7;
  EXPECT_EQ(ReadBrakeOutputDualIO(1, &first, &second), 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
}

TEST_P(CatalogueTest, ClosedConnectionFailsPerReaderKind) {
  // Closing first makes every call below fail before anything is sent. The outcome can differ from
  // an empty reply: the plain hex reader writes 0 there but leaves its output untouched here,
  // while the one that goes through a temporary writes 0 in both cases.
  Close();
  const FailCase cases[] = {
      {"real keeps", Get(&ReadVelocity), "", "VE", 7},
      {"unsigned zeroes", Get(&ReadDistanceOrPosition), "", "DI", 0},
      {"hex is not written", Get(&ReadImmediatePosition), "", "IP", 7},
      {"hex through a temporary zeroes", Get(&ReadImmediateDistance), "", "ID", 0},
      {"scaled keeps", Get(&ReadImmediateAnalog), "", "IA", 7},
      {"scaled channel keeps", Get(&ReadImmediateTemperatureWithChannel, 2), "", "IT2", 7},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.label);
    double value = 7;
    EXPECT_EQ(c.read(&value), 0);
    EXPECT_EQ(value, c.after);
    nvtest::Error e = nvtest::LastError();
    EXPECT_EQ(e.code, 101);
    EXPECT_EQ(e.command, c.query);
  }

  EXPECT_EQ(WriteAnalogZero(1), 0);
  EXPECT_EQ(nvtest::LastError().code, 101);
  // The bare command leaves the error's command text empty, unlike the reads above and the write
  // with a value below.
  EXPECT_EQ(nvtest::LastError().command, "");

  EXPECT_EQ(WriteVelocity(1, 1.0), 0);
  EXPECT_EQ(nvtest::LastError().code, 101);
  EXPECT_EQ(nvtest::LastError().command, "VE1.000");

  nvtest::MarkLastError();
  int32_t hex = 7;
  // Returns the error code itself instead of 0, so success has to be tested as equal to 1, not as
  // nonzero.
  EXPECT_EQ(ReadHexFormat(1, &hex), 101);
  EXPECT_EQ(hex, 7);
  EXPECT_EQ(nvtest::LastError().code, 113);  // the marker: a closed listed node adds nothing

  // Proves that the failures came from the library and that no command reached the drive, which is
  // still running.
  EXPECT_TRUE(drive().commands().empty());
}

// ---- Drive information reads --------------------------------------------------------------

TEST_P(CatalogueTest, HexFormatFlag) {
  struct Case {
    const char* reply;
    int32_t result, flag;
  };
  // Only D and H are accepted. For any other letter or an empty value the call returns 0 and the
  // flag keeps its old value of 7.
  const Case cases[] = {{"IF=D", 1, 0}, {"IF=H", 1, 1}, {"IF=X", 0, 7}, {"IF=", 0, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    drive().script(Drive::ReplyText(c.reply));
    int32_t flag = 7;
    EXPECT_EQ(ReadHexFormat(1, &flag), c.result);
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(OnlyCommand(), "IF");
  }
}

// The two readers differ in what they hand out: the model revision is the whole reply with its
// "MV=" prefix, the request status just the part after the equals sign.
TEST_P(CatalogueTest, TextReadsHandOutBlocks) {
  char* text = nullptr;
  drive().script(Drive::ReplyText("MV=107M025"));
  EXPECT_EQ(ReadModelRevision(1, &text), 1);
  EXPECT_EQ(nvtest::TakeText(text), "MV=107M025");
  EXPECT_EQ(OnlyCommand(), "MV");

  drive().script(Drive::ReplyText("RS=R"));
  text = nullptr;
  EXPECT_EQ(ReadRequestStatus(1, &text), 1);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "R");
  // The text block is the caller's to release, through the library's own DeleteString.
  DeleteString(text);
  EXPECT_EQ(OnlyCommand(), "RS");

  // Failures still hand out a block, holding the empty text.
  drive().script(Drive::NoReply());
  // Reset before each call, so the null check below shows that this call handed out a block and
  // does not pass on the pointer of an earlier one.
  text = nullptr;
  EXPECT_EQ(ReadModelRevision(1, &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(nvtest::TakeText(text), "");

  drive().script(Drive::ReplyText("?1"));
  text = nullptr;
  EXPECT_EQ(ReadRequestStatus(1, &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(nvtest::TakeText(text), "");

  // A null output pointer makes the call fail with 0 instead of being written through.
  EXPECT_EQ(ReadRequestStatus(1, nullptr), 0);
  EXPECT_EQ(ReadModelRevision(1, nullptr), 0);
}

TEST_P(CatalogueTest, ModelNumberAsksNothing) {
  // Nodes 0 and 999 are not among the opened drives, yet the call succeeds with 0 for them too,
  // since it does not depend on a connection.
  for (uint16_t node : {uint16_t{1}, uint16_t{0}, uint16_t{999}}) {
    uint8_t number = 7;
    EXPECT_EQ(ReadModelNumber(node, &number), 1);
    EXPECT_EQ(number, 0);
  }
  EXPECT_TRUE(drive().commands().empty());
}

// ---- The simulated drive's catalogue ------------------------------------------------------

TEST_P(CatalogueTest, EveryExportRunsAgainstTheDrive) {
  // Nothing is scripted, so the simulated drive has to know each command and answer it acceptably
  // by itself. An entry with an empty code stands for a call that must send nothing.
  for (const SweepCase& c : Catalogue()) {
    SCOPED_TRACE(c.name);
    drive().clear_requests();
    EXPECT_EQ(c.call(), 1) << nvtest::LastError().description;
    std::vector<std::string> commands = drive().commands();
    if (*c.code == '\0') {
      EXPECT_TRUE(commands.empty());
      continue;
    }
    // Has to be an ASSERT because the next line reads element 0; a wrong count therefore ends the
    // whole sweep, not just this entry.
    ASSERT_EQ(commands.size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test:
    // index and value may follow the code.
    EXPECT_EQ(commands[0].rfind(c.code, 0), 0u) << commands[0];
  }
}

// Round trips without scripted replies, so the library's formatting, the drive's parsing and the
// library's conversion have to agree with one another.
TEST_P(CatalogueTest, DriveKeepsWrittenValues) {
  ASSERT_EQ(WriteAccelerationRate(1, 12.5), 1);
  double real = 0;
  ASSERT_EQ(ReadAccelerationRate(1, &real), 1);
  EXPECT_EQ(real, 12.5);

  // Index 1 is read before and after index 2 is written, to show that each index has its own
  // value. The drive also has to take "HV21.250" as index 2 with 1.250, not as 21.250.
  double before = 0;
  ASSERT_EQ(ReadHomingVelocity(1, 1, &before), 1);
  ASSERT_EQ(WriteHomingVelocity(1, 2, 1.25), 1);
  ASSERT_EQ(ReadHomingVelocity(1, 2, &real), 1);
  EXPECT_EQ(real, 1.25);
  ASSERT_EQ(ReadHomingVelocity(1, 1, &real), 1);
  EXPECT_EQ(real, before);

  // Written as signed but read as unsigned, so the same 32 bits come back as 4294967296 - 200.
  ASSERT_EQ(WriteSetPosition(1, -200), 1);
  uint32_t position = 0;
  ASSERT_EQ(ReadSetPosition(1, &position), 1);
  EXPECT_EQ(position, 4294967096u);

  ASSERT_EQ(WriteFilterInput(1, 3, 100), 1);
  uint32_t filter = 0;
  ASSERT_EQ(ReadFilterInput(1, 3, &filter), 1);
  EXPECT_EQ(filter, 100u);

  // Goes out as "AI110" and must come back as 1 and 10, not as 11 and 0.
  ASSERT_EQ(WriteAlarmResetInputDualIO(1, 1, 10), 1);
  uint8_t first = 0, second = 0;
  ASSERT_EQ(ReadAlarmResetInputDualIO(1, &first, &second), 1);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 10);

  ASSERT_EQ(WriteAntiResonanceOn(1, 0), 1);
  // Starts at a value that is neither on nor off, so the 0 below must have been written by the
  // read.
  int32_t on = 7;
  ASSERT_EQ(ReadAntiResonanceOn(1, &on), 1);
  EXPECT_EQ(on, 0);
}

// ---- Locale independence ------------------------------------------------------------------

// Switches the whole process to a comma-decimal locale for one test.
class CommaLocale {
 public:
  // setlocale returns null and changes nothing when the locale is not installed; the test then
  // skips instead of failing.
  CommaLocale() : ok_(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {}
  // Runs on every way out of the test, including a failed ASSERT, so later tests in this process
  // do not inherit the decimal comma. It goes back to "C", the locale every C program starts in.
  ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

TEST(CatalogueLocale, CommaLocaleStillWritesAndReadsAPoint) {
  CommaLocale locale;
  if (!locale.ok()) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (./dev deps makes it)";
  // Shows that printf formatting really uses the comma now. Without this check the test could pass
  // under a locale that changes nothing.
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 2.5);
  ASSERT_STREQ(probe, "2,5") << "the locale does not use a decimal comma";

  nvtest::Drives drives(nvtest::Prefix(), 1, Mode::kUdp, kFirstPort);
  ASSERT_EQ(WriteAccelerationRate(1, 25.0), 1);
  std::vector<Drive::Request> requests = drives[1].requests();
  ASSERT_EQ(requests.size(), 1u);
  // The same bytes as in FrameOfAWrite: the decimal point must not follow the locale.
  EXPECT_EQ(requests[0].bytes, std::string("\x00\x07"
                                           "AC25.000\r",
                                           11));

  drives[1].script(Drive::ReplyText("AC=25.000"));
  double value = 0;
  ASSERT_EQ(ReadAccelerationRate(1, &value), 1);
  EXPECT_EQ(value, 25.0);
}

// ---- Exported names -----------------------------------------------------------------------

TEST(CatalogueExports, LibraryExportsEveryCatalogueName) {
  // Lists the dynamic symbols the library itself defines, leaving out those it imports. The quotes
  // keep a path with spaces in one piece.
  std::string command = std::string("nm -D --defined-only '") + NOLVIK_LIBRARY_PATH + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> functions;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    char type = 0;
    char name[400];
    // An nm line holds address, type and name. The address is skipped and not counted, so a full
    // match returns 2; type T is a global symbol in the code section. The width 399 leaves room
    // for the terminating zero in name.
    if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && type == 'T') functions.insert(name);
  }
  // pclose gives the exit status of the command, so a missing nm or an unreadable library is
  // reported here and not as a long list of names that are not exported.
  ASSERT_EQ(pclose(pipe), 0) << command;
  ASSERT_FALSE(functions.empty());
  std::set<std::string> names;
  for (const SweepCase& c : Catalogue()) {
    EXPECT_TRUE(functions.count(c.name)) << c.name << " is not exported";
    EXPECT_TRUE(names.insert(c.name).second) << c.name << " is listed twice";
  }
  // Counts distinct names, since a repeated one is inserted once. Adding or removing a catalogue
  // entry means changing this number too.
  EXPECT_EQ(names.size(), 265u);
}

}  // namespace
