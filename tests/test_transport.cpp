// Frames, Open and Close, the reply classes, time-outs, retries, raw requests and the
// command records, through the exported interface against simulated drives on loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "nolvik.h"
#include "support/files.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/run.h"
#include "support/test_env.h"

extern char** environ;

namespace {

using namespace std::string_literals;
using nolvik::sim::Drive;
using nvtest::Eventually;
using nvtest::Execute;
using nvtest::LastError;
using nvtest::LastReceived;
using nvtest::LastSent;
using nvtest::Mode;
using nvtest::Ms;

const std::string kPrefix = nvtest::Prefix();
const uint16_t kFirstPort = nvtest::Port();
// The reply and command frame header.
const std::string kHead("\x00\x07", 2);
constexpr char kSendRefused[] =
    "An exception occurs when execute send operation. Error number: 90.";

// Two drives opened in the test's mode; settings back at their defaults afterwards.
class Transport : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    drives_ = std::make_unique<nvtest::Drives>(kPrefix, 2, GetParam(), kFirstPort);
    ASSERT_EQ(drives_->open_result(), 1);
    drives()[1].set_param("AC", "25.000");
  }
  void TearDown() override { drives_.reset(); }
  nvtest::Drives& drives() { return *drives_; }
  bool tcp() const { return GetParam() == Mode::kTcp; }
  nvtest::SettingsGuard settings_;
  // The bytes of every request drive 1 received, once `count` have come.
  std::vector<std::string> Received(size_t count) {
    EXPECT_TRUE(drives()[1].wait_for_requests(count, Ms(3000)));
    std::vector<std::string> out;
    for (const auto& r : drives()[1].requests()) out.push_back(r.bytes);
    return out;
  }

  std::unique_ptr<nvtest::Drives> drives_;
};

INSTANTIATE_TEST_SUITE_P(Modes, Transport, ::testing::Values(Mode::kUdp, Mode::kTcp),
                         nvtest::ModeName);

TEST_P(Transport, FramesOnTheWire) {
  EXPECT_EQ(SendVexlCommand(1, "AC"), 1);
  EXPECT_EQ(Received(1), std::vector{kHead + "AC\r"});
  EXPECT_EQ(LastSent(1), "AC\r");

  // The longest frames: a datagram holds at most 1472 bytes, a stream takes 1500; a
  // longer command is refused in both modes, never cut.
  struct Case {
    size_t length;
    bool sent;
  } cases[] = {{1469, true}, {1470, tcp()}, {1497, tcp()}, {1498, false}};
  for (auto c : cases) {
    SCOPED_TRACE(c.length);
    drives()[1].clear_requests();
    EXPECT_EQ(SendVexlCommand(1, "VE"), 1);  // markers around what goes out
    nvtest::MarkLastError();
    std::string command(c.length, 'A');
    EXPECT_EQ(SendVexlCommand(1, command.c_str()), c.sent ? 1 : 0);
    if (!c.sent) {
      auto e = LastError();
      EXPECT_EQ(e.code, 116);
      EXPECT_EQ(e.command, "");
      EXPECT_EQ(e.description, kSendRefused);
    }
    // A frame the kit refused is still the last one sent; a command too long for any
    // frame leaves the record alone.
    EXPECT_EQ(LastSent(1), c.length > 1497 ? "VE\r" : command + "\r");
    EXPECT_EQ(SendVexlCommand(1, "VE"), 1);
    std::vector<std::string> expect{kHead + "VE\r"};
    if (c.sent) expect.push_back(kHead + command + "\r");
    expect.push_back(expect.front());
    auto wire = Received(expect.size());
    ASSERT_EQ(wire, expect);
    if (c.sent) {
      EXPECT_EQ(wire[1].size(), c.length + 3);
    }
  }
}

