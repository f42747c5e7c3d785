// One drive's state as the status, monitor and demo commands show it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

inline constexpr uint32_t kStatusMoving = 0x0010;

// Brings every drive into the reply format the readings need (hexadecimal readings).
bool PrepareDrives(Session& session);
// Reads everything; false at the first failed reading (the error is left for ReportError).
bool ReadDriveStatus(Session& session, uint16_t node, DriveStatus* out);
bool ReadStatusWord(Session& session, uint16_t node, uint32_t* word);
bool ReadPosition(Session& session, uint16_t node, int32_t* position);

std::vector<std::string> StatusNames(uint32_t word);
std::vector<std::string> AlarmNames(uint32_t word);
std::string JoinNames(const std::vector<std::string>& names, const char* none);
std::string NamesJson(const std::vector<std::string>& names);
std::string StatusJson(uint16_t node, const std::string& address, const DriveStatus& s);

}  // namespace nvcli
