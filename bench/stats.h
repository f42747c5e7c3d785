// Samples and their summary: medians and spread, in the unit they were taken in.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

struct Summary {
  double median = 0;
  double p10 = 0;
  double p90 = 0;
  size_t samples = 0;
};

Summary Summarise(std::vector<double> values);

inline double MicrosSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

}  // namespace bench
