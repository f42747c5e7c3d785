// The command-line tool as its users meet it: every drive's own outcome, clean JSON lines,
// addresses, where the drives come from, completion, and the demo on a terminal.
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/cli.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/test_env.h"

#ifdef NOLVIK_CLI_PATH

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nvtest::CliRun;
using nvtest::JsonLines;
using nvtest::RunCli;
using nvtest::Terminal;

// Runs the built command-line tool against simulated drives and checks its exit code, stdout,
// stderr and JSON records. The drives are started once for the suite and keep their state between
// tests, so SetUp puts the first two back to known values before a test runs. One-shot commands go
// through RunCli, which hands over the finished output; interactive ones go through Terminal,
// where a test waits for some text before it types the next key. The tool numbers drives by their
// order on its own command line, while drive(n) here counts them in the order StartDrives got
// them, so the two numbers can differ.
const std::string kA = nvtest::Address(2);
const std::string kB = nvtest::Address(3);
const std::string kSilent = nvtest::Address(4);  // served, never answers
const std::string kAbsent = nvtest::Address(5);  // nothing there: TCP connections are refused

class Tool : public nvtest::CliTest {
 protected:
  // The order of the list fixes the numbers: kA is drive 1, kB drive 2, kSilent drive 3. kAbsent
  // is passed separately because nothing may serve it.
  static void SetUpTestSuite() {
    StartDrives({kA, kB, kSilent}, nvtest::Port(),
                [](int node, nolvik::sim::Drive& d) {
                  d.set_realistic(true);
                  // Only the third drive gets these faults, and SetUp leaves them alone, so it
                  // stays silent for the whole suite.
                  if (node == 3) d.set_faults({1.0, 0.0, 0ms, 1});
                },
                {kAbsent});
  }
  // Undoes what earlier tests changed: one makes drive 2 go silent, another alters IF and PR on
  // drive 1. The two VE values differ on purpose: a reply of 1.000 or 2.000 shows which drive was
  // asked.
  void SetUp() override {
    CliTest::SetUp();
    drive(1).set_faults({});
    drive(2).set_faults({});
    for (int node : {1, 2}) {
      drive(node).set_param("PR", "5");
      drive(node).set_param("IF", "H");
    }
    drive(1).set_param("VE", "1.000");
    drive(2).set_param("VE", "2.000");
  }
};

// Used with regex_match, so the whole text must fit: UTC with exactly three decimals, as in
// 2024-01-31T08:05:09.250Z.
const std::regex kIsoTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");

// The drive list of a run: A, B and the silent one, over UDP or TCP.
std::string Three(bool tcp) {
  // The short timeout, in milliseconds, limits the wait for the silent drive. Both endings leave a
  // trailing space, so a caller can append the subcommand directly.
  return std::string("--timeout 60 -d ") + kA + " -d " + kB + " -d " + kSilent +
         (tcp ? " --tcp " : " ");
}

