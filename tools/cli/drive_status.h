// One drive's state as the status, monitor and demo commands show it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output.h"
#include "session.h"

namespace nvcli {

struct DriveStatus {
  uint32_t status = 0;
  uint32_t alarm = 0;
  int32_t position = 0;
  int32_t encoder = 0;
  double velocity = 0;  // rev/s
  double temperature = 0;
  double voltage = 0;
  double current = 0;
};

// One drive's readings, or why they are missing.
struct DriveReading {
  uint16_t node = 0;
  bool ok = false;
  DriveStatus status;
  LastError error;
};

// The mask of a status bit by the library's name for it ("moving").
uint32_t StatusMask(const char* name);

// Brings every drive into the reply format the readings need (hexadecimal readings); stops
// at the first drive that fails.
bool PrepareDrives(Session& session);

// The status of several drives, pass after pass. A drive is brought into the reply format
// before its first reading and again after a failed pass (it may have restarted); a drive
// that fails one reading is not asked for the rest of that pass. A drive whose connection
// did not come up at Open fails the first pass; later passes try it again (over TCP the
// library reconnects it when it is back).
class StatusReader {
 public:
  StatusReader(Session& session, std::vector<uint16_t> nodes)
      : session_(session), nodes_(std::move(nodes)) {}
  std::vector<DriveReading> Read();

 private:
  void Prepare(std::vector<DriveReading>& readings);
  Session& session_;
  std::vector<uint16_t> nodes_;
  std::vector<uint16_t> prepared_;
  bool first_pass_ = true;
};
// Typed single readings for the demo's progress.
bool ReadStatusWord(Session& session, uint16_t node, uint32_t* word);
bool ReadPosition(Session& session, uint16_t node, int32_t* position);

std::vector<std::string> StatusNames(uint32_t word);
std::vector<std::string> AlarmNames(uint32_t word);
std::string JoinNames(const std::vector<std::string>& names, const char* none);

// The record of one reading: time, node, address, ok and the values or the error.
Json StatusRecord(const Session& session, const DriveReading& reading, const std::string& time);
// The same as a CSV row, and the header line of those rows.
std::string StatusCsv(const Session& session, const DriveReading& reading, const std::string& time);
std::string StatusCsvHeader();

// Why a drive's readings are missing, in words for the text and CSV forms.
std::string FailureText(const LastError& error);

// Exit code of a command that read several drives: all answered, none did, or some did.
class Outcome {
 public:
  void Add(const DriveReading& reading);
  void Add(uint16_t node, bool ok);
  int ExitCode() const;
  // The nodes that failed at least once, in the order they first failed.
  const std::vector<uint16_t>& failed() const { return failed_; }

 private:
  bool any_ok_ = false;
  std::vector<uint16_t> failed_;
};
// With text output: the drives that did not answer, on stderr.
void ReportMissing(const Session& session, const Outcome& outcome);

}  // namespace nvcli
