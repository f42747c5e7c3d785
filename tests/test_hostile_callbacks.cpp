// Hosts whose callbacks misbehave: callbacks that register callbacks on several threads at
// once, and callbacks whose thread ends inside them (pthread_exit, as an interpreter does to
// its threads at exit). Each case runs in a child process that must exit cleanly in time: a
// deadlock or an abort there fails the case instead of hanging this program.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "nolvik.h"
#include "sim/drive.h"
#include "support/child.h"
#include "support/files.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/run.h"
#include "support/test_env.h"

namespace {

using nvtest::Clock;
using nvtest::Ms;

const std::vector<std::string> kAddresses = {nvtest::Address(2), nvtest::Address(3)};

// Waits, bounded, until `flag` is set; the bound keeps a wrong library from hanging here
// rather than in the call under test.
void AwaitFlag(const std::atomic<bool>& flag, Ms limit = Ms(2000)) {
  const auto deadline = Clock::now() + limit;
  while (!flag && Clock::now() < deadline) std::this_thread::sleep_for(Ms(1));
}

// ---- Registrations from inside callbacks -------------------------------------------------

std::atomic<int> g_in_sent{0};
std::atomic<bool> g_both_in{false};
std::atomic<bool> g_received_running{false};
std::atomic<bool> g_host_sending{false};

// Both threads' data-sent calls meet here, then each removes the callback.
void MeetThenUnregister() {
  if (++g_in_sent == 2) g_both_in = true;
  AwaitFlag(g_both_in);
  OnDataSend(nullptr);
}

void Nothing() {}

// A data-received call that runs a command once the host's next command is being sent: in
// the default mode it then waits for the command mutex.
void ReceivedRunsCommand() {
  if (g_received_running.exchange(true)) return;
  AwaitFlag(g_host_sending);
  char* reply = nullptr;
  ExecuteVexlCommand(1, "MV", &reply);
  DeleteString(reply);
}

// A data-sent call, once the data-received call runs: the registration must not wait for it
// while this thread holds what that call's command needs.
void SentRegistersWhileReceivedRuns() {
  g_host_sending = true;
  AwaitFlag(g_received_running);
  std::this_thread::sleep_for(Ms(20));  // its command now waits for the command mutex
  OnDataReceive(Nothing);
}

void RunOnThreads(std::vector<std::function<void()>> bodies) {
  std::vector<std::thread> threads;
  for (auto& body : bodies) threads.emplace_back(body);
  for (auto& t : threads) t.join();
}

void Command(uint16_t node) {
  EXPECT_EQ(nvtest::Execute(node, "MV").result, 1);
}

// ---- Threads that end inside a callback --------------------------------------------------

void EndThisThread() {
  pthread_exit(nullptr);
}

std::atomic<bool> g_ended_once{false};
void EndThisThreadOnce() {
  if (!g_ended_once.exchange(true)) pthread_exit(nullptr);
}

struct Case {
  const char* name;
  std::function<void()> run;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> all = {
      {"parallel: two data-sent calls unregister at once",
       [] {
         NolvikSetParallelDrives(1);
         SetTriggerSendEvent(1);
         OnDataSend(MeetThenUnregister);
         RunOnThreads({[] { Command(1); }, [] { Command(2); }});
         EXPECT_EQ(g_in_sent.load(), 2);
       }},
      {"default: data-sent registers while data-received runs a command",
       [] {
         SetTriggerSendEvent(1);
         SetTriggerReceiveEvent(1);
         OnDataReceive(ReceivedRunsCommand);
         Command(1);
         OnDataSend(SentRegistersWhileReceivedRuns);
         Command(1);
         OnDataSend(nullptr);
         EXPECT_TRUE(g_received_running.load());
       }},
      {"a host thread ends inside its data-sent call",
       [] {
         SetTriggerSendEvent(1);
         OnDataSend(EndThisThreadOnce);
         std::thread([] { Command(1); }).join();
         // The ended attempt let go of its locks, and its call counts as finished.
         OnDataSend(nullptr);
         Command(1);
       }},
      {"the callback thread ends inside a data-received call, exit without Close",
       [] {
         SetTriggerReceiveEvent(1);
         OnDataReceive(EndThisThread);
         Command(1);
         std::this_thread::sleep_for(Ms(50));
       }},
  };
  return all;
}

// Run only as a child: the case named in the environment, on freshly opened drives.
TEST(HostileCallbacksChild, DISABLED_RunCase) {
  const char* name = std::getenv("NOLVIK_CASE");
  if (!name) GTEST_SKIP() << "run by HostileCallbacks.EachCaseExitsCleanly";
  nvtest::SeedPorts(kAddresses, nvtest::Port());
  nvtest::RelaxedTimeOut relaxed;
  for (const std::string& a : kAddresses) AddAxis(a.c_str());
  ASSERT_EQ(Open(0), 1);
  for (const Case& c : Cases()) {
    if (c.name == std::string(name)) return c.run();
  }
  ADD_FAILURE() << "no case " << name;
}

TEST(HostileCallbacks, EachCaseExitsCleanly) {
  // Served here, added and opened by each child.
  nvtest::Drives drives(kAddresses, nvtest::Mode::kUdp, nvtest::DrivesSetup().NotAdded());
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string log = nvtest::TestDir() + "/child.log";
    pid_t pid = nvtest::SpawnSelf("HostileCallbacksChild.DISABLED_RunCase",
                                  {"NOLVIK_CASE=" + std::string(c.name)}, log);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(nvtest::Reap(pid, Ms(20000)), 0) << nvtest::Slurp(log);
  }
}

}  // namespace
