// Command-line options of nolvik-bench.
#pragma once

#include <string>

namespace bench {

struct Options {
  int iterations = 10000;        // round-trip samples per measure
  int duration_ms = 1000;        // per concurrency case
  int open_repeats = 7;          // Open/Close cycles per drive count and mode
  std::string json_path;         // empty: no JSON
  int serve_drives = 0;          // internal: run as the drive host with this many drives
  int serve_first_node = 1;      // internal: the drive host's first drive
  int serve_delay_us = 0;        // internal: the drive host's reply delay
  int serve_silent = 0;          // internal: the drive host's last drives that never answer
  int serve_block = 9;           // internal: the third byte of the drive host's addresses
  int server_seconds = 0;        // per server case; 0: 60, or 2 with --quick
  bool quick = false;            // the reduced run CI can afford
  bool round_trip_only = false;  // only the round-trip section
  bool sweep_only = false;       // only the drive sweep and its targets
  bool server_only = false;      // only the server section and its targets
  bool sparkplug_only = false;   // only the Sparkplug sections and their targets
  std::string measure_memory;    // internal: "udp:16" measures one Open in this process
};

// Parses argv; on a bad or help argument prints the usage and returns false with *exit_code set.
bool ParseOptions(int argc, char** argv, Options* options, int* exit_code);

}  // namespace bench
