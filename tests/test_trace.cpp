// Traffic capture through the library: a scripted session in UDP and TCP mode read back by
// tshark with the Vexl dissector, the capture of a host killed mid-run, NOLVIK_TRACE with %p
// from two processes, an unwritable path and a failed write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "nolvik.h"
#include "support/child.h"
#include "support/files.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/run.h"
#include "support/test_env.h"
#include "support/tshark.h"

extern char** environ;

namespace fs = std::filesystem;
using nolvik::sim::Drive;
using nvtest::Mode;

namespace {

using Rows = std::vector<std::vector<std::string>>;

const uint16_t kFirstPort = nvtest::Port();
constexpr char kChildVariable[] = "NOLVIK_TRACE_TEST_CHILD";

std::string TraceFile(const char* name) {
  return nvtest::TestDir() + "/" + name;
}

// Stops any capture a test left running.
class TraceOff {
 public:
  TraceOff() = default;
  ~TraceOff() { NolvikSetTraceFile(nullptr); }
  TraceOff(const TraceOff&) = delete;
  TraceOff& operator=(const TraceOff&) = delete;
};

class Trace : public nvtest::DrivesTest {
 protected:
  Trace() : DrivesTest(nvtest::Prefix(), 2, kFirstPort) {}
  TraceOff off_;
};

std::atomic<int> g_closes{0};
void CountClose() {
  ++g_closes;
}

// The columns compared for each Vexl packet, after the frame number.
const std::vector<std::string> kColumns = {"ip.src",          "ip.dst",       "vexl.kind",
                                           "vexl.code",       "vexl.param",   "vexl.class",
                                           "vexl.negative",   "vexl.value",   "vexl.ping.word",
                                           "vexl.ping.bytes", "vexl.no_reply"};

Rows VexlRows(const std::string& file, const std::string& filter = "vexl") {
  std::vector<std::string> fields = {"frame.number", "vexl.request_in"};
  fields.insert(fields.end(), kColumns.begin(), kColumns.end());
  return nvtest::Fields(file, fields, filter);
}

// The host's address as the capture shows it: the one the kernel picked for loopback.
constexpr char kHost[] = "127.0.0.1";

TEST_P(Trace, AScriptedSessionReadsBackDecoded) {
  nvtest::RelaxedTimeOut relaxed;
  const bool tcp = GetParam() == Mode::kTcp;
  const std::string file = TraceFile(tcp ? "tcp.pcapng" : "udp.pcapng");
  ASSERT_EQ(NolvikSetTraceFile(file.c_str()), 1);
  EXPECT_EQ(NolvikGetTraceState(), 1);
  // Opened again under the capture, so that it holds the connections from their start.
  Close();
  ASSERT_EQ(Open(tcp ? 1 : 0), 1);
  if (tcp) {
    for (int n = 1; n <= 2; ++n) {
      ASSERT_TRUE(nvtest::Eventually([&] { return drive(n).tcp_connections() == 1; }));
    }
  }

  EXPECT_EQ(nvtest::Execute(1, "AC25.000").reply, "%");
  EXPECT_EQ(nvtest::Execute(1, "AC").reply, "AC=25.000");
  drive(1).script(Drive::Busy());
  EXPECT_EQ(nvtest::Execute(1, "FL100").reply, "*");
  drive(1).script(Drive::ReplyText("?4"));
  EXPECT_EQ(nvtest::Execute(1, "XX").reply, "?4");
  drive(2).script(Drive::NoReply());
  EXPECT_EQ(nvtest::Execute(2, "VE").result, 0);
  drive(1).set_ping_reply(0x00010000, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
  int32_t word = 0;
  char* hw = nullptr;
  ASSERT_EQ(Ping(1, &word, &hw), 1);
  EXPECT_EQ(nvtest::TakeText(hw), "00-1A-2B-3C-4D-5E");
  EXPECT_EQ(WakeUp(1), 1);
  if (tcp) {
    // The drive closes the connection; the next command reconnects on a new one.
    g_closes = 0;
    OnClose(CountClose);
    drive(1).drop_tcp_connections();
    EXPECT_TRUE(nvtest::Eventually([] { return g_closes > 0; }));
    OnClose(nullptr);
    EXPECT_EQ(nvtest::Execute(1, "VE").reply, "VE=10.000");
  }
  // Close writes out what is queued: the file is complete while the capture still runs.
  drives_.reset();
  EXPECT_EQ(NolvikGetTraceState(), 1);

  const std::string d1 = nvtest::Address(2), d2 = nvtest::Address(3);
  // src, dst, kind, code, param, class, negative, value, ping word, ping bytes, no reply
  Rows want = {
      {kHost, d1, "command", "AC", "25.000", "", "", "", "", "", ""},
      {d1, kHost, "reply", "", "", "acknowledgement", "", "", "", "", ""},
      {kHost, d1, "command", "AC", "", "", "", "", "", "", ""},
      {d1, kHost, "reply", "AC", "", "value", "", "25.000", "", "", ""},
      {kHost, d1, "command", "FL", "100", "", "", "", "", "", ""},
      {d1, kHost, "reply", "", "", "busy", "", "", "", "", ""},
      {kHost, d1, "command", "XX", "", "", "", "", "", "", ""},
      {d1, kHost, "reply", "", "", "negative", "4", "", "", "", ""},
      {kHost, d2, "command", "VE", "", "", "", "", "", "", "1"},
      {kHost, d1, "ping", "", "", "", "", "", "", "", ""},
      {d1, kHost, "ping reply", "", "", "", "", "", "0x00010000", "00-1a-2b-3c-4d-5e", ""},
      {kHost, d1, "wake-up", "", "", "", "", "", "", "", ""},
      {d1, kHost, "wake-up reply", "", "", "", "", "", "", "", ""},
  };
  Rows rows = VexlRows(file);
  if (tcp) {
    // The reconnect prepares the drive's reply format before the command goes.
    want.push_back({kHost, d1, "command", "IF", "", "", "", "", "", "", ""});
    want.push_back({d1, kHost, "reply", "IF", "", "value", "", "H", "", "", ""});
    want.push_back({kHost, d1, "command", "PR", "", "", "", "", "", "", ""});
    want.push_back({d1, kHost, "reply", "PR", "", "value", "", "5", "", "", ""});
    want.push_back({kHost, d1, "command", "VE", "", "", "", "", "", "", ""});
    want.push_back({d1, kHost, "reply", "VE", "", "value", "", "10.000", "", "", ""});
  }
  ASSERT_EQ(rows.size(), want.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("frame " + rows[i][0]);
    EXPECT_EQ(Rows::value_type(rows[i].begin() + 2, rows[i].end()), want[i]);
    // Each reply is paired with the request right before it.
    if (want[i][0] != kHost) {
      EXPECT_EQ(rows[i][1], rows[i - 1][0]);
    }
  }

  // The real ports: the drive's 7775 and the node's stored local port, or 7776.
  if (!tcp) {
    EXPECT_EQ(VexlRows(file, "vexl && udp.srcport == 23800 && udp.dstport == 7775").size(), 6u);
    // Open's empty datagram to each drive is on the wire too.
    EXPECT_EQ(nvtest::Fields(file, {"frame.number"}, "udp.length == 8").size(), 2u);
  } else {
    EXPECT_EQ(VexlRows(file, "vexl && tcp.dstport == 7776").size(), 10u);
    // The connections' starts and ends in order: the first Close (of connections opened
    // before the capture), the second Open, the drop by the drive, the reconnect, Close.
    std::vector<std::string> ends;
    for (const auto& r : nvtest::Fields(file, {"ip.src", "ip.dst", "tcp.flags.syn"},
                                        "tcp.flags.fin == 1 || tcp.flags.ack == 0")) {
      ends.push_back(r[0] + (r[2] == "1" ? " SYN " : " FIN ") + r[1]);
    }
    const std::string h = kHost;
    EXPECT_EQ(ends, (std::vector<std::string>{h + " FIN " + d1, d1 + " FIN " + h, h + " FIN " + d2,
                                              d2 + " FIN " + h, h + " SYN " + d1, h + " SYN " + d2,
                                              d1 + " FIN " + h, h + " FIN " + d1, h + " SYN " + d1,
                                              h + " FIN " + d1, d1 + " FIN " + h, h + " FIN " + d2,
                                              d2 + " FIN " + h}));
    EXPECT_EQ(nvtest::Fields(file, {"frame.number"}, "tcp.analysis.flags").size(), 0u);
  }
}

TEST_P(Trace, AnUnopenablePathFailsAsStatedAndCommandsGoOn) {
  nvtest::RelaxedTimeOut relaxed;
  ASSERT_EQ(NolvikSetTraceFile(TraceFile("first.pcapng").c_str()), 1);
  struct Case {
    std::string path;
    int error;
  } cases[] = {
      {TraceFile("missing/dir/trace.pcapng"), ENOENT},
      {nvtest::TestDir(), EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(NolvikSetTraceFile(c.path.c_str()), 0);
    nvtest::Error e = nvtest::LastError();
    EXPECT_EQ(e.code, 116);
    EXPECT_EQ(e.command, "");
    EXPECT_EQ(e.description,
              "Cannot open the capture file. Error number: " + std::to_string(c.error) + ".");
    // The running capture was closed first.
    EXPECT_EQ(NolvikGetTraceState(), 0);
    EXPECT_EQ(nvtest::Execute(1, "AC").reply, "AC=100.000");
  }
  // NULL and "" only stop; they succeed and record nothing.
  nvtest::MarkLastError();
  EXPECT_EQ(NolvikSetTraceFile(""), 1);
  EXPECT_EQ(NolvikSetTraceFile(nullptr), 1);
  EXPECT_EQ(nvtest::LastError().code, 113);
  EXPECT_EQ(NolvikGetTraceState(), 0);
}

TEST_P(Trace, AFailedWriteStopsTheCaptureButNoCommand) {
  nvtest::RelaxedTimeOut relaxed;
  const std::string file = TraceFile("full.pcapng");
  nvtest::FileSizeLimit limit(8192);
  ASSERT_TRUE(limit.set());
  ASSERT_EQ(NolvikSetTraceFile(file.c_str()), 1);
  nvtest::MarkLastError();
  int commands = 0;
  auto deadline = nvtest::Clock::now() + nvtest::Ms(10000);
  // Long commands fill the 8 KiB soon; each one still gets its reply.
  const std::string command = "WD" + std::string(1000, '1');
  drive(1).set_default_reply("%");
  while (NolvikGetTraceState() == 1 && nvtest::Clock::now() < deadline) {
    EXPECT_EQ(nvtest::Execute(1, command.c_str()).result, 1);
    ++commands;
  }
  EXPECT_EQ(NolvikGetTraceState(), -1) << commands << " commands";
  EXPECT_EQ(nvtest::Execute(1, "AC").reply, "AC=100.000");
  // The library never writes the record from its own thread.
  EXPECT_EQ(nvtest::LastError().code, 113);
  EXPECT_EQ(NolvikSetTraceFile(nullptr), 1);
  EXPECT_EQ(NolvikGetTraceState(), 0);
  EXPECT_LE(fs::file_size(file), 8192u);
}

INSTANTIATE_TEST_SUITE_P(Modes, Trace, ::testing::Values(Mode::kUdp, Mode::kTcp), nvtest::ModeName);

// ---- other processes: NOLVIK_TRACE is read when the library is loaded ----

// The child's part, run by the tests below in a new process of this program: serves one
// drive at the address in kChildVariable ("address:local_port:commands") and runs that many
// commands on it, forever for 0 (bounded at 20 s), with the library capturing as
// NOLVIK_TRACE says. "off" checks that the capture did not start and nothing was recorded.
TEST(TraceChild, RunsCommands) {
  const char* job = getenv(kChildVariable);
  if (job == nullptr) GTEST_SKIP() << "run by the tests below in a child process";
  std::string s = job;
  if (s == "off") {
    EXPECT_EQ(NolvikGetTraceState(), 0);
    EXPECT_EQ(nvtest::LastError().code, 0);
    return;
  }
  std::string address = s.substr(0, s.find(':'));
  s = s.substr(s.find(':') + 1);
  auto port = static_cast<uint16_t>(std::stoi(s.substr(0, s.find(':'))));
  int count = std::stoi(s.substr(s.find(':') + 1));
  ASSERT_EQ(NolvikGetTraceState(), 1);
  Drive drive(address);
  ASSERT_TRUE(drive.Start());
  ClearAllAxes();
  ASSERT_EQ(AddAxis(address.c_str()), 1);
  nvtest::SeedPorts({address}, port);
  ASSERT_EQ(Open(0), 1);
  nvtest::RelaxedTimeOut relaxed;
  auto deadline = nvtest::Clock::now() + nvtest::Ms(20000);
  for (int i = 0; (count == 0 || i < count) && nvtest::Clock::now() < deadline; ++i) {
    EXPECT_EQ(nvtest::Execute(1, "AC").reply, "AC=100.000");
    if (count == 0) std::this_thread::sleep_for(nvtest::Ms(2));
  }
  Close();
}

// A child runs for at most 20 s (its own bound) plus its start and exit.
constexpr nvtest::Ms kChildLimit(40000);

// Starts this program's child part with NOLVIK_TRACE=trace, its output in a log of its own.
pid_t StartChild(const std::string& trace, const std::string& job) {
  static int started = 0;
  return nvtest::SpawnSelf(
      "TraceChild.RunsCommands", {"NOLVIK_TRACE=" + trace, std::string(kChildVariable) + "=" + job},
      nvtest::TestDir() + "/trace-child-" + std::to_string(++started) + ".log");
}

// A child's job: the drive at `host` with a local port of its own, and its command count.
std::string Job(int host, int commands) {
  return nvtest::Address(host) + ":" + std::to_string(nvtest::Port(host)) + ":" +
         std::to_string(commands);
}

TEST(TraceProcesses, PercentPGivesEachProcessItsOwnFile) {
  const std::string pattern = TraceFile("proc-%p.pcapng");
  pid_t a = StartChild(pattern, Job(11, 5));
  pid_t b = StartChild(pattern, Job(12, 7));
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  int status_a = nvtest::WaitStatus(a, kChildLimit), status_b = nvtest::WaitStatus(b, kChildLimit);
  ASSERT_TRUE(WIFEXITED(status_a) && WEXITSTATUS(status_a) == 0);
  ASSERT_TRUE(WIFEXITED(status_b) && WEXITSTATUS(status_b) == 0);
  struct Case {
    pid_t pid;
    std::string drive;
    size_t commands;
  } cases[] = {{a, nvtest::Address(11), 5}, {b, nvtest::Address(12), 7}};
  for (const Case& c : cases) {
    std::string file = TraceFile(("proc-" + std::to_string(c.pid) + ".pcapng").c_str());
    SCOPED_TRACE(file);
    ASSERT_TRUE(fs::exists(file));
    Rows requests = VexlRows(file, "vexl.kind == \"command\"");
    EXPECT_EQ(requests.size(), c.commands);
    for (const auto& r : requests) EXPECT_EQ(r[3], c.drive);
    EXPECT_EQ(VexlRows(file, "vexl.class == \"value\"").size(), c.commands);
  }
}

TEST(TraceProcesses, AnUnopenableTracePathAtLoadRecordsNothing) {
  pid_t child = StartChild(TraceFile("missing/dir/trace.pcapng"), "off");
  ASSERT_GT(child, 0);
  int status = nvtest::WaitStatus(child, kChildLimit);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TraceProcesses, AHostKilledMidRunLeavesAReadableCapture) {
  const std::string file = TraceFile("killed.pcapng");
  pid_t child = StartChild(file, Job(13, 0));
  ASSERT_GT(child, 0);
  // Let it run until its capture holds a few hundred packets, then kill it.
  bool grown = nvtest::Eventually(
      [&] {
        std::error_code ec;
        return fs::file_size(file, ec) > 20000 && !ec;
      },
      nvtest::Ms(15000));
  auto killed_at = std::chrono::system_clock::now();
  kill(child, SIGKILL);
  int status = nvtest::WaitStatus(child, kChildLimit);
  ASSERT_TRUE(grown);
  ASSERT_TRUE(WIFSIGNALED(status));

  auto run = nvtest::Tshark({"-r", file, "-T", "fields", "-e", "frame.time_epoch", "-Y", "vexl"});
  EXPECT_EQ(run.status, 0) << "the file does not read to its end";
  std::istringstream lines(run.output);
  std::string line, last;
  int packets = 0;
  while (std::getline(lines, line)) {
    last = line;
    ++packets;
  }
  EXPECT_GT(packets, 100);
  // Only the last 100 ms or so may be missing (with slack for a loaded machine).
  double killed = std::chrono::duration<double>(killed_at.time_since_epoch()).count();
  ASSERT_FALSE(last.empty());
  EXPECT_LT(killed - std::stod(last), 1.0);
}

#ifdef NOLVIK_CLI_PATH
// ---- the tools: nolvik --trace and nolvik-sim --trace ----

pid_t Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&quiet);
  return pid;
}

// The exit status of a tool, or -1.
int ExitCode(pid_t pid) {
  return nvtest::Reap(pid, kChildLimit);
}

TEST(TraceTools, TheCommandLineToolAndTheSimulatorCaptureTheSameExchange) {
  const std::string cli_file = TraceFile("cli.pcapng"), sim_file = TraceFile("sim.pcapng");
  // The tool's local UDP port, from the port list in this program's configuration directory.
  nvtest::SeedPorts({nvtest::Address(20)}, nvtest::Port(20));
  pid_t sim = Spawn(
      {NOLVIK_SIM_PATH, "--address", nvtest::Address(20), "--duration", "20", "--trace", sim_file});
  ASSERT_GT(sim, 0);
  // The simulator serves once its capture has begun; until then the tool finds no drive.
  bool answered = nvtest::Eventually(
      [&] {
        return ExitCode(Spawn({NOLVIK_CLI_PATH, "--timeout", "250", "-d", nvtest::Address(20),
                               "--trace", cli_file, "exec", "AC", "VE"})) == 0;
      },
      nvtest::Ms(10000));
  kill(sim, SIGTERM);
  EXPECT_EQ(ExitCode(sim), 0);
  ASSERT_TRUE(answered);
  for (const std::string& file : {cli_file, sim_file}) {
    SCOPED_TRACE(file);
    std::vector<std::string> seen;
    for (const auto& r : VexlRows(file)) seen.push_back(r[4] + " " + r[5] + " " + r[9]);
    // The tool's file holds its last run only; the simulator's may hold earlier attempts.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(seen.end() - 4, seen.end()),
              (std::vector<std::string>{"command AC ", "reply AC 100.000", "command VE ",
                                        "reply VE 10.000"}));
  }
  EXPECT_EQ(ExitCode(Spawn({NOLVIK_CLI_PATH, "-d", nvtest::Address(20), "--trace",
                            TraceFile("no/such/dir/cli.pcapng"), "exec", "AC"})),
            4);
}
#endif

}  // namespace
