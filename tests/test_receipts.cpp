// What one receipt holds and which of it an attempt judges: several frames in one chunk or
// datagram, frames cut short by the next header, Ping replies of exactly their length,
// datagrams too long to read, and waits whose time-out or buffer change under them, in UDP
// and TCP mode. Drives answer with scripted bytes, each reply in one datagram or write; a
// drive that stops reading is a plain socket of the test's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "nolvik.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/run.h"

namespace {

using namespace std::string_literals;
using nolvik::sim::Drive;
using nvtest::Clock;
using nvtest::LastError;
using nvtest::LastReceived;
using nvtest::Ms;

const std::string kHead("\x00\x07", 2);
constexpr int32_t kTimeOut = 250;

class Receipts : public nvtest::DrivesTest {
 protected:
  Receipts() : DrivesTest(nvtest::Prefix(), 1, nvtest::Port()) {}
  void SetUp() override {
    DrivesTest::SetUp();
    SetExecuteTimeOut(kTimeOut);
  }
};

INSTANTIATE_TEST_SUITE_P(Modes, Receipts, ::testing::Values(nvtest::Mode::kUdp, nvtest::Mode::kTcp),
                         nvtest::ModeName);

// One call and what it gave: its result, and the value read or the reply text.
struct Outcome {
  int result = 0;
  std::string value;
};

Outcome ReadAc() {
  double v = -1;
  int r = ReadAccelerationRate(1, &v);
  return {r, std::to_string(v)};
}
Outcome WriteAc() {
  return {WriteAccelerationRate(1, 25.0), ""};
}
Outcome ExecuteVe() {
  auto run = nvtest::Execute(1, "VE");
  return {run.result, run.reply};
}

// The latest complete frame of the receipt is judged, passing over another command's value
// reply; a frame cut short by the next header is dropped. None of these waits out the
// doubled time-out.
TEST_P(Receipts, TheLatestAnsweringFrameOfOneReceiptIsJudged) {
  struct Case {
    const char* name;
    std::function<Outcome()> call;
    std::string bytes;
    int result;
    std::string value;    // the value read or the reply text, on success
    std::string refusal;  // the description, on failure
  } cases[] = {
      {"value, then another command's", ReadAc, kHead + "AC=1\r" + kHead + "VE=2\r", 1,
       std::to_string(1.0), ""},
      {"another command's, then the value", ReadAc, kHead + "VE=2\r" + kHead + "AC=3\r", 1,
       std::to_string(3.0), ""},
      {"late acknowledgement, then a refusal", WriteAc, kHead + "%\r" + kHead + "?3\r", 0, "",
       "?3"},
      {"refusal, then the acknowledgement", WriteAc, kHead + "?3\r" + kHead + "%\r", 1, "", ""},
      {"cut acknowledgement, then a refusal", WriteAc, kHead + "%" + kHead + "?3\r", 0, "", "?3"},
      {"cut value, then a refusal", ReadAc, kHead + "AC=1" + kHead + "?4\r", 0, "", "?4"},
      {"value, then busy", ReadAc, kHead + "AC=1\r" + kHead + "*\r", 0, "", "Drive is busy."},
      {"any frame: the latest", ExecuteVe, kHead + "%\r" + kHead + "VE=2\r", 1, "VE=2", ""},
      {"any frame: a cut one is none", ExecuteVe, kHead + "VE=1" + kHead + "VE=2\r", 1, "VE=2", ""},
      {"stray bytes between frames", ReadAc, kHead + "AC=5\rxx\r" + kHead + "VE=2\r", 1,
       std::to_string(5.0), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drive().script(Drive::Reply(c.bytes));
    auto start = Clock::now();
    Outcome out = c.call();
    EXPECT_LT(nvtest::Since(start), Ms(2 * kTimeOut - 50));
    EXPECT_EQ(out.result, c.result) << LastError().description;
    if (c.result == 1) {
      EXPECT_EQ(out.value, c.value);
    } else {
      EXPECT_EQ(LastError().description, c.refusal);
    }
  }
}

// A Ping reply is whole at 12 bytes: header, word and six address bytes.
TEST_P(Receipts, PingReplyOfTwelveBytesCompletesAtOnce) {
  const std::string reply = "\x00\x63\x12\x34\x56\x78\x00\x1A\x2B\x3C\x4D\x5E"s;
  for (const std::string& prefix : {""s, "\x55"s, "\x00\x07"s}) {
    SCOPED_TRACE(prefix.size());
    drive().script(Drive::Reply(prefix + reply));
    int32_t word = 0;
    char* text = nullptr;
    auto start = Clock::now();
    ASSERT_EQ(Ping(1, &word, &text), 1) << LastError().description;
    EXPECT_LT(nvtest::Since(start), Ms(kTimeOut));
    EXPECT_EQ(word, 0x12345678);
    EXPECT_EQ(nvtest::TakeText(text), "00-1A-2B-3C-4D-5E");
  }
  // One byte short: twice the time-out, then 103.
  SetExecuteTimeOut(40);
  drive().script(Drive::Reply(reply.substr(0, 11)));
  int32_t word = 7;
  char* text = nullptr;
  auto start = Clock::now();
  EXPECT_EQ(Ping(1, &word, &text), 0);
  EXPECT_GE(nvtest::Since(start), Ms(80));
  EXPECT_EQ(LastError().code, 103);
  EXPECT_EQ(word, 7);
  EXPECT_EQ(text, nullptr);
}

// Bytes behind a whole Ping reply, in a later chunk or datagram, do not replace the reply,
// and the next command does not take them for its own reply.
TEST_P(Receipts, BytesAfterAPingReplyReachNeitherItNorTheNextCommand) {
  const std::string reply = "\x00\x63\x00\x00\x00\x01\x0A\x0B\x0C\x0D\x0E\x0F"s;
  const std::string stray = kHead + "%\r";
  drive().script(Drive::Split({reply, stray}, Ms(20)));
  int32_t word = 0;
  char* text = nullptr;
  ASSERT_EQ(Ping(1, &word, &text), 1) << LastError().description;
  EXPECT_EQ(word, 1);
  EXPECT_EQ(nvtest::TakeText(text), "0A-0B-0C-0D-0E-0F");
  ASSERT_TRUE(nvtest::Eventually([] { return LastReceived(1) == "%\r"; })) << LastReceived(1);

  drive().script(Drive::NoReply());
  EXPECT_EQ(WriteAccelerationRate(1, 1.0), 0);
  EXPECT_EQ(LastError().code, 102);
}

// One command to node 1 the way a host runs it: alone in the default mode, alone in parallel
// mode, or as the one entry of a batch. Its result and its error code.
struct Way {
  const char* name;
  std::function<std::pair<int, int>()> run;
};
std::pair<int, int> Alone() {
  int result = nvtest::Execute(1, "VE").result;
  return {result, result ? 0 : LastError().code};
}
const Way kWays[] = {
    {"default mode", Alone},
    {"parallel mode",
     [] {
       NolvikSetParallelDrives(1);
       auto out = Alone();
       NolvikSetParallelDrives(0);
       return out;
     }},
    {"batch",
     [] {
       NolvikExchange e{1, "VE", "", 0, 0, nullptr, nullptr};
       NolvikExecuteMany(&e, 1);
       DeleteString(e.reply);
       DeleteString(e.description);
       return std::pair{e.result, e.code};
     }},
};

// The wait reads its time-out in every pass: a change by another thread applies to the
// wait that is running.
TEST_P(Receipts, TimeOutChangedDuringAWaitAppliesToIt) {
  struct Case {
    const char* name;
    int32_t before, after;
    Ms at_least, below;
  } cases[] = {
      {"shortened", 5000, 100, Ms(90), Ms(2500)},
      {"lengthened", 100, 400, Ms(380), Ms(2500)},
  };
  for (const Way& way : kWays) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(way.name) + ", " + c.name);
      drive().script(Drive::NoReply());
      SetExecuteTimeOut(c.before);
      auto start = Clock::now();
      auto run = std::async(std::launch::async, way.run);
      std::this_thread::sleep_for(Ms(40));
      SetExecuteTimeOut(c.after);
      auto [result, code] = run.get();
      Ms elapsed = nvtest::Since(start);
      EXPECT_EQ(result, 0);
      EXPECT_EQ(code, 102);
      EXPECT_GE(elapsed, c.at_least);
      EXPECT_LT(elapsed, c.below);
    }
  }
}

