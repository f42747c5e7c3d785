// What the process holds, counted from /proc/self: open descriptors and threads.
#pragma once

#include <string>

namespace nvtest {

struct Resources {
  int descriptors = 0;
  int threads = 0;
  std::string descriptor_list;  // "fd -> target" lines, for a failure message
};

Resources CountResources();

}  // namespace nvtest
