// Reading capture files back with Debian's tshark, as a user would, with the Vexl dissector
// loaded. tshark's own warnings (it complains when run as root) go to a file nobody checks.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "shell.h"

namespace nvtest {

inline std::string DissectorPath() {
  return std::string(NOLVIK_SOURCE_DIR) + "/tools/wireshark/vexl.lua";
}

using TsharkRun = ShellRun;

// Runs tshark with `args` (each quoted for the shell) and the dissector loaded.
inline TsharkRun Tshark(const std::vector<std::string>& args) {
  std::string command = "tshark -X 'lua_script:" + DissectorPath() + "'";
  for (const std::string& a : args) {
    std::string quoted;
    for (char c : a) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += " '" + quoted + "'";
  }
  command += " 2>/dev/null";
  return Shell(command);
}

// One row per packet of `file`, one column per field (several values joined by commas),
// read in two passes.
inline std::vector<std::vector<std::string>> Fields(const std::string& file,
                                                    const std::vector<std::string>& fields,
                                                    const std::string& filter = "") {
  std::vector<std::string> args = {"-2", "-r", file, "-T", "fields", "-E", "separator=|", "-E",
                                   "occurrence=a", "-E", "aggregator=,",
                                   // Checksums are checked, so a wrong one shows as such.
                                   "-o", "ip.check_checksum:TRUE", "-o", "udp.check_checksum:TRUE",
                                   "-o", "tcp.check_checksum:TRUE"};
  if (!filter.empty()) {
    args.push_back("-Y");
    args.push_back(filter);
  }
  for (const std::string& f : fields) {
    args.push_back("-e");
    args.push_back(f);
  }
  TsharkRun run = Tshark(args);
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> row;
    size_t start = 0;
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
      row.push_back(line.substr(start, bar - start));
    }
    row.push_back(line.substr(start));
    rows.push_back(row);
  }
  return rows;
}

}  // namespace nvtest
