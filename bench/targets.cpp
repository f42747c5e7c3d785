// The performance targets, judged from the measured rows. A missed target is reported,
// never turned into a failing exit: speed depends on the machine.
#include "environment.h"
#include "library_ops.h"
#include "scenarios.h"

namespace bench {
namespace {

// The target texts passed to Judge repeat these limits by hand, such as "<= 1.5x", so a limit and
// its text must change together.
constexpr double kRoundTripLimit = 1.5;
constexpr double kOpenGrowthLimit = 2.0;
constexpr double kMemoryLimitKb = 1024;
constexpr double kSweepLimit = 1.3;
constexpr double kServerLatencyLimitMs = 5;
constexpr double kServerCpuLimit = 1.5;
constexpr double kServerRateShare = 0.99;  // of the configured rate
constexpr double kSparkplugLatencyLimitMs = 20;
constexpr double kSparkplugRebirthLimitMs = 100;

// Adds one verdict row. A missing value is reported as not measured and `met` is then ignored;
// callers test the value before reading it, so `met` is simply false in that case.
void Judge(Report& report, const std::string& measure, const std::string& mode,
           std::optional<double> value, const std::string& unit, bool met,
           const std::string& target) {
  if (!value) {
    report.Add({"targets", measure, mode, 0, unit, {}, {}, target + ": not measured"});
    return;
  }
  report.Add(
      {"targets", measure, mode, *value, unit, {}, {}, target + (met ? ": met" : ": NOT met")});
}

// The sweep at 0.5 ms: the batch at 16 and 64 drives, a thread per drive at 16, each
// against the fan-out client of the same case.
void JudgeSweep(Report& report, const std::string& m) {
  // `way` has to match the wording of the sweep's own rows, while `short_name` only labels the
  // verdict.
  struct Case {
    int drives;
    const char* way;
    const char* short_name;
  } cases[] = {{16, "NolvikExecuteMany", "batch"},
               {64, "NolvikExecuteMany", "batch"},
               {16, "thread per drive, parallel", "thread per drive"}};
  for (const Case& c : cases) {
    const std::string prefix = DriveCountText(c.drives) + ", 0.5 ms: ";
    auto way = report.Find("sweep", prefix + c.way, m);
    auto limit = report.Find("sweep", prefix + "fan-out client (the limit)", m);
    std::optional<double> ratio;
    // Stays empty when either row is missing or the limit is 0. A batch of 1.8 ms against a limit
    // of 1.5 ms gives 1.2x, which meets the target.
    if (way && limit && *limit > 0) ratio = *way / *limit;
    Judge(report,
          std::string(c.short_name) + " vs fan-out, " + DriveCountText(c.drives) + ", 0.5 ms", m,
          ratio, "x", ratio && *ratio <= kSweepLimit, "<= 1.3x");
  }
  // Compares the smallest and the largest drive count that were measured. A quick run has only 1
  // and 16, so the counts without a row are skipped and the label names the largest one found.
  std::optional<double> first, last;
  std::string largest;
  for (int n : {1, 4, 16, 64}) {
    auto t = report.Find("sweep", DriveCountText(n) + ", 0.5 ms: threads after Open", m);
    if (!t) continue;
    if (!first) first = t;
    last = t;
    largest = DriveCountText(n);
  }
  std::optional<double> grown;
  if (first && last) grown = *last - *first;
  // Passes when the thread count stays level or falls; one extra thread misses the target.
  Judge(report, "sweep threads added, 1 -> " + largest, m, grown, "threads", grown && *grown <= 0,
        "0");
}

// Round trips, Open per drive, kit threads and heap, with kMaxDrives drives.
void JudgeLibrary(Report& report, const std::string& m) {
  // This text is part of the row names looked up below, so it must come from the same
  // DriveCountText as theirs.
  const std::string big = DriveCountText(kMaxDrives);
  for (const char* what : {"read", "write"}) {
    auto library = report.Find("round trip", std::string("library ") + what, m);
    // Reads and writes are each judged against every floor separately, so a run can meet one floor
    // and miss another.
    for (const char* floor_name : kFloorNames) {
      auto floor = report.Find("round trip", std::string("floor ") + what + ", " + floor_name, m);
      std::optional<double> ratio;
      if (floor && library && *floor > 0) ratio = *library / *floor;
      Judge(report, std::string(what) + " vs floor, " + floor_name, m, ratio, "x",
            ratio && *ratio <= kRoundTripLimit, "<= 1.5x");
    }
  }
  auto one = report.Find("open/close", "Open per drive, 1 drive", m);
  auto many = report.Find("open/close", "Open per drive, " + big, m);
  // How many times dearer one drive's Open gets in a large group: 2 ms alone and 3 ms among many
  // give 1.5x.
  std::optional<double> growth;
  if (one && many && *one > 0) growth = *many / *one;
  Judge(report, "Open per drive, " + big + " / 1 drive", m, growth, "x",
        growth && *growth <= kOpenGrowthLimit, "<= 2x");
  auto t1 = report.Find("memory", "kit threads, 1 drive", m);
  auto tn = report.Find("memory", "kit threads, " + big, m);
  std::optional<double> grown;
  if (t1 && tn) grown = *tn - *t1;
  Judge(report, "kit threads added, 1 -> " + big, m, grown, "threads", grown && *grown <= 0, "0");
  // The heap figure is compared as it stands, without a ratio, and exactly 1024 KB already misses.
  auto heap = report.Find("memory", "heap added per drive, " + big, m);
  Judge(report, "heap per drive, " + big, m, heap, "KB", heap && *heap < kMemoryLimitKb,
        "kilobytes (< 1024 KB)");
}

// 16 drives at 100 Hz, with 1 and with 20 clients: the full rate, no sample lost, p99 of
// 5 ms at most, the server's CPU at most 1.5x the bare poll loop's.
void JudgeServer(Report& report) {
  // The server rows are looked up under this mode only, which is why this function takes no mode.
  const std::string m = "udp";
  const std::string name = "16 drives 100 Hz";
  for (const char* clients : {"1 client", "20 clients"}) {
    const std::string who = name + ", " + clients + ": ";
    auto rate = report.Find("server", who + "rate reached", m);
    // 100 Hz times the share of 0.99 gives the 99 Hz named in the text.
    Judge(report, who + "rate", m, rate, "Hz", rate && *rate >= 100 * kServerRateShare, ">= 99 Hz");
    auto lost = report.Find("server", who + "samples lost", m);
    Judge(report, who + "samples lost", m, lost, "", lost && *lost == 0, "0");
    auto p99 = report.Find("server", who + "latency p99", m);
    Judge(report, who + "latency p99", m, p99, "ms", p99 && *p99 <= kServerLatencyLimitMs,
          "<= 5 ms");
    auto cpu = report.Find("server", who + "server CPU", m);
    // The bare loop's row carries no client count, so both client cases are divided by the same
    // figure.
    auto bare = report.Find("server", name + ": bare poll loop CPU", m);
    std::optional<double> ratio;
    if (cpu && bare && *bare > 0) ratio = *cpu / *bare;
    Judge(report, who + "CPU vs bare loop", m, ratio, "x", ratio && *ratio <= kServerCpuLimit,
          "<= 1.5x");
  }
}

// The edge node at 64 drives x 4 signals x 20 Hz, with publish_hz = 20 and deadbands 0.
void JudgeSparkplug(Report& report) {
  // Must match the start of the sparkplug rows' names, or the lookups find nothing and the targets
  // read as not measured.
  const std::string who = "64 drives x 4 signals at 20 Hz: ";
  auto lost = report.Find("sparkplug", who + "samples lost", "udp");
  Judge(report, "Sparkplug samples lost", "udp", lost, "", lost && *lost == 0, "none");
  auto p99 = report.Find("sparkplug", who + "latency p99", "udp");
  Judge(report, "Sparkplug latency p99", "udp", p99, "ms", p99 && *p99 <= kSparkplugLatencyLimitMs,
        "<= 20 ms");
  auto rebirth = report.Find("sparkplug", "rebirth of 64 drives", "udp");
  // A negative time counts as measured but never meets the target.
  Judge(report, "Sparkplug rebirth of 64 drives", "udp", rebirth, "ms",
        rebirth && *rebirth >= 0 && *rebirth <= kSparkplugRebirthLimitMs, "<= 100 ms");
  // The fleet runs outside --quick only.
  const std::string fleet = "10 nodes x 16 drives: ";
  auto nodes = report.Find("fleet", fleet + "nodes born", "udp");
  // Without the nodes row the three fleet targets are left out altogether, not listed as not
  // measured. Past this point `nodes` can be read without a test; the other two rows may still be
  // missing.
  if (!nodes) return;
  auto drives = report.Find("fleet", fleet + "drives born", "udp");
  auto crosstalk = report.Find("fleet", fleet + "cross-talk", "udp");
  Judge(report, "fleet: every NBIRTH", "udp", nodes, "", *nodes == kFleetNodes, "10 of 10");
  Judge(report, "fleet: every DBIRTH", "udp", drives, "",
        drives && *drives == kFleetNodes * kFleetDrivesPerNode, "160 of 160");
  Judge(report, "fleet: cross-talk", "udp", crosstalk, "", crosstalk && *crosstalk == 0, "none");
}

}  // namespace

// Reads only rows already in the report, so it must run after the sections that it judges.
// sparkplug_only is tested first and overrides the other two flags; sweep_only reduces the work to
// JudgeSweep in both modes; with no flag set, all four groups are judged.
void JudgeTargets(Report& report, bool sweep_only, bool server_only, bool sparkplug_only) {
  if (sparkplug_only) {
    JudgeSparkplug(report);
    return;
  }
  for (Mode mode : {Mode::kUdp, Mode::kTcp}) {
    const std::string m = ModeName(mode);
    // Ends the loop on its first pass, since the library and sweep targets are the only ones
    // judged per mode.
    if (server_only) break;
    if (!sweep_only) JudgeLibrary(report, m);
    JudgeSweep(report, m);
  }
  if (!sweep_only) JudgeServer(report);
  if (!sweep_only) JudgeSparkplug(report);
}

}  // namespace bench
