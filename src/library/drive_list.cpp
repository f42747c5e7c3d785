/*
 * Add lets the set decide on a duplicate before the vector grows. Readers return copies, so a
 * result outlives a later Clear.
 */
#include "library/drive_list.h"

#include "base/catch_all.h"

namespace nolvik {

bool DriveList::Add(std::string_view address) {
  std::lock_guard lock(mu_);
  // Not a structured binding: clang does not let the lambda below capture one.
  const auto inserted = listed_.emplace(address);
  if (!inserted.second) return false;
  const auto listed = inserted.first;
  CatchAll([&] { addresses_.emplace_back(address); },
           [&] {
             // Left in the set, the address would be refused as a duplicate on a retry.
             listed_.erase(listed);
             throw;
           });
  return true;
}

void DriveList::Clear() {
  // Declared outside the locked block, so the old entries are freed after unlocking.
  std::vector<std::string> old;
  std::unordered_set<std::string> old_set;
  {
    std::lock_guard lock(mu_);
    old.swap(addresses_);
    old_set.swap(listed_);
  }
}

size_t DriveList::Count() const {
  std::lock_guard lock(mu_);
  return addresses_.size();
}

std::string DriveList::AddressOf(uint16_t node) const {
  std::lock_guard lock(mu_);
  // With two entries, node 2 reads index 1 and node 3 gives empty text.
  if (node == 0 || node > addresses_.size()) return {};
  return addresses_[node - 1u];
}

std::vector<std::string> DriveList::Addresses() const {
  std::lock_guard lock(mu_);
  return addresses_;
}

}  // namespace nolvik
