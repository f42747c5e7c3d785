// nolvik-bench: command latency against the raw socket floor and the library's scale with
// drives, measured side by side in one run against simulated drives on loopback.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "drive_host.h"
#include "environment.h"
#include "library_ops.h"
#include "options.h"
#include "report.h"
#include "scenarios.h"

using namespace bench;

namespace {

std::string Context(const Options& o) {
  char host[256] = "";
  // The last byte is never offered, so a name that is cut short still ends in the buffer's zero.
  gethostname(host, sizeof host - 1);
  return std::string("host ") + host + ", " + std::to_string(std::thread::hardware_concurrency()) +
         " cores, " + std::to_string(o.iterations) + " round trips per measure, " +
         std::to_string(o.duration_ms) + " ms per concurrency case, " +
         std::to_string(o.open_repeats) + " Open/Close cycles; read " + LibraryReadName() +
         ", write " + LibraryWriteName();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int exit_code = 0;
  if (!ParseOptions(argc, argv, &options, &exit_code)) return exit_code;
  // Comes before PrivateConfig: the drive child needs no configuration and makes no temporary
  // directory.
  if (options.serve_drives > 0) {
    return ServeDrives({options.serve_drives, options.serve_first_node, options.serve_delay_us,
                        options.serve_silent, options.serve_block});
  }

  PrivateConfig config;
  // Every address of all sections is seeded at once, 193 + 64 + 64 + 160 = 481 of them, which
  // takes the ports 21700 to 22180. A section whose drives are not listed here would have no port
  // of its own.
  std::vector<std::string> addresses = DriveAddresses(kMaxDrives + kSweepDrives);
  for (const std::string& a : DriveAddresses(kServerDrives, kServerDriveBlock))
    addresses.push_back(a);
  for (const std::string& a : DriveAddresses(kSparkplugDrives, kSparkplugDriveBlock))
    addresses.push_back(a);
  for (const std::string& a : DriveAddresses(kFleetNodes * kFleetDrivesPerNode, kFleetDriveBlock))
    addresses.push_back(a);
  if (!config.ok() || !config.SeedPorts(addresses, kFirstUdpPort)) {
    std::fprintf(stderr, "nolvik-bench: cannot prepare a private configuration directory\n");
    return 1;
  }
  // The memory child comes after the seeding because it opens drives itself, with a private
  // directory of its own. The drives it reaches are served by the parent's DriveHost.
  if (!options.measure_memory.empty()) return MeasureOneOpen(options.measure_memory);
  Report report;
  const bool library = !options.sparkplug_only;
  if (library && !options.sweep_only && !options.server_only) {
    // The host lives for this block only: its destructor ends the 128 drives before the later
    // sections run. MeasureMemory must stay inside, as its children open these drives.
    DriveHost host({.count = kMaxDrives});
    if (!host.ok()) {
      std::fprintf(stderr, "nolvik-bench: simulated drives: %s\n", host.error().c_str());
      // Returning from main rather than calling exit lets PrivateConfig remove its directory.
      return 1;
    }
    MeasureRoundTrips(options, report);
    if (!options.round_trip_only) {
      MeasureSimulatedDrive(options, report);
      MeasureConcurrency(options, report);
      MeasureOpenClose(options, report);
      MeasureMemory(report);
    }
  }
  const bool rest = !options.round_trip_only;
  if (rest && library && !options.server_only) MeasureSweep(options, report);
  if (rest && library && !options.sweep_only) MeasureServer(options, report);
  if (rest && !options.sweep_only) MeasureSparkplug(options, report);
  if (rest && !options.sweep_only && !options.quick) MeasureSparkplugFleet(report);
  // Left out with --round-trip-only, which runs none of the later sections.
  if (rest) JudgeTargets(report, options.sweep_only, options.server_only, options.sparkplug_only);
  CloseDrives();

  std::string context = Context(options);
  std::printf("nolvik-bench: %s\n\n", context.c_str());
  report.Print(stdout);
  // Written after the printed report, so a bad path does not lose the results on screen.
  if (!options.json_path.empty() && !report.WriteJson(options.json_path, context)) {
    std::fprintf(stderr, "nolvik-bench: cannot write %s\n", options.json_path.c_str());
    return 1;
  }
  // Failed measurements appear as notes in the report and do not change the exit code.
  return 0;
}
