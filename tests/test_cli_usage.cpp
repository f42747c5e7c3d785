// The command-line tool's own rules: a refused command line on the right stream, the
// per-user file, a command to one drive past another that is down, the order of output
// after a refusal; and nolvik-sim's addresses and completion.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/child.h"
#include "support/cli.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/run.h"
#include "support/test_env.h"

#if defined(NOLVIK_CLI_PATH) && defined(NOLVIK_SIM_PATH)

namespace {

using namespace std::chrono_literals;
using nvtest::CliRun;
using nvtest::JsonLines;
using nvtest::RunCli;

const std::string kA = nvtest::Address(2);
const std::string kB = nvtest::Address(3);       // node 2 of the file and of -d lists
const std::string kAbsent = nvtest::Address(5);  // nothing there: TCP connections are refused
// The drives of a nolvik-sim process: .40 to .42.
const std::string kSimBase = nvtest::Address(40);
const std::string kSimThird = nvtest::Address(42);

class Usage : public nvtest::CliTest {
 protected:
  static void SetUpTestSuite() { StartDrives({kA, kB}, nvtest::Port(), {}, {kAbsent, kSimThird}); }
  void SetUp() override {
    CliTest::SetUp();
    drive(1).set_param("VE", "1.000");
    drive(2).set_param("VE", "2.000");
  }
};

// stdout and stderr into one file, as `2>&1` gives them.
std::string Merged(const std::string& args) {
  std::string file = nvtest::TestDir() + "/merged.out";
  std::string command =
      std::string("timeout 20 ") + NOLVIK_CLI_PATH + " " + args + " >'" + file + "' 2>&1";
  EXPECT_NE(std::system(command.c_str()), -1);
  return nvtest::Slurp(file);
}

TEST_F(Usage, ARefusedCommandLineExitsTwoWithTheErrorWhereTheOutputGoes) {
  enum Forms { kBoth, kText, kJson };
  struct Case {
    std::string args;
    std::string message;  // in the error, on stderr or in the JSON object
    bool help;            // the help on stderr as well
    Forms forms = kBoth;  // with and without --json, or only one of them
  };
  const std::string d = "-d " + kA + " ";
  const Case cases[] = {
      {d + "stauts", "not expected: stauts; the subcommands are exec, send, ping", false},
      {d, "no subcommand given; the subcommands are exec", true},
      {d + "--timeout 20", "no subcommand given", true},
      {"get", "code is required", false},
      {d + "status --csv", "--csv needs --watch", false, kText},
      {d + "status --csv --watch 20", "--csv and --json exclude each other", false, kJson},
      {d + "monitor --csv", "--csv and --json exclude each other", false, kJson},
  };
  for (const Case& c : cases) {
    for (bool json_output : {false, true}) {
      if (c.forms == (json_output ? kText : kJson)) continue;
      std::string args = (json_output ? "--json " : "") + c.args;
      SCOPED_TRACE(args);
      CliRun run = RunCli(args);
      EXPECT_EQ(run.exit_code, 2) << run.output;
      EXPECT_EQ(run.err.find("Exit codes:") != std::string::npos, c.help) << run.err;
      if (!json_output) {
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("error: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        continue;
      }
      auto records = JsonLines(run.out);
      ASSERT_EQ(records.size(), 1u) << run.output;
      EXPECT_EQ(records[0]["ok"], false);
      EXPECT_TRUE(records[0]["error"]["code"].is_null());
      EXPECT_NE(records[0]["error"]["description"].get<std::string>().find(c.message),
                std::string::npos)
          << records[0];
      if (!c.help) {
        EXPECT_EQ(run.err, "");
      }
    }
  }
  // Asked for, the help is output: stdout, exit 0.
  for (const char* args : {"", "--help"}) {
    CliRun run = RunCli(args);
    EXPECT_EQ(run.exit_code, 0) << args;
    EXPECT_NE(run.out.find("Exit codes:"), std::string::npos) << args;
  }
}

TEST_F(Usage, TheFileTakesCommentsAfterValuesAndWordsInAnyCase) {
  WriteConfig("# bench\ndrive = " + kA + "   # node 1\nDrive=" + kB +
              "#node 2\nTimeout = 80 # ms\nmode = UDP   # udp or tcp\n");
  CliRun run = RunCli("get --node 2 VE");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.out, "2.000\n");
  // The file's mode: only over TCP is the absent drive refused at once.
  WriteConfig("drive = " + kAbsent + "  # nothing there\nMODE=Tcp\n");
  run = RunCli("get VE");
  EXPECT_EQ(run.exit_code, 3) << run.output;
  EXPECT_NE(run.err.find("No TCP connection"), std::string::npos) << run.err;

  struct Case {
    std::string text;
    std::string error;  // after "cli.conf line "
  };
  const Case cases[] = {
      {"drive = " + kA + "\ndrive = 127.0.142.999 # typo\n",
       "2: \"127.0.142.999\" is not a drive address"},
      {"drive = " + kA + "\ndrive = " + kA + "\n", "2: the drive " + kA + " is named twice"},
      {"\n\ndrive = ::1\n", "3: \"::1\" is an IPv6 address"},
      {"mode = serial # no\n", "1: \"serial\" is not a valid mode (udp or tcp)"},
      {"colour = red\n", "1: unknown key \"colour\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteConfig(c.text);
    run = RunCli("get VE");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("cli.conf line " + c.error), std::string::npos) << run.err;
  }
  // Drives named on the command line are not the file's: their errors name no line.
  WriteConfig("drive = " + kA + "\n");
  run = RunCli("-d 127.0.142.999 get VE");
  EXPECT_EQ(run.err.find("line"), std::string::npos) << run.err;
}

TEST_F(Usage, TheReadmesExampleFileWorksAsWritten) {
  // The indented block after the marker, its drives moved to the simulated ones.
  std::string readme = nvtest::Slurp(std::string(NOLVIK_SOURCE_DIR) + "/README.md");
  size_t at = readme.find("<!-- file: cli.conf -->\n");
  ASSERT_NE(at, std::string::npos);
  std::string text;
  for (at = readme.find('\n', at) + 1; readme.compare(at, 4, "    ") == 0;) {
    size_t end = readme.find('\n', at);
    text += readme.substr(at + 4, end - at - 4) + "\n";
    at = end + 1;
  }
  // The example's two drive lines, in order, name the simulated drives instead; the
  // example's own addresses are never used.
  size_t moved = 0;
  for (const std::string& to : {kA, kB}) {
    size_t line = text.find("drive = ", moved);
    ASSERT_NE(line, std::string::npos) << text;
    size_t value = line + std::string("drive = ").size();
    text.replace(value, text.find_first_of(" \n", value) - value, to);
    moved = value + to.size();
  }
  ASSERT_NE(text.find("mode = tcp"), std::string::npos) << text;
  WriteConfig(text);
  CliRun run = RunCli("get --node 2 VE");
  EXPECT_EQ(run.exit_code, 0) << run.output << text;
  EXPECT_EQ(run.out, "2.000\n");
}

TEST_F(Usage, OverTcpACommandToOneDriveNeedsOnlyItsConnection) {
  const std::string drives = "--tcp --timeout 200 -d " + kA + " -d " + kAbsent + " -d " + kB + " ";
  CliRun run = RunCli(drives + "get VE");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.out, "1.000\n");
  EXPECT_EQ(run.err, "");
  run = RunCli(drives + "exec --node 3 VE");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.out, "VE=2.000\n");
  // The drive that is down: its own error only.
  run = RunCli(drives + "set --node 2 VE 3");
  EXPECT_EQ(run.exit_code, 3) << run.output;
  EXPECT_EQ(run.err,
            "error: drive 2 (" + kAbsent + "): No TCP connection to port 7776. (error 100)\n");
  // A drive that does not exist is a usage error before any connection.
  EXPECT_EQ(RunCli(drives + "get --node 4 VE").exit_code, 2);
  // Working on all drives together still needs every one.
  EXPECT_EQ(RunCli(drives + "demo --yes --distance 10").exit_code, 3);
}

