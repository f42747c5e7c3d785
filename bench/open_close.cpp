/*
 * Times Open and Close separately for 1, 16 and 128 drives in both modes and reports the medians.
 * The list is set once per count and survives Close, so each cycle reopens the same drives.
 * CloseDrives at the end empties it for the next scenario.
 */
#include "environment.h"
#include "library_ops.h"
#include "nolvik.h"
#include "scenarios.h"

namespace bench {
namespace {

constexpr int kDriveCounts[] = {1, 16, kMaxDrives};

}  // namespace

void MeasureOpenClose(const Options& options, Report& report) {
  for (Mode mode : {Mode::kUdp, Mode::kTcp}) {
    for (int n : kDriveCounts) {
      ListDrives(n);
      std::vector<double> open_ms;
      std::vector<double> close_ms;
      int failures = 0;
      // The first cycle warms up what a first Open builds once; it is not counted.
      for (int r = 0; r <= options.open_repeats; ++r) {
        auto t0 = Clock::now();
        bool ok = Open(OpenMode(mode)) == 1;
        double opened = MicrosSince(t0) / 1000.0;
        auto t1 = Clock::now();
        Close();
        double closed = MicrosSince(t1) / 1000.0;
        // The loop runs one cycle more than asked: open_repeats 7 gives eight cycles and seven
        // samples.
        if (r == 0) continue;
        // A failed Open keeps its time in the samples; the note on the Open row tells how many
        // there were.
        if (!ok) ++failures;
        open_ms.push_back(opened);
        close_ms.push_back(closed);
      }
      Summary o = Summarise(open_ms);
      Summary c = Summarise(close_ms);
      std::string note = failures ? std::to_string(failures) + " Open failed" : "";
      std::string m = ModeName(mode);
      report.Add({"open/close", "Open, " + DriveCountText(n), m, o.median, "ms", o, {}, note});
      // Derived from the median of the whole Open, not timed per drive: 8 ms for 16 drives gives
      // 0.5 ms.
      report.Add({"open/close",
                  "Open per drive, " + DriveCountText(n),
                  m,
                  o.median / n,
                  "ms",
                  {},
                  {},
                  ""});
      report.Add({"open/close", "Close, " + DriveCountText(n), m, c.median, "ms", c, {}, ""});
    }
  }
  CloseDrives();
}

}  // namespace bench
