// Floor and library are measured in alternating blocks on the same drive, so that both see
// the same machine load.
#include <string_view>

#include "environment.h"
#include "library_ops.h"
#include "raw_client.h"
#include "scenarios.h"

namespace bench {
namespace {

constexpr int kRounds = 20;
constexpr int kWarmUp = 200;

struct Series {
  std::vector<double> us;
  int failures = 0;
};

template <typename Fn>
void Run(Series& s, int count, Fn&& fn) {
  for (int k = 0; k < count; ++k) {
    auto start = Clock::now();
    bool ok = fn();
    s.us.push_back(MicrosSince(start));
    if (!ok) ++s.failures;
  }
}

std::string FailureNote(const Series& s) {
  return s.failures ? std::to_string(s.failures) + " failed" : "";
}

void AddPair(Report& report, Mode mode, const char* what, const char* export_name,
             const Series& floor, const Series& library) {
  Summary f = Summarise(floor.us);
  Summary l = Summarise(library.us);
  std::string m = ModeName(mode);
  report.Add({"round trip", std::string("floor ") + what + " (raw socket)", m, f.median, "us", f,
              std::nullopt, FailureNote(floor)});
  std::string note = export_name;
  if (library.failures) note += ", " + FailureNote(library);
  report.Add({"round trip", std::string("library ") + what, m, l.median, "us", l,
              f.median > 0 ? std::optional<double>(l.median / f.median) : std::nullopt, note});
}

}  // namespace

void MeasureRoundTrips(const Options& options, Report& report) {
  const std::string_view read_frame(kReadFrame, sizeof kReadFrame - 1);
  const std::string_view write_frame(kWriteFrame, sizeof kWriteFrame - 1);
  int per_round = std::max(1, options.iterations / kRounds);
  for (Mode mode : {Mode::kUdp, Mode::kTcp}) {
    auto raw = RawClient::Connect(DriveAddress(1), mode);
    if (!raw || !OpenDrives(1, mode)) {
      report.Add({"round trip", "setup failed", ModeName(mode), 0, "", {}, {}, "no drive"});
      CloseDrives();
      continue;
    }
    Series warm;
    Run(warm, kWarmUp, [&] { return raw->RoundTrip(read_frame); });
    Run(warm, kWarmUp, [&] { return LibraryRead(1); });
    Series floor_read, floor_write, lib_read, lib_write;
    for (int r = 0; r < kRounds; ++r) {
      Run(floor_read, per_round, [&] { return raw->RoundTrip(read_frame); });
      Run(lib_read, per_round, [&] { return LibraryRead(1); });
      Run(floor_write, per_round, [&] { return raw->RoundTrip(write_frame); });
      Run(lib_write, per_round, [&] { return LibraryWrite(1); });
    }
    AddPair(report, mode, "read", LibraryReadName(), floor_read, lib_read);
    AddPair(report, mode, "write", LibraryWriteName(), floor_write, lib_write);
    CloseDrives();
  }
}

}  // namespace bench
