// Simulated drives opened through the library, for tests in UDP and TCP mode.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "nolvik.h"
#include "sim/drive.h"

namespace nvtest {

enum class Mode { kUdp, kTcp };
inline const char* ModeName(const ::testing::TestParamInfo<Mode>& info) {
  return info.param == Mode::kUdp ? "Udp" : "Tcp";
}

// Writes the configuration store and the port list so that each address gets its own
// local UDP port from `first_port` upwards (from the program's block in loopback.def: test
// programs must not share ports).
void SeedPorts(const std::vector<std::string>& addresses, uint16_t first_port);

// The last-error record as plain values.
struct Error {
  int code = 0;
  std::string command;
  std::string description;
};
Error LastError();
// Sets the record to a known state (code 0 cannot be set, so a marker failure is used).
void MarkLastError();

// prefix + "2", prefix + "3", ... (prefix like "127.0.4."): `count` addresses.
std::vector<std::string> NumberedAddresses(const std::string& prefix, int count);

// How a `Drives` is set up, beyond its addresses; by default every drive is added and
// opened, and no port is seeded.
struct DrivesSetup {
  using Hook = std::function<void(int node, nolvik::sim::Drive&)>;
  // Local UDP ports from `first` upwards go into the port list, one per address.
  DrivesSetup& Seed(uint16_t first) {
    first_udp_port = first;
    return *this;
  }
  // Neither added nor opened: for a test that adds them itself, or another process.
  DrivesSetup& NotAdded() {
    add = false;
    return *this;
  }
  // Added but not opened: for a test that opens them itself.
  DrivesSetup& NotOpened() {
    open = false;
    return *this;
  }
  // Runs on each drive before it starts: parameters, faults, an observer.
  DrivesSetup& BeforeStart(Hook hook) {
    before_start = std::move(hook);
    return *this;
  }

  uint16_t first_udp_port = 0;  // 0: none seeded
  bool add = true;
  bool open = true;
  Hook before_start;
};

// Simulated drives, started, and by default added to the library and opened in `mode`.
// The destructor closes, clears the list and stops the drives.
class Drives {
 public:
  // `count` drives at NumberedAddresses(prefix, count), seeded from `first_udp_port`, added
  // and opened.
  Drives(const std::string& prefix, int count, Mode mode, uint16_t first_udp_port);
  Drives(std::vector<std::string> addresses, Mode mode, DrivesSetup setup);
  ~Drives();
  nolvik::sim::Drive& operator[](int node) { return *drives_.at(static_cast<size_t>(node - 1)); }
  int count() const { return static_cast<int>(drives_.size()); }
  int open_result() const { return open_result_; }
  const std::vector<std::string>& addresses() const { return addresses_; }

 private:
  std::vector<std::unique_ptr<nolvik::sim::Drive>> drives_;
  std::vector<std::string> addresses_;
  int open_result_ = 0;
};

// Puts every setting a test may change back to the library's default when it goes: the
// execute time-out (30 ms) and retries (1), both notice triggers off, TCP auto-reconnect on,
// one command at a time. A test changes what it needs and leaves the restore to this.
class SettingsGuard {
 public:
  SettingsGuard() = default;
  ~SettingsGuard() { RestoreDefaultSettings(); }
  SettingsGuard(const SettingsGuard&) = delete;
  SettingsGuard& operator=(const SettingsGuard&) = delete;
  static void RestoreDefaultSettings();
};

// A test run in both transports and both command modes (default, parallel).
using ModeParam = std::tuple<Mode, bool>;
inline std::string ModeParamName(const ::testing::TestParamInfo<ModeParam>& info) {
  return std::string(std::get<0>(info.param) == Mode::kUdp ? "Udp" : "Tcp") +
         (std::get<1>(info.param) ? "Parallel" : "Default");
}

// The command mode for one scope; every setting back to its default after it.
class ParallelScope : public SettingsGuard {
 public:
  explicit ParallelScope(bool parallel) { EXPECT_EQ(NolvikSetParallelDrives(parallel ? 1 : 0), 1); }
};

// A generous execute time-out for tests that check what is sent and answered, not when: the
// default 30 ms can pass before a reply on a loaded machine under a sanitizer.
class RelaxedTimeOut {
 public:
  explicit RelaxedTimeOut(int32_t milliseconds = 250) { SetExecuteTimeOut(milliseconds); }
  ~RelaxedTimeOut() { SetExecuteTimeOut(30); }
  RelaxedTimeOut(const RelaxedTimeOut&) = delete;
  RelaxedTimeOut& operator=(const RelaxedTimeOut&) = delete;
};

// A test run in UDP and in TCP mode with simulated drives opened fresh for each test.
class DrivesTest : public ::testing::TestWithParam<Mode> {
 protected:
  DrivesTest(std::string prefix, int count, uint16_t first_udp_port)
      : prefix_(std::move(prefix)), count_(count), first_udp_port_(first_udp_port) {}
  void SetUp() override {
    drives_ = std::make_unique<Drives>(prefix_, count_, GetParam(), first_udp_port_);
  }
  void TearDown() override { drives_.reset(); }

  nolvik::sim::Drive& drive(int node = 1) { return (*drives_)[node]; }
  // The commands the node received since the last call.
  std::vector<std::string> Sent(int node = 1) {
    auto c = drive(node).commands();
    drive(node).clear_requests();
    return c;
  }

  SettingsGuard settings_;
  std::unique_ptr<Drives> drives_;

 private:
  std::string prefix_;
  int count_;
  uint16_t first_udp_port_;
};

// The text of a block handed out by the library, released.
std::string TakeText(char* block);
// The command record of the last frame sent to or received from a node, as bytes.
std::string LastSent(uint16_t node);
std::string LastReceived(uint16_t node);

}  // namespace nvtest
