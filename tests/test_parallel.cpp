// Parallel drives: the mode setting, the batch call and each thread's own error record,
// against simulated drives in UDP and TCP mode, in the default and the parallel mode.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "nolvik.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/resources.h"
#include "support/run.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using nolvik::sim::Drive;
using nvtest::Clock;
using nvtest::LastError;
using nvtest::MarkLastError;
using nvtest::Mode;

// The calling thread's record as plain values.
nvtest::Error ThreadError() {
  NolvikErrorInfo info{};
  NolvikGetThreadErrorInfo(&info);
  nvtest::Error e{info.code, info.command ? info.command : "",
                  info.description ? info.description : ""};
  DeleteString(info.command);
  DeleteString(info.description);
  return e;
}

// One batch entry's outcome, its blocks released.
struct Outcome {
  int result = -1;
  int code = -1;
  std::string reply;
  std::string description;
};

std::vector<Outcome> Take(std::vector<NolvikExchange>& entries) {
  std::vector<Outcome> out;
  for (auto& e : entries) {
    EXPECT_NE(e.reply, nullptr);
    EXPECT_NE(e.description, nullptr);
    out.push_back({e.result, e.code, nvtest::TakeText(e.reply), nvtest::TakeText(e.description)});
    e.reply = e.description = nullptr;
  }
  return out;
}

// The entries `ok` succeeded; the entries `failed` (the first of them an "AC") ended with
// `code`, an empty reply and `description`, which the last-error record holds too.
void ExpectOutcomes(const std::vector<Outcome>& out, std::initializer_list<int> ok,
                    std::initializer_list<int> failed, int code, const std::string& description) {
  for (int k : ok) EXPECT_EQ(out[k].result, 1) << k;
  for (int k : failed) {
    EXPECT_EQ(out[k].result, 0) << k;
    EXPECT_EQ(out[k].code, code) << k;
    EXPECT_EQ(out[k].reply, "") << k;
    EXPECT_EQ(out[k].description, description) << k;
  }
  auto e = LastError();
  EXPECT_EQ(e.code, code);
  EXPECT_EQ(e.command, "AC");
}

NolvikExchange Entry(uint16_t node, const char* command, const char* expected = nullptr) {
  NolvikExchange e{};
  e.node = node;
  e.command = command;
  e.expected = expected;
  e.result = e.code = -7;  // written by the call
  return e;
}

// Drives on the first net (UDP) or the second (TCP), opened in the mode of the parameter.
class Parallel : public testing::TestWithParam<nvtest::ModeParam> {
 protected:
  static constexpr int kDrives = 6;

  void SetUp() override {
    bool udp = std::get<0>(GetParam()) == Mode::kUdp;
    drives_ = std::make_unique<nvtest::Drives>(udp ? nvtest::Prefix() : nvtest::Prefix(1), kDrives,
                                               std::get<0>(GetParam()),
                                               udp ? nvtest::Port() : nvtest::Port(100));
    ASSERT_EQ(drives_->open_result(), 1);
  }
  void TearDown() override { drives_.reset(); }

  Drive& drive(int node) { return (*drives_)[node]; }
  bool parallel() const { return std::get<1>(GetParam()); }

  nvtest::ParallelScope mode_{std::get<1>(GetParam())};
  nvtest::RelaxedTimeOut timeout_{200};
  std::unique_ptr<nvtest::Drives> drives_;
};

INSTANTIATE_TEST_SUITE_P(Modes, Parallel,
                         testing::Combine(testing::Values(Mode::kUdp, Mode::kTcp), testing::Bool()),
                         nvtest::ModeParamName);

