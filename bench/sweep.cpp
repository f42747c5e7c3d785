// The drive sweep: N drives that answer after a fixed delay D, read once each per round in
// four ways, interleaved round by round so that all four see the same machine load.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drive_host.h"
#include "drive_threads.h"
#include "environment.h"
#include "fan_out_client.h"
#include "library_ops.h"
#include "nolvik.h"
#include "process_stats.h"
#include "scenarios.h"

namespace bench {
namespace {

constexpr int kAnswering = kSweepDrives - 1;  // the last sweep drive is silent
constexpr int kSilentAmong = 16;
constexpr int kSilentDelayUs = 500;
constexpr int kFanOutTimeoutMs = 1000;
constexpr int kWarmUpRounds = 2;

struct SweepPlan {
  std::vector<int> counts;
  std::vector<int> delays_us;
  int rounds;     // per case, at most
  int budget_ms;  // per case: fewer rounds when the case is slow
  int silent_rounds;
};

// Both plans keep the 500 us delay: the silent case runs only at kSilentDelayUs, and JudgeSweep
// looks up rows named 0.5 ms.
SweepPlan PlanFor(const Options& options) {
  if (options.quick) return {{1, 16}, {500}, 5, 200, 2};
  return {{1, 4, 16, 64}, {100, 500, 2000}, 60, 2500, 15};
}

std::string DelayText(int us) {
  char buf[32];
  // %g drops trailing zeros, so 500 gives "0.5 ms" and 2000 gives "2 ms". The text becomes part of
  // the row names that JudgeSweep searches for.
  std::snprintf(buf, sizeof buf, "%g ms", us / 1000.0);
  return buf;
}

// Lists the sweep drives `nodes` (0-based among the sweep drives) as nodes 1.. and opens.
bool OpenSweepDrives(const std::vector<int>& nodes, Mode mode,
                     std::vector<std::string>* addresses) {
  // The previous case's drives go first, so that this case's nodes are numbered from 1 again, as
  // the read functions expect.
  Close();
  ClearAllAxes();
  addresses->clear();
  for (int k : nodes) {
    addresses->push_back(DriveAddress(kFirstSweepNode + k));
    AddAxis(addresses->back().c_str());
  }
  return Open(OpenMode(mode)) == 1;
}

std::vector<int> FirstNodes(int count) {
  std::vector<int> nodes;
  for (int k = 0; k < count; ++k) nodes.push_back(k);
  return nodes;
}

// One "AC" read of every listed drive in one NolvikExecuteMany; the number that succeeded.
int BatchRead(int count) {
  std::vector<NolvikExchange> entries(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    entries[static_cast<size_t>(k)] = {
        static_cast<uint16_t>(k + 1), "AC", "AC=", 0, 0, nullptr, nullptr};
  }
  int ok = NolvikExecuteMany(entries.data(), count);
  // Both strings are released for each entry, whether or not its read succeeded. The callers time
  // the whole function, so this is part of the batch figure.
  for (auto& e : entries) {
    DeleteString(e.reply);
    DeleteString(e.description);
  }
  return ok;
}

// Waits for each drive before asking the next, so the delays add up: 16 drives at 0.5 ms need at
// least 8 ms.
int SerialRead(int count) {
  int ok = 0;
  for (int node = 1; node <= count; ++node) ok += LibraryRead(static_cast<uint16_t>(node));
  return ok;
}

// The samples of one way of reading the drives, with its failures.
struct Series {
  std::vector<double> ms;
  long failed = 0;

