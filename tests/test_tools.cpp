// The believable simulated drive and the command-line tool on simulated drives.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/cli.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;

// A drive's refusal still arrives as text with `result` 0, such as "?3", while a request that gets
// no reply gives "" here. Callers that leave `result` null see only the text.
std::string Exec(uint16_t node, const std::string& command, int* result = nullptr) {
  char* reply = nullptr;
  int r = ExecuteVexlCommand(node, command.c_str(), &reply);
  if (result) *result = r;
  return nvtest::TakeText(reply);
}

// Polls until the status word shows no motion, for at most `limit`.
bool WaitStill(uint16_t node, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Only the exact word 0009, enabled and in position, ends the wait. A drive that is disabled
    // or in alarm runs to the deadline and gives false, even if it stands still.
    if (Exec(node, "SC") == "SC=0009") return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class DriveModel : public ::testing::TestWithParam<nvtest::Mode> {
 protected:
  void SetUp() override {
    // Each test gets a new drive, so parameters one test sets do not reach the next.
    drives_ = std::make_unique<nvtest::Drives>(nvtest::Prefix(), 1, GetParam(), nvtest::Port());
    (*drives_)[1].set_realistic(true);
    SetExecuteTimeOut(100);
    // Selects hexadecimal replies, which the IP, IE and IV expectations below rely on until a test
    // sends IFD.
    ASSERT_EQ(Exec(1, "IFH"), "%");
  }
  nvtest::SettingsGuard settings_;
  // Declared after settings_, so the drives are destroyed before it.
  std::unique_ptr<nvtest::Drives> drives_;
};

TEST_P(DriveModel, MoveReachesItsTargetWhileTheStatusBitsFollow) {
  ASSERT_EQ(Exec(1, "VE2"), "%");
  ASSERT_EQ(Exec(1, "AC20"), "%");
  ASSERT_EQ(Exec(1, "DE20"), "%");
  EXPECT_EQ(Exec(1, "SC"), "SC=0009");  // enabled, in position
  // 0.1 rev at 2 rev/s and 20 rev/s^2: a triangle of about 0.14 s.
  ASSERT_EQ(Exec(1, "FL2000"), "%");
  // Has to be read before the short move ends. The peak is sqrt(0.1 * 20), about 1.4 rev/s, so the
  // move never reaches VE and lasts only 2 * 1.4 / 20 s.
  EXPECT_EQ(Exec(1, "SC"), "SC=0011");  // enabled, moving
  EXPECT_EQ(Exec(1, "FL10"), "*");      // a second move waits for the first
  ASSERT_TRUE(WaitStill(1, 2000ms));
  // 2000 steps are 0x7D0.
  EXPECT_EQ(Exec(1, "IP"), "IP=000007D0");
  EXPECT_EQ(Exec(1, "IE"), "IE=000007D0");  // as many counts as steps per revolution
  EXPECT_EQ(Exec(1, "IV0"), "IV=0000");
  // Backwards past zero: counters are 32-bit patterns.
  ASSERT_EQ(Exec(1, "FP-200"), "%");
  ASSERT_TRUE(WaitStill(1, 2000ms));
  // FP names an absolute target: from 2000 the drive ends at -200, not 1800. As a 32-bit pattern
  // that is 0x100000000 - 200 = 0xFFFFFF38.
  EXPECT_EQ(Exec(1, "IP"), "IP=FFFFFF38");
  EXPECT_EQ(Exec(1, "IFD"), "%");
  // The same counter, now printed as signed decimal.
  EXPECT_EQ(Exec(1, "IP"), "IP=-200");
}

TEST_P(DriveModel, JogRunsUntilStoppedWithTheJoggingBits) {
  ASSERT_EQ(Exec(1, "JS1"), "%");
  ASSERT_EQ(Exec(1, "JA100"), "%");
  ASSERT_EQ(Exec(1, "JL5"), "%");
  ASSERT_EQ(Exec(1, "CJ"), "%");
  // At 100 rev/s^2 the jog reaches 1 rev/s after 10 ms, so the velocity read below sees full
  // speed.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Exec(1, "SC"), "SC=0031");   // enabled, moving, jogging
  EXPECT_EQ(Exec(1, "IV1"), "IV=003C");  // 1 rev/s = 60 rpm
  ASSERT_EQ(Exec(1, "SJ"), "%");
  // The stopping bit 0x40 joins 0x31 only while the drive slows down, so this read must follow SJ
  // within those 0.2 s.
  EXPECT_EQ(Exec(1, "SC"), "SC=0071");  // and stopping, for 0.2 s at 5 rev/s^2
  ASSERT_TRUE(WaitStill(1, 2000ms));
}

TEST_P(DriveModel, MoveWhileDisabledIsRefusedWithTheAlarm) {
  ASSERT_EQ(Exec(1, "MD"), "%");
  EXPECT_EQ(Exec(1, "SC"), "SC=0000");
  int result = 1;
  EXPECT_EQ(Exec(1, "FL1000", &result), "?3");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Exec(1, "AL"), "AL=1000");
  // Only the alarm bit is set: the refused move neither enabled the drive nor changed its
  // position.
  EXPECT_EQ(Exec(1, "SC"), "SC=0200");
  EXPECT_EQ(Exec(1, "IP"), "IP=00000000");
  ASSERT_EQ(Exec(1, "AR"), "%");
  ASSERT_EQ(Exec(1, "ME"), "%");
  EXPECT_EQ(Exec(1, "SC"), "SC=0009");
}

