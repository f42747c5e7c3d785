// The global operator new and delete of one program, replaced so that every allocation of
// the process (the library's calls and its threads' included) passes one hook that the
// program defines: a test or benchmark that counts allocations, or one that makes them fail.
// Include it in exactly one source file of the program.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace replaced_new {

// Defined by the program: called before each allocation of `bytes`; false makes it fail as
// an exhausted heap would (std::bad_alloc, or null for the nothrow forms).
bool Admit(std::size_t bytes) noexcept;

namespace detail {

inline void* Allocate(std::size_t n) {
  if (!Admit(n)) throw std::bad_alloc();
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}

inline void* AllocateAligned(std::size_t n, std::align_val_t a) {
  if (!Admit(n)) throw std::bad_alloc();
  void* p = nullptr;
  const std::size_t alignment = std::max(sizeof(void*), static_cast<std::size_t>(a));
  if (posix_memalign(&p, alignment, n != 0 ? n : 1) != 0) throw std::bad_alloc();
  return p;
}

inline void* AllocateOrNull(std::size_t n) noexcept {
  if (!Admit(n)) return nullptr;
  return std::malloc(n != 0 ? n : 1);
}

}  // namespace detail
}  // namespace replaced_new

void* operator new(std::size_t n) {
  return replaced_new::detail::Allocate(n);
}
void* operator new[](std::size_t n) {
  return replaced_new::detail::Allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return replaced_new::detail::AllocateOrNull(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return replaced_new::detail::AllocateOrNull(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  return replaced_new::detail::AllocateAligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return replaced_new::detail::AllocateAligned(n, a);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