TEST_F(Usage, ExecNamesWhatItDidNotSendAfterARefusalInOrder) {
  const std::string a = "--timeout 200 -d " + kA + " ";
  EXPECT_EQ(Merged(a + "exec AC25 ZZ AC VE"),
            "%\nerror: drive 1 (" + kA +
                ") refused \"ZZ\": it answered \"?1\" (error 103)\n"
                "not sent after that failure: \"AC\" \"VE\"\n");
  CliRun run = RunCli("--json " + a + "exec AC25 ZZ AC");
  EXPECT_EQ(run.exit_code, 1);
  auto records = JsonLines(run.out);
  ASSERT_EQ(records.size(), 3u) << run.out;
  EXPECT_EQ(records[1]["ok"], false);
  EXPECT_EQ(records[2]["command"], "AC");
  EXPECT_EQ(records[2]["sent"], false);
  EXPECT_EQ(records[2]["ok"], false);
  EXPECT_NE(records[2]["error"]["description"].get<std::string>().find("not sent"),
            std::string::npos);
}

TEST_F(Usage, TheStatisticsLineCountsInWords) {
  std::string input = nvtest::TestDir() + "/shell.in";
  nvtest::Spit(input, "ZZ\nquit\n");
  CliRun run = RunCli("--timeout 200 -d " + kA + " shell <'" + input + "'");
  EXPECT_NE(run.output.find("1 command sent, 1 reply received, 1 error, 0.0% loss"),
            std::string::npos)
      << run.output;
}

