/*
 * Times the simulated drive's classify-and-answer path in process and reports the median of the
 * batch averages.
 */
#include <string>

#include "library_ops.h"
#include "scenarios.h"
#include "sim/state.h"

namespace bench {

void MeasureSimulatedDrive(const Options& options, Report& report) {
  constexpr int kBatch = 1000;
  nolvik::sim::DriveState state("127.0.9.250");
  state.model.set_param("AC", "25.000");
  const std::string frame(kReadFrame, sizeof kReadFrame - 1);
  std::vector<double> us;
  size_t sink = 0;
  // At least five batches: 2000 iterations alone would give two.
  int batches = std::max(5, options.iterations / kBatch);
  for (int b = 0; b < batches; ++b) {
    auto start = Clock::now();
    for (int k = 0; k < kBatch; ++k) {
      auto request = nolvik::sim::ClassifyRequest(frame, false, 40000);
      // Using the sizes keeps the compiler from dropping the calls.
      sink += nolvik::sim::Answer(state, request).size();
    }
    us.push_back(MicrosSince(start) / kBatch);
    // Cleared outside the timed span.
    state.traffic.Clear();
  }
  Summary s = Summarise(us);
  std::string note = sink ? "request in, reply bytes out; sockets not included" : "no reply";
  report.Add({"sim drive", "reply path per request (model only)", "", s.median, "us", s,
              std::nullopt, note});
}

}  // namespace bench
