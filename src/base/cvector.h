// CVector: a growable array with its own lock. Elements are read and written through
// copies under that lock; no element address is handed out, since an append by another
// thread may move the array.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace nolvik {

template <typename T>
class CVector {
 public:
  CVector() = default;
  CVector(const CVector& other) : items_(other.Copy()) {}
  CVector& operator=(const CVector&) = delete;

  void Append(T value) {
    std::lock_guard lock(mu_);
    items_.push_back(std::move(value));
  }
  void Empty() {
    std::vector<T> old;
    {
      std::lock_guard lock(mu_);
      old.swap(items_);
    }
  }
  size_t Count() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }
  std::optional<T> Get(size_t index) const {
    std::lock_guard lock(mu_);
    if (index >= items_.size()) return std::nullopt;
    return items_[index];
  }
  // Returns the element or `fallback` when the index is out of range.
  T GetOr(size_t index, T fallback) const {
    std::lock_guard lock(mu_);
    return index < items_.size() ? items_[index] : std::move(fallback);
  }
  bool Set(size_t index, T value) {
    std::lock_guard lock(mu_);
    if (index >= items_.size()) return false;
    items_[index] = std::move(value);
    return true;
  }
  std::vector<T> Copy() const {
    std::lock_guard lock(mu_);
    return items_;
  }
  // Runs fn(element) under the lock; false when the index is out of range.
  template <typename Fn>
  bool With(size_t index, Fn&& fn) {
    std::lock_guard lock(mu_);
    if (index >= items_.size()) return false;
    fn(items_[index]);
    return true;
  }
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    std::lock_guard lock(mu_);
    for (size_t i = 0; i < items_.size(); ++i) fn(i, items_[i]);
  }

 private:
  mutable std::mutex mu_;
  std::vector<T> items_;
};

}  // namespace nolvik
