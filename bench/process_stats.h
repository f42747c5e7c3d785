// What the process holds: resident memory, heap in use and threads.
#pragma once

#include <cstddef>

namespace bench {

size_t ResidentBytes();
// Bytes handed out by malloc and not yet freed (mmap'ed blocks included).
size_t HeapInUse();
int ProcessThreads();

}  // namespace bench
