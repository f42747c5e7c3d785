// The drives a command works on: the global options, opening the connections through the
// library, executing commands with the counts the statistics line reports, and reporting
// failures in words or as JSON.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "output.h"

namespace nvcli {

struct GlobalOptions {
  std::vector<std::string> drives;  // IPv4 addresses once the options are resolved
  bool tcp = false;
  int timeout_ms = -1;  // -1 keeps the library's default
  int retries = -1;
  bool json = false;
  ColorMode color = ColorMode::kAuto;
  std::string trace;  // capture file, empty for none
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

// What a command needs of the connections, besides a node number of its own.
inline constexpr int kAnyDrive = 0;     // it shows every drive and marks those not connected
inline constexpr int kEveryDrive = -1;  // it works on all drives together

class Session {
 public:
  explicit Session(const GlobalOptions& options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Starts the capture of --trace, if given; reports the error and returns false on failure.
  bool StartTrace();
  // Adds the drives and opens them. A drive that did not connect is remembered (see up())
  // and the others stay open. False, after reporting why, when what the command `needs`
  // is missing: a node's own connection, any drive (kAnyDrive) or every one (kEveryDrive).
  bool Open(int needs);
  uint16_t count() const { return static_cast<uint16_t>(options_.drives.size()); }
  // Nodes 1..count(), or only `only` when it is nonzero.
  std::vector<uint16_t> Nodes(uint16_t only = 0) const {
    std::vector<uint16_t> nodes;
    for (uint16_t node = 1; node <= count(); ++node) {
      if (!only || node == only) nodes.push_back(node);
    }
    return nodes;
  }
  const std::string& address(uint16_t node) const { return options_.drives.at(node - 1u); }
  Place place(uint16_t node) const { return {node, address(node)}; }
  // False for a drive whose connection did not come up at Open.
  bool up(uint16_t node) const { return !down_.count(node); }
  const LastError& open_error(uint16_t node) const { return down_.at(node); }
  const GlobalOptions& options() const { return options_; }
  bool json() const { return options_.json; }
  const Style& out() const { return out_; }
  const Style& err() const { return err_; }
  Stats& stats() { return stats_; }

  // Counts one library call to the node with its result; returns result == 1.
  bool Track(uint16_t node, int32_t result);
  // ExecuteVexlCommand, counted. On failure `error` (if given) gets the record and reply.
  bool Execute(uint16_t node, const std::string& command, std::string* reply,
               LastError* error = nullptr);
  // A command whose reply must hold `prefix` ("IV0" -> "IV="): the value text after it.
  bool Query(uint16_t node, const std::string& command, const std::string& prefix,
             std::string* value, LastError* error);

  // A failure on a drive: a JSON record on stdout with --json, a line on stderr otherwise.
  void Report(const LastError& error, uint16_t node) const;
  // A failure of the tool itself (bad arguments, no drives), in the same two forms.
  void ReportTool(const std::string& message) const;
  // The record of one executed command: node, address, command, ok, reply (and error).
  Json CommandRecord(uint16_t node, const std::string& command, bool ok, const std::string& reply,
                     const LastError& error) const;
  // The statistics line: stdout for text output, stderr when stdout carries records.
  void PrintStats(bool records_on_stdout) const;

 private:
  GlobalOptions options_;
  Style out_;
  Style err_;
  Stats stats_;
  std::map<uint16_t, LastError> down_;
  bool opened_ = false;
};

// The drive a single-drive command addresses: 1 to the number of drives; reports why not.
bool CheckNode(const Session& session, int node);

}  // namespace nvcli
