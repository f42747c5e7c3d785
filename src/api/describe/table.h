// One row of a description table (parameters, readings): by index, by name, or its public
// description copied out. A row keeps that description in its member `info`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nolvik::describe {

template <typename Row, size_t N>
constexpr int32_t CountOf(const Row (&)[N]) {
  return static_cast<int32_t>(N);
}

template <typename Row, size_t N>
const Row* RowAt(const Row (&rows)[N], int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < N ? &rows[index] : nullptr;
}

// 1 and the row's description; 0 for a bad index or a null `info`, which writes nothing.
template <typename Row, size_t N, typename Info>
int32_t CopyInfo(const Row (&rows)[N], int32_t index, Info* info) {
  const Row* row = RowAt(rows, index);
  if (!row || !info) return 0;
  *info = row->info;
  return 1;
}

// The index of the row named `name`, or -1 (also for null).
template <typename Row, size_t N>
int32_t FindByName(const Row (&rows)[N], const char* name) {
  if (!name) return -1;
  for (size_t i = 0; i < N; ++i) {
    if (std::strcmp(rows[i].info.name, name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace nolvik::describe
