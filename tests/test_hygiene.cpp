// Resource hygiene: after Close, after many Open/Close cycles and after unloading a copy of
// the library, the process holds no more descriptors and no more threads than before.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "nolvik.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/resources.h"
#include "support/run.h"
#include "support/test_env.h"

namespace {

using nolvik::sim::Drive;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> kAddresses = {nvtest::Address(2), nvtest::Address(3)};
const uint16_t kFirstPort = nvtest::Port();

// Two running drives, listed in the library (not opened) and in the port list.
class Hygiene : public ::testing::Test {
 protected:
  void SetUp() override {
    drives_ = std::make_unique<nvtest::Drives>(
        kAddresses, nvtest::Mode::kUdp,
        nvtest::DrivesSetup().Seed(kFirstPort).NotOpened().BeforeStart([](int, Drive& d) {
          d.set_record_requests(false);
        }));
  }
  void TearDown() override { drives_.reset(); }

  // Fewer or as many descriptors and threads as `before`; the lists on failure.
  static void ExpectNoMoreThan(const nvtest::Resources& before, const char* when) {
    auto now = nvtest::CountResourcesAtMost(before);
    EXPECT_LE(now.descriptors, before.descriptors) << when << "\nbefore:\n"
                                                   << before.descriptor_list << "now:\n"
                                                   << now.descriptor_list;
    EXPECT_LE(now.threads, before.threads) << when;
  }

  nvtest::SettingsGuard settings_;
  std::unique_ptr<nvtest::Drives> drives_;
};

// Open, tried again after a Close: a loaded machine may miss the 20 ms a drive has to
// connect, and these tests are about what Open and Close leave behind, not about that.
template <typename OpenFn, typename CloseFn>
bool OpenWithRetries(OpenFn open, CloseFn close, int mode) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (open(mode) == 1) return true;
    close();
  }
  return false;
}

TEST_F(Hygiene, CloseReleasesEverythingOpenTook) {
  auto before = nvtest::CountResources();
  for (int mode : {0, 1}) {
    ASSERT_TRUE(OpenWithRetries(Open, Close, mode)) << nvtest::LastError().description;
    EXPECT_GT(nvtest::CountResources().descriptors, before.descriptors);  // sockets in use
    EXPECT_EQ(Close(), 1);
    ExpectNoMoreThan(before, mode ? "after a TCP Close" : "after a UDP Close");
    EXPECT_EQ(Close(), 1);
  }
}

// A thousand cycles, UDP and TCP in turn, each with one command: after every cycle the
// counts are back where they started.
TEST_F(Hygiene, ThousandOpenCloseCycles) {
  SetExecuteTimeOut(10);
  constexpr int kCycles = 1000;
  auto before = nvtest::CountResources();
  int peak_descriptors = 0;
  int peak_threads = 0;
  int open_failures = 0;
  int commands_failed = 0;
  auto start = Clock::now();
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    int mode = cycle % 2;
    // A loaded machine may now and then miss the 20 ms a drive has to connect.
    if (Open(mode) != 1) ++open_failures;
    auto during = nvtest::CountResources();
    peak_descriptors = std::max(peak_descriptors, during.descriptors);
    peak_threads = std::max(peak_threads, during.threads);
    double value = 0;
    if (ReadAccelerationRate(static_cast<uint16_t>(1 + cycle % 2), &value) != 1) ++commands_failed;
    ASSERT_EQ(Close(), 1);
    auto now = nvtest::CountResourcesAtMost(before);
    ASSERT_LE(now.descriptors, before.descriptors) << "cycle " << cycle << "\n"
                                                   << now.descriptor_list;
    ASSERT_LE(now.threads, before.threads) << "cycle " << cycle;
  }
  auto elapsed = nvtest::Since(start);
  ExpectNoMoreThan(before, "after the cycles");
  EXPECT_LE(open_failures, kCycles / 100);
  EXPECT_LE(commands_failed, kCycles / 100);
  auto after = nvtest::CountResources();
  std::printf(
      "[ figures  ] %d cycles in %lld ms, %d Open failures, %d commands failed; descriptors %d "
      "-> peak %d -> %d, threads %d -> peak %d -> %d\n",
      kCycles, static_cast<long long>(elapsed.count()), open_failures, commands_failed,
      before.descriptors, peak_descriptors, after.descriptors, before.threads, peak_threads,
      after.threads);
}

// Unloading a copy of the library while its connections are open stops every thread it
// started and closes every descriptor it opened.
TEST_F(Hygiene, UnloadAfterOpenLeavesNothingRunning) {
  namespace fs = std::filesystem;
  fs::path copy = fs::path(nvtest::TestDir()) / "libnolvik-hygiene.so";
  fs::copy_file(NOLVIK_LIBRARY_PATH, copy, fs::copy_options::overwrite_existing);
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode ? "TCP" : "UDP");
    auto before = nvtest::CountResources();
    void* lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto add = reinterpret_cast<int32_t (*)(const char*)>(dlsym(lib, "AddAxis"));
    auto open = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(lib, "Open"));
    auto close = reinterpret_cast<int32_t (*)()>(dlsym(lib, "Close"));
    auto read =
        reinterpret_cast<int32_t (*)(uint16_t, double*)>(dlsym(lib, "ReadAccelerationRate"));
    ASSERT_TRUE(add && open && close && read);
    for (const auto& address : kAddresses) EXPECT_EQ(add(address.c_str()), 1);
    EXPECT_TRUE(OpenWithRetries(open, close, mode));
    double value = 0;
    EXPECT_EQ(read(2, &value), 1);
    auto loaded = nvtest::CountResources();
    EXPECT_GT(loaded.threads, before.threads);  // the kit's threads run
    ASSERT_EQ(dlclose(lib), 0);
    EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
    ExpectNoMoreThan(before, "after dlclose");
    std::printf("[ figures  ] unload (%s): threads %d -> %d -> %d, descriptors %d -> %d -> %d\n",
                mode ? "tcp" : "udp", before.threads, loaded.threads,
                nvtest::CountResources().threads, before.descriptors, loaded.descriptors,
                nvtest::CountResources().descriptors);
  }
}

}  // namespace
