// Exports whose work needs more memory than the process may have: each must fail with a
// result and 116 in the last-error record, never let std::bad_alloc cross the C interface
// (which ends the host). Each case runs in a child process whose large allocations fail:
// this program replaces the global operator new, which the library's calls reach too (the
// sanitizers' own would end the process instead of throwing).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "nolvik.h"
#include "support/child.h"
#include "support/files.h"
#include "support/fixture.h"
#include "support/replaced_new.h"
#include "support/run.h"
#include "support/test_env.h"

namespace {

using nvtest::Ms;

// While not 0, an allocation of more bytes fails with std::bad_alloc.
std::atomic<size_t> g_allocation_limit{0};

}  // namespace

bool replaced_new::Admit(size_t bytes) noexcept {
  const size_t limit = g_allocation_limit.load(std::memory_order_relaxed);
  return limit == 0 || bytes <= limit;
}

namespace {

// Zeroed memory outside the allocator, so that the input itself is no allocation.
void* MapZeroed(size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// From here on, an allocation of more than 64 MiB fails.
void LimitMemory() {
  g_allocation_limit = size_t{64} << 20;
}

void ExpectOutOfMemoryRecorded() {
  const nvtest::Error e = nvtest::LastError();
  EXPECT_EQ(e.code, 116);
  EXPECT_NE(e.description.find("Error number: 0C"), std::string::npos) << e.description;
}

struct Case {
  const char* name;
  std::function<void()> run;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> all = {
      {"a batch of 1,000,000 entries",
       [] {
         constexpr int32_t kCount = 1000000;
         auto* entries = static_cast<NolvikExchange*>(MapZeroed(sizeof(NolvikExchange) * kCount));
         ASSERT_NE(entries, nullptr);
         for (int32_t k = 0; k < kCount; ++k) {
           entries[k].node = 1;
           entries[k].command = "MV";
         }
         LimitMemory();
         EXPECT_EQ(NolvikExecuteMany(entries, kCount), 0);
         int wrong = 0;
         for (int32_t k = 0; k < kCount; ++k) {
           wrong += entries[k].result != 0 || entries[k].code != 116;
           DeleteString(entries[k].reply);
           DeleteString(entries[k].description);
         }
         EXPECT_EQ(wrong, 0);
         ExpectOutOfMemoryRecorded();
       }},
      {"an address too long to copy",
       [] {
         const size_t length = size_t{100} << 20;
         auto* address = static_cast<char*>(MapZeroed(length + 1));
         ASSERT_NE(address, nullptr);
         std::memset(address, 'a', length);
         LimitMemory();
         EXPECT_EQ(AddAxis(address), 0);
         ExpectOutOfMemoryRecorded();
         EXPECT_EQ(GetAxesCount(), 0);
       }},
  };
  return all;
}

TEST(OutOfMemoryChild, DISABLED_RunCase) {
  const char* name = std::getenv("NOLVIK_CASE");
  if (!name) GTEST_SKIP() << "run by OutOfMemory.ExportsFailWithACode";
  for (const Case& c : Cases()) {
    if (c.name == std::string(name)) return c.run();
  }
  ADD_FAILURE() << "no case " << name;
}

TEST(OutOfMemory, ExportsFailWithACode) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string log = nvtest::TestDir() + "/child.log";
    pid_t pid = nvtest::SpawnSelf("OutOfMemoryChild.DISABLED_RunCase",
                                  {"NOLVIK_CASE=" + std::string(c.name)}, log);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(nvtest::Reap(pid, Ms(60000)), 0) << nvtest::Slurp(log);
  }
}

}  // namespace
