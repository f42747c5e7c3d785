// The capture against files that misbehave: a FIFO without a reader, a reader that stops
// reading or goes away, a file that cannot grow (a full disk). The capture must never block,
// slow or kill the host, and a capture that failed must still be a whole pcapng file. Each
// case runs in a child process that must exit cleanly in time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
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

const std::string kAddress = nvtest::Address(2);
constexpr off_t kFileLimit = 6000;

std::string CasePath(const char* name) {
  return std::string(std::getenv("NOLVIK_CASE_DIR")) + "/" + name;
}

void Commands(int count) {
  for (int i = 0; i < count; ++i) EXPECT_EQ(nvtest::Execute(1, "MV").result, 1);
}

// A FIFO with this process as its reader, which never reads; its buffer as small as it goes.
int StalledReader(const std::string& path) {
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
  int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(reader, 0);
  ::fcntl(reader, F_SETPIPE_SZ, 4096);
  return reader;
}

// The size of the whole pcapng blocks at the start of `data`, each checked for the same
// length at its end.
size_t WholeBlocks(const std::string& data) {
  size_t at = 0;
  while (data.size() - at >= 12) {
    uint32_t length = 0, trailer = 0;
    std::memcpy(&length, data.data() + at + 4, 4);
    if (length < 12 || length % 4 != 0 || length > data.size() - at) break;
    std::memcpy(&trailer, data.data() + at + length - 4, 4);
    if (trailer != length) break;
    at += length;
  }
  return at;
}

struct Case {
  const char* name;
  std::function<void()> run;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> all = {
      {"a FIFO without a reader fails at once",
       [] {
         const std::string fifo = CasePath("fifo");
         ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         const auto start = Clock::now();
         EXPECT_EQ(NolvikSetTraceFile(fifo.c_str()), 0);
         EXPECT_LT(nvtest::Since(start), Ms(1000));
         const nvtest::Error e = nvtest::LastError();
         EXPECT_EQ(e.code, 116);
         EXPECT_EQ(e.description, "Cannot open the capture file. Error number: 6.");
         EXPECT_EQ(NolvikGetTraceState(), 0);
         Commands(2);
       }},
      {"NOLVIK_TRACE names a FIFO without a reader",
       [] {
         // Loaded with the variable set (by the parent): the load went on without a capture.
         EXPECT_EQ(NolvikGetTraceState(), 0);
         Commands(2);
       }},
      {"a reader that stops reading slows nothing",
       [] {
         const std::string fifo = CasePath("fifo");
         const int reader = StalledReader(fifo);
         ASSERT_EQ(NolvikSetTraceFile(fifo.c_str()), 1);
         Commands(200);  // far more than the FIFO takes
         auto start = Clock::now();
         EXPECT_EQ(Close(), 1);
         EXPECT_LT(nvtest::Since(start), Ms(1000));
         start = Clock::now();
         EXPECT_EQ(NolvikSetTraceFile(nullptr), 1);
         EXPECT_LT(nvtest::Since(start), Ms(1000));
         ::close(reader);
       }},
      {"a reader that goes away ends the capture as failed",
       [] {
         const std::string fifo = CasePath("fifo");
         const int reader = StalledReader(fifo);
         ASSERT_EQ(NolvikSetTraceFile(fifo.c_str()), 1);
         ::close(reader);
         Commands(20);
         EXPECT_TRUE(nvtest::Eventually([] {
           Commands(1);
           return NolvikGetTraceState() == -1;
         }));
         Commands(2);
       }},
      {"a file that cannot grow ends at its last whole block",
       [] {
         // As a full disk: writes past the limit fail (EFBIG, the signal ignored).
         ::signal(SIGXFSZ, SIG_IGN);
         const rlimit limit{kFileLimit, kFileLimit};
         ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
         const std::string path = CasePath("full.pcapng");
         ASSERT_EQ(NolvikSetTraceFile(path.c_str()), 1);
         EXPECT_TRUE(nvtest::Eventually([] {
           Commands(5);
           return NolvikGetTraceState() == -1;
         }));
         EXPECT_EQ(NolvikSetTraceFile(nullptr), 1);
         const std::string data = nvtest::Slurp(path);
         EXPECT_GT(data.size(), 1000u);
         EXPECT_EQ(WholeBlocks(data), data.size());
       }},
  };
  return all;
}

TEST(CaptureFaultsChild, DISABLED_RunCase) {
  const char* name = std::getenv("NOLVIK_CASE");
  if (!name) GTEST_SKIP() << "run by CaptureFaults.EachCaseExitsCleanly";
  nvtest::SeedPorts({kAddress}, nvtest::Port());
  nvtest::RelaxedTimeOut relaxed;
  AddAxis(kAddress.c_str());
  ASSERT_EQ(Open(0), 1);
  for (const Case& c : Cases()) {
    if (c.name == std::string(name)) return c.run();
  }
  ADD_FAILURE() << "no case " << name;
}

TEST(CaptureFaults, EachCaseExitsCleanly) {
  nolvik::sim::Drive drive(kAddress);
  ASSERT_TRUE(drive.Start());
  int n = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string dir = nvtest::TestDir() + "/case" + std::to_string(++n);
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    std::vector<std::string> env = {"NOLVIK_CASE=" + std::string(c.name), "NOLVIK_CASE_DIR=" + dir};
    if (std::string(c.name).find("NOLVIK_TRACE") != std::string::npos) {
      ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
      env.push_back("NOLVIK_TRACE=" + dir + "/fifo");
    }
    const std::string log = dir + "/child.log";
    pid_t pid = nvtest::SpawnSelf("CaptureFaultsChild.DISABLED_RunCase", env, log);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(nvtest::Reap(pid, Ms(20000)), 0) << nvtest::Slurp(log);
  }
}

}  // namespace
