// Drive reply-format preparation (SetCommParam) and the TCP auto-reconnect of dropped drives.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "nolvik.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/run.h"

namespace {

using nvtest::Clock;
using nvtest::Eventually;
using nvtest::Execute;
using nvtest::LastError;
using nvtest::Mode;
using nvtest::Since;
using std::chrono::milliseconds;

// Runs the library against simulated drives and judges it by return values, the last error,
// elapsed time and the commands each drive logged. The first half calls SetCommParam and compares
// the logs, in order, with the expected lists. The second half drops or stops a TCP drive, waits
// through the global event counters until the library has noticed, then lets the next call bring
// the connection back. The counters are shared by the whole process, so just one CountEvents may
// be live at a time.
const std::string kPrefix = nvtest::Prefix();
const uint16_t kFirstPort = nvtest::Port();

// Host callbacks counting the library's connected and closed events.
std::atomic<int> g_connects{0};
std::atomic<int> g_closes{0};
// Atomic because the tests poll the counter while the library may be calling back from another
// thread.
void CountConnect() {
  ++g_connects;
}
void CountClose() {
  ++g_closes;
}

// Registers the counting callbacks for one scope. A nested instance would zero the counters and
// take the outer one's callbacks away, which is why tests holding their own instance drop the
// drive directly instead of through DropAndWait.
class CountEvents {
 public:
  CountEvents() {
    // Zeroed before the callbacks go in, so an event that arrives right after registration is not
    // wiped out.
    g_connects = 0;
    g_closes = 0;
    OnConnect(CountConnect);
    OnClose(CountClose);
  }
  ~CountEvents() {
    OnConnect(nullptr);
    OnClose(nullptr);
  }
  // A copy's destructor would pass null for the callbacks while the original is still counting.
  CountEvents(const CountEvents&) = delete;
  CountEvents& operator=(const CountEvents&) = delete;
};

// Drops the drive's TCP connection and waits until the library has noticed.
void DropAndWait(nolvik::sim::Drive& drive) {
  // The library may see its connection up before the drive has accepted it.
  ASSERT_TRUE(Eventually([&] { return drive.tcp_connections() == 1; }));
  // Must exist before the drop, or a close reported at once would go uncounted and the wait below
  // would run out.
  CountEvents events;
  drive.drop_tcp_connections();
  ASSERT_TRUE(Eventually([] { return g_closes > 0; }));
}

using Commands = std::vector<std::string>;

// ---- SetCommParam ----

class CommParam : public ::testing::TestWithParam<Mode> {};

// Every drive already answers in the reply format and acknowledges anything else with "%".
void AlreadyInFormat(nvtest::Drives& drives) {
  for (int n = 1; n <= drives.count(); ++n) {
    // 5 is binary 101: bit 2 set and bit 3 clear, so a prepared drive gets the two queries and no
    // write.
    drives[n].set_param("PR", "5");
    drives[n].set_param("IF", "H");
    drives[n].set_default_reply("%");
  }
}

// The rows pin down the new PR value: keep the low nine bits, set bit 2, clear bit 3, and write
// only if that changes the number. For 520 (512 + 8), dropping bit 9 leaves 8, clearing bit 3
// leaves 0, and setting bit 2 gives 4.
TEST_P(CommParam, BringsEveryDriveIntoTheReplyFormat) {
  struct Row {
    const char* pr;
    const char* number_format;
    Commands sent;
    const char* pr_after;
    const char* if_after;
  };
  // The first drive also gets the opening "IF" query.
  const Row rows[] = {
      {"12", "H", {"IF", "PR", "PR4", "IF"}, "4", "H"},    // bits 2 and 3 set
      {"5", "d", {"PR", "IF"}, "5", "d"},                  // right already; only "D" is decimal
      {"0", "D", {"PR", "PR4", "IF", "IFH"}, "4", "H"},    // bit 2 clear
      {"13", "H", {"PR", "PR5", "IF"}, "5", "H"},          // bit 3 cleared, bit 0 kept
      {"511", "H", {"PR", "PR503", "IF"}, "503", "H"},     // every low bit set
      {"520", "D", {"PR", "PR4", "IF", "IFH"}, "4", "H"},  // bit 9 is not kept
  };
  // One drive per row, all prepared by a single call; node n belongs to rows[n - 1] because nodes
  // count from 1.
  const int count = static_cast<int>(std::size(rows));
  nvtest::Drives drives(kPrefix, count, GetParam(), kFirstPort);
  for (int n = 1; n <= count; ++n) {
    drives[n].set_param("PR", rows[n - 1].pr);
    drives[n].set_param("IF", rows[n - 1].number_format);
  }

  // With 0 nothing is saved, so no list above ends in "SA".
  EXPECT_EQ(SetCommParam(0), 1) << LastError().description;
  for (int n = 1; n <= count; ++n) {
    const Row& row = rows[n - 1];
    EXPECT_EQ(drives[n].commands(), row.sent) << "node " << n;
    EXPECT_EQ(drives[n].param("PR"), row.pr_after) << "node " << n;
    EXPECT_EQ(drives[n].param("IF"), row.if_after) << "node " << n;
  }
  // Node 3 starts at PR 0, so its request at index 1 is the "PR4" write. The length is explicit
  // because the text starts with a zero byte, at which a plain C string would end: 2 header bytes
  // and 4 characters make 6.
  EXPECT_EQ(drives[3].requests().at(1).bytes, std::string("\x00\x07"
                                                          "PR4\r",
                                                          6));
}

// Saving is a second pass over the drives: a failure while preparing a later node must not leave
// an earlier one already saved.
TEST_P(CommParam, SavesEveryDriveAfterAllArePrepared) {
  nvtest::Drives drives(kPrefix, 2, GetParam(), kFirstPort);
  AlreadyInFormat(drives);

  auto start = Clock::now();
  EXPECT_EQ(SetCommParam(1), 1) << LastError().description;
  EXPECT_GE(Since(start).count(), 450);  // the pause after saving

  EXPECT_EQ(drives[1].commands(), (Commands{"IF", "PR", "IF", "SA"}));
  EXPECT_EQ(drives[2].commands(), (Commands{"PR", "IF", "SA"}));
  auto first = drives[1].requests();
  auto second = drives[2].requests();
  // Fatal checks, since the indexing below needs these sizes.
  ASSERT_EQ(first.size(), 4u);
  ASSERT_EQ(second.size(), 3u);
  // Index 1 of node 2 is its "IF" query, the last step of its preparation; index 3 of node 1 is
  // its "SA".
  EXPECT_LT(second[1].received, first[3].received) << "node 1 saved before node 2 was prepared";
  EXPECT_LT(first[3].received, second[2].received) << "node 2 saved before node 1";
}

TEST_P(CommParam, StopsAtTheFirstDriveThatDoesNotAnswerAndSavesNothing) {
  nvtest::Drives drives(kPrefix, 3, GetParam(), kFirstPort);
  AlreadyInFormat(drives);
  // Swallows node 2's first query, "PR". Node 1 is prepared by then, and node 3 must not be
  // contacted.
  drives[2].script(nolvik::sim::Drive::NoReply());

  auto start = Clock::now();
  EXPECT_EQ(SetCommParam(1), 0);
  // A run that reached the save pause would take at least the 450 ms checked in the previous test.
  EXPECT_LT(Since(start).count(), 400);  // no save pause
  auto e = LastError();
  EXPECT_EQ(e.code, 102);
  EXPECT_EQ(e.command, "PR");
  EXPECT_EQ(e.description, "Drive did not respond.");
  EXPECT_EQ(drives[1].commands(), (Commands{"IF", "PR", "IF"}));
  EXPECT_EQ(drives[2].commands(), (Commands{"PR"}));
  EXPECT_TRUE(drives[3].commands().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, CommParam, ::testing::Values(Mode::kUdp, Mode::kTcp),
                         nvtest::ModeName);

TEST(CommParamNoDrives, ReturnsAtOnceOrAfterTheSavePause) {
  // Removes connections and axes left by earlier tests, so that there really is no drive to talk
  // to.
  Close();
  ClearAllAxes();
  auto start = Clock::now();
  EXPECT_EQ(SetCommParam(0), 1);
  EXPECT_LT(Since(start).count(), 100);

  start = Clock::now();
  EXPECT_EQ(SetCommParam(1), 1);
  auto spent = Since(start).count();
  // The pause depends on the save argument alone and is kept even when no drive was saved.
  EXPECT_GE(spent, 450);
  EXPECT_LT(spent, 2000);
}

// ---- Reconnect ----

// One TCP drive whose reply format needs preparing again after each reconnect.
class Reconnect : public ::testing::Test {
 protected:
  // PR 12 has bit 3 set and IF "D" is decimal, so a preparation shows up in the log as two writes,
  // "IFH" and "PR4".
  void SetUp() override {
    drives_ = std::make_unique<nvtest::Drives>(kPrefix, 1, Mode::kTcp, kFirstPort);
    drive().set_param("PR", "12");
    drive().set_param("IF", "D");
    drive().set_param("AC", "25.000");
  }
  void TearDown() override { drives_.reset(); }
  // Nodes count from 1, while the address list below counts from 0.
  nolvik::sim::Drive& drive() { return (*drives_)[1]; }
  const std::string& address() const { return drives_->addresses()[0]; }

  // Declared before drives_, so it is constructed first and destroyed after the drives are gone.
  nvtest::SettingsGuard settings_;
  std::unique_ptr<nvtest::Drives> drives_;
};

TEST_F(Reconnect, NextCommandReconnectsPreparesAndGoesThrough) {
  DropAndWait(drive());
  EXPECT_EQ(IsOpen(), 0);

  auto run = Execute(1, "AC");
  EXPECT_EQ(run.reply, "AC=25.000");
  EXPECT_EQ(run.result, 1) << LastError().description;
  // The reconnect asks for "IF" before "PR", and the waiting command goes out last, when the
  // replies already have the right format.
  EXPECT_EQ(drive().commands(), (Commands{"IF", "IFH", "PR", "PR4", "AC"}));
  EXPECT_EQ(drive().param("PR"), "4");
  EXPECT_EQ(drive().param("IF"), "H");

  // The node check alone reconnects too; the drive is in the format now, so only the
  // queries go out.
  DropAndWait(drive());
  // Empties the log, so that the list below holds just what the second reconnect sends.
  drive().clear_requests();
  EXPECT_EQ(IsOpenByNodeID(1), 1);
  EXPECT_EQ(drive().commands(), (Commands{"IF", "PR"}));
  EXPECT_EQ(IsOpen(), 1);
}

// The node check reports the connection, not the preparation: it returns 1 although the last error
// holds the unanswered query.
TEST_F(Reconnect, PreparationThatFailsLeavesTheDriveConnected) {
  DropAndWait(drive());
  drive().script(nolvik::sim::Drive::NoReply());  // the "IF" query
  EXPECT_EQ(IsOpenByNodeID(1), 1);
  auto e = LastError();
  EXPECT_EQ(e.code, 102);
  EXPECT_EQ(e.command, "IF");
  EXPECT_EQ(drive().commands(), (Commands{"IF"}));  // no "PR" after the failed query

  auto run = Execute(1, "AC");
  EXPECT_EQ(run.reply, "AC=25.000");
  EXPECT_EQ(run.result, 1);
}

TEST_F(Reconnect, DriveThatStaysAwayFailsAfterTheWaitAndComesBackLater) {
  {
    // Stop takes the listener away as well; after a mere drop the drive would accept the
    // reconnect.
    CountEvents events;
    drive().Stop();
    ASSERT_TRUE(Eventually([] { return g_closes > 0; }));
  }
  // Leaves a marker in the last error, seen as code 113 in the tests below, so that a call which
  // records nothing can be told from one that does.
  nvtest::MarkLastError();
  auto start = Clock::now();
  EXPECT_EQ(IsOpenByNodeID(1), 0);
  auto spent = Since(start).count();
  // The reconnect waits for the drive before it gives up; the upper bound shows that this wait is
  // limited.
  EXPECT_GE(spent, 90);
  EXPECT_LT(spent, 1000);
  auto e = LastError();
  EXPECT_EQ(e.code, 100);
  EXPECT_EQ(e.command, "");
  EXPECT_EQ(e.description, "Drive reconnect failed, IP Address: " + address());

  EXPECT_EQ(Execute(1, "AC").result, 0);
  e = LastError();
  // A command to a drive that stayed away ends with its own error, 101, not with the reconnect's
  // 100.
  EXPECT_EQ(e.code, 101);
  EXPECT_EQ(e.command, "AC");
  EXPECT_EQ(e.description, "Port is not open.");

  // No new Open is needed: the next command tries the reconnect again.
  ASSERT_TRUE(drive().Start());
  auto run = Execute(1, "AC");
  EXPECT_EQ(run.reply, "AC=25.000");
  EXPECT_EQ(run.result, 1) << LastError().description;
}

TEST_F(Reconnect, DriveThatDropsAgainWhileBeingPreparedDoesNotHang) {
  // The drive accepts and at once closes every new connection: the reconnect sees it come
  // up and its preparation then meets a drive that is gone again.
  ASSERT_TRUE(Eventually([&] { return drive().tcp_connections() == 1; }));
  drive().set_refuse_tcp(true);
  DropAndWait(drive());
  auto start = Clock::now();
  auto run = Execute(1, "AC");
  EXPECT_LT(Since(start).count(), 2000);
  // Either outcome is allowed, since the command may slip through before the drive closes; a
  // failure must carry one of the known codes.
  if (run.result == 0) {
    EXPECT_TRUE((std::set<int>{100, 101, 102, 103}.count(LastError().code))) << LastError().code;
  }

  drive().set_refuse_tcp(false);
  // Waits until the last short-lived connection is seen as closed, so that the next command starts
  // with a reconnect.
  ASSERT_TRUE(Eventually([] { return IsOpen() == 0; }));
  run = Execute(1, "AC");
  EXPECT_EQ(run.reply, "AC=25.000");
  EXPECT_EQ(run.result, 1) << LastError().description;
}

TEST_F(Reconnect, NothingReconnectsWithAutoReconnectOff) {
  SetTCPAutoReconnect(0);
  DropAndWait(drive());
  nvtest::MarkLastError();
  auto start = Clock::now();
  EXPECT_EQ(IsOpenByNodeID(1), 0);
  // Well below the 90 ms a failed reconnect takes at least, so no attempt was made.
  EXPECT_LT(Since(start).count(), 50);
  EXPECT_EQ(LastError().code, 113);  // untouched
  EXPECT_TRUE(drive().commands().empty());
  EXPECT_EQ(drive().tcp_connections(), 0u);

  SetTCPAutoReconnect(1);
  EXPECT_EQ(IsOpenByNodeID(1), 1);
}

TEST_F(Reconnect, NothingReconnectsAfterClose) {
  Close();
  nvtest::MarkLastError();
  auto start = Clock::now();
  EXPECT_EQ(IsOpenByNodeID(1), 0);
  EXPECT_LT(Since(start).count(), 50);
  EXPECT_EQ(LastError().code, 113);
  EXPECT_TRUE(drive().commands().empty());
  // Polled, because the drive may notice the close later than the library.
  EXPECT_TRUE(Eventually([&] { return drive().tcp_connections() == 0; }));
}

TEST(ReconnectPartlyOpened, NothingReconnectsAfterAnOpenInWhichADriveFailed) {
  nvtest::Drives drives(kPrefix, 2, Mode::kTcp, kFirstPort);
  Close();
  drives[2].Stop();
  // Node 2 is stopped, so the open as a whole fails, yet node 1 stays connected. Such an open does
  // not arm the reconnect, for either node.
  EXPECT_EQ(Open(1), 0);
  ASSERT_EQ(IsOpenByNodeID(1), 1);

  DropAndWait(drives[1]);
  nvtest::MarkLastError();
  EXPECT_EQ(IsOpenByNodeID(1), 0);
  EXPECT_EQ(IsOpenByNodeID(2), 0);
  EXPECT_EQ(LastError().code, 113);
  EXPECT_TRUE(drives[1].commands().empty());
  EXPECT_EQ(drives[1].tcp_connections(), 0u);
}

TEST(ReconnectUdp, UdpDrivesAreNeverReconnected) {
  nvtest::Drives drives(kPrefix, 1, Mode::kUdp, kFirstPort);
  drives[1].set_param("AC", "25.000");
  drives[1].Stop();
  auto start = Clock::now();
  EXPECT_EQ(Execute(1, "AC").result, 0);
  EXPECT_LT(Since(start).count(), 1000);
  // The missing reply is the error, not a closed port or a failed reconnect.
  EXPECT_EQ(LastError().code, 102);
  EXPECT_EQ(IsOpenByNodeID(1), 1);  // a UDP client has no connection to lose

  ASSERT_TRUE(drives[1].Start());
  drives[1].clear_requests();
  auto run = Execute(1, "AC");
  EXPECT_EQ(run.reply, "AC=25.000");
  EXPECT_EQ(run.result, 1);
  // No "IF" or "PR" comes first: without a reconnect there is no preparation.
  EXPECT_EQ(drives[1].commands(), (Commands{"AC"}));
  EXPECT_EQ(drives[1].tcp_connections(), 0u);
}

TEST(ReconnectThreads, CommandsOfSeveralThreadsWhileTheDriveDrops) {
  constexpr int kThreads = 4;
  constexpr int kCommands = 150;
  constexpr int kDrops = 4;
  // Set up before the drives so that the connect of their opening is counted, and destroyed after
  // them.
  CountEvents events;
  nvtest::Drives drives(kPrefix, 1, Mode::kTcp, kFirstPort);
  drives[1].set_param("PR", "5");
  drives[1].set_param("IF", "H");
  drives[1].set_param("AC", "25.000");
  ASSERT_TRUE(Eventually([] { return g_connects == 1; }));  // the Open's own
  // From here on the counter holds reconnects alone, to be compared with the drops.
  g_connects = 0;

  std::atomic<int> running{kThreads};
  std::atomic<int> successes{0};
  // One list per thread, sized in advance, so the threads can append without a lock.
  std::vector<std::vector<int>> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kCommands; ++k) {
        auto run = Execute(1, "AC");
        if (run.result == 1 && run.reply == "AC=25.000") {
          ++successes;
        } else {
          // -1 marks a success with the wrong text; it is not among the accepted codes, so the
          // check at the end fails on it.
          failures[t].push_back(run.result == 1 ? -1 : LastError().code);
        }
        std::this_thread::sleep_for(milliseconds(1));
      }
      --running;
    });
  }

  int drops = 0;
  while (drops < kDrops && running > 0) {
    // Reconnected by the commanding threads before the next drop.
    if (!Eventually(
            [&] { return (IsOpen() == 1 && drives[1].tcp_connections() == 1) || running == 0; }))
      break;
    // The wait also ends when the threads are done, and then nobody is left to reconnect after
    // another drop.
    if (running == 0) break;
    std::this_thread::sleep_for(milliseconds(15));
    drives[1].drop_tcp_connections();
    ++drops;
    ASSERT_TRUE(Eventually([&] { return g_closes >= drops; }));
  }
  for (auto& thread : threads) thread.join();

  EXPECT_GE(drops, 2);
  EXPECT_GT(successes, 0);
  for (int t = 0; t < kThreads; ++t) {
    for (int code : failures[t]) {
      EXPECT_TRUE(code == 100 || code == 101 || code == 102 || code == 103)
          << "thread " << t << " code " << code;
    }
  }
  // Every connection that went down was one the drive dropped: no reconnect stopped a
  // connection another thread had just brought up.
  EXPECT_TRUE(Eventually([&] { return g_connects >= drops - 1; }));
  // Gives a surplus close or connect time to arrive before the exact counts are compared. With 4
  // drops there must be 4 closes and 3 or 4 reconnects, as the threads may finish before the last
  // drop is repaired.
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(g_closes, drops);
  EXPECT_LE(g_connects, drops);
  EXPECT_LE(drives[1].tcp_connections(), 1u);
  EXPECT_EQ(IsOpenByNodeID(1), 1);
}

}  // namespace
