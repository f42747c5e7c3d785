// The believable simulated drive and the command-line tool on simulated drives.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;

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
    if (Exec(node, "SC") == "SC=0009") return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class DriveModel : public ::testing::TestWithParam<nvtest::Mode> {
 protected:
  void SetUp() override {
    drives_ = std::make_unique<nvtest::Drives>("127.0.8.", 1, GetParam(), 21600);
    (*drives_)[1].set_realistic(true);
    SetExecuteTimeOut(100);
    ASSERT_EQ(Exec(1, "IFH"), "%");
  }
  std::unique_ptr<nvtest::Drives> drives_;
};

TEST_P(DriveModel, MoveReachesItsTargetWhileTheStatusBitsFollow) {
  ASSERT_EQ(Exec(1, "VE2"), "%");
  ASSERT_EQ(Exec(1, "AC20"), "%");
  ASSERT_EQ(Exec(1, "DE20"), "%");
  EXPECT_EQ(Exec(1, "SC"), "SC=0009");  // enabled, in position
  // 0.1 rev at 2 rev/s and 20 rev/s^2: a triangle of about 0.14 s.
  ASSERT_EQ(Exec(1, "FL2000"), "%");
  EXPECT_EQ(Exec(1, "SC"), "SC=0011");  // enabled, moving
  EXPECT_EQ(Exec(1, "FL10"), "*");      // a second move waits for the first
  ASSERT_TRUE(WaitStill(1, 2000ms));
  EXPECT_EQ(Exec(1, "IP"), "IP=000007D0");
  EXPECT_EQ(Exec(1, "IE"), "IE=000007D0");  // as many counts as steps per revolution
  EXPECT_EQ(Exec(1, "IV0"), "IV=0000");
  // Backwards past zero: counters are 32-bit patterns.
  ASSERT_EQ(Exec(1, "FP-200"), "%");
  ASSERT_TRUE(WaitStill(1, 2000ms));
  EXPECT_EQ(Exec(1, "IP"), "IP=FFFFFF38");
  EXPECT_EQ(Exec(1, "IFD"), "%");
  EXPECT_EQ(Exec(1, "IP"), "IP=-200");
}

TEST_P(DriveModel, JogRunsUntilStoppedWithTheJoggingBits) {
  ASSERT_EQ(Exec(1, "JS1"), "%");
  ASSERT_EQ(Exec(1, "JA100"), "%");
  ASSERT_EQ(Exec(1, "JL5"), "%");
  ASSERT_EQ(Exec(1, "CJ"), "%");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Exec(1, "SC"), "SC=0031");   // enabled, moving, jogging
  EXPECT_EQ(Exec(1, "IV1"), "IV=003C");  // 1 rev/s = 60 rpm
  ASSERT_EQ(Exec(1, "SJ"), "%");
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
  ASSERT_EQ(Exec(1, "PR1"), "");  // no acknowledgements any more
  EXPECT_EQ(nvtest::LastError().code, 102);
}

