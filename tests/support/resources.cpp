/*
 * Counts entries under /proc/self, where each open descriptor and each thread has one, and can
 * repeat the count until it settles.
 */
#include "support/resources.h"

#include <filesystem>
#include <system_error>
#include <thread>

namespace nvtest {

Resources CountResources() {
  namespace fs = std::filesystem;
  Resources r;
  std::error_code ec;
  // The walk's own descriptor is among those listed, the same in every count.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    // A link that cannot be read still counts and is listed as "?".
    auto target = fs::read_symlink(entry.path(), ec);
    r.descriptor_list += entry.path().filename().string() + " -> " +
                         (ec ? std::string("?") : target.string()) + "\n";
    ++r.descriptors;
  }
  for (auto it = fs::directory_iterator("/proc/self/task", ec);
       !ec && it != fs::directory_iterator(); it.increment(ec)) {
    ++r.threads;
  }
  return r;
}

Resources CountResourcesAtMost(const Resources& limit, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    Resources r = CountResources();
    bool settled = r.descriptors <= limit.descriptors && r.threads <= limit.threads;
    // Checked after counting, so even a zero wait yields one count; after a time-out the result
    // can be above the limit, so the caller must compare.
    if (settled || std::chrono::steady_clock::now() >= deadline) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace nvtest