// Exit code 5 stands for a mixed outcome: some drives answered and at least one did not. The text
// form reports the silent drive twice, in its own block on stdout and in a summary on stderr.
TEST_F(Tool, StatusShowsTheDrivesThatAnswerAndMarksTheSilentOne) {
  for (bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "tcp" : "udp");
    CliRun run = RunCli(Three(tcp) + "status");
    EXPECT_EQ(run.exit_code, 5) << run.output;
    EXPECT_NE(run.out.find(std::string("drive 1  ") + kA + "\n  status      0x0009"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(std::string("drive 2  ") + kB + "\n  status      0x0009"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(std::string("drive 3  ") + kSilent +
                           "\n  the drive did not answer (error 102)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find(std::string("did not answer: drive 3 (") + kSilent + ")"),
              std::string::npos)
        << run.err;

    // With --json the failure moves into the silent drive's record, so stderr has to stay empty
    // although the exit code is still 5. The status shown as 0x0009 in text is the plain number 9
    // here.
    run = RunCli(Three(tcp) + "--json status");
    EXPECT_EQ(run.exit_code, 5);
    auto records = JsonLines(run.out);
    ASSERT_EQ(records.size(), 3u) << run.out;
    EXPECT_EQ(run.err, "") << "nothing but JSON, and that on stdout";
    for (int i : {0, 1}) {
      EXPECT_EQ(records[i]["ok"], true);
      EXPECT_EQ(records[i]["status"], 9);
      // Checks the type and not the value: a reading sent as a string or as an integer would fail.
      EXPECT_EQ(records[i]["temperature"].type(), json::value_t::number_float);
    }
    EXPECT_EQ(records[2]["ok"], false);
    // The whole object is compared, so an extra field fails too. The command is PR and not a
    // status read, because a silent drive already fails at the protocol setting that comes first.
    EXPECT_EQ(records[2]["error"], json({{"code", 102},
                                         {"description", "Drive did not respond."},
                                         {"command", "PR"},
                                         {"node", 3},
                                         {"address", kSilent}}));
  }
}

TEST_F(Tool, EachDriveIsBroughtIntoTheReplyFormatPastASilentOne) {
  // Decimal readings and the protocol's bit 3: the status reads need both changed.
  drive(1).set_param("IF", "D");
  // 13 is 8 + 4 + 1. Clearing bit 3 takes away the 8 and bit 2 is already set, which leaves the 5
  // expected below.
  drive(1).set_param("PR", "13");
  // The silent drive comes first, so a tool that gave up at the first failure would never reach
  // kA. In this run kA is the tool's node 2, though the test still reaches it as drive(1).
  CliRun run = RunCli(std::string("--timeout 60 --json -d ") + kSilent + " -d " + kA + " status");
  EXPECT_EQ(run.exit_code, 5) << run.output;
  auto records = JsonLines(run.out);
  ASSERT_EQ(records.size(), 2u) << run.out;
  EXPECT_EQ(records[0]["ok"], false);
  EXPECT_EQ(records[1]["ok"], true) << records[1];
  EXPECT_EQ(records[1]["status"], 9);
  EXPECT_EQ(drive(1).param("IF"), "H");
  EXPECT_EQ(drive(1).param("PR"), "5") << "bit 3 cleared, bit 2 set, the others kept";
}

// Over TCP a missing drive shows up as a refused connection, error 100, and not as the missing
// reply, error 102. One reachable drive makes the run a mixed outcome with exit code 5; with none,
// the open itself fails with 3.
TEST_F(Tool, ADriveWithoutConnectionIsMarkedAndTheOthersRead) {
  CliRun run = RunCli(std::string("--timeout 60 --tcp --json -d ") + kA + " -d " + kAbsent +
                      " monitor --count 1");
  EXPECT_EQ(run.exit_code, 5) << run.output;
  auto records = JsonLines(run.out);
  ASSERT_EQ(records.size(), 2u) << run.out;
  EXPECT_EQ(records[0]["ok"], true);
  EXPECT_EQ(records[1]["error"]["code"], 100);
  EXPECT_EQ(records[1]["error"]["address"], kAbsent);
  // No drive at all: the open fails, each drive on its own line, no CR from the library.
  run = RunCli(std::string("--timeout 60 --tcp -d ") + kAbsent + " get VE");
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.err, std::string("error: drive 1 (") + kAbsent +
                         "): No TCP connection to port 7776. (error 100)\n");
}

TEST_F(Tool, MonitorKeepsShowingADriveThatGoesAway) {
  Terminal t({"--timeout", "60", "--json", "-d", kA, "-d", kB, "monitor", "-i", "50"});
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.WaitFor(std::string("\"node\":2,\"address\":\"") + kB + "\",\"ok\":true", 5s))
      << t.output();
  // Takes effect while the tool is running, since the test holds the simulated drive itself. The
  // wait before it proves that drive 2 had been read successfully first.
  drive(2).set_faults({1.0, 0.0, 0ms, 2});
  ASSERT_TRUE(t.WaitFor(std::string("\"node\":2,\"address\":\"") + kB + "\",\"ok\":false", 5s))
      << t.output();
  ASSERT_TRUE(t.WaitFor(std::string("\"node\":1,\"address\":\"") + kA + "\",\"ok\":true", 5s))
      << "drive 1 still read after drive 2 went away: " << t.output();
  t.Type("q");
  // Without --count the monitor runs until q. Quitting by key still reports that a drive failed
  // along the way, hence 5 and not 0.
  EXPECT_EQ(t.Finish(5s), 5) << t.output();
}

