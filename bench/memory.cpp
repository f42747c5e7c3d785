// Each Open is measured in a fresh child process: in a process that has already opened
// and closed drives, freed memory is reused and hides what an Open adds.
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "child_process.h"
#include "environment.h"
#include "library_ops.h"
#include "nolvik.h"
#include "process_stats.h"
#include "scenarios.h"

namespace bench {
namespace {

// Covers the child's whole run up to its line: start, seeding, the warm-up Open and the measured
// one.
constexpr int kChildWaitMs = 30000;

struct Figures {
  double heap = 0;
  double resident = 0;
  int threads = 0;
  int ok = 0;
};

// Takes a line such as "memory 1048576 2097152 3 1": heap bytes, resident bytes, threads, and 1 if
// Open succeeded. An empty line, which ReadLine gives for a timeout or a dead child, fails here.
bool ParseFigures(const std::string& line, Figures* f) {
  std::istringstream in(line);
  std::string tag;
  return static_cast<bool>(in >> tag >> f->heap >> f->resident >> f->threads >> f->ok) &&
         tag == "memory";
}

}  // namespace

// The child's side: target is a mode and a count, "tcp:16" for 16 drives over TCP. A count outside
// 1 to kMaxDrives returns 2 without printing, which the parent reports as a failed measurement.
int MeasureOneOpen(const std::string& target) {
  Mode mode = target.rfind("tcp:", 0) == 0 ? Mode::kTcp : Mode::kUdp;
  int n = std::atoi(target.c_str() + target.find(':') + 1);
  if (n <= 0 || n > kMaxDrives) return 2;
  // Read before the warm-up Open, so the thread figure is all the library runs, not just what the
  // second Open adds.
  int baseline_threads = ProcessThreads();
  // A first Open of one drive starts what every Open shares: the kit's threads, the
  // configuration.
  OpenDrives(1, mode);
  // Closes the warm-up drive and builds the new list ahead of the first readings, so the list's
  // own memory is not counted as Open's.
  ListDrives(n);
  size_t heap0 = HeapInUse();
  size_t rss0 = ResidentBytes();
  int ok = Open(OpenMode(mode)) == 1;
  size_t heap1 = HeapInUse();
  size_t rss1 = ResidentBytes();
  int threads = ProcessThreads() - baseline_threads;
  CloseDrives();
  // Subtracted as doubles because memory can shrink: 4000 - 5000 in size_t would wrap to a huge
  // number instead of giving -1000.
  std::printf("memory %.0f %.0f %d %d\n", static_cast<double>(heap1) - static_cast<double>(heap0),
              static_cast<double>(rss1) - static_cast<double>(rss0), threads, ok);
  return 0;
}

void MeasureMemory(Report& report) {
  for (Mode mode : {Mode::kUdp, Mode::kTcp}) {
    for (int n : {1, 16, kMaxDrives}) {
      std::string drives = DriveCountText(n);
      std::string m = ModeName(mode);
      // Destroyed at the end of each pass, so one child is reaped before the next starts and they
      // do not disturb each other.
      ChildProcess child({"--measure-memory", m + ":" + std::to_string(n)});
      Figures f;
      if (!child.started() || !ParseFigures(child.ReadLine(kChildWaitMs), &f)) {
        report.Add({"memory",
                    "heap added per drive, " + drives,
                    m,
                    0,
                    "KB",
                    {},
                    {},
                    "measurement failed"});
        continue;
      }
      std::string note = f.ok ? "" : "Open failed";
      // Bytes to KB per drive: 1048576 bytes over 16 drives are 64 KB each.
      report.Add(
          {"memory", "heap added per drive, " + drives, m, f.heap / n / 1024, "KB", {}, {}, note});
      report.Add({"memory",
                  "resident added per drive, " + drives,
                  m,
                  f.resident / n / 1024,
                  "KB",
                  {},
                  {},
                  "whole pages"});
      report.Add({"memory",
                  "kit threads, " + drives,
                  m,
                  static_cast<double>(f.threads),
                  "threads",
                  {},
                  {},
                  ""});
    }
  }
}

}  // namespace bench
