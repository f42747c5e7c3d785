#include "drive_status.h"

#include <cstdlib>

#include "nolvik.h"

namespace nvcli {
namespace {

constexpr uint32_t kProtocolAcknowledge = 4;
constexpr uint32_t kProtocolAddress = 8;
constexpr uint32_t kProtocolKeep = 0x1F3;

}  // namespace

bool PrepareDrives(Session& session) {
  for (uint16_t node = 1; node <= session.count(); ++node) {
    std::string format;
    std::string reply;
    if (!session.Query(node, "IF", &format)) return false;
    if (format == "D" && !session.Execute(node, "IFH", &reply)) return false;
    std::string protocol;
    if (!session.Query(node, "PR", &protocol)) return false;
    uint32_t v = static_cast<uint32_t>(std::strtoul(protocol.c_str(), nullptr, 10));
    if ((v & kProtocolAcknowledge) && !(v & kProtocolAddress)) continue;
    uint32_t fixed = (v & kProtocolKeep) | kProtocolAcknowledge;
    if (!session.Execute(node, "PR" + std::to_string(fixed), &reply)) return false;
  }
  return true;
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
