// Exports whose work needs more memory than the process may have: each must fail with a
// result and 116 in the last-error record, never let std::bad_alloc cross the C interface
// (which ends the host). Each case runs in a child process whose large allocations fail:
// an address-space limit, or under a sanitizer, its allocator's size limit.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "nolvik.h"
#include "support/child.h"
#include "support/files.h"
#include "support/fixture.h"
#include "support/run.h"
#include "support/test_env.h"

namespace {

using nvtest::Ms;

#if defined(__SANITIZE_ADDRESS__)
constexpr char kSanitizerOptions[] = "ASAN_OPTIONS";
#elif defined(__SANITIZE_THREAD__)
constexpr char kSanitizerOptions[] = "TSAN_OPTIONS";
#else
constexpr char kSanitizerOptions[] = "";
#endif
constexpr bool kSanitized = sizeof kSanitizerOptions > 1;
constexpr int kHeadroomMb = 64;

// Zeroed memory outside the allocator, so that the input itself fits under the limit.
void* MapZeroed(size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// From here on, an allocation of more than kHeadroomMb fails (the sanitizers' limit is set
// by the parent).
void LimitMemory() {
  if (kSanitized) return;
  std::ifstream status("/proc/self/status");
  std::string key;
  long kb = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> kb;
      break;
    }
  }
  ASSERT_GT(kb, 0);
  const rlim_t limit = (static_cast<rlim_t>(kb) << 10) + (rlim_t{kHeadroomMb} << 20);
  const rlimit r{limit, limit};
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &r), 0);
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
  // A sanitizer reads its options at start, the first setting of a name only: the child
  // inherits them from here.
  std::string saved;
  if (kSanitized) {
    const char* now = std::getenv(kSanitizerOptions);
    saved = now ? now : "";
    const std::string limited = saved + ":allocator_may_return_null=1:max_allocation_size_mb=" +
                                std::to_string(kHeadroomMb);
    ::setenv(kSanitizerOptions, limited.c_str(), 1);
  }
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string log = nvtest::TestDir() + "/child.log";
    pid_t pid = nvtest::SpawnSelf("OutOfMemoryChild.DISABLED_RunCase",
                                  {"NOLVIK_CASE=" + std::string(c.name)}, log);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(nvtest::Reap(pid, Ms(60000)), 0) << nvtest::Slurp(log);
  }
  if (kSanitized) ::setenv(kSanitizerOptions, saved.c_str(), 1);
}

}  // namespace