TEST_P(Parallel, BatchGivesEachEntryItsOwnOutcome) {
  drive(1).script(Drive::ReplyText("AC=1"));
  drive(1).script(Drive::ReplyText("AC=2"));
  drive(2).script(Drive::Busy());
  drive(3).script(Drive::ReplyText("?4"));
  drive(4).script(Drive::NoReply());
  drive(6).script(Drive::Reply(std::string("\x00\x07IP=1", 6)));  // never completed
  std::vector<NolvikExchange> entries = {
      Entry(1, "AC", "AC="),  // success
      Entry(2, "VE"),         // busy
      Entry(3, "XX"),         // negative
      Entry(4, "AC"),         // silent
      Entry(99, "AC"),        // not in the drive list
      Entry(5, ""),           // empty command
      Entry(1, "AC", "AC="),  // the same node again, after the first
      Entry(6, nullptr),      // no command
      Entry(6, "IP"),         // a reply that never ends
  };
  MarkLastError();
  auto start = Clock::now();
  EXPECT_EQ(NolvikExecuteMany(entries.data(), static_cast<int32_t>(entries.size())), 2);
  auto elapsed = nvtest::Since(start);
  auto out = Take(entries);
  struct Expect {
    int result;
    int code;
    const char* reply;
    const char* description;
  } expect[] = {
      {1, 0, "AC=1", ""},
      {0, 112, "*", "Drive is busy."},
      {0, 103, "?4", "?4"},
      {0, 102, "", "Drive did not respond."},
      {0, 101, "", "Port is not open."},
      {0, 105, "", "Command is empty."},
      {1, 0, "AC=2", ""},
      {0, 105, "", "Command is empty."},
      {0, 103, "", "Incorrect response."},
  };
  for (size_t k = 0; k < out.size(); ++k) {
    SCOPED_TRACE("entry " + std::to_string(k));
    EXPECT_EQ(out[k].result, expect[k].result);
    EXPECT_EQ(out[k].code, expect[k].code);
    EXPECT_EQ(out[k].reply, expect[k].reply);
    EXPECT_EQ(out[k].description, expect[k].description);
  }
  // The record holds the lowest failed index's failure, in both records.
  auto e = LastError();
  EXPECT_EQ(e.code, 112);
  EXPECT_EQ(e.command, "VE");
  EXPECT_EQ(e.description, "Drive is busy.");
  auto t = ThreadError();
  EXPECT_EQ(t.code, 112);
  EXPECT_EQ(t.command, "VE");
  EXPECT_EQ(drive(1).commands(), (std::vector<std::string>{"AC", "AC"}));
  EXPECT_TRUE(drive(5).commands().empty());
  EXPECT_EQ(drive(6).commands(), std::vector<std::string>{"IP"});
  // The silent entry and the unfinished reply wait at the same time (200 and 400 ms).
  EXPECT_GE(elapsed, 395ms);
  EXPECT_LT(elapsed, 550ms);
}

// A drive's next entry starts as soon as its last one ended, not when a silent drive of
// the same batch gives up.
TEST_P(Parallel, EntriesForOneDriveRunBackToBack) {
  drive(2).script(Drive::NoReply());
  std::vector<NolvikExchange> entries = {Entry(1, "AC"), Entry(2, "AC"), Entry(1, "VE"),
                                         Entry(1, "AC")};
  auto start = Clock::now();
  EXPECT_EQ(NolvikExecuteMany(entries.data(), 4), 3);
  Take(entries);
  auto requests = drive(1).requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_LT(requests.back().received - start, 100ms) << "waited for the silent drive";
  EXPECT_GE(nvtest::Since(start), 195ms);
}

