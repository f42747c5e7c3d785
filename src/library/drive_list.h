// The drive list: the addresses AddAxis added, in node order (node n is entry n - 1), each
// listed once. It keeps its entries and the set behind the duplicate check together under
// one lock, so every reader sees both alike. Its code is in library/instance.cpp, where the
// node check of every command reads the count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace nolvik {

class DriveList {
 public:
  // Appends the address; false when it is listed already. Out of memory throws and leaves
  // the list as it was.
  bool Add(std::string_view address);
  void Clear();
  size_t Count() const;
  // The address of node n; an empty text outside the list.
  std::string AddressOf(uint16_t node) const;
  std::vector<std::string> Addresses() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> addresses_;
  std::unordered_set<std::string> listed_;  // the same addresses, for a constant-time check
};

}  // namespace nolvik