// A carriage return or a zero byte inside a command, from a character argument or the
// host's own text, would split the frame at the drive: such a command is refused whole.
TEST_P(Transport, CommandsThatWouldSplitTheirFrameAreRefused) {
  EXPECT_EQ(SendVexlCommand(1, "VE"), 1);
  struct Case {
    const char* name;
    std::function<int32_t()> send;
  } cases[] = {
      {"CR from a character", [] { return WriteStopMove(1, '\r'); }},
      {"zero and BEL from characters", [] { return WriteCompareRegisters(1, '\0', '\a'); }},
      {"CR inside a host text", [] { return SendVexlCommand(1, "AC\rVE5"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.send(), 0);
    auto e = LastError();
    EXPECT_EQ(e.code, 116);
    EXPECT_EQ(e.description, "An exception occurs when execute send operation. Error number: 22.");
    EXPECT_EQ(LastSent(1), "VE\r");
  }
  EXPECT_EQ(SendVexlCommand(1, "AC"), 1);
  EXPECT_EQ(Received(2), (std::vector{kHead + "VE\r", kHead + "AC\r"}));
}

TEST_P(Transport, NullEmptyAndInvalidInputsFailCleanly) {
  char* block = nullptr;
  for (const char* command : {static_cast<const char*>(nullptr), ""}) {
    EXPECT_EQ(SendVexlCommand(1, command), 0);
    auto e = LastError();
    EXPECT_EQ(e.code, 105);
    EXPECT_EQ(e.description, "Command is empty.");
    EXPECT_EQ(ExecuteVexlCommand(1, command, &block), 0);
    EXPECT_EQ(nvtest::TakeText(block), "");
  }
  EXPECT_EQ(ExecuteVexlCommand(1, "AC", nullptr), 0);
  int32_t word = 7;
  EXPECT_EQ(Ping(1, nullptr, &block), 0);
  EXPECT_EQ(Ping(1, &word, nullptr), 0);
  EXPECT_EQ(word, 7);
  EXPECT_EQ(GetLastCommandSent(1, nullptr), 0);
  EXPECT_EQ(GetLastCommandReceived(1, nullptr), 0);

  // Invalid nodes: 101 with the command text, no record, nothing on the wire.
  for (uint16_t node : {uint16_t{0}, uint16_t{3}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(node);
    auto run = Execute(node, "AC");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.reply, "");
    auto e = LastError();
    EXPECT_EQ(e.code, 101);
    EXPECT_EQ(e.command, "AC");
    EXPECT_EQ(e.description, "Port is not open.");
    EXPECT_EQ(SendVexlCommand(node, "AC"), 0);
    EXPECT_EQ(LastError().command, "");
    EXPECT_EQ(Ping(node, &word, &block), 0);
    EXPECT_EQ(WakeUp(node), 0);
    EXPECT_EQ(LastError().code, 101);
    ClearInputBuffer(node);
    EXPECT_EQ(LastSent(node), "");
    EXPECT_EQ(LastReceived(node), "");
  }
  // Only the low 16 bits of SendVexlCommand's node count.
  EXPECT_EQ(SendVexlCommand(0x10001, "VE"), 1);
  EXPECT_EQ(Received(1), std::vector{kHead + "VE\r"});
}

// The classes of a reply that completes at once.
TEST_P(Transport, ReplyClasses) {
  struct Case {
    const char* name;
    std::string bytes;  // what the drive sends
    int result;
    int code;  // 0: the record is left as it was
    std::string description;
    std::string reply;
  } cases[] = {
      {"ack", kHead + "%\r", 1, 0, "", "%"},
      {"ack with more", kHead + "%ok\r", 1, 0, "", "%ok"},
      {"value", kHead + "AC=25.000\r", 1, 0, "", "AC=25.000"},
      {"busy", kHead + "*\r", 0, 112, "Drive is busy.", "*"},
      {"busy with more", kHead + "*5\r", 0, 112, "Drive is busy.", "*5"},
      {"question mark alone", kHead + "?\r", 0, 103, "Incorrect response.", "?"},
      {"one digit", kHead + "5\r", 0, 103, "Incorrect response.", "5"},
      {"empty text", kHead + "\r", 0, 103, "Incorrect response.", ""},
      {"negative", kHead + "?4\r", 0, 103, "?4", "?4"},
      {"negative long", kHead + "?Unknown Command\r", 0, 103, "?Unknown Command",
       "?Unknown Command"},
      {"oversized frame", kHead + std::string(2000, 'B') + "\r", 1, 0, "", std::string(2000, 'B')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nvtest::MarkLastError();
    drives()[1].script(Drive::Reply(c.bytes));
    auto run = Execute(1, "AC");
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.reply, c.reply);
    auto e = LastError();
    EXPECT_EQ(e.code, c.code ? c.code : 113);
    EXPECT_EQ(e.command, c.code ? "AC" : "");
    EXPECT_EQ(e.description, c.code ? c.description : "Invalid Node ID.");
  }
  EXPECT_EQ(drives()[1].commands().size(), std::size(cases));
}

// Replies that never complete: the wait ends after the time-out, or twice the time-out once
// anything came. Bounds have generous slack; only the lower one is exact.
TEST_P(Transport, TimeOuts) {
  struct Case {
    const char* name;
    Drive::Action action;
    int code;
    Ms at_least;
  } cases[] = {
      {"no reply", Drive::NoReply(), 102, Ms(30)},
      {"empty datagram", Drive::Reply(""), 102, Ms(30)},
      {"partial frame", Drive::Reply(kHead + "AC=2"), 103, Ms(60)},
      {"garbage", Drive::Reply("hello"), 103, Ms(60)},
      {"no header", Drive::Reply("AC=25.000\r"), 103, Ms(60)},
      {"header only", Drive::Reply(kHead), 103, Ms(60)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drives()[1].clear_requests();
    drives()[1].script(c.action);
    auto run = Execute(1, "AC");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.reply, "");
    EXPECT_GE(run.elapsed, c.at_least);
    EXPECT_LT(run.elapsed, c.at_least + Ms(2000));
    auto e = LastError();
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.command, "AC");
    EXPECT_EQ(e.description, c.code == 102 ? "Drive did not respond." : "Incorrect response.");
    EXPECT_EQ(drives()[1].commands(), std::vector<std::string>{"AC"});
  }
}

// A negative time-out is stored as given, but an unanswered command must not wait for the
// weeks the value means when read as unsigned.
TEST_P(Transport, NegativeTimeOutWaitsAsZero) {
  SetExecuteTimeOut(-5);
  EXPECT_EQ(GetExecuteTimeOut(), -5);
  drives()[1].script(Drive::NoReply());
  auto run = Execute(1, "AC");
  EXPECT_EQ(run.result, 0);
  EXPECT_LT(run.elapsed, Ms(2000));
  EXPECT_EQ(LastError().code, 102);
}

TEST_P(Transport, RetriesAndPauses) {
  const auto silent = std::vector{Drive::NoReply(), Drive::NoReply(), Drive::NoReply()};
  struct Case {
    const char* name;
    int timeout;
    uint8_t retries;
    std::vector<Drive::Action> actions;
    std::string reply;  // empty: the command fails
    int code;           // of the last attempt's failure
    size_t frames;
    Ms at_least;  // time-outs plus the pauses of 1, 2, ... ms
  } cases[] = {
      {"silent drive", 30, 3, silent, "", 102, 3, Ms(93)},
      {"pauses only", 0, 3, silent, "", 102, 3, Ms(3)},
      {"busy, refused, then the value",
       30,
       3,
       {Drive::Busy(), Drive::ReplyText("?4")},
       "AC=25.000",
       103,
       3,
       Ms(3)},
      {"busy without retry", 30, 1, {Drive::Busy()}, "*", 112, 1, Ms(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drives()[1].clear_requests();
    nvtest::MarkLastError();
    SetExecuteTimeOut(c.timeout);
    SetExecuteRetryTimes(c.retries);
    for (const auto& a : c.actions) drives()[1].script(a);
    auto run = Execute(1, "AC");
    EXPECT_EQ(run.result, c.reply.rfind("AC=", 0) == 0 ? 1 : 0);
    EXPECT_EQ(run.reply, c.reply);
    EXPECT_EQ(LastError().code, c.code);
    EXPECT_GE(run.elapsed, c.at_least);
    EXPECT_LT(run.elapsed, c.at_least + Ms(2000));
    std::this_thread::sleep_for(Ms(20));  // a frame sent late would show up here
    EXPECT_EQ(drives()[1].commands(), std::vector<std::string>(c.frames, "AC"));
    drives()[1].clear_script();
  }
}

TEST_P(Transport, CommandRecords) {
  EXPECT_EQ(Execute(1, "AC").result, 1);
  EXPECT_EQ(LastSent(1), "AC\r");
  EXPECT_EQ(LastReceived(1), "AC=25.000\r");
  ClearInputBuffer(1);
  EXPECT_EQ(LastReceived(1), "");
  EXPECT_EQ(LastSent(1), "AC\r");
  EXPECT_EQ(LastSent(2), "");  // nothing went to drive 2

  // Records hold at most 1500 bytes: a framed receipt loses its header, a raw one nothing.
  drives()[1].script(Drive::Reply(std::string(1600, 'x')));
  EXPECT_EQ(Execute(1, "AC").result, 0);
  EXPECT_EQ(LastReceived(1), std::string(1500, 'x'));
  drives()[1].script(Drive::ReplyText(std::string(1600, 'y')));
  EXPECT_EQ(Execute(1, "AC").result, 1);
  EXPECT_EQ(LastReceived(1), std::string(1498, 'y'));

  // A later receipt replaces the earlier one; the command took the first.
  drives()[1].script(Drive::Split({kHead + "A=1\r", kHead + "A=2\r"}, Ms(20)));
  auto run = Execute(1, "AC");
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.reply, "A=1");
  EXPECT_TRUE(Eventually([] { return LastReceived(1) == "A=2\r"; })) << LastReceived(1);
}

TEST_P(Transport, PingAndWakeUp) {
  SetExecuteTimeOut(1000);
  struct Case {
    const char* name;
    uint32_t word;
    std::array<uint8_t, 6> hw;
    const char* text;
    std::string stray;
  } cases[] = {
      {"plain", 0x12345678, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, "00-1A-2B-3C-4D-5E", ""},
      {"stray byte", 0x80000001, {0xFF, 0x00, 0x07, 0x10, 0x20, 0x30}, "FF-00-07-10-20-30", "\x55"},
      {"carriage returns inside",
       0x0D0D0D0D,
       {0x0D, 0x0D, 0x00, 0x07, 0x0D, 0x0D},
       "0D-0D-00-07-0D-0D",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drives()[1].set_ping_reply(c.word, c.hw);
    if (!c.stray.empty()) drives()[1].script(Drive::Stray(c.stray, Drive::Default()));
    int32_t word = 0;
    char* text = nullptr;
    auto start = nvtest::Clock::now();
    EXPECT_EQ(Ping(1, &word, &text), 1) << LastError().description;
    EXPECT_LT(nvtest::Clock::now() - start, Ms(1000));  // complete at once, no time-out
    EXPECT_EQ(static_cast<uint32_t>(word), c.word);
    EXPECT_EQ(nvtest::TakeText(text), c.text);
    EXPECT_EQ(LastSent(1), "\x00\x63"s);
  }
  EXPECT_EQ(WakeUp(1), 1);
  EXPECT_EQ(LastSent(1), "\x00\x5F\x01"s);
  EXPECT_EQ(LastReceived(1), "\x00\x5F\x01"s);

  // Short raw replies: a Ping needs its 12 bytes, a wake-up 3, else twice the time-out.
  SetExecuteTimeOut(30);
  int32_t word = 5;
  char* text = nullptr;
  drives()[1].script(Drive::Reply("\x00\x63\x01\x02"s));
  auto start = nvtest::Clock::now();
  EXPECT_EQ(Ping(1, &word, &text), 0);
  EXPECT_GE(nvtest::Clock::now() - start, Ms(60));
  EXPECT_EQ(LastError().code, 103);
  EXPECT_EQ(LastError().description, "Incorrect response.");
  EXPECT_EQ(word, 5);
  EXPECT_EQ(text, nullptr);
  drives()[1].script(Drive::NoReply());
  EXPECT_EQ(Ping(1, &word, &text), 0);
  EXPECT_EQ(LastError().code, 102);
  drives()[1].script(Drive::Reply("\x00\x5F"s));
  start = nvtest::Clock::now();
  EXPECT_EQ(WakeUp(1), 1);
  EXPECT_GE(nvtest::Clock::now() - start, Ms(60));
}

// Stray bytes in front of the reply header are skipped at once, not after twice the
// time-out.
TEST_P(Transport, StrayBytesBeforeTheHeaderCompleteAtOnce) {
  SetExecuteTimeOut(1000);
  drives()[1].script(Drive::Stray("\x55\xAA", Drive::Default()));
  auto run = Execute(1, "AC");
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.reply, "AC=25.000");
  EXPECT_LT(run.elapsed, Ms(1000));
  EXPECT_EQ(LastReceived(1), "\x55\xAA"s + kHead + "AC=25.000\r");  // as it came
}

// A drive that answers one command at a time is matched to the commands of many threads.
TEST_P(Transport, EveryReplyReachesItsCommand) {
  drives_.reset();
  drives_ = std::make_unique<nvtest::Drives>(kPrefix, 4, GetParam(), kFirstPort);
  SetExecuteTimeOut(1000);  // a loaded machine must not turn this into a time-out test
  const char* keys[] = {"AC", "DE", "VE", "JA"};
  auto value = [](int node, int thread) { return std::to_string(node * 100 + thread); };
  for (int node = 1; node <= 4; ++node) {
    for (int t = 0; t < 4; ++t) drives()[node].set_param(keys[t], value(node, t));
  }
  std::atomic<int> wrong{0};
  std::vector<std::future<void>> threads;
  for (int t = 0; t < 4; ++t) {
    threads.push_back(std::async(std::launch::async, [&, t] {
      for (int i = 0; i < 200; ++i) {
        for (uint16_t node = 1; node <= 4; ++node) {
          auto run = Execute(node, keys[t]);
          if (run.result != 1 || run.reply != keys[t] + ("=" + value(node, t))) ++wrong;
        }
      }
    }));
  }
  for (auto& f : threads)
    ASSERT_EQ(f.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  EXPECT_EQ(wrong.load(), 0);
  for (int node = 1; node <= 4; ++node) EXPECT_EQ(drives()[node].commands().size(), 800u);
}

// ---- mode-specific behaviour ----

class TcpTransport : public Transport {};
INSTANTIATE_TEST_SUITE_P(Tcp, TcpTransport, ::testing::Values(Mode::kTcp), nvtest::ModeName);

// The stream may cut a reply anywhere, or carry two frames at once. The record keeps the
// receipt's frames and drops only a leading header.
TEST_P(TcpTransport, StreamChunksAreAssembledIntoFrames) {
  SetExecuteTimeOut(1000);
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::string reply;
    std::string record;
  } cases[] = {
      {"split reply", {kHead + "AC=2", "5.0", "00\r"}, "AC=25.000", "AC=25.000\r"},
      {"split header", {"\x00"s, "\x07%\r"}, "%", "%\r"},
      {"stray bytes, then a split reply",
       {"\x55\x00"s, "\x07"s + "AC=2", "5.000\r"},
       "AC=25.000",
       "\x55" + kHead + "AC=25.000\r"},
      {"two frames in one write",
       {kHead + "A=1\r" + kHead + "A=2\r"},
       "A=2",
       "A=1\r" + kHead + "A=2\r"},
      // The first frame is whole when its chunk comes, and ends the wait.
      {"a frame and the start of the next",
       {kHead + "A=1\r" + kHead, "A=2\r"},
       "A=1",
       "A=1\r" + kHead + "A=2\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drives()[1].script(Drive::Split(c.chunks, Ms(15)));
    ClearInputBuffer(1);
    auto run = Execute(1, "AC");
    EXPECT_EQ(run.result, 1) << LastError().description;
    EXPECT_EQ(run.reply, c.reply);
    EXPECT_LT(run.elapsed, Ms(1000));
    EXPECT_TRUE(Eventually([&] { return LastReceived(1) == c.record; })) << LastReceived(1);
  }
}

// A dropped connection: no send, 101, no frame anywhere; the other drive is unaffected.
TEST_P(TcpTransport, DroppedConnectionRefusesSends) {
  SetTCPAutoReconnect(0);  // the drive stays down
  drives()[1].drop_tcp_connections();
  ASSERT_TRUE(Eventually([] { return IsOpenByNodeID(1) == 0; }));
  drives()[1].clear_requests();
  EXPECT_EQ(SendVexlCommand(1, "AC"), 0);
  auto e = LastError();
  EXPECT_EQ(e.code, 101);
  EXPECT_EQ(e.description, "Port is not open.");
  EXPECT_EQ(Execute(1, "AC").result, 0);
  EXPECT_EQ(LastError().code, 101);
  int32_t word = 0;
  char* text = nullptr;
  EXPECT_EQ(Ping(1, &word, &text), 0);
  EXPECT_EQ(LastError().code, 101);
  EXPECT_EQ(IsOpen(), 0);
  drives()[2].set_param("AC", "1.5");
  EXPECT_EQ(Execute(2, "AC").reply, "AC=1.5");
  EXPECT_TRUE(drives()[1].requests().empty());
}

class UdpTransport : public Transport {};
INSTANTIATE_TEST_SUITE_P(Udp, UdpTransport, ::testing::Values(Mode::kUdp), nvtest::ModeName);

// A drive that is off answers with ICMP errors: that is no reply, never a closed client.
TEST_P(UdpTransport, DriveOffIsNoReplyNotAClosedClient) {
  drives()[1].Stop();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Execute(1, "AC").result, 0);
    EXPECT_EQ(LastError().code, 102) << LastError().description;
    EXPECT_EQ(IsOpenByNodeID(1), 1);
  }
  ASSERT_TRUE(drives()[1].Start());
  EXPECT_EQ(Execute(1, "AC").reply, "AC=25.000");
}

// ---- Open ----

TEST(Open, TcpSummaryNamesTheDrivesThatDidNotConnect) {
  ClearAllAxes();
  Drive live(nvtest::Address(50));
  ASSERT_TRUE(live.Start());
  live.set_param("AC", "3");
  ASSERT_EQ(AddAxis(nvtest::Address(50).c_str()), 1);
  ASSERT_EQ(AddAxis(nvtest::Address(51).c_str()), 1);  // nothing listens there
  EXPECT_EQ(Open(1), 0);
  auto e = LastError();
  EXPECT_EQ(e.code, 100);
  EXPECT_EQ(e.command, "");
  EXPECT_EQ(e.description, "01 of 02 drive(s) connect failed. Failed IP address:\r\n127.0.2.51");
  EXPECT_EQ(IsOpenByNodeID(1), 1);
  EXPECT_EQ(IsOpenByNodeID(2), 0);
  EXPECT_EQ(IsOpen(), 0);
  EXPECT_EQ(Execute(1, "AC").reply, "AC=3");  // the connected drive is usable
  // Opening again stops the first Open's connections before making new ones.
  EXPECT_EQ(Open(1), 0);
  EXPECT_TRUE(Eventually([&] { return live.tcp_connections() == 1; }));
  EXPECT_EQ(Execute(1, "AC").reply, "AC=3");
  EXPECT_EQ(Close(), 1);
  EXPECT_EQ(Close(), 1);
  EXPECT_EQ(IsOpenByNodeID(1), 0);
  EXPECT_TRUE(Eventually([&] { return live.tcp_connections() == 0; }));
  ClearAllAxes();
}

// The INI file's lines for hosts .42, .43 and .44 (127.0.2.x) and ports 10 to 12.
const char* const kPortLines[] = {"704774271=21110", "721551487=21111", "738328703=21112"};
constexpr char kChildVariable[] = "NVTEST_PORTS_PARENT_CONFIG";

std::string IniText() {
  return nvtest::Slurp(nvtest::TestDir() + "/Nolvik Lib.ini");
}

// Runs this program's PortsChild test in a new process with this process's configuration.
int RunChild() {
  std::string filter = "--gtest_filter=PortsChild.*";
  char program[] = "/proc/self/exe";
  char* argv[] = {program, filter.data(), nullptr};
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back(std::string(kChildVariable) + "=" + std::getenv("XDG_CONFIG_HOME"));
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  bool done = Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, Ms(60000));
  if (!done) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

TEST(Open, UdpLocalPortsAreKeptAcrossOpensAndProcesses) {
  nvtest::Drives drives({nvtest::Address(42), nvtest::Address(43)}, Mode::kUdp,
                        nvtest::DrivesSetup().Seed(nvtest::Port(10)));
  Drive third(nvtest::Address(44));
  ASSERT_TRUE(third.Start());
  Drive* d[] = {&drives[1], &drives[2], &third};
  const uint16_t expect[] = {nvtest::Port(10), nvtest::Port(11), nvtest::Port(12)};
  auto send_and_check = [&](const char* when) {
    SCOPED_TRACE(when);
    for (Drive* x : d) x->clear_requests();
    for (uint16_t node = 1; node <= 3; ++node) EXPECT_EQ(SendVexlCommand(node, "VE"), 1);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(d[i]->wait_for_requests(1, Ms(3000))) << i;
      EXPECT_EQ(d[i]->last_udp_peer_port(), expect[i]) << i;
    }
  };

  EXPECT_EQ(Close(), 1);
  ASSERT_EQ(AddAxis(nvtest::Address(44).c_str()),
            1);  // new to the port list: one above the highest
  ASSERT_EQ(Open(0), 1) << LastError().description;
  send_and_check("second Open");
  std::string ini = IniText();
  for (const char* line : kPortLines) EXPECT_NE(ini.find(line), std::string::npos) << ini;

  ASSERT_EQ(Open(0), 1) << LastError().description;  // over an open library
  send_and_check("Open while open");
  EXPECT_EQ(IniText(), ini);

  // Another process reads the list this one wrote.
  EXPECT_EQ(Close(), 1);
  for (Drive* x : d) x->clear_requests();
  EXPECT_EQ(RunChild(), 0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(d[i]->requests().empty()) << i;
    EXPECT_EQ(d[i]->last_udp_peer_port(), expect[i]) << i;
  }
  EXPECT_EQ(IniText(), ini);
}

