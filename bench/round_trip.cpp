// Floor and library are measured in alternating blocks on the same drive, so that both see
// the same machine load.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string_view>

#include "allocations.h"
#include "environment.h"
#include "library_ops.h"
#include "nolvik.h"
#include "raw_client.h"
#include "scenarios.h"

namespace bench {
namespace {

// Each series is spread over this many blocks, so a passing load on the machine touches all of
// them and not just one.
constexpr int kRounds = 20;
constexpr int kWarmUp = 200;

// The times of one kind of round trip, in microseconds, and how many of them failed.
struct Series {
  std::vector<double> us;
  int failures = 0;
};

// Times each call on its own. A failed call keeps its sample too, so time-outs raise the upper
// percentiles as well as the failure count.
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

// Follows kFloorNames; the clients and waits arrays in MeasureRoundTrips must keep the same order
// as those names.
constexpr int kFloors = std::size(kFloorNames);

// The library against the floors; its ratio is taken to the lowest floor, which it returns.
double AddSeries(Report& report, Mode mode, const char* what, const char* export_name,
                 const Series* floors, const Series& library) {
  std::string m = ModeName(mode);
  double lowest = 0;
  for (int f = 0; f < kFloors; ++f) {
    Summary s = Summarise(floors[f].us);
    report.Add({"round trip", std::string("floor ") + what + ", " + kFloorNames[f], m, s.median,
                "us", s, std::nullopt, FailureNote(floors[f])});
    // The first floor sets the start value, as 0 would otherwise stay the lowest.
    if (f == 0 || s.median < lowest) lowest = s.median;
  }
  Summary l = Summarise(library.us);
  std::string note = export_name;
  if (library.failures) note += "; " + FailureNote(library);
  // With floor medians of 30, 20 and 25 us and a library median of 28 us, the ratio is 28 / 20 =
  // 1.40. A lowest floor of 0 leaves the ratio out.
  report.Add({"round trip", std::string("library ") + what, m, l.median, "us", l,
              lowest > 0 ? std::optional<double>(l.median / lowest) : std::nullopt, note});
  return lowest;
}

// The library's read again with its traffic capture on, against the same lowest floor.
void AddCaptureSeries(Report& report, Mode mode, double lowest, const Series& library,
                      const Series& captured) {
  Summary off = Summarise(library.us);
  Summary on = Summarise(captured.us);
  std::string note = "NolvikSetTraceFile to a file";
  if (off.median > 0) {
    char ratio[32];
    // Compares with the library's own read without capture: 24 us against 20 us adds "; 1.20x
    // off". The row's ratio is still taken to the floor.
    std::snprintf(ratio, sizeof ratio, "; %.2fx off", on.median / off.median);
    note += ratio;
  }
  if (captured.failures) note += "; " + FailureNote(captured);
  report.Add({"round trip", "library read, capture on", ModeName(mode), on.median, "us", on,
              lowest > 0 ? std::optional<double>(on.median / lowest) : std::nullopt, note});
}

std::string CaptureFile() {
  // The process id keeps benchmarks that run at the same time from sharing a file.
  return (std::filesystem::temp_directory_path() /
          ("nolvik-bench-" + std::to_string(getpid()) + ".pcapng"))
      .string();
}

}  // namespace

void MeasureRoundTrips(const Options& options, Report& report) {
  const std::string_view read_frame(kReadFrame, sizeof kReadFrame - 1);
  const std::string_view write_frame(kWriteFrame, sizeof kWriteFrame - 1);
  // 10000 iterations give 500 calls per block; fewer than 20 would give 0, so at least one call is
  // made.
  int per_round = std::max(1, options.iterations / kRounds);
  const std::string capture = CaptureFile();
  for (Mode mode : {Mode::kUdp, Mode::kTcp}) {
    // Two connections, because the sleeper must be on the socket of the third floor only.
    auto raw = RawClient::Connect(DriveAddress(1), mode, false);
    auto watched = RawClient::Connect(DriveAddress(1), mode, true);
    if (!raw || !watched || !OpenDrives(1, mode)) {
      // A mode that cannot be set up leaves a row saying so, and the loop goes on to the other
      // mode.
      report.Add({"round trip", "setup failed", ModeName(mode), 0, "", {}, {}, "no drive"});
      CloseDrives();
      continue;
    }
    using Wait = RawClient::Wait;
    // The first two floors share a client and differ only in how they wait.
    RawClient* clients[kFloors] = {raw.get(), raw.get(), watched.get()};
    const Wait waits[kFloors] = {Wait::kBlocking, Wait::kBusyPoll, Wait::kBusyPoll};
    // These samples are thrown away; they take the first, slower calls out of the measured series.
    Series warm;
    Run(warm, kWarmUp, [&] { return raw->RoundTrip(read_frame, Wait::kBlocking); });
    Run(warm, kWarmUp, [&] { return LibraryRead(1); });
    // Index kFloors is the library's slot, so AddSeries can take the array itself as the floors.
    Series read[kFloors + 1];  // the floors, then the library
    Series write[kFloors + 1];
    Series captured;                // the library's read with the capture on
    uint64_t read_allocations = 0;  // over every thread, during the library's reads
    for (int r = 0; r < kRounds; ++r) {
      for (int f = 0; f < kFloors; ++f)
        Run(read[f], per_round, [&] { return clients[f]->RoundTrip(read_frame, waits[f]); });
      // The series' own samples are reserved first: only the library's allocations count.
      read[kFloors].us.reserve(read[kFloors].us.size() + per_round);
      // The counter is read right around the block, so the floors, the writes and the capture stay
      // out of the sum.
      const uint64_t before = HeapAllocations();
      Run(read[kFloors], per_round, [&] { return LibraryRead(1); });
      read_allocations += HeapAllocations() - before;
      for (int f = 0; f < kFloors; ++f)
        Run(write[f], per_round, [&] { return clients[f]->RoundTrip(write_frame, waits[f]); });
      Run(write[kFloors], per_round, [&] { return LibraryWrite(1); });
      // Starting and stopping (which writes the file out) stay outside the timed reads.
      if (NolvikSetTraceFile(capture.c_str()) == 1) {
        // Reached only when the capture started, so captured may end up shorter than the other
        // series, or empty.
        Run(captured, per_round, [&] { return LibraryRead(1); });
        NolvikSetTraceFile(nullptr);
      }
    }
    // The floor of the reads is kept for the capture row below; the writes are held against a
    // floor of their own.
    double lowest = AddSeries(report, mode, "read", LibraryReadName(), read, read[kFloors]);
    // Divided by the calls really made, per_round * kRounds, which can differ from
    // options.iterations: 10019 iterations still make 10000 calls. 5000 allocations over those are
    // 0.5 per round trip.
    report.Add({"round trip", "library read, heap allocations", ModeName(mode),
                static_cast<double>(read_allocations) / static_cast<double>(per_round * kRounds),
                "per round trip", std::nullopt, std::nullopt, "every thread of the process"});
    if (!captured.us.empty()) AddCaptureSeries(report, mode, lowest, read[kFloors], captured);
    AddSeries(report, mode, "write", LibraryWriteName(), write, write[kFloors]);
    CloseDrives();
  }
  std::error_code ignored;
  // The error code form does not throw, which matters when no capture was ever written.
  std::filesystem::remove(capture, ignored);
}

}  // namespace bench