// A drive that sends nothing within the limit after a command ends that entry and its later
// ones unanswered, with no retry and nothing more sent; a drive that answers each command
// within the limit goes on however long its entries take together.
TEST_P(Parallel, BatchWithinALimitEndsASilentDrivesEntriesOnly) {
  SetExecuteRetryTimes(3);
  drive(2).script(Drive::NoReply());
  for (int k = 0; k < 3; ++k) drive(3).script(Drive::Delayed(25ms, Drive::Default()));
  std::vector<NolvikExchange> entries = {Entry(1, "AC", "AC="), Entry(2, "AC"), Entry(2, "VE"),
                                         Entry(3, "VE"),        Entry(3, "AC"), Entry(3, "VE")};
  auto start = Clock::now();
  EXPECT_EQ(NolvikExecuteManyWithin(entries.data(), 6, 40), 4);
  auto elapsed = nvtest::Since(start);
  auto out = Take(entries);
  ExpectOutcomes(out, {0, 3, 4, 5}, {1, 2}, 102, "Drive did not respond.");
  EXPECT_EQ(drive(2).commands(), std::vector<std::string>{"AC"});
  // Drive 3's three replies take 75 ms; the time-out is 200 ms with three attempts.
  EXPECT_GE(elapsed, 74ms);
  EXPECT_LT(elapsed, 180ms);

  // A limit above the time-out changes nothing.
  SetExecuteRetryTimes(1);
  drive(2).script(Drive::NoReply());
  std::vector<NolvikExchange> slow = {Entry(1, "AC"), Entry(2, "AC")};
  start = Clock::now();
  EXPECT_EQ(NolvikExecuteManyWithin(slow.data(), 2, 5000), 1);
  EXPECT_GE(nvtest::Since(start), 195ms);
  Take(slow);
}

// Within a limit, a TCP drive that dropped holds neither the call nor the other drives'
// entries for its reconnect (whose connection wait alone is 100 ms): its own entries end
// unsent as for a drive that is not connected, and it comes back later. A drive whose
// reconnect ends within the limit runs its entries.
TEST_P(Parallel, BatchWithinALimitDoesNotWaitForAReconnect) {
  if (std::get<0>(GetParam()) == Mode::kUdp) GTEST_SKIP() << "TCP drives only reconnect";
  drive(2).Stop();
  ASSERT_TRUE(nvtest::Eventually([] { return IsOpen() == 0; }));
  std::vector<NolvikExchange> entries = {Entry(1, "AC", "AC="), Entry(2, "AC"), Entry(3, "VE"),
                                         Entry(2, "VE")};
  MarkLastError();
  auto start = Clock::now();
  EXPECT_EQ(NolvikExecuteManyWithin(entries.data(), 4, 20), 2);
  EXPECT_LT(nvtest::Since(start), 85ms);
  auto out = Take(entries);
  ExpectOutcomes(out, {0, 2}, {1, 3}, 101, "Port is not open.");

  // Batches that keep finding the drive down stay as short, and leave no thread behind for
  // each of them.
  const int threads_before = nvtest::CountResources().threads;
  for (int k = 0; k < 8; ++k) {
    std::vector<NolvikExchange> again = {Entry(1, "AC"), Entry(2, "AC")};
    start = Clock::now();
    EXPECT_EQ(NolvikExecuteManyWithin(again.data(), 2, 10), 1);
    EXPECT_LT(nvtest::Since(start), 80ms);
    Take(again);
  }
  EXPECT_LE(nvtest::CountResources().threads, threads_before + 1);

  // Back on its port: a batch reconnects it within its limit, once a reconnect still
  // running from the batches above has given up.
  ASSERT_TRUE(drive(2).Start());
  ASSERT_TRUE(nvtest::Eventually([&] {
    std::vector<NolvikExchange> back = {Entry(1, "AC"), Entry(2, "AC", "AC=")};
    const int succeeded = NolvikExecuteManyWithin(back.data(), 2, 1000);
    Take(back);
    return succeeded == 2;
  }));
  EXPECT_EQ(drive(2).commands().back(), "AC");
}