// ---- nolvik-sim ----

// The simulator's exit code and output, for a run that ends by itself.
CliRun RunSim(const std::string& args) {
  CliRun run;
  std::string out = nvtest::TestDir() + "/sim.out";
  std::string command =
      std::string("timeout 20 ") + NOLVIK_SIM_PATH + " " + args + " >'" + out + "' 2>&1";
  int status = std::system(command.c_str());
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.output = nvtest::Slurp(out);
  return run;
}

TEST_F(Usage, TheSimulatorServesABlockFromItsBaseAndNamesAnAddressGivenTwice) {
  const std::string base = kSimBase;
  std::string log = nvtest::TestDir() + "/sim-block.out";
  pid_t pid = nvtest::SpawnProgram(
      {NOLVIK_SIM_PATH, "--base", base, "--drives", "3", "--duration", "20"}, log);
  ASSERT_GT(pid, 0);
  // Its third drive answers once it serves.
  bool answered = nvtest::Eventually(
      [&] { return RunCli("--timeout 100 -d " + kSimThird + " get VE").exit_code == 0; },
      nvtest::Ms(10000));
  kill(pid, SIGTERM);
  EXPECT_EQ(nvtest::Reap(pid, 10s), 0);
  EXPECT_TRUE(answered);
  EXPECT_NE(nvtest::Slurp(log).find("3 drives on " + base + " .. " + kSimThird), std::string::npos)
      << nvtest::Slurp(log);

  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"-a " + kAbsent + " -a " + kAbsent, "the address " + kAbsent + " is named twice"},
      {"--base 127.255.255.254 --drives 3", "3 drives from 127.255.255.254 run past"},
      {"--base " + base + " -a " + kAbsent, "--base excludes --address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    CliRun run = RunSim(c.args + " --duration 0.1");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

TEST_F(Usage, TheSimulatorCompletesItsOptions) {
  auto complete = [](const std::string& words) {
    return nvtest::BashComplete("tools/completion/nolvik-sim.bash", "_nolvik_sim", "nolvik-sim",
                                words);
  };
  EXPECT_EQ(complete("--b"), "--base --busy\n");
  EXPECT_EQ(complete("--base 127.0.0.2 --dr"), "--drives\n");
  EXPECT_EQ(complete("--seed 4 --trace x"), "\n") << "no such file here";
  // Every option the simulator knows is completed.
  CliRun help = RunSim("--help");
  std::string all = complete("-");
  for (const char* option : {"--drives", "--base", "--address", "--duration", "--loss", "--delay",
                             "--reply-delay-us", "--busy", "--seed", "--verbose", "--trace"}) {
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
    EXPECT_NE(all.find(std::string(option) + " "), std::string::npos) << option;
  }
}

TEST_F(Usage, TheSimulatorCompletesInZsh) {
  nvtest::ExpectZshCompletions(
      "tools/completion/nolvik-sim.zsh", "_nolvik-sim", NOLVIK_SIM_PATH,
      {{"nolvik-sim --ba\t", "nolvik-sim --base "}, {"nolvik-sim --reply\t", "--reply-delay-us "}});
}

}  // namespace

#endif
