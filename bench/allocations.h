// Heap allocations of the benchmark's process, every thread counted: the program replaces
// the global operator new, which the library's calls and its threads reach too. The drives
// run in a child process, so what is counted is the library's (and the benchmark's own).
#pragma once

#include <cstdint>

namespace bench {

uint64_t HeapAllocations();

}  // namespace bench
