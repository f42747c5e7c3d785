// The drives a command works on: the global options, opening the connections through the
// library, executing commands with the counts the statistics line reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output.h"

namespace nvcli {

struct GlobalOptions {
  std::vector<std::string> drives;
  bool tcp = false;
  int timeout_ms = -1;  // -1 keeps the library's default
  int retries = -1;
  bool json = false;
  ColorMode color = ColorMode::kAuto;
};

struct Stats {
  uint64_t sent = 0;
  uint64_t received = 0;  // commands that got any reply
  uint64_t errors = 0;    // commands that failed
  std::string Line() const;
};

// Vexl commands are printable ASCII; a control character (a carriage return above all)
// would end the frame early and smuggle in a second command.
bool IsSafeCommand(const std::string& command);

class Session {
 public:
  explicit Session(const GlobalOptions& options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Adds the drives and opens them; prints the error and returns false on failure.
  bool Open();
  uint16_t count() const { return static_cast<uint16_t>(options_.drives.size()); }
  const std::string& address(uint16_t node) const { return options_.drives.at(node - 1u); }
  const GlobalOptions& options() const { return options_; }
  const Style& out() const { return out_; }
  const Style& err() const { return err_; }
  Stats& stats() { return stats_; }

  // Counts one library call to the node with its result; returns result == 1.
  bool Track(uint16_t node, int32_t result);
  // ExecuteVexlCommand, counted.
  bool Execute(uint16_t node, const std::string& command, std::string* reply);
  // A query answered "CODE=value": the value; false (error recorded or printed) otherwise.
  bool Query(uint16_t node, const std::string& code, std::string* value);
  // The same for a command whose reply names another code ("IV0" -> "IV=...").
  bool QueryAs(uint16_t node, const std::string& command, const std::string& code,
               std::string* value);
  // Prints the last-error record for a failure on `node`.
  void ReportError(int node) const;

 private:
  GlobalOptions options_;
  Style out_;
  Style err_;
  Stats stats_;
  std::string unexpected_;  // a reply of the wrong shape, which the library accepted
  bool opened_ = false;
};

}  // namespace nvcli
