/*
 * Turns the command line into Options in one pass from left to right. Switches set a flag, while
 * options with a value go through a pointer to their field, so that one piece of code checks and
 * stores them. Any mistake prints the usage and ends the pass, with the exit code left for main to
 * return.
 */
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {
namespace {

// The --serve-* options and --measure-memory are not listed: the program passes them to its own
// children.
constexpr const char* kUsage =
    "usage: nolvik-bench [--quick] [--iterations N] [--duration-ms N] [--open-repeats N]\n"
    "                    [--round-trip-only] [--sweep-only] [--server-only]\n"
    "                    [--server-seconds N]\n"
    "                    [--sparkplug-only] [--json FILE]\n"
    "  --quick          few iterations and a reduced drive sweep (CI smoke run)\n"
    "  --iterations N   round-trip samples per measure (default 10000)\n"
    "  --duration-ms N  run time of each concurrency case (default 1000)\n"
    "  --open-repeats N Open/Close cycles per drive count and mode (default 7)\n"
    "  --round-trip-only  only the round trips against their floors\n"
    "  --sweep-only     only the drive sweep (and the targets judged from it)\n"
    "  --server-only    only the server section: nolvikd against a bare poll loop\n"
    "  --server-seconds N  measured seconds per server case (default 60, 2 with --quick)\n"
    "  --sparkplug-only only the Sparkplug sections: one edge node of 64 drives, the fleet\n"
    "  --json FILE      also write the results as JSON\n";

// Accepts a whole decimal number from least to 100000000 and leaves *out alone otherwise, so "12x"
// is refused.
bool ParseCount(const char* text, int* out, long least) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // The upper bound keeps the cast to int in range; strtol returns the limit of long on overflow,
  // which is refused here too.
  if (!end || *end != '\0' || v < least || v > 100000000) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

// False means that the program should stop at once with *exit_code: 0 after --help, 2 after an
// error. Options may be partly filled by then.
bool ParseOptions(int argc, char** argv, Options* options, int* exit_code) {
  auto usage = [&](int code) {
    std::fputs(kUsage, code == 0 ? stdout : stderr);
    *exit_code = code;
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Null for the last argument, which is how a missing value is noticed.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) return usage(0);
    if (std::strcmp(arg, "--quick") == 0) {
      // Later arguments win: "--quick --iterations 500" runs 500 round trips, the reverse order
      // 300.
      options->iterations = 300;
      options->duration_ms = 100;
      options->open_repeats = 1;
      options->quick = true;
      continue;
    }
    if (std::strcmp(arg, "--round-trip-only") == 0) {
      options->round_trip_only = true;
      continue;
    }
    if (std::strcmp(arg, "--sweep-only") == 0) {
      options->sweep_only = true;
      continue;
    }
    if (std::strcmp(arg, "--server-only") == 0) {
      options->server_only = true;
      continue;
    }
    if (std::strcmp(arg, "--sparkplug-only") == 0) {
      options->sparkplug_only = true;
      continue;
    }
    // At most one comparison matches; a null target means that the argument takes no number.
    int* target = nullptr;
    if (std::strcmp(arg, "--iterations") == 0) target = &options->iterations;
    if (std::strcmp(arg, "--duration-ms") == 0) target = &options->duration_ms;
    if (std::strcmp(arg, "--open-repeats") == 0) target = &options->open_repeats;
    if (std::strcmp(arg, "--serve-drives") == 0) target = &options->serve_drives;
    if (std::strcmp(arg, "--serve-first-node") == 0) target = &options->serve_first_node;
    if (std::strcmp(arg, "--serve-block") == 0) target = &options->serve_block;
    if (std::strcmp(arg, "--server-seconds") == 0) target = &options->server_seconds;
    long least = 1;
    // Zero is a real value for these two: DriveHost passes both even at their default of 0, and a
    // least of 1 would make its child stop with the usage text.
    if (std::strcmp(arg, "--serve-delay-us") == 0) target = &options->serve_delay_us, least = 0;
    if (std::strcmp(arg, "--serve-silent") == 0) target = &options->serve_silent, least = 0;
    if (target) {
      if (!value || !ParseCount(value, target, least)) return usage(2);
      // Steps over the value, which would otherwise be read as an argument of its own.
      ++i;
      continue;
    }
    std::string* text = nullptr;
    if (std::strcmp(arg, "--json") == 0) text = &options->json_path;
    if (std::strcmp(arg, "--measure-memory") == 0) text = &options->measure_memory;
    if (text) {
      // Only presence is checked; the text itself is judged where it is used, by MeasureOneOpen or
      // when the file is written.
      if (!value) return usage(2);
      *text = value;
      ++i;
      continue;
    }
    std::fprintf(stderr, "nolvik-bench: unknown argument %s\n", arg);
    return usage(2);
  }
  return true;
}

}  // namespace bench