TEST_F(Tool, RepeatedOutputIsOneTimedRecordPerLineWithStatisticsOnStderr) {
  std::string drives = std::string("--timeout 60 -d ") + kA + " -d " + kSilent;
  for (const char* command : {"status --watch 20 --count 2", "monitor -i 20 --count 2"}) {
    SCOPED_TRACE(command);
    CliRun run = RunCli(drives + " --json " + command);
    EXPECT_EQ(run.exit_code, 5);
    auto records = JsonLines(run.out);
    // Two rounds over two drives make four records, the silent drive having one in each round. The
    // CSV run below has the same four plus a header, so five lines.
    ASSERT_EQ(records.size(), 4u) << run.out;
    for (const json& r : records) {
      EXPECT_TRUE(std::regex_match(r["time"].get<std::string>(), kIsoTime)) << r;
      EXPECT_TRUE(r["node"].is_number() && r["address"].is_string()) << r;
    }
    EXPECT_NE(run.err.find("commands sent"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("commands sent"), std::string::npos);

    run = RunCli(drives + " " + command + " --csv");
    std::vector<std::string> lines;
    // Splits at newlines, and text after the last newline is dropped, so an unfinished last row
    // would show up as a missing line in the count.
    for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(run.out.substr(at, end - at));
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[0].rfind("time,node,address,ok,status,", 0), 0u);
    EXPECT_NE(lines[1].find(std::string(",1,") + kA + ",true,9,enabled in-position,0,,"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find(",false,"), std::string::npos) << lines[2];
    EXPECT_NE(run.err.find("commands sent"), std::string::npos) << run.err;
  }
}

// Each case must give exactly one record on stdout, whether it succeeds, is refused by the drive
// (1), gets no reply from its only drive (1) or is a usage error (2).
TEST_F(Tool, EveryResultAndEveryErrorIsAJsonObject) {
  std::string a = std::string("--timeout 60 --json -d ") + kA + " ";
  struct Case {
    std::string args;
    int exit_code;
    json expected;  // the fields the one record must hold
  };
  const Case cases[] = {
      {a + "get VE", 0, {{"code", "VE"}, {"ok", true}, {"value", 1.0}, {"text", "1.000"}}},
      {a + "get IP", 0, {{"code", "IP"}, {"ok", true}}},
      {a + "set JS 2.5", 0, {{"code", "JS"}, {"ok", true}, {"value", 2.5}, {"reply", "%"}}},
      {a + "send ME", 0, {{"command", "ME"}, {"ok", true}, {"node", 1}, {"address", kA}}},
      {a + "ping", 0, {{"ok", true}, {"node", 1}}},
      {a + "exec ZZ", 1, {{"ok", false}, {"reply", "?1"}}},
      {std::string("--timeout 20 --json -d ") + kSilent + " get VE",
       1,
       {{"ok", false},
        {"error",
         {{"code", 102},
          {"description", "Drive did not respond."},
          {"command", "VE"},
          {"node", 1},
          {"address", kSilent}}}}},
      {std::string("--timeout 20 --json -d ") + kSilent + " ping", 1, {{"ok", false}}},
      {a + "get --node 3 VE", 2, {{"ok", false}}},
      {"--json -d 300.1.2.3 get VE", 2, {{"ok", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    auto records = JsonLines(run.out);
    ASSERT_EQ(records.size(), 1u) << run.output;
    // Only the listed fields are compared, so a record may hold more. A field that is absent reads
    // as null here and fails the comparison.
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(records[0][key], value) << key;
    if (records[0]["ok"] == false) {
      // Only the presence of the keys is checked, since an error without a drive or a command
      // behind it has no real value for some of them.
      const json& e = records[0]["error"];
      for (const char* key : {"code", "description", "command", "node", "address"})
        EXPECT_TRUE(e.contains(key)) << key << " in " << e;
    }
  }
}

// Five input lines give three records: VE, the refused 2:VE and the refused ZZ. The help text and
// quit add none to stdout, and failed lines do not change the shell's exit code of 0.
TEST_F(Tool, ShellAndCodesKeepStdoutForJsonToo) {
  std::string input = nvtest::TestDir() + "/shell.in";
  nvtest::Spit(input, "VE\nhelp\n2:VE\nZZ\nquit\n");
  CliRun run = RunCli(std::string("--timeout 60 --json -d ") + kA + " shell <'" + input + "'");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  auto records = JsonLines(run.out);
  ASSERT_EQ(records.size(), 3u) << run.out;
  EXPECT_EQ(records[0]["reply"], "VE=1.000");
  EXPECT_EQ(records[1]["error"]["description"], "drive 2 does not exist (1 to 1)");
  EXPECT_EQ(records[2]["error"]["code"], 103);
  EXPECT_NE(run.err.find("commands sent"), std::string::npos) << run.err;
  records = JsonLines(RunCli("--json codes --parameters").out);
  ASSERT_GT(records.size(), 50u);
  EXPECT_EQ(records[0],
            json({{"code", "AC"}, {"kind", "parameter"}, {"name", "AccelerationRate"}}));
  EXPECT_EQ(RunCli("--json demo").exit_code, 2);
}

TEST_F(Tool, AddressesAreResolvedOrRefusedBeforeTheLibrarySeesThem) {
  std::string ini = nvtest::TestDir() + "/Nolvik Lib.ini";
  // Must be read before the first run, because it is compared with the file's content after all
  // the refused addresses.
  std::string before = nvtest::Slurp(ini);
  // A host name is resolved by the tool: localhost is 127.0.0.1, and so named twice.
  CliRun run = RunCli("-d 127.0.0.1 -d localhost get VE");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "error: the drive 127.0.0.1 is named twice (\"localhost\" is 127.0.0.1)\n");
  struct Case {
    const char* drive;
    const char* message;
  };
  const Case cases[] = {
      {"1.2.3.999", "\"1.2.3.999\" is not a drive address"},
      {"'drive 1!'", "\"drive 1!\" is not a drive address"},
      {"::1", "\"::1\" is an IPv6 address"},
      {"''", "\"\" is not a drive address"},
  };
  // The arguments pass through a shell, so the quotes in the table are removed there: '' arrives
  // as an empty address and 'drive 1!' as one word with a blank.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    run = RunCli(std::string("-d ") + c.drive + " get VE");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  run = RunCli(std::string("-d ") + kA + " -d " + kA + " get VE");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("named twice"), std::string::npos) << run.err;
  EXPECT_EQ(nvtest::Slurp(ini), before) << "refused addresses never reach the port list";
  EXPECT_EQ(before.find("-1="), std::string::npos) << before;
}

TEST_F(Tool, ARefusalSaysSoInWordsWithTheDrivesReply) {
  CliRun run = RunCli(std::string("-d ") + kA + " exec ZZ");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, std::string("error: drive 1 (") + kA +
                         ") refused \"ZZ\": it answered \"?1\" (error 103)\n");
}

TEST_F(Tool, DrivesComeFromTheOptionThenTheVariableThenTheFile) {
  WriteConfig(std::string("# bench drives\ndrive = ") + kA + "\n\ntimeout = 80\n");
  EXPECT_EQ(RunCli("get VE").out, "1.000\n");
  // The variable names B before A, so node 1 answers 2.000 and node 2 answers 1.000, the reverse
  // of the file's numbering. The blanks around the entries must be ignored.
  std::string variable = std::string("NOLVIK_DRIVES=' ") + kB + " , " + kA + "'";
  EXPECT_EQ(RunCli("get VE", variable).out, "2.000\n");
  EXPECT_EQ(RunCli("get --node 2 VE", variable).out, "1.000\n");
  EXPECT_EQ(RunCli(std::string("get VE -d ") + kA, variable).out, "1.000\n")
      << "global options after the subcommand, and --drive first";
  // The file's mode applies unless an option says otherwise.
  WriteConfig(std::string("drive = ") + kAbsent + "\nmode = tcp\n");
  EXPECT_EQ(RunCli("get VE").exit_code, 3);
  // The same absent drive gives 3 over TCP, where the connection is refused, and 1 over UDP, where
  // only the reply is missing. The change of code proves that --udp overrode the file's mode.
  EXPECT_EQ(RunCli("--udp --timeout 20 get VE").exit_code, 1) << "UDP: sent, not answered";
  for (const char* bad : {"colour = red\n", "mode = serial\n", "timeout = soon\n", "drive\n"}) {
    SCOPED_TRACE(bad);
    WriteConfig(std::string("drive = ") + kA + "\n" + bad);
    CliRun run = RunCli("get VE");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("cli.conf line 2: "), std::string::npos) << run.err;
  }
}

TEST_F(Tool, VersionHelpAndABareCall) {
  CliRun run = RunCli("--version");
  EXPECT_EQ(run.exit_code, 0);
  // The tool's version, then the loaded library's.
  EXPECT_TRUE(std::regex_match(
      run.out, std::regex("nolvik \\d+\\.\\d+\\.\\d+\nlibnolvik \\d+\\.\\d+\\.\\d+\n")))
      << run.out;
  CliRun bare = RunCli("");
  EXPECT_EQ(bare.exit_code, 0);
  EXPECT_EQ(bare.out, RunCli("--help").out);
  for (const char* text : {"exec",
                           "send",
                           "ping",
                           "get",
                           "set",
                           "status",
                           "monitor",
                           "shell",
                           "demo",
                           "codes",
                           "--csv",
                           "--watch",
                           "--base",
                           "--parameters",
                           "--udp",
                           "NOLVIK_DRIVES",
                           "NOLVIK_SIM_BASE",
                           "cli.conf",
                           "Exit codes:",
                           "  5  "})
    EXPECT_NE(bare.out.find(text), std::string::npos) << text;
}

// Tab completes the lower-case letters to the code or word, and the carriage return sends the
// line. Waiting for "JS=" cannot be satisfied by the echo of the typed "js".
TEST_F(Tool, ShellCompletesItsWordsAndCodes) {
  Terminal t({"--timeout", "60", "-d", kA, "shell"});
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.WaitFor("nolvik[1]> ", 5s)) << t.output();
  t.Type("js\t\r");
  ASSERT_TRUE(t.WaitFor("JS=", 5s)) << t.output();
  t.Type("1:ve\t\r");
  ASSERT_TRUE(t.WaitFor("VE=1.000", 5s)) << t.output();
  t.Type("qu\t\r");
  EXPECT_EQ(t.Finish(5s), 0) << t.output();
}

