// The performance targets, judged from the measured rows. A missed target is reported,
// never turned into a failing exit: speed depends on the machine.
#include "environment.h"
#include "library_ops.h"
#include "scenarios.h"

namespace bench {
namespace {

constexpr double kRoundTripLimit = 1.5;
constexpr double kOpenGrowthLimit = 2.0;
constexpr double kMemoryLimitKb = 1024;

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

}  // namespace

void JudgeTargets(Report& report) {
  const std::string big = DriveCountText(kMaxDrives);
  for (Mode mode : {Mode::kUdp, Mode::kTcp}) {
    const std::string m = ModeName(mode);
    for (const char* what : {"read", "write"}) {
      auto library = report.Find("round trip", std::string("library ") + what, m);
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
    std::optional<double> growth;
    if (one && many && *one > 0) growth = *many / *one;
    Judge(report, "Open per drive, " + big + " / 1 drive", m, growth, "x",
          growth && *growth <= kOpenGrowthLimit, "<= 2x");
    auto t1 = report.Find("memory", "kit threads, 1 drive", m);
    auto tn = report.Find("memory", "kit threads, " + big, m);
    std::optional<double> grown;
    if (t1 && tn) grown = *tn - *t1;
    Judge(report, "kit threads added, 1 -> " + big, m, grown, "threads", grown && *grown <= 0, "0");
    auto heap = report.Find("memory", "heap added per drive, " + big, m);
    Judge(report, "heap per drive, " + big, m, heap, "KB", heap && *heap < kMemoryLimitKb,
          "kilobytes (< 1024 KB)");
  }
}

}  // namespace bench
