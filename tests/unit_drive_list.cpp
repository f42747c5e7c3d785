// DriveList::Add when memory runs out: at its first step (the duplicate set's copy of the
// address) or its second (the list's copy, after the set took it). Either way the list is
// as it was, and the address can still be added: a set that kept it would refuse it as
// listed already.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>

#include "library/drive_list.h"
#include "support/replaced_new.h"

namespace {

// While not 0, the allocations of exactly this many bytes are counted, and the one whose
// count is g_fail_at fails.
std::atomic<size_t> g_watched_size{0};
std::atomic<int> g_seen{0};
std::atomic<int> g_fail_at{0};

}  // namespace

bool replaced_new::Admit(size_t bytes) noexcept {
  if (bytes != g_watched_size.load()) return true;
  return g_seen.fetch_add(1) != g_fail_at.load();
}

namespace {

TEST(DriveListOutOfMemory, EitherCopyFailingLeavesTheListAsItWas) {
  // Longer than a short-string buffer, so that each copy allocates size + 1 bytes.
  const std::string address(300, 'a');
  for (int step : {0, 1}) {
    SCOPED_TRACE(step == 0 ? "the set's copy fails" : "the list's copy fails");
    nolvik::DriveList list;
    ASSERT_TRUE(list.Add("127.0.0.1"));
    g_seen = 0;
    g_fail_at = step;
    g_watched_size = address.size() + 1;
    EXPECT_THROW(list.Add(address), std::bad_alloc);
    g_watched_size = 0;
    EXPECT_EQ(g_seen.load(), step + 1);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.AddressOf(2), "");
    EXPECT_EQ(list.Addresses(), std::vector<std::string>{"127.0.0.1"});
    EXPECT_TRUE(list.Add(address));
    EXPECT_EQ(list.AddressOf(2), address);
    EXPECT_FALSE(list.Add(address));
  }
}

}  // namespace
