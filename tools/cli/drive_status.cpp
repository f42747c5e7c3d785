#include "drive_status.h"

#include "nolvik.h"

namespace nvcli {
bool PrepareDrives(Session& session) {
  // The library brings every drive into the reply format its readers expect.
  return session.Track(1, SetCommParam(0));
}

bool ReadStatusWord(Session& session, uint16_t node, uint32_t* word) {
  return session.Track(node, ReadStatusCode(node, word));
}

bool ReadPosition(Session& session, uint16_t node, int32_t* position) {
  return session.Track(node, ReadImmediatePosition(node, position));
}

bool ReadDriveStatus(Session& session, uint16_t node, DriveStatus* out) {
  // The velocity reading takes an 8-bit node ID.
  auto small = static_cast<uint8_t>(node);
  return ReadStatusWord(session, node, &out->status) &&
         session.Track(node, ReadAlarmCode(node, &out->alarm)) &&
         ReadPosition(session, node, &out->position) &&
         session.Track(node, ReadImmediateEncoder(node, &out->encoder)) &&
         (node > UINT8_MAX ||
          session.Track(node, ReadImmediateActualVelocity(small, &out->velocity))) &&
         session.Track(node, ReadImmediateTemperature(node, &out->temperature)) &&
         session.Track(node, ReadImmediateVoltage(node, &out->voltage)) &&
         session.Track(node, ReadImmediateActualCurrent(node, &out->current));
}

std::vector<std::string> StatusNames(uint32_t word) {
  std::vector<std::string> names;
#define STATUS_BIT(mask, name) \
  if (word & (mask)) names.push_back(name);
#include "status_bits.def"
  return names;
}

std::vector<std::string> AlarmNames(uint32_t word) {
  std::vector<std::string> names;
#define ALARM_BIT(mask, name) \
  if (word & (mask)) names.push_back(name);
#include "alarm_bits.def"
  return names;
}

std::string JoinNames(const std::vector<std::string>& names, const char* none) {
  if (names.empty()) return none;
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

std::string NamesJson(const std::vector<std::string>& names) {
  std::string out = "[";
  for (const auto& n : names) out += (out.size() > 1 ? "," : "") + JsonString(n);
  return out + "]";
}

std::string StatusJson(uint16_t node, const std::string& address, const DriveStatus& s) {
  return "{\"node\":" + std::to_string(node) + ",\"address\":" + JsonString(address) +
         ",\"status\":" + std::to_string(s.status) +
         ",\"status_bits\":" + NamesJson(StatusNames(s.status)) +
         ",\"alarm\":" + std::to_string(s.alarm) +
         ",\"alarm_bits\":" + NamesJson(AlarmNames(s.alarm)) +
         ",\"position\":" + std::to_string(s.position) +
         ",\"encoder\":" + std::to_string(s.encoder) +
         ",\"velocity\":" + JsonNumber(s.velocity, 3) +
         ",\"temperature\":" + JsonNumber(s.temperature, 1) +
         ",\"voltage\":" + JsonNumber(s.voltage, 1) + ",\"current\":" + JsonNumber(s.current, 2) +
         "}";
}

}  // namespace nvcli