TEST_P(DriveModel, InjectedLossLeavesRequestsUnanswered) {
  (*drives_)[1].set_faults({1.0, 0.0, 0ms, 7});
  int result = 1;
  Exec(1, "VE", &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(nvtest::LastError().code, 102);
  (*drives_)[1].set_faults({0.0, 1.0, 0ms, 7});
  EXPECT_EQ(Exec(1, "VE"), "*");
  (*drives_)[1].set_faults({});
  EXPECT_EQ(Exec(1, "VE"), "VE=10.000");
}

INSTANTIATE_TEST_SUITE_P(Modes, DriveModel,
                         ::testing::Values(nvtest::Mode::kUdp, nvtest::Mode::kTcp),
                         nvtest::ModeName);

#ifdef NOLVIK_CLI_PATH

constexpr char kCliAddress[] = "127.0.8.20";
constexpr char kSilentAddress[] = "127.0.8.21";

struct CliRun {
  int exit_code = -1;
  std::string output;
};

// The tool with its arguments; stdout and stderr together.
CliRun RunCli(const std::string& args) {
  CliRun run;
  std::string command = std::string("timeout 20 ") + NOLVIK_CLI_PATH + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The tool on a pseudo-terminal: reads what it prints, types into it.
class Terminal {
 public:
  explicit Terminal(const std::vector<std::string>& args) {
    pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      std::vector<char*> argv;
      std::string path = NOLVIK_CLI_PATH;
      argv.push_back(path.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      setenv("TERM", "xterm", 1);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && exit_code_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  bool started() const { return pid_ > 0; }
  // Reads until the output holds `text` or `limit` passes.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (output_.find(text, searched_) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[1024];
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, static_cast<size_t>(n));
    }
    searched_ = output_.find(text, searched_) + text.size();
    return true;
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(write(fd_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Waits for the program to end, reading what is left; -1 after `limit`.
  int Finish(std::chrono::milliseconds limit) {
    WaitFor("\x01never\x01", limit / 2);
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return exit_code_;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  int exit_code_ = -1;
  std::string output_;
  size_t searched_ = 0;
};

class Cli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    drive_ = new nolvik::sim::Drive(kCliAddress);
    drive_->set_realistic(true);
    silent_ = new nolvik::sim::Drive(kSilentAddress);
    silent_->set_faults({1.0, 0.0, 0ms, 1});
    ASSERT_TRUE(drive_->Start());
    ASSERT_TRUE(silent_->Start());
  }
  static void TearDownTestSuite() {
    delete drive_;
    delete silent_;
  }
  void SetUp() override {
    // The tool is another process: it gets local ports of its own, and its shell history
    // stays in this program's directory.
    nvtest::SeedPorts({kCliAddress, kSilentAddress}, 21620);
    setenv("XDG_STATE_HOME", nvtest::TestDir().c_str(), 1);
  }
  static std::string Drive() { return std::string("--drive ") + kCliAddress + " --timeout 100 "; }

  static nolvik::sim::Drive* drive_;
  static nolvik::sim::Drive* silent_;
};
nolvik::sim::Drive* Cli::drive_ = nullptr;
nolvik::sim::Drive* Cli::silent_ = nullptr;

TEST_F(Cli, ExecPrintsEachReply) {
  CliRun run = RunCli(Drive() + "exec AC25 AC");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "%\nAC=25\n");
  run = RunCli(Drive() + "--json exec VE");
  EXPECT_EQ(
      run.output,
      "{\"node\":1,\"results\":[{\"command\":\"VE\",\"reply\":\"VE=10.000\",\"ok\":true}]}\n");
}

TEST_F(Cli, SetThenGetAParameter) {
  CliRun run = RunCli(Drive() + "set JS 3.25");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(drive_->param("JS"), "3.25");
  EXPECT_EQ(RunCli(Drive() + "get JS").output, "3.25\n");
  EXPECT_EQ(RunCli(Drive() + "--json get JS").output,
            "{\"node\":1,\"code\":\"JS\",\"value\":\"3.25\"}\n");
  run = RunCli(Drive() + "set JS quick");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("?2"), std::string::npos) << run.output;
}

TEST_F(Cli, StatusDecodesTheWordsAndReadings) {
  CliRun run = RunCli(Drive() + "--json status");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("\"address\":\"127.0.8.20\",\"status\":9,"
                            "\"status_bits\":[\"enabled\",\"in-position\"],\"alarm\":0,"
                            "\"alarm_bits\":[]"),
            std::string::npos)
      << run.output;
  run = RunCli(Drive() + "status");
  EXPECT_NE(run.output.find("enabled in-position"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("\x1b["), std::string::npos) << "no colour on a pipe";
}

TEST_F(Cli, FailuresPrintTheErrorAndExitNonZero) {
  CliRun run = RunCli(Drive() + "exec QQ");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("error 103"), std::string::npos) << run.output;
  run = RunCli(std::string("--drive ") + kSilentAddress + " --timeout 20 get VE");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("error 102: Drive did not respond. (command \"VE\", drive 1)"),
            std::string::npos)
      << run.output;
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
  ASSERT_TRUE(t.WaitFor("127.0.8.20", 5s)) << t.output();
  ASSERT_TRUE(t.WaitFor("127.0.8.20", 5s)) << "a second frame";
  t.Type("q");
  EXPECT_EQ(t.Finish(5s), 0) << t.output();
  EXPECT_NE(t.output().find("replies received, 0 errors, 0.0% loss"), std::string::npos)
      << t.output();
  EXPECT_NE(t.output().find("\x1b[2J"), std::string::npos) << "redrawn in place on a terminal";
}

TEST_F(Cli, ShellSendsCommandsAndShowsReplies) {
  Terminal t({"--drive", kCliAddress, "--timeout", "100", "shell"});
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.WaitFor("nolvik[1]> ", 5s)) << t.output();
  t.Type("DE30\r");
  ASSERT_TRUE(t.WaitFor("%", 5s)) << t.output();
  t.Type("DE\r");
  ASSERT_TRUE(t.WaitFor("DE=30", 5s)) << t.output();
  t.Type("QQ\r");
  ASSERT_TRUE(t.WaitFor("error 103", 5s)) << t.output();
  t.Type("quit\r");
  EXPECT_EQ(t.Finish(5s), 0) << t.output();
  EXPECT_NE(t.output().find("3 commands sent, 3 replies received, 1 errors"), std::string::npos)
      << t.output();
}

#endif

}  // namespace
