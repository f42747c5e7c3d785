/*
 * Reads the resident size and thread count from /proc/self and the heap use from mallinfo2, so it
 * needs Linux with glibc.
 */
#include "process_stats.h"

#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace bench {

size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t total = 0;
  size_t resident = 0;
  // An unreadable statm gives 0; with 4096-byte pages, 500 resident pages give 2048000.
  if (!(statm >> total >> resident)) return 0;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

int ProcessThreads() {
  std::error_code ec;
  int count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++count;
  }
  return count;
}

}  // namespace bench