  // Takes microseconds, as Timed returns them, and keeps milliseconds, the unit of the rows.
  void Add(double us, long failures) {
    ms.push_back(us / 1000.0);
    failed += failures;
  }
  std::string Note(const std::string& extra = "") const {
    std::string note = failed ? std::to_string(failed) + " failed" : "";
    if (!extra.empty()) note += (note.empty() ? "" : "; ") + extra;
    return note;
  }
};

template <typename Fn>
double Timed(Fn&& fn) {
  auto start = Clock::now();
  fn();
  return MicrosSince(start);
}

// The ratio stays empty for the fan-out client's own row, which has no limit, and when the limit
// is 0 because it has no samples.
void AddRow(Report& report, const std::string& measure, Mode mode, const Series& s,
            std::optional<double> limit_ms, const std::string& extra = "") {
  Summary sum = Summarise(s.ms);
  std::optional<double> ratio;
  if (limit_ms && *limit_ms > 0) ratio = sum.median / *limit_ms;
  report.Add({"sweep", measure, ModeName(mode), sum.median, "ms", sum, ratio, s.Note(extra)});
}

// Measures one combination of mode, delay and drive count. A round runs the four ways back to
// back, and the median of each becomes a row. JudgeSweep finds these rows by their exact names, so
// a change of wording here has to be made there too.
void MeasureCase(const SweepPlan& plan, Mode mode, int delay_us, int count, Report& report) {
  const std::string name = DriveCountText(count) + ", " + DelayText(delay_us) + ": ";
  std::vector<std::string> addresses;
  NolvikSetParallelDrives(0);
  if (!OpenSweepDrives(FirstNodes(count), mode, &addresses)) {
    report.Add({"sweep", name + "setup", ModeName(mode), 0, "", {}, {}, "open failed"});
    return;
  }
  // Counted before the fan-out client and the drive threads exist, so that only the library's Open
  // can have added to it.
  const int threads_after_open = ProcessThreads();
  auto fan = FanOutClient::Connect(addresses, mode);
  if (!fan) {
    report.Add({"sweep", name + "setup", ModeName(mode), 0, "", {}, {}, "no fan-out client"});
    return;
  }
  const std::string_view frame(kReadFrame, sizeof kReadFrame - 1);
  DriveThreads threads(count);
  Series serial, per_thread, batch, limit;
  // Warm-up rounds do the same work as measured ones, but keep is false and their times are
  // dropped.
  auto round = [&](bool keep) {
    NolvikSetParallelDrives(0);
    long bad = 0;
    double us = Timed([&] { bad = count - SerialRead(count); });
    if (keep) serial.Add(us, bad);
    // Parallel mode is on only for the thread-per-drive way and is switched off again before the
    // batch read.
    NolvikSetParallelDrives(1);
    DriveThreads::Round r = threads.Run();
    if (keep) per_thread.Add(r.total_us, r.failed);
    NolvikSetParallelDrives(0);
    us = Timed([&] { bad = count - BatchRead(count); });
    if (keep) batch.Add(us, bad);
    us = Timed([&] { bad = count - fan->RoundTrip(frame, kFanOutTimeoutMs); });
    if (keep) limit.Add(us, bad);
  };
  for (int w = 0; w < kWarmUpRounds; ++w) round(false);
  auto start = Clock::now();
  // Runs three rounds whatever they cost, then goes on until the count or the budget is used up.
  // With 64 drives at 2 ms the serial read alone takes 128 ms, so 2500 ms allow at most 20 of the
  // 60 rounds.
  for (int r = 0; r < plan.rounds && (r < 3 || MicrosSince(start) < plan.budget_ms * 1000.0); ++r)
    round(true);
  double floor_ms = Summarise(limit.ms).median;
  AddRow(report, name + "one thread, default mode", mode, serial, floor_ms);
  AddRow(report, name + "thread per drive, parallel", mode, per_thread, floor_ms);
  AddRow(report, name + "NolvikExecuteMany", mode, batch, floor_ms);
  AddRow(report, name + "fan-out client (the limit)", mode, limit, std::nullopt);
  report.Add({"sweep",
              name + "threads after Open",
              ModeName(mode),
              static_cast<double>(threads_after_open),
              "threads",
              {},
              {},
              ""});
  CloseDrives();
}

// 15 answering drives and one that never answers: what the silent one costs the others.
void MeasureSilent(const SweepPlan& plan, Mode mode, Report& report) {
  std::vector<int> nodes = FirstNodes(kSilentAmong - 1);
  // Listed last, the silent drive becomes node 16; the steps below rely on that position.
  nodes.push_back(kSweepDrives - 1);
  std::vector<std::string> addresses;
  NolvikSetParallelDrives(0);
  if (!OpenSweepDrives(nodes, mode, &addresses)) {
    report.Add({"sweep", "1 of 16 silent: setup", ModeName(mode), 0, "", {}, {}, "open failed"});
    return;
  }
  // The fan-out client gets the 15 answering drives only, so that the limit does not include
  // waiting for the silent one.
  addresses.pop_back();
  auto fan = FanOutClient::Connect(addresses, mode);
  const std::string_view frame(kReadFrame, sizeof kReadFrame - 1);
  DriveThreads threads(kSilentAmong);
  Series serial, others, batch, limit;
  // Failures are counted against 15, so the silent drive's expected failure is not reported: 15
  // successes of 16 reads give 0.
  const int answering = kSilentAmong - 1;
  for (int r = 0; r < plan.silent_rounds; ++r) {
    NolvikSetParallelDrives(0);
    long bad = 0;
    serial.Add(Timed([&] { bad = answering - SerialRead(kSilentAmong); }), bad);
    NolvikSetParallelDrives(1);
    DriveThreads::Round round = threads.Run();
    // The last entry is the silent drive's own call; it is left out here, and its one failure is
    // subtracted below.
    auto slowest = std::max_element(round.call_us.begin(), round.call_us.end() - 1);
    others.Add(*slowest, round.failed - 1);
    NolvikSetParallelDrives(0);
    batch.Add(Timed([&] { bad = answering - BatchRead(kSilentAmong); }), bad);
    if (fan)
      limit.Add(Timed([&] { bad = answering - fan->RoundTrip(frame, kFanOutTimeoutMs); }), bad);
  }
  const std::string d =
      DelayText(kSilentDelayUs) + ", time-out " + std::to_string(GetExecuteTimeOut()) + " ms";
  // Without a fan-out client this is 0, and AddRow then leaves the ratios empty.
  double floor_ms = Summarise(limit.ms).median;
  AddRow(report, "1 of 16 silent: one thread, default mode", mode, serial, floor_ms, d);
  AddRow(report, "1 of 16 silent: slowest other, thread per drive", mode, others, floor_ms, d);
  AddRow(report, "1 of 16 silent: NolvikExecuteMany", mode, batch, floor_ms, d);
  AddRow(report, "1 of 16 silent: fan-out client, 15 answering", mode, limit, std::nullopt, d);
  CloseDrives();
}

}  // namespace

void MeasureSweep(const Options& options, Report& report) {
  const SweepPlan plan = PlanFor(options);
  for (int delay_us : plan.delays_us) {
    // The host lives for one pass of the loop, so the drives of one delay are gone before the next
    // delay starts its own on the same nodes.
    DriveHost host({kSweepDrives, kFirstSweepNode, delay_us, 1});
    if (!host.ok()) {
      report.Add({"sweep", "drive host, " + DelayText(delay_us), "", 0, "", {}, {}, host.error()});
      continue;
    }
    for (Mode mode : {Mode::kUdp, Mode::kTcp}) {
      for (int count : plan.counts) {
        // Keeps the silent drive, the last one, out of the ordinary cases.
        if (count <= kAnswering) MeasureCase(plan, mode, delay_us, count, report);
      }
      if (delay_us == kSilentDelayUs) MeasureSilent(plan, mode, report);
    }
  }
  // Leaves the library in its default mode for whatever runs next.
  NolvikSetParallelDrives(0);
}

}  // namespace bench
