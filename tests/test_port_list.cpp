// The port list under stress, through Open: two processes opening at once keep each
// other's entries and never share a port; a damaged file or a stuck lock holder does not
// stop an Open. The second process is this program run again for one disabled test.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"
#include "support/files.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const uint16_t kFirstPort = nvtest::Port();  // seeded; both processes hand out ports above it
const uint16_t kLastPort = nvtest::Port(99);
constexpr int kPerProcess = 40;  // addresses of each process
constexpr int kWindow = 4;       // drives in one Open
constexpr int kRounds = 300;
constexpr auto kRoundTime = std::chrono::seconds(30);

using nvtest::Slurp;
using nvtest::Spit;

int32_t Key(const std::string& address) {
  in_addr a{};
  inet_pton(AF_INET, address.c_str(), &a);
  int32_t key;
  std::memcpy(&key, &a.s_addr, sizeof key);
  return key;
}

// "key=port" lines of the file, as the library wrote them.
std::map<int32_t, int> Entries(const fs::path& ini) {
  std::map<int32_t, int> entries;
  std::istringstream in(Slurp(ini));
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos || line.front() == '[') continue;
    entries.emplace(std::stoi(line.substr(0, eq)), std::stoi(line.substr(eq + 1)));
  }
  return entries;
}

fs::path IniPath() {
  return fs::path(nvtest::TestDir()) / "Nolvik Lib.ini";
}

std::string Address(int role, int k) {
  return nvtest::Prefix() + std::to_string(10 + 100 * role + k);
}

// What one process saw, written for the parent.
struct Tally {
  int rounds = 0;
  int opens_ok = 0;
  int lost = 0;     // an entry this process had seen saved was gone
  int moved = 0;    // an entry came back with another port
  int clashes = 0;  // a file holding one port for two addresses
  int unbound = 0;  // a drive that did not answer from its listed port
};

std::string ToText(const Tally& t) {
  std::ostringstream s;
  s << t.rounds << " " << t.opens_ok << " " << t.lost << " " << t.moved << " " << t.clashes << " "
    << t.unbound;
  return s.str();
}

Tally FromText(const std::string& text) {
  Tally t;
  std::istringstream(text) >> t.rounds >> t.opens_ok >> t.lost >> t.moved >> t.clashes >> t.unbound;
  return t;
}

int Clashes(const std::map<int32_t, int>& entries) {
  std::set<int> ports;
  int clashes = 0;
  for (const auto& [key, port] : entries) clashes += !ports.insert(port).second;
  return clashes;
}

// One process's part: rounds of Open over a window of its own drives that slides over
// all of them, each round checking that every entry it has seen saved is still there
// with its port, and that the drives answer from the listed ports.
void RunRounds(int role, const fs::path& dir) {
  const fs::path ini = dir / "Nolvik Lib.ini";
  std::vector<std::unique_ptr<nolvik::sim::Drive>> sims;
  for (int k = 0; k < kPerProcess; ++k) {
    sims.push_back(std::make_unique<nolvik::sim::Drive>(Address(role, k)));
    ASSERT_TRUE(sims.back()->Start()) << Address(role, k);
  }
  // The reads check the port a drive answers from, not how fast: a loaded machine under a
  // sanitizer may miss the default 30 ms.
  SetExecuteTimeOut(250);
  Tally tally;
  std::map<int32_t, int> seen;
  const auto deadline = Clock::now() + kRoundTime;
  for (int round = 0; round < kRounds && Clock::now() < deadline; ++round) {
    ClearAllAxes();
    const int first = round % (kPerProcess - kWindow + 1);
    for (int k = first; k < first + kWindow; ++k) AddAxis(Address(role, k).c_str());
    tally.opens_ok += Open(0) == 1;
    const auto entries = Entries(ini);
    for (int k = first; k < first + kWindow; ++k) {
      const auto at = entries.find(Key(Address(role, k)));
      if (at == entries.end()) continue;
      seen.emplace(at->first, at->second);
      double value = 0;
      sims[static_cast<size_t>(k)]->clear_requests();
      const bool answered = ReadAccelerationRate(static_cast<uint16_t>(k - first + 1), &value);
      const auto peer = sims[static_cast<size_t>(k)]->last_udp_peer_port();
      tally.unbound += !answered || !peer || *peer != at->second;
    }
    for (const auto& [key, port] : seen) {
      const auto at = entries.find(key);
      tally.lost += at == entries.end();
      tally.moved += at != entries.end() && at->second != port;
    }
    tally.clashes += Clashes(entries) != 0;
    Close();
    ++tally.rounds;
  }
  ClearAllAxes();
  for (auto& s : sims) s->Stop();
  Spit(dir / ("report." + std::to_string(role)), ToText(tally));
  EXPECT_EQ(tally.opens_ok, tally.rounds);
  EXPECT_EQ(static_cast<int>(seen.size()), kPerProcess);
}