TEST_P(DriveModel, RepliesFollowTheProtocolSettingAndRefuseMalformedValues) {
  EXPECT_EQ(Exec(1, "ACfast"), "?2");
  EXPECT_EQ(Exec(1, "IFX"), "?2");
  EXPECT_EQ(Exec(1, "QQ"), "?1");
  ASSERT_EQ(Exec(1, "PR13"), "1%");  // the address bit shapes the acknowledgement at once
  EXPECT_EQ(Exec(1, "VE"), "1VE=10.000");
  // PR1 drops the address prefix together with the acknowledgement, so the call runs into its
  // time-out and returns empty text.
  ASSERT_EQ(Exec(1, "PR1"), "");  // no acknowledgements any more
  EXPECT_EQ(nvtest::LastError().code, 102);
}

TEST_P(DriveModel, InjectedLossLeavesRequestsUnanswered) {
  (*drives_)[1].set_faults({1.0, 0.0, 0ms, 7});
  // Starts at 1 so that the 0 below can only come from the failed call.
  int result = 1;
  Exec(1, "VE", &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(nvtest::LastError().code, 102);
  (*drives_)[1].set_faults({0.0, 1.0, 0ms, 7});
  // With the second rate at 1.0 the drive does answer, but with the "*" that a move in progress
  // also gives.
  EXPECT_EQ(Exec(1, "VE"), "*");
  (*drives_)[1].set_faults({});
  EXPECT_EQ(Exec(1, "VE"), "VE=10.000");
}

// Runs every DriveModel test once over UDP and once over TCP.
INSTANTIATE_TEST_SUITE_P(Modes, DriveModel,
                         ::testing::Values(nvtest::Mode::kUdp, nvtest::Mode::kTcp),
                         nvtest::ModeName);

#ifdef NOLVIK_CLI_PATH

using nvtest::CliRun;
using nvtest::RunCli;
using nvtest::Terminal;

const std::string kCliAddress = nvtest::Address(20);
const std::string kSilentAddress = nvtest::Address(21);

// Drive 1 answers, drive 2 never does.
class Cli : public nvtest::CliTest {
 protected:
  // gtest calls this once, before the suite's first test, so it must not count on per-test state.
  static void SetUpTestSuite() {
    StartDrives({kCliAddress, kSilentAddress}, nvtest::Port(20),
                [](int node, nolvik::sim::Drive& d) {
                  if (node == 1) d.set_realistic(true);
                  if (node == 2) d.set_faults({1.0, 0.0, 0ms, 1});
                });
  }
  // Callers append the subcommand directly, so the trailing space is needed.
  static std::string Drive() { return std::string("--drive ") + kCliAddress + " --timeout 100 "; }
};

TEST_F(Cli, ExecPrintsEachReply) {
  CliRun run = RunCli(Drive() + "exec AC25 AC");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.out, "%\nAC=25\n");
  run = RunCli(Drive() + "--json exec VE");
  EXPECT_EQ(run.out,
            "{\"node\":1,\"address\":\"127.0.8.20\",\"command\":\"VE\",\"ok\":true,"
            "\"reply\":\"VE=10.000\"}\n");
}