TEST_P(Parallel, BatchRefusesBadArgumentsUntouched) {
  MarkLastError();
  NolvikExchange entry = Entry(1, "AC");
  EXPECT_EQ(NolvikExecuteMany(nullptr, 1), -1);
  EXPECT_EQ(NolvikExecuteMany(&entry, 0), -1);
  EXPECT_EQ(NolvikExecuteMany(&entry, -3), -1);
  EXPECT_EQ(NolvikExecuteManyWithin(nullptr, 1, 10), -1);
  EXPECT_EQ(NolvikExecuteManyWithin(&entry, 0, 10), -1);
  EXPECT_EQ(NolvikExecuteManyWithin(&entry, 1, 0), -1);
  EXPECT_EQ(NolvikExecuteManyWithin(&entry, 1, -5), -1);
  EXPECT_EQ(entry.result, -7);
  EXPECT_EQ(entry.code, -7);
  EXPECT_EQ(entry.reply, nullptr);
  EXPECT_EQ(entry.description, nullptr);
  EXPECT_EQ(LastError().code, 113);
  EXPECT_TRUE(drive(1).commands().empty());
}

// Every entry succeeded, one after a busy first attempt: the records keep what they held.
TEST_P(Parallel, BatchThatSucceedsLeavesTheRecords) {
  SetExecuteRetryTimes(2);
  drive(2).script(Drive::Busy());
  MarkLastError();
  std::vector<NolvikExchange> entries = {Entry(1, "AC"), Entry(2, "AC", "AC="), Entry(3, "VE")};
  EXPECT_EQ(NolvikExecuteMany(entries.data(), 3), 3);
  auto out = Take(entries);
  EXPECT_EQ(out[1].reply, "AC=" + *drive(2).param("AC"));
  EXPECT_EQ(out[1].code, 0);
  EXPECT_EQ(LastError().code, 113);
  EXPECT_EQ(ThreadError().code, 113);
  EXPECT_EQ(drive(2).commands().size(), 2u);
}

// Each thread reads its own failure; the process-wide record holds the latest of them.
TEST_P(Parallel, EachThreadKeepsItsOwnFailure) {
  drive(2).set_default_reply("?9");
  constexpr int kThreads = 6;
  std::vector<nvtest::Error> seen(kThreads);
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string command = "T" + std::to_string(t);
      for (int k = 0; k < 5; ++k) {
        // Even threads meet "Port is not open.", odd ones the drive's refusal.
        auto run = nvtest::Execute(t % 2 ? 2 : 0, command.c_str());
        if (run.result == 0) failed.fetch_add(1);
        std::this_thread::yield();
      }
      seen[t] = ThreadError();
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failed.load(), kThreads * 5);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_EQ(seen[t].command, "T" + std::to_string(t));
    EXPECT_EQ(seen[t].code, t % 2 ? 103 : 101);
    EXPECT_EQ(seen[t].description, t % 2 ? "?9" : "Port is not open.");
  }
  // A thread that met no failure has an empty record.
  nvtest::Error fresh{-1, "x", "x"};
  std::thread([&] { fresh = ThreadError(); }).join();
  EXPECT_EQ(fresh.code, 0);
  EXPECT_EQ(fresh.command, "");
  EXPECT_EQ(fresh.description, "");
  NolvikGetThreadErrorInfo(nullptr);
}

TEST(ParallelSetting, OnlyZeroAndOneAreTaken) {
  EXPECT_EQ(NolvikGetParallelDrives(), 0);
  MarkLastError();
  for (int32_t bad : {2, -1, 100, INT32_MIN}) {
    EXPECT_EQ(NolvikSetParallelDrives(bad), 0) << bad;
    EXPECT_EQ(NolvikGetParallelDrives(), 0);
  }
  EXPECT_EQ(NolvikSetParallelDrives(1), 1);
  EXPECT_EQ(NolvikGetParallelDrives(), 1);
  EXPECT_EQ(NolvikSetParallelDrives(7), 0);
  EXPECT_EQ(NolvikGetParallelDrives(), 1);
  EXPECT_EQ(NolvikSetParallelDrives(0), 1);
  EXPECT_EQ(NolvikGetParallelDrives(), 0);
  EXPECT_EQ(LastError().code, 113);
}