// Run only as the second process: the role and the shared configuration come from the
// environment.
TEST(PortListChild, DISABLED_OpensInRounds) {
  const char* role = std::getenv("NOLVIK_PORTLIST_ROLE");
  const char* home = std::getenv("NOLVIK_PORTLIST_HOME");
  const char* dir = std::getenv("NOLVIK_PORTLIST_DIR");
  const char* start = std::getenv("NOLVIK_PORTLIST_START_MS");
  if (!role || !home || !dir || !start) GTEST_SKIP() << "run by TwoProcessesOpeningAtOnce";
  setenv("XDG_CONFIG_HOME", home, 1);
  // Both processes begin together, so that their Opens overlap from the first round.
  const auto at = std::chrono::system_clock::time_point(milliseconds(std::atoll(start)));
  std::this_thread::sleep_until(
      std::min(at, std::chrono::system_clock::now() + milliseconds(5000)));
  RunRounds(std::atoi(role), dir);
}

pid_t Spawn(int role, const std::string& start_ms) {
  return nvtest::SpawnSelf(
      "PortListChild.DISABLED_OpensInRounds",
      {"NOLVIK_PORTLIST_ROLE=" + std::to_string(role),
       "NOLVIK_PORTLIST_HOME=" + std::string(std::getenv("XDG_CONFIG_HOME")),
       "NOLVIK_PORTLIST_DIR=" + nvtest::TestDir(), "NOLVIK_PORTLIST_START_MS=" + start_ms},
      nvtest::TestDir() + "/child." + std::to_string(role) + ".log");
}

TEST(PortList, TwoProcessesOpeningAtOnceKeepEveryEntry) {
  nvtest::SeedPorts({nvtest::Address(1)}, kFirstPort);
  const auto start = std::chrono::duration_cast<milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()) +
                     milliseconds(500);
  const pid_t a = Spawn(0, std::to_string(start.count()));
  const pid_t b = Spawn(1, std::to_string(start.count()));
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  const int status_a = nvtest::Reap(a, milliseconds(90000));
  const int status_b = nvtest::Reap(b, milliseconds(90000));
  EXPECT_EQ(status_a, 0) << Slurp(nvtest::TestDir() + "/child.0.log");
  EXPECT_EQ(status_b, 0) << Slurp(nvtest::TestDir() + "/child.1.log");

  for (int role = 0; role < 2; ++role) {
    const Tally t = FromText(Slurp(nvtest::TestDir() + "/report." + std::to_string(role)));
    std::printf(
        "process %d: %d rounds, %d opens ok, %d lost, %d moved, %d clashing files, "
        "%d drives off their port\n",
        role, t.rounds, t.opens_ok, t.lost, t.moved, t.clashes, t.unbound);
    EXPECT_GT(t.rounds, kPerProcess) << role;
    EXPECT_EQ(t.opens_ok, t.rounds) << role;
    EXPECT_EQ(t.lost + t.moved + t.clashes + t.unbound, 0) << role;
  }
  // Every entry of both, the seeded one too, each with a port of its own in the range.
  const auto entries = Entries(IniPath());
  EXPECT_EQ(entries.size(), 1u + 2 * kPerProcess);
  EXPECT_EQ(entries.count(Key(nvtest::Address(1))), 1u);
  for (int role = 0; role < 2; ++role) {
    for (int k = 0; k < kPerProcess; ++k) {
      const auto at = entries.find(Key(Address(role, k)));
      ASSERT_NE(at, entries.end()) << Address(role, k);
      EXPECT_GE(at->second, kFirstPort);
      EXPECT_LE(at->second, kLastPort);
    }
  }
  EXPECT_EQ(Clashes(entries), 0);
  for (const auto& e : fs::directory_iterator(nvtest::TestDir())) {
    EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
  }
}

