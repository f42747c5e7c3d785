#include "support/resources.h"

#include <filesystem>
#include <system_error>

namespace nvtest {

Resources CountResources() {
  namespace fs = std::filesystem;
  Resources r;
  std::error_code ec;
  // The walk's own descriptor is among those listed, the same in every count.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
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

}  // namespace nvtest