// A cut reply makes the wait last twice the time-out; emptying the buffer under it makes
// it wait as for an empty buffer again.
TEST_P(Receipts, ClearInputBufferDuringAWaitWaitsAsForNothing) {
  SetExecuteTimeOut(400);
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    drive().script(Drive::Reply(kHead + "VE=1"));
    auto start = Clock::now();
    auto run = std::async(std::launch::async, way.run);
    ASSERT_TRUE(nvtest::Eventually([] { return LastReceived(1) == "VE=1"; }));
    ClearInputBuffer(1);
    auto [result, code] = run.get();
    Ms elapsed = nvtest::Since(start);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(code, 102);
    EXPECT_GE(elapsed, Ms(390));
    EXPECT_LT(elapsed, Ms(700));
  }
}

class UdpReceipts : public Receipts {};
INSTANTIATE_TEST_SUITE_P(Udp, UdpReceipts, ::testing::Values(nvtest::Mode::kUdp), nvtest::ModeName);

// A datagram longer than the library reads is an answer, just no valid one: 103 after twice
// the time-out, even when a whole frame stands at its front, unless a valid reply follows.
TEST_P(UdpReceipts, DatagramTooLongToReadIsAnIncorrectReply) {
  SetExecuteTimeOut(60);
  const std::string junk(5000, 'x');
  for (const std::string& bytes : {kHead + junk + "\r", kHead + "%\r" + junk}) {
    drive().script(Drive::Reply(bytes));
    auto start = Clock::now();
    EXPECT_EQ(WriteAccelerationRate(1, 1.0), 0);
    EXPECT_GE(nvtest::Since(start), Ms(115));
    nvtest::Error e = LastError();
    EXPECT_EQ(e.code, 103);
    EXPECT_EQ(e.description, "Incorrect response.");
  }
  drive().script(Drive::Split({kHead + "%\r" + junk, kHead + "%\r"}, Ms(10)));
  EXPECT_EQ(WriteAccelerationRate(1, 1.0), 1) << LastError().description;
  // The same in a batch and in parallel mode.
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    drive().script(Drive::Reply(kHead + "%\r" + junk));
    EXPECT_EQ(way.run(), (std::pair{0, 103}));
  }
}

