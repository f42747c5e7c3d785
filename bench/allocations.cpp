/*
 * Keeps one atomic count for the process, raised by one in each Admit call and read by
 * HeapAllocations; relaxed order suffices, as the count guards no other data.
 */
#include "allocations.h"

#include <atomic>

#include "support/replaced_new.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

bool replaced_new::Admit(size_t) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return true;
}

namespace bench {

uint64_t HeapAllocations() {
  return g_allocations.load(std::memory_order_relaxed);
}

}  // namespace bench