// Runs only inside RunChild: opens the parent's drives with the parent's configuration.
TEST(PortsChild, OpensWithTheParentsPortList) {
  const char* parent = std::getenv(kChildVariable);
  if (!parent) GTEST_SKIP() << "run by UdpLocalPortsAreKeptAcrossOpensAndProcesses";
  setenv("XDG_CONFIG_HOME", parent, 1);
  for (int host : {42, 43, 44}) ASSERT_EQ(AddAxis(nvtest::Address(host).c_str()), 1);
  ASSERT_EQ(Open(0), 1) << LastError().description;
  for (uint16_t node = 1; node <= 3; ++node) EXPECT_EQ(SendVexlCommand(node, "VE"), 1);
  std::this_thread::sleep_for(Ms(50));  // let the datagrams arrive before closing
  EXPECT_EQ(Close(), 1);
}

TEST(Open, EmptyDriveListInEitherMode) {
  ClearAllAxes();
  for (int mode : {0, 1}) {
    EXPECT_EQ(Open(mode), 0);
    auto e = LastError();
    EXPECT_EQ(e.code, 100);
    EXPECT_EQ(e.description,
              "There are no drives in the drive list. Please call AddAxis to add some axes.");
  }
  EXPECT_EQ(Close(), 1);
}

}  // namespace
