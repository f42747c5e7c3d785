// Motion and program-flow commands and the motion composites, against simulated drives.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nolvik.h"
#include "support/fixture.h"
#include "support/loopback.h"

namespace {

using nolvik::sim::Drive;
using nvtest::LastError;
using Commands = std::vector<std::string>;

// Taken once during static initialisation, so the Motion fixture is built on the same first port
// for each test, whichever mode it runs in.
const uint16_t kFirstPort = nvtest::Port();

// Two simulated drives stand behind nodes 1 and 2. Most cases talk to node 1, node 2 shows that
// commands are addressed apart, and node 3 is the first number past the end, which InvalidNode
// relies on; a change to the drive count changes what that test means.
class Motion : public nvtest::DrivesTest {
 protected:
  Motion() : DrivesTest(nvtest::Prefix(), 2, kFirstPort) {}
  // As a member of the derived class it is constructed after the DrivesTest base and destroyed
  // before it, so it exists only while the base does.
  nvtest::RelaxedTimeOut relaxed_;
};

// No test here reads the mode, so the expected texts, bytes and error records have to be the same
// over UDP and TCP.
INSTANTIATE_TEST_SUITE_P(Modes, Motion, ::testing::Values(nvtest::Mode::kUdp, nvtest::Mode::kTcp),
                         nvtest::ModeName);

// The call is stored as a function, so building a table sends nothing; a command goes out only
// when the loop invokes its case. The expected text leaves out the trailing carriage return.
struct WrapperCase {
  const char* sent;
  std::function<int32_t()> call;
};

TEST_P(Motion, WrappersSendTheirCommandText) {
  // These locals exist to have their addresses passed as optional arguments. The lambdas capture
  // them by reference, which is sound because the table and the loop end inside this same
  // function.
  const uint8_t two = 2;
  const char high = 'H';
  const int32_t minus = -1200;
  const int32_t plain = 400;
  // Since it is volatile, the value is read and narrowed at run time. 300 is 256 + 44, so the low
  // byte, and the number expected in the text, is 44.
  volatile int wide = 300;  // a host passing an int where the export takes 8 bits
  // Wait times carry two decimals: 1.5 leaves as 1.50, and 0.005, whose nearest double lies
  // slightly above it, rounds up to 0.01. Letters pass through unchanged, so a lower-case 'c'
  // stays lower case. For the register load a flag of 1 gives RL and 0 gives RX.
  const WrapperCase cases[] = {
      {"CJ", [] { return WriteCommenceJogging(1); }},
      {"JD", [] { return WriteJogDisable(1); }},
      {"JE", [] { return WriteJogEnable(1); }},
      {"MD", [] { return WriteMotorDisable(1); }},
      {"ME", [] { return WriteMotorEnable(1); }},
      {"QE", [] { return WriteQueueExecute(1); }},
      {"QK", [] { return WriteQueueKill(1); }},
      {"RE", [] { return WriteRestart(1); }},
      {"SA", [] { return WriteSaveParameters(1); }},
      {"SJ", [] { return WriteStopJogging(1); }},
      {"TS", [] { return WriteTimeStamp(1); }},
      {"WM", [] { return WriteWaitonMove(1); }},
      {"WP", [] { return WriteWaitPosition(1); }},
      {"PN", [] { return WriteProbeonDemand(1); }},
      // Flag-chosen forms: any nonzero flag picks the first.
      {"STD", [] { return WriteStop(1, 1); }},
      {"ST", [] { return WriteStop(1, 0); }},
      {"SKD", [] { return WriteStopAndKill(1, -5); }},
      {"SK", [] { return WriteStopAndKill(1, 0); }},
      {"AR", [] { return WriteAlarmReset(1, 2); }},
      {"AX", [] { return WriteAlarmReset(1, 0); }},
      {"HS1", [] { return WriteHardStopHoming(1, 1); }},
      {"HS0", [] { return WriteHardStopHoming(1, 0); }},
      // X for inputs, Y for outputs, right after the code.
      {"EH3L", [] { return WriteExtendedHoming(1, 3, 'L', 0); }},
      {"EHX3L", [] { return WriteExtendedHoming(1, 3, 'L', 1); }},
      {"FE1H", [] { return WriteFollowEncoder(1, 1, 'H', 0); }},
      {"FEX1H", [] { return WriteFollowEncoder(1, 1, 'H', 7); }},
      {"FM2R", [] { return WriteFeedtoSensorwithMaskDistance(1, 2, 'R', 0); }},
      {"FMX2R", [] { return WriteFeedtoSensorwithMaskDistance(1, 2, 'R', 1); }},
      {"FS4F", [] { return WriteFeedtoSensor(1, 4, 'F', 0); }},
      {"FSX4F", [] { return WriteFeedtoSensor(1, 4, 'F', 1); }},
      {"FY5L", [] { return WriteFeedtoSensorwithSafetyDistance(1, 5, 'L', 0); }},
      {"FYX5L", [] { return WriteFeedtoSensorwithSafetyDistance(1, 5, 'L', 1); }},
      {"HW6H", [] { return WriteHandWheel(1, 6, 'H', 0); }},
      {"HWX6H", [] { return WriteHandWheel(1, 6, 'H', 1); }},
      {"SH7L", [] { return WriteSeekHome(1, 7, 'L', 0); }},
      {"SHX7L", [] { return WriteSeekHome(1, 7, 'L', 1); }},
      {"TI8H", [] { return WriteTestInput(1, 8, 'H', 0); }},
      {"TIX8H", [] { return WriteTestInput(1, 8, 'H', 1); }},
      {"WI0L", [] { return WriteWaitforInput(1, 0, 'L', 0); }},
      {"WIX0L", [] { return WriteWaitforInput(1, 0, 'L', 1); }},
      {"FO1H", [] { return WriteFeedtoLengthandSetOutput(1, 1, 'H', 0); }},
      {"FOY1H", [] { return WriteFeedtoLengthandSetOutput(1, 1, 'H', 1); }},
      {"SO2L", [] { return WriteSetOutput(1, 2, 'L', 0); }},
      {"SOY2L", [] { return WriteSetOutput(1, 2, 'L', 1); }},
      {"SO255H", [] { return WriteSetOutput(1, 255, 'H', 0); }},
      {"IH3", [] { return WriteImmediateHighOutput(1, 3, 0); }},
      {"IHY3", [] { return WriteImmediateHighOutput(1, 3, 1); }},
      {"IL4", [] { return WriteImmediateLowOutput(1, 4, 0); }},
      {"ILY4", [] { return WriteImmediateLowOutput(1, 4, 1); }},
      // Optional pointers: either null gives the bare code and the flag is ignored.
      {"FC2H", [&] { return WriteFeedtoLengthwithSpeedChange(1, &two, &high, 0); }},
      {"FCX2H", [&] { return WriteFeedtoLengthwithSpeedChange(1, &two, &high, 1); }},
      {"FC", [&] { return WriteFeedtoLengthwithSpeedChange(1, nullptr, &high, 1); }},
      {"OIX2H", [&] { return WriteOnInput(1, &two, &high, 1); }},
      {"OI", [&] { return WriteOnInput(1, &two, nullptr, 1); }},
      {"OI", [&] { return WriteOnInput(1, nullptr, nullptr, 0); }},
      {"RC2H", [&] { return WriteRegisterCounter(1, &two, &high, 0); }},
      {"RCX2H", [&] { return WriteRegisterCounter(1, &two, &high, 1); }},
      {"RC", [&] { return WriteRegisterCounter(1, nullptr, &high, 0); }},
      {"FL-1200", [&] { return WriteFeedtoLength(1, &minus); }},
      {"FL", [] { return WriteFeedtoLength(1, nullptr); }},
      {"FP400", [&] { return WriteFeedtoPosition(1, &plain); }},
      {"FP", [] { return WriteFeedtoPosition(1, nullptr); }},
      // The rest.
      {"FH-3", [] { return WriteFindHome(1, -3); }},
      {"FD1L2H", [] { return WriteFeedtoDoubleSensor(1, 1, 'L', 2, 'H'); }},
      {"OF7", [] { return WriteOnFault(1, 7); }},
      {"QX12", [] { return WriteQueueLoadAndExecute(1, 12); }},
      {"WT1.50", [] { return WriteWaitTime(1, 1.5); }},
      {"WT0.01", [] { return WriteWaitTime(1, 0.005); }},
      {"WT-2.00", [] { return WriteWaitTime(1, -2); }},
      {"SMD", [] { return WriteStopMove(1, 'D'); }},
      {"WDA", [] { return WriteWaitDelay(1, 'A'); }},
      {"DRB", [] { return WriteDataRegisterforCapture(1, 'B'); }},
      {"RIC", [] { return WriteRegisterIncrement(1, 'C'); }},
      {"RDc", [] { return WriteRegisterDecrement(1, 'c'); }},
      {"CRAB", [] { return WriteCompareRegisters(1, 'A', 'B'); }},
      {"RMBA", [] { return WriteRegisterMove(1, 'B', 'A'); }},
      {"R+AB", [] { return WriteRegisterAdd(1, 'A', 'B'); }},
      {"R-AB", [] { return WriteRegisterSubstract(1, 'A', 'B'); }},
      {"R*AB", [] { return WriteRegisterMultiply(1, 'A', 'B'); }},
      {"R/AB", [] { return WriteRegisterDivide(1, 'A', 'B'); }},
      {"R&AB", [] { return WriteRegisterAnd(1, 'A', 'B'); }},
      {"R|AB", [] { return WriteRegisterOr(1, 'A', 'B'); }},
      {"RRA10", [] { return WriteRegisterRead(1, 'A', 10); }},
      {"RWZ200", [] { return WriteRegisterWrite(1, 'Z', 200); }},
      {"TRA-100", [] { return WriteTestRegister(1, 'A', -100); }},
      {"RLA-5", [] { return WriteRegisterLoad(1, 'A', -5, 1); }},
      {"RXA-5", [] { return WriteRegisterLoad(1, 'A', -5, 0); }},
      // Numbers keep their low 8 bits.
      {"SO44L", [&] { return WriteSetOutput(1, wide, 'L', 0); }},
      {"OF44", [&] { return WriteOnFault(1, wide); }},
      {"RRA44", [&] { return WriteRegisterRead(1, 'A', wide); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), 1) << c.sent;
    // Comparing with a one-element list also catches a wrapper that sends something extra. It
    // works from case to case only because Sent() returns what arrived since it was last asked.
    EXPECT_EQ(Sent(), Commands{c.sent});
  }
}

// Checks the raw bytes as the drive got them, where the other tests compare only the command text.
TEST_P(Motion, CommandLeavesAsOneFrame) {
  ASSERT_EQ(WriteSetOutput(1, 2, 'L', 1), 1);
  auto requests = drive().requests();
  // Has to be an ASSERT: with no request recorded, indexing element 0 below would be undefined. A
  // count of one also shows that the text and its carriage return were not split.
  ASSERT_EQ(requests.size(), 1u);
  // The length is given because the literal starts with a zero byte, at which a plain C-string
  // conversion would stop and give an empty string. Two leading bytes plus the six of "SOY2L\r"
  // make 8.
  EXPECT_EQ(requests[0].bytes, std::string("\x00\x07"
                                           "SOY2L\r",
                                           8));
}

// The last argument picks the query as it does for the write: 1 asks with RL, 0 with RX. The
// answer is parsed as a signed number and handed out through an unsigned pointer.
TEST_P(Motion, ReadRegisterLoad) {
  drive().set_param("RLA", "-100");
  drive().set_param("RXB", "25");
  uint32_t value = 7;
  EXPECT_EQ(ReadRegisterLoad(1, 'A', &value, 1), 1);
  // 4294967296 - 100 = 4294967196; a caller gets -100 back by converting to int32_t.
  EXPECT_EQ(value, 4294967196u);  // the two's complement of -100
  EXPECT_EQ(ReadRegisterLoad(1, 'B', &value, 0), 1);
  EXPECT_EQ(value, 25u);
  EXPECT_EQ(Sent(), (Commands{"RLA", "RXB"}));

  // The prefix names the register: an answer for another one is no value.
  drive().script(Drive::ReplyText("RLB=5"));
  // Made nonzero again so that the 0 checked below can only have been written by the failing call.
  value = 7;
  EXPECT_EQ(ReadRegisterLoad(1, 'A', &value, 1), 0);
  EXPECT_EQ(value, 0u);
  // The record holds the query that was sent, not the RLB text that came back.
  EXPECT_EQ(LastError().command, "RLA");

  // With nowhere to store the value the call reports failure and does not write through the
  // pointer.
  EXPECT_EQ(ReadRegisterLoad(1, 'A', nullptr, 1), 0);
}

// The list is compared in order and in full, so a case fails on a missing, extra or swapped
// command. An empty list means the call must succeed without sending anything.
struct CompositeCase {
  const char* what;
  std::function<int32_t()> call;
  Commands sent;
};

TEST_P(Motion, CompositesSendTheirSequence) {
  const double v = 2.5, a = 10, d = -1.5, cv = 0.25;
  // The nine values differ, so an argument that lands in the wrong command shows up. 0.0004 is
  // below half of the third decimal and has to come out as 0.000.
  const double h[9] = {10.5, 2, 3, 40, 50, 60, 0.0004, 8.125, 9};
  const int32_t distance = 1000, change = -250;
  const uint8_t in = 3, out2 = 2, out4 = 4, out6 = 6;
  const char high = 'H', low = 'L';
  volatile int wide = 300;
  // The order is part of each composite's contract and differs between them: the sensor feed sends
  // speeds before DI, while the velocity change sends DI and DC first. A null pointer drops just
  // its own command, and the command that starts the move comes last.
  const CompositeCase cases[] = {
      {"enable", [] { return DriveEnable(1, 5); }, {"ME"}},
      {"disable", [] { return DriveEnable(1, 0); }, {"MD"}},
      {"p2p", [&] { return SetP2PProfile(1, &v, &a, &d); }, {"VE2.500", "AC10.000", "DE-1.500"}},
      {"p2p none", [] { return SetP2PProfile(1, nullptr, nullptr, nullptr); }, {}},
      {"p2p decel only", [&] { return SetP2PProfile(1, nullptr, nullptr, &d); }, {"DE-1.500"}},
      // Acceleration, deceleration, speed: whatever the argument order.
      {"jog", [&] { return SetJogProfile(1, &v, &a, &d); }, {"JA10.000", "JL-1.500", "JS2.500"}},
      {"jog speed only", [&] { return SetJogProfile(1, &v, nullptr, nullptr); }, {"JS2.500"}},
      {"jog none", [] { return SetJogProfile(1, nullptr, nullptr, nullptr); }, {}},
      {"rel", [&] { return RelMove(1, 400, &v, nullptr, nullptr); }, {"VE2.500", "FL400"}},
      {"abs",
       [&] { return AbsMove(1, -200, &v, &a, &d); },
       {"VE2.500", "AC10.000", "DE-1.500", "FP-200"}},
      {"abs bare", [] { return AbsMove(1, 0, nullptr, nullptr, nullptr); }, {"FP0"}},
      {"feed to sensor",
       [&] { return FeedtoSensor(1, &distance, 3, 'L', &v, nullptr, &d); },
       {"VE2.500", "DE-1.500", "DI1000", "FS3L"}},
      {"feed to sensor no distance",
       [&] { return FeedtoSensor(1, nullptr, wide, 'H', nullptr, &a, nullptr); },
       {"AC10.000", "FS44H"}},
      {"velocity change",
       [&] {
         // The second speed is passed right after the first, yet it leaves as VC only after AC and
         // DE.
         return P2PMoveWithVelocityChange(1, &distance, &change, &in, &high, &v, &cv, &a, &d);
       },
       {"DI1000", "DC-250", "VE2.500", "AC10.000", "DE-1.500", "VC0.250", "FC3H"}},
      {"velocity change bare FC",
       [&] {
         // The input number is given but its condition is null, so neither is used and FC goes out
         // bare. The null second speed likewise leaves out VC.
         return P2PMoveWithVelocityChange(1, nullptr, &change, &in, nullptr, &v, nullptr, nullptr,
                                          nullptr);
       },
       {"DC-250", "VE2.500", "FC"}},
      {"move and set output",
       [&] { return P2PMoveAndSetOutput(1, &distance, nullptr, 2, 'L', nullptr, &a, &d); },
       {"DI1000", "AC10.000", "DE-1.500", "FO2L"}},
      {"double sensor",
       [&] { return FeedtoDoubleSensor(1, 1, 'L', 2, 'H', &v, &a, &d); },
       {"VE2.500", "AC10.000", "DE-1.500", "FD1L2H"}},
      {"mask distance",
       [&] { return FeedtoSensorWithMaskDistance(1, &distance, &change, 5, 'F', &v, &a, &d); },
       {"VE2.500", "AC10.000", "DE-1.500", "DI1000", "DC-250", "FM5F"}},
      {"mask distance only",
       [&] {
         return FeedtoSensorWithMaskDistance(1, nullptr, &change, 5, 'F', nullptr, nullptr,
                                             nullptr);
       },
       {"DC-250", "FM5F"}},
      {"seek home",
       [&] { return SeekHome(1, 6, 'L', &v, nullptr, &d); },
       {"VE2.500", "DE-1.500", "SH6L"}},
      {"extended seek home",
       [&] {
         // The digit after the letters is part of the command name: HV110.500 is HV1 with 10.500,
         // and HL10.000 is HL1 with 0.000. The nine pointers fill HV1 to HV3, HA1 to HA3 and HL1
         // to HL3 in that order.
         return ExtendedSeekHome(1, 4, 'H', &h[0], &h[1], &h[2], &h[3], &h[4], &h[5], &h[6], &h[7],
                                 &h[8]);
       },
       {"HV110.500", "HV22.000", "HV33.000", "HA140.000", "HA250.000", "HA360.000", "HL10.000",
        "HL28.125", "HL39.000", "EH4H"}},
      {"extended seek home partial",
       [&] {
         // Skipped values do not renumber the rest: the fifth pointer still leaves as HA2 although
         // HA1 is absent.
         return ExtendedSeekHome(1, 4, 'H', &h[0], nullptr, nullptr, nullptr, &h[4], nullptr,
                                 nullptr, nullptr, &h[8]);
       },
       {"HV110.500", "HA250.000", "HL39.000", "EH4H"}},
      {"hard stop homing bare",
       [] {
         return HardStopHoming(1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
       },
       {"HS0"}},
      {"hard stop homing",
       [&] {
         // Any nonzero flag counts as 1, so 3 ends in HS1. The third and fourth pointers become
         // HV3 and HA1.
         return HardStopHoming(1, 3, nullptr, nullptr, &h[2], &h[3], nullptr, nullptr, nullptr,
                               nullptr, nullptr);
       },
       {"HV33.000", "HA140.000", "HS1"}},
      // A pair with one null pointer is skipped; the others follow in argument order.
      {"drive outputs",
       [&] {
         // The first output is passed by value and the other five as pointer pairs. The pair of 3
         // with a null level and the pair of a null number with 'L' are both dropped, so outputs
         // 1, 2, 4 and 6 remain.
         return SetDriveOutput(1, 1, 'L', &out2, &high, &in, nullptr, &out4, &low, nullptr, &low,
                               &out6, &high);
       },
       {"SO1L", "SO2H", "SO4L", "SO6H"}},
      {"drive output alone",
       [] {
         return SetDriveOutput(1, 1, 'H', nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr);
       },
       {"SO1H"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(), 1) << c.what;
    // For the cases with no profile at all this, together with the result of 1, shows that having
    // nothing to do counts as success.
    EXPECT_EQ(Sent(), c.sent) << c.what;
  }
}

// The index and the list must agree: the index is the size of the list minus one, because the
// refused command still reaches the drive.
struct FailureCase {
  const char* what;
  int fail_at;  // index of the command answered with a refusal
  std::function<int32_t()> call;
  Commands sent;  // everything the drive received, the refused command last
};

TEST_P(Motion, CompositesStopAtTheFirstRefusal) {
  const double v = 2.5, a = 10, d = -1.5;
  const double h = 1;
  const int32_t distance = 1000;
  const uint8_t in = 3, out2 = 2;
  const char high = 'H';
  const FailureCase cases[] = {
      {"profile: AC refused",
       1,
       [&] { return RelMove(1, 400, &v, &a, &d); },
       {"VE2.500", "AC10.000"}},
      {"the move refused",
       1,
       [&] { return AbsMove(1, 5, &v, nullptr, nullptr); },
       {"VE2.500", "FP5"}},
      {"first distance refused",
       0,
       [&] { return P2PMoveWithVelocityChange(1, &distance, nullptr, &in, &high, &v, &v, &a, &d); },
       {"DI1000"}},
      {"homing value refused",
       1,
       [&] {
         // HV1 is accepted and HA1 refused, so the HA2 and HL3 values and the final EH1L must stay
         // unsent.
         return ExtendedSeekHome(1, 1, 'L', &h, nullptr, nullptr, &h, &h, nullptr, nullptr, nullptr,
                                 &h);
       },
       {"HV11.000", "HA11.000"}},
      {"first output refused",
       0,
       [&] {
         return SetDriveOutput(1, 1, 'L', &out2, &high, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr);
       },
       {"SO1L"}},
      {"second output refused",
       1,
       [&] {
         // Output 2 is given twice on purpose: going on after the refusal would show as a second
         // SO2H in the list.
         return SetDriveOutput(1, 1, 'L', &out2, &high, &out2, &high, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr);
       },
       {"SO1L", "SO2H"}},
      {"jog profile", 0, [&] { return SetJogProfile(1, &v, &a, &d); }, {"JA10.000"}},
  };
  // Either reply must stop a composite in the same way, so each case runs once with each.
  const char* refusals[] = {"*", "?4"};
  for (const char* refusal : refusals) {
    for (const auto& c : cases) {
      // Scripted replies are used up in order. With an index of 1, one default reply answers
      // VE2.500 and the refusal then meets AC10.000.
      for (int i = 0; i < c.fail_at; ++i) drive().script(Drive::Default());
      drive().script(Drive::ReplyText(refusal));
      nvtest::MarkLastError();
      EXPECT_EQ(c.call(), 0) << c.what << " " << refusal;
      // The record is the refused command's; nothing after it went out.
      auto e = LastError();
      EXPECT_NE(e.code, 0) << c.what;
      EXPECT_NE(e.code, 113) << c.what;
      EXPECT_EQ(e.command, c.sent.back()) << c.what;
      EXPECT_EQ(Sent(), c.sent) << c.what << " " << refusal;
      // If a case stopped earlier than expected, its unused replies would otherwise answer the
      // commands of the next case and blur which one failed.
      drive().clear_script();
    }
  }
}

struct ClosedCase {
  const char* what;
  std::function<int32_t()> call;
  const char* command;  // in the last-error record
};

// On a node that is not connected, the guarded commands fail before any attempt with an
// empty command text; the others fail through the engine, naming the command.
TEST_P(Motion, NodeNotOpen) {
  const double v = 2.5;
  // The composites take the route of the first command they would send: with a speed given, the
  // profile fails as a guarded command, while a relative move without a profile goes straight to
  // FL400 and is named in the record.
  const ClosedCase cases[] = {
      {"motor enable", [] { return WriteMotorEnable(1); }, ""},
      {"stop", [] { return WriteStop(1, 1); }, ""},
      {"stop and kill", [] { return WriteStopAndKill(1, 0); }, ""},
      {"probe", [] { return WriteProbeonDemand(1); }, "PN"},
      {"alarm reset", [] { return WriteAlarmReset(1, 1); }, "AR"},
      {"set output", [] { return WriteSetOutput(1, 2, 'L', 1); }, "SOY2L"},
      {"drive enable", [] { return DriveEnable(1, 1); }, ""},
      {"profile", [&] { return SetP2PProfile(1, &v, nullptr, nullptr); }, ""},
      {"rel move, no profile", [] { return RelMove(1, 400, nullptr, nullptr, nullptr); }, "FL400"},
      {"hard stop homing",
       [] {
         return HardStopHoming(1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
       },
       "HS1"},
  };
  // The fixture has the nodes open when a test starts, as the other tests send without opening;
  // this call is what makes the cases below fail.
  Close();
  for (const auto& c : cases) {
    nvtest::MarkLastError();
    EXPECT_EQ(c.call(), 0) << c.what;
    auto e = LastError();
    // Both routes must give the same code and description, so a host can tell them apart only by
    // the command text.
    EXPECT_EQ(e.code, 101) << c.what;
    EXPECT_EQ(e.command, c.command) << c.what;
    EXPECT_EQ(e.description, "Port is not open.") << c.what;
  }
  // Checked once after the loop, as it covers all the cases together: none of them may have
  // reached the drive.
  EXPECT_EQ(Sent(), Commands{});
}

// Tries both sides of the valid range, 0 and 3, with writes and with a read.
TEST_P(Motion, InvalidNode) {
  nvtest::MarkLastError();
  EXPECT_EQ(WriteMotorEnable(3), 0);
  EXPECT_EQ(WriteFeedtoLength(0, nullptr), 0);
  uint32_t value = 9;
  EXPECT_EQ(ReadRegisterLoad(3, 'A', &value, 1), 0);
  // A read that fails on the node number still clears the caller's variable, so the old 9 cannot
  // be taken for an answer.
  EXPECT_EQ(value, 0u);
  // A bad node number must not fall back to drive 1.
  EXPECT_EQ(Sent(), Commands{});
}

// Sent() reports on drive 1, so drive 2 is asked directly. Checking both sides shows that the move
// reached node 2 and was not sent to node 1 as well.
TEST_P(Motion, NodesAreAddressedApart) {
  ASSERT_EQ(RelMove(2, 10, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(drive(2).commands(), Commands{"FL10"});
  EXPECT_EQ(Sent(), Commands{});
}

}  // namespace
