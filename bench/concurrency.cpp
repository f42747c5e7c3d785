/*
 * Measures how many reads per second the library completes with 1, 4 and 16 drives, one thread
 * calling each drive, over UDP and then TCP. The threads gather at a start gate, read until a
 * common end time and add their counts to shared totals, from which one rate per case is reported.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "library_ops.h"
#include "scenarios.h"

namespace bench {

void MeasureConcurrency(const Options& options, Report& report) {
  for (Mode mode : {Mode::kUdp, Mode::kTcp}) {
    for (int drives : {1, 4, 16}) {
      std::string measure = DriveCountText(drives) + ", one thread each";
      if (!OpenDrives(drives, mode)) {
        report.Add({"concurrency", measure, ModeName(mode), 0, "cmd/s", {}, {}, "open failed"});
        CloseDrives();
        continue;
      }
      std::atomic<int> ready{0};
      std::atomic<bool> go{false};
      std::atomic<long> done{0};
      std::atomic<long> failed{0};
      Clock::time_point start;
      Clock::time_point end;
      std::vector<std::thread> threads;
      for (int t = 0; t < drives; ++t) {
        // The node is copied because t changes while the threads start; everything else is
        // captured by reference and outlives them through the joins below.
        threads.emplace_back([&, node = static_cast<uint16_t>(t + 1)] {
          ready.fetch_add(1);
          while (!go.load()) std::this_thread::yield();
          // Counted locally and added once at the end, so that the threads do not contend for a
          // shared counter between calls.
          long ok = 0;
          long bad = 0;
          while (Clock::now() < end) (LibraryRead(node) ? ok : bad)++;
          done.fetch_add(ok);
          failed.fetch_add(bad);
        });
      }
      while (ready.load() < drives) std::this_thread::yield();
      start = Clock::now();
      end = start + std::chrono::milliseconds(options.duration_ms);
      // start and end are plain variables: they must be set before this store, which publishes
      // them to the threads waiting on go.
      go.store(true);
      for (auto& t : threads) t.join();
      // Taken after the joins, so calls that run past the end time are covered: 5100 reads in 1.02
      // s give 5000 cmd/s.
      double seconds = MicrosSince(start) / 1e6;
      std::string note = failed ? std::to_string(failed.load()) + " failed" : "";
      report.Add({"concurrency", measure, ModeName(mode), static_cast<double>(done) / seconds,
                  "cmd/s", std::nullopt, std::nullopt, note});
      CloseDrives();
    }
  }
}

}  // namespace bench
