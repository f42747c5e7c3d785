/*
 * Reduces samples to a count, a median and two percentiles, sorting its own copy.
 */
#include "stats.h"

#include <algorithm>

namespace bench {
namespace {

double At(const std::vector<double>& sorted, double q) {
  // Rounds to the nearest rank: ten samples at q 0.90 give 8.1 + 0.5, so index 8.
  size_t i = static_cast<size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

}  // namespace

Summary Summarise(std::vector<double> values) {
  Summary s;
  s.samples = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  s.p10 = At(values, 0.10);
  s.p90 = At(values, 0.90);
  return s;
}

}  // namespace bench