// Threads that wrote their own records, one still running, do not keep the library loaded.
TEST(ParallelSetting, LibraryStillUnloads) {
  namespace fs = std::filesystem;
  fs::path copy = fs::path(nvtest::TestDir()) / "libnolvik-parallel.so";
  fs::copy_file(NOLVIK_LIBRARY_PATH, copy, fs::copy_options::overwrite_existing);
  for (int round = 0; round < 2; ++round) {
    void* lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto set = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(lib, "NolvikSetParallelDrives"));
    auto execute = reinterpret_cast<int32_t (*)(uint16_t, const char*, char**)>(
        dlsym(lib, "ExecuteVexlCommand"));
    auto thread_error =
        reinterpret_cast<void (*)(NolvikErrorInfo*)>(dlsym(lib, "NolvikGetThreadErrorInfo"));
    auto many =
        reinterpret_cast<int32_t (*)(NolvikExchange*, int32_t)>(dlsym(lib, "NolvikExecuteMany"));
    ASSERT_TRUE(set && execute && thread_error && many);
    EXPECT_EQ(set(1), 1);
    auto fail_and_read = [&] {
      char* reply = nullptr;
      EXPECT_EQ(execute(0, "AC", &reply), 0);
      free(reply);
      NolvikExchange entry = Entry(0, "AC");
      EXPECT_EQ(many(&entry, 1), 0);
      free(entry.reply);
      free(entry.description);
      NolvikErrorInfo info{};
      thread_error(&info);
      EXPECT_EQ(info.code, 101);
      free(info.command);
      free(info.description);
    };
    fail_and_read();
    std::atomic<bool> release{false};
    std::atomic<bool> done{false};
    std::thread lingering([&] {
      fail_and_read();
      done = true;
      while (!release) std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(nvtest::Eventually([&] { return done.load(); }));
    std::thread([&] { fail_and_read(); }).join();
    ASSERT_EQ(dlclose(lib), 0);
    EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
    release = true;
    lingering.join();
  }
}

// A batch within a limit may leave a dropped drive's reconnect running when it returns:
// unloading the library then waits for it instead of leaving its thread in unmapped code.
TEST(ParallelSetting, LibraryUnloadsWhileABatchsReconnectRuns) {
  namespace fs = std::filesystem;
  nvtest::Drives drives(nvtest::NumberedAddresses(nvtest::Prefix(1), 2), Mode::kTcp,
                        nvtest::DrivesSetup().NotAdded());
  fs::path copy = fs::path(nvtest::TestDir()) / "libnolvik-reconnect.so";
  fs::copy_file(NOLVIK_LIBRARY_PATH, copy, fs::copy_options::overwrite_existing);
  void* lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto add = reinterpret_cast<int32_t (*)(const char*)>(dlsym(lib, "AddAxis"));
  auto open = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(lib, "Open"));
  auto is_open = reinterpret_cast<int32_t (*)()>(dlsym(lib, "IsOpen"));
  auto many = reinterpret_cast<int32_t (*)(NolvikExchange*, int32_t, int32_t)>(
      dlsym(lib, "NolvikExecuteManyWithin"));
  ASSERT_TRUE(add && open && is_open && many);
  for (const auto& address : drives.addresses()) ASSERT_EQ(add(address.c_str()), 1);
  ASSERT_EQ(open(1), 1);
  drives[2].Stop();
  ASSERT_TRUE(nvtest::Eventually([&] { return is_open() == 0; }));
  std::vector<NolvikExchange> entries = {Entry(1, "AC"), Entry(2, "AC")};
  EXPECT_EQ(many(entries.data(), 2, 10), 1);
  for (auto& e : entries) {
    free(e.reply);
    free(e.description);
  }
  ASSERT_EQ(dlclose(lib), 0);
  EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
  // Past the reconnect's connection wait: a thread of it still running would crash now.
  std::this_thread::sleep_for(200ms);
}

}  // namespace