// Drives at host .2 (listed with port 90 of the block) and .3 (not listed), opened
// with whatever file the test left.
class OpenWithFile : public ::testing::Test {
 protected:
  void SetUp() override {
    sims_ = std::make_unique<nvtest::Drives>(
        std::vector<std::string>{nvtest::Address(2), nvtest::Address(3)}, nvtest::Mode::kUdp,
        nvtest::DrivesSetup().NotAdded());
    nvtest::SeedPorts({nvtest::Address(2)}, nvtest::Port(90));
    good_ = Slurp(IniPath());
  }
  void TearDown() override { sims_.reset(); }

  int OpenBoth() {
    ClearAllAxes();
    AddAxis(nvtest::Address(2).c_str());
    AddAxis(nvtest::Address(3).c_str());
    return Open(0);
  }
  // Both drives answer, each from the port it was given.
  void ExpectPorts(uint16_t first, uint16_t second) {
    for (uint16_t node : {1, 2}) {
      double value = 0;
      EXPECT_EQ(ReadAccelerationRate(node, &value), 1) << node;
      EXPECT_EQ((*sims_)[node].last_udp_peer_port(), node == 1 ? first : second) << node;
    }
  }

  std::unique_ptr<nvtest::Drives> sims_;
  std::string good_;
};

TEST_F(OpenWithFile, DamagedButReadableFileStillOpensEveryDrive) {
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 131 + 7) & 0xFF);
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"a line cut short", good_ + std::to_string(Key(nvtest::Address(9))) + "=22"},
      {"binary garbage around the list", garbage + "\n" + good_ + garbage.substr(0, 512)},
      {"zero bytes and CR LF", std::string("\0\r\n", 3) + good_ + std::string("1\0=2\r\n", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Spit(IniPath(), c.content);
    EXPECT_EQ(OpenBoth(), 1) << nvtest::LastError().description;
    ExpectPorts(nvtest::Port(90), nvtest::Port(91));
    // The next Open finds the new drive's port where this one saved it.
    EXPECT_EQ(OpenBoth(), 1);
    ExpectPorts(nvtest::Port(90), nvtest::Port(91));
  }
}

// A process that holds the lock and never lets go costs an Open its bounded wait, no
// more; the drives open with the ports the file gives, and the file is left alone.
TEST_F(OpenWithFile, StuckLockHolderDoesNotHangOpen) {
  const std::string lock_path = IniPath().string() + ".lock";
  const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const auto start = Clock::now();
  EXPECT_EQ(OpenBoth(), 1);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, milliseconds(1000));
  EXPECT_LT(took, milliseconds(3000));
  ExpectPorts(nvtest::Port(90), nvtest::Port(91));
  EXPECT_TRUE(Slurp(IniPath()) == good_);

  ::close(fd);
  EXPECT_EQ(OpenBoth(), 1);
  ExpectPorts(nvtest::Port(90), nvtest::Port(91));
  EXPECT_EQ(Entries(IniPath()).at(Key(nvtest::Address(3))), nvtest::Port(91));
}

}  // namespace