// A drive that stops reading: the send that fills the connection fails part-way with 116.
// The connection is then reset, so the cut frame is never followed by another command on
// it; auto-reconnect brings the drive back on a new connection.
TEST(PartialSend, ResetsTheConnectionAndReconnects) {
  const std::string kAddress = nvtest::Address(30);
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  int one = 1, small = 4096;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(7776);
  ::inet_pton(AF_INET, kAddress.c_str(), &at.sin_addr);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  ClearAllAxes();
  ASSERT_EQ(AddAxis(kAddress.c_str()), 1);
  SetTCPAutoReconnect(0);
  ASSERT_EQ(Open(1), 1) << LastError().description;
  int stalled = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(stalled, 0);

  const std::string command(1497, 'A');
  bool refused = false;
  auto deadline = Clock::now() + Ms(30000);
  for (int i = 0; i < 20000 && !refused && Clock::now() < deadline; ++i)
    refused = SendVexlCommand(1, command.c_str()) == 0;
  ASSERT_TRUE(refused);
  EXPECT_EQ(LastError().code, 116);
  EXPECT_TRUE(nvtest::Eventually([] { return IsOpenByNodeID(1) == 0; }));
  EXPECT_EQ(SendVexlCommand(1, "VE"), 0);
  EXPECT_EQ(LastError().code, 101);

  // What the drive got: whole frames, and at most one cut frame at the very end.
  std::string stream;
  char chunk[65536];
  for (;;) {
    pollfd p{stalled, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) break;
    ssize_t n = ::recv(stalled, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    stream.append(chunk, static_cast<size_t>(n));
  }
  const std::string frame = kHead + command + "\r";
  size_t whole = 0;
  while (stream.compare(whole * frame.size(), frame.size(), frame) == 0) ++whole;
  EXPECT_GT(whole, 0u);
  std::string rest = stream.substr(whole * frame.size());
  EXPECT_LT(rest.size(), frame.size());
  EXPECT_EQ(rest, frame.substr(0, rest.size())) << "a command glued to the cut frame";
  ::close(stalled);

  // Back on a new connection, answered by a drive that reads again.
  std::atomic<bool> stop{false};
  std::thread drive([&] {
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, 5000) <= 0) return;
    int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::string in;
    while (!stop) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      in.append(chunk, static_cast<size_t>(n));
      for (size_t cr; (cr = in.find('\r')) != std::string::npos; in.erase(0, cr + 1))
        (void)::send(c, "\x00\x07%\r", 4, MSG_NOSIGNAL);
    }
    ::close(c);
  });
  SetTCPAutoReconnect(1);
  auto run = nvtest::Execute(1, "VE");
  EXPECT_EQ(run.result, 1) << LastError().description;
  EXPECT_EQ(run.reply, "%");
  Close();
  stop = true;
  drive.join();
  ::close(listener);
  ClearAllAxes();
}

}  // namespace