TEST_F(Cli, SetThenGetAParameter) {
  CliRun run = RunCli(Drive() + "set JS 3.25");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // Looks into the drive itself, so a set that merely reports success would fail here.
  EXPECT_EQ(drive(1).param("JS"), "3.25");
  EXPECT_EQ(RunCli(Drive() + "get JS").out, "3.25\n");
  auto records = nvtest::JsonLines(RunCli(Drive() + "--json get JS").out);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["value"], 3.25);
  EXPECT_EQ(records[0]["text"], "3.25");
  run = RunCli(Drive() + "set JS quick");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("?2"), std::string::npos) << run.output;
}

TEST_F(Cli, StatusDecodesTheWordsAndReadings) {
  CliRun run = RunCli(Drive() + "--json status");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  auto records = nvtest::JsonLines(run.out);
  ASSERT_EQ(records.size(), 1u) << run.out;
  EXPECT_EQ(records[0]["address"], nvtest::Address(20));
  // The JSON carries the word as a number: 0009 is 1 + 8, hence the two bit names below.
  EXPECT_EQ(records[0]["status"], 9);
  EXPECT_EQ(records[0]["status_bits"], nlohmann::json::array({"enabled", "in-position"}));
  EXPECT_EQ(records[0]["alarm"], 0);
  EXPECT_EQ(records[0]["alarm_bits"], nlohmann::json::array());
  run = RunCli(Drive() + "status");
  EXPECT_NE(run.output.find("enabled in-position"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("\x1b["), std::string::npos) << "no colour on a pipe";
}

TEST_F(Cli, FailuresPrintTheErrorAndExitNonZero) {
  CliRun run = RunCli(Drive() + "exec QQ");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("error 103"), std::string::npos) << run.output;
  // The silent drive is the only one listed, so the message calls it drive 1, although the suite
  // started it as node 2.
  run = RunCli(std::string("--drive ") + kSilentAddress + " --timeout 20 get VE");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("drive 1 (127.0.8.21): \"VE\": Drive did not respond. (error 102)"),
            std::string::npos)
      << run.output;
  // Exit code 2 marks a command line that cannot be carried out, here a node beyond the single
  // listed drive; a drive's refusal or silence gives 1.
  EXPECT_EQ(RunCli(Drive() + "get --node 4 VE").exit_code, 2);
  EXPECT_EQ(RunCli("exec VE").exit_code, 2);  // no drive named
  EXPECT_EQ(RunCli(Drive() + "frobnicate").exit_code, 2);
  run = RunCli("--help");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.output.find("Exit codes:"), std::string::npos);
}

TEST_F(Cli, MonitorRefreshesUntilQ) {
  Terminal t({"--drive", kCliAddress, "--timeout", "100", "monitor", "--interval", "50"});
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.WaitFor(nvtest::Address(20), 5s)) << t.output();
  ASSERT_TRUE(t.WaitFor(nvtest::Address(20), 5s)) << "a second frame";
  t.Type("q");
  EXPECT_EQ(t.Finish(5s), 0) << t.output();
  EXPECT_NE(t.output().find("replies received, 0 errors, 0.0% loss"), std::string::npos)
      << t.output();
  // Start of the last redraw. The search below skips the first "loss" after it and expects no
  // second one.
  size_t last_frame = t.output().rfind("\x1b[2J");
  EXPECT_EQ(t.output().find("loss", t.output().find("loss", last_frame) + 1), std::string::npos)
      << "the statistics once after the last frame: " << t.output();
  EXPECT_NE(t.output().find("\x1b[2J"), std::string::npos) << "redrawn in place on a terminal";
}

TEST_F(Cli, ShellSendsCommandsAndShowsReplies) {
  Terminal t({"--drive", kCliAddress, "--timeout", "100", "shell"});
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.WaitFor("nolvik[1]> ", 5s)) << t.output();
  // Enter reaches a terminal program as a carriage return. Each reply is awaited before the next
  // command is typed.
  t.Type("DE30\r");
  ASSERT_TRUE(t.WaitFor("%", 5s)) << t.output();
  t.Type("DE\r");
  ASSERT_TRUE(t.WaitFor("DE=30", 5s)) << t.output();
  t.Type("QQ\r");
  ASSERT_TRUE(t.WaitFor("error 103", 5s)) << t.output();
  t.Type("quit\r");
  EXPECT_EQ(t.Finish(5s), 0) << t.output();
  // DE30, DE and QQ count as commands, quit does not. The refusal of QQ counts both as a reply and
  // as an error.
  EXPECT_NE(t.output().find("3 commands sent, 3 replies received, 1 error,"), std::string::npos)
      << t.output();
}

#endif

}  // namespace