// The last word is the one being completed. The cases cover a subcommand, options, a code typed in
// lower case after an option with its own value, and the values an option accepts.
TEST_F(Tool, BashCompletion) {
  auto complete = [](const std::string& words) {
    return nvtest::BashComplete("tools/completion/nolvik.bash", "_nolvik", NOLVIK_CLI_PATH, words);
  };
  EXPECT_EQ(complete("mon"), "monitor\n");
  EXPECT_EQ(complete("status --c"), "--count --csv --color\n");
  EXPECT_EQ(complete("-d 127.0.0.2 get ve"), "VE\n");
  EXPECT_EQ(complete("exec J"), "JA JC JD JE JL JM JS\n");
  EXPECT_EQ(complete("--color n"), "never\n");
}

// Each pair holds the keys typed and the text that must then appear. A single match is filled in
// with a trailing blank, while several are listed with their descriptions.
TEST_F(Tool, ZshCompletion) {
  nvtest::ExpectZshCompletions("tools/completion/nolvik.zsh", "_nolvik", NOLVIK_CLI_PATH,
                               {{"nolvik mon\t", "nolvik monitor "},
                                {"nolvik get V\t", "VM  -- MaximumVelocity (parameter)"},
                                {"nolvik -d 127.0.0.2 exec JS\t", "exec JS "}});
}

// The question names twice the given distance: 40000 becomes 80000 steps. Declining exits with 2,
// and the inner block ends that session before the second one starts.
TEST_F(Tool, DemoStatesTheFarthestMoveAndStopsOnCtrlC) {
  {
    Terminal t({"-d", kA, "-d", kB, "demo", "--distance", "40000"});
    ASSERT_TRUE(t.WaitFor("2 drive(s) by up to 80000 steps. Continue? [y/N] ", 5s)) << t.output();
    t.Type("n\r");
    EXPECT_EQ(t.Finish(5s), 2);
  }
  // --yes skips the question, and the long distance at low velocity keeps the drives moving until
  // the interrupt arrives.
  Terminal t({"--timeout", "60", "-d", kA, "-d", kB, "demo", "--yes", "--distance", "400000",
              "--velocity", "1"});
  ASSERT_TRUE(t.WaitFor("Moving...", 10s)) << t.output();
  t.Type("\x03");
  // 130 is 128 plus 2, the number of SIGINT, which the terminal raises for the Ctrl-C byte.
  EXPECT_EQ(t.Finish(10s), 130) << t.output();
  EXPECT_NE(t.output().find("interrupted: drives stopped"), std::string::npos) << t.output();
  EXPECT_NE(t.output().find("\x1b[33mstopped\x1b[0m\r\n"), std::string::npos)
      << "the summary's result column: " << t.output();
  EXPECT_EQ(t.output().find("FAILED"), std::string::npos) << t.output();
}

TEST_F(Tool, DemoTakesItsBaseAddressAndSaysWhichItUses) {
  std::string demo = "demo --drives 2 --distance 200 --velocity 20";
  CliRun run = RunCli(demo + " --base " + nvtest::Address(40));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.out.find("Started 2 simulated drives on 127.0.60.40 .. 127.0.60.41"),
            std::string::npos)
      << run.out;
  run = RunCli(demo, "NOLVIK_SIM_BASE=" + nvtest::Address(50));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.out.find("on 127.0.60.50 .. 127.0.60.51"), std::string::npos) << run.out;
  // Refused before any socket: a block that would run past .254, and no address at all.
  for (const std::string& base : {nvtest::Address(254), std::string("nowhere")}) {
    // Two drives from .254 would need .255 as well, so the block is refused although its first
    // address is valid. The message has to quote the base as given.
    run = RunCli(demo + " --base " + base);
    EXPECT_EQ(run.exit_code, 4) << base;
    EXPECT_NE(run.err.find(base), std::string::npos) << run.err;
  }
}

}  // namespace

#endif
