// A small stand-in for the library's self-description, built only while include/nolvik.h
// lacks it (server/CMakeLists.txt); it goes when the library describes itself.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/library.h"

namespace {

// A row's position is the parameter number that callers pass, so inserting or reordering rows
// changes the meaning of numbers they already hold. The three flags are readable, writable and
// indexed, in that order.
const NolvikParameterInfo kParameters[] = {
    {"AccelerationRate", "AC", NOLVIK_TYPE_REAL, 1, 1, 0, -1e9, 1e9},
    {"DecelerationRate", "DE", NOLVIK_TYPE_REAL, 1, 1, 0, -1e9, 1e9},
    {"Velocity", "VE", NOLVIK_TYPE_REAL, 1, 1, 0, -1e9, 1e9},
    {"JogSpeed", "JS", NOLVIK_TYPE_REAL, 1, 1, 0, -1e9, 1e9},
    {"DistanceOrPosition", "DI", NOLVIK_TYPE_INT32, 1, 1, 0, -2147483648.0, 2147483647.0},
};
// Rows are addressed by position here too: NolvikConvertReading() uses its reading argument as the
// index. The velocity factor of 1/60 turns a raw 600 into 10 rev/s.
const NolvikReadingInfo kReadings[] = {
    {"position", "IP", "IP=", NOLVIK_READING_COUNTER, 1, "counts", "ReadImmediatePosition"},
    {"velocity", "IV0", "IV=", NOLVIK_READING_SCALED, 1.0 / 60, "rev/s",
     "ReadImmediateActualVelocity"},
    {"status", "SC", "SC=", NOLVIK_READING_WORD, 1, "", "ReadStatusCode"},
    {"alarm", "AL", "AL=", NOLVIK_READING_WORD, 1, "", "ReadAlarmCode"},
};
const NolvikBitInfo kStatusBits[] = {
    {"SC", 0x0001, "enabled", "Motor enabled", "IsMotorEnabled"},
    {"SC", 0x0010, "moving", "Moving", "IsMoving"},
    {"SC", 0x0020, "jogging", "Jogging", "IsJogging"},
    {"SC", 0x0200, "alarm", "Alarm present", "IsInAlarm"},
};
const NolvikBitInfo kAlarmBits[] = {
    {"AL", 0x0001, "position-limit", "Position limit", "IsInAlarmPositionLimit"},
    {"AL", 0x0002, "ccw-limit", "CCW limit", "IsInAlarmCCWLimit"},
    {"AL", 0x0004, "cw-limit", "CW limit", "IsInAlarmCWLimit"},
    {"AL", 0x0080, "over-current", "Over current", "IsInAlarmOverCurrent"},
};

// N is deduced from the table, so the range check follows when rows are added. On a bad index or a
// null info nothing is written.
template <typename T, size_t N>
int32_t Get(const T (&table)[N], int32_t index, T* info) {
  if (index < 0 || index >= static_cast<int32_t>(N) || !info) return 0;
  *info = table[index];
  return 1;
}

// The null test sits in the loop condition, so a null name ends the search before strcmp() sees it
// and gives -1. The match is exact, including case.
template <typename T, size_t N>
int32_t Find(const T (&table)[N], const char* name) {
  for (size_t i = 0; name && i < N; ++i) {
    if (std::strcmp(table[i].name, name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

extern "C" {

int32_t NolvikParameterCount(void) { return static_cast<int32_t>(std::size(kParameters)); }
int32_t NolvikGetParameterInfo(int32_t index, NolvikParameterInfo* info) {
  return Get(kParameters, index, info);
}
int32_t NolvikFindParameter(const char* name) { return Find(kParameters, name); }
int32_t NolvikReadingCount(void) { return static_cast<int32_t>(std::size(kReadings)); }
int32_t NolvikGetReadingInfo(int32_t index, NolvikReadingInfo* info) {
  return Get(kReadings, index, info);
}
int32_t NolvikFindReading(const char* name) { return Find(kReadings, name); }
int32_t NolvikStatusBitCount(void) { return static_cast<int32_t>(std::size(kStatusBits)); }
int32_t NolvikGetStatusBitInfo(int32_t index, NolvikBitInfo* info) {
  return Get(kStatusBits, index, info);
}
int32_t NolvikAlarmBitCount(void) { return static_cast<int32_t>(std::size(kAlarmBits)); }
int32_t NolvikGetAlarmBitInfo(int32_t index, NolvikBitInfo* info) {
  return Get(kAlarmBits, index, info);
}

// The texts are string literals: they stay valid for the whole run and must not be freed.
// NOLVIK_E_NO_RESPONSE is the 102 here.
const char* NolvikErrorText(int32_t code) {
  switch (code) {
    case 0: return "";
    case 100: return "Open failed.";
    case 101: return "Port is not open.";
    case 102: return "Drive did not respond.";
    case 103: return "Incorrect response.";
    case 105: return "Command is empty.";
    case 112: return "Drive is busy.";
    case 113: return "Invalid Node ID.";
    case 116: return "Exception.";
    default: return "Unknown error code.";
  }
}

// Finds the prefix anywhere in the reply and reads the digits after it in base 16. The kind then
// decides the sign: "IP=FFFFFFF6" is a signed 32-bit -10, "IV=FDA8" is a signed 16-bit -600 and so
// -10 rev/s, while a status or alarm word stays unsigned.
int32_t NolvikConvertReading(int32_t reading, const char* reply, double* value) {
  if (!value) return 0;
  *value = 0;
  if (reading < 0 || reading >= NolvikReadingCount() || !reply) return 0;
  const NolvikReadingInfo& r = kReadings[reading];
  const char* at = std::strstr(reply, r.prefix);
  if (!at) return 0;
  char* end = nullptr;
  unsigned long raw = std::strtoul(at + std::strlen(r.prefix), &end, 16);
  // strtoul() leaves end at its start when it finds no digits, which tells a missing number from a
  // real zero.
  if (end == at + std::strlen(r.prefix)) return 0;
  if (r.kind == NOLVIK_READING_COUNTER) *value = static_cast<int32_t>(static_cast<uint32_t>(raw));
  if (r.kind == NOLVIK_READING_SCALED) *value = static_cast<int16_t>(raw & 0xFFFF) * r.factor;
  if (r.kind == NOLVIK_READING_WORD) *value = static_cast<double>(raw & 0xFFFFFFFFul);
  return 1;
}

int32_t NolvikReadParameter(uint16_t node, int32_t parameter, double* value) {
  if (!value || parameter < 0 || parameter >= NolvikParameterCount()) return 0;
  char* reply = nullptr;
  int32_t ok = ExecuteVexlCommand(node, kParameters[parameter].code, &reply);
  // Copied before DeleteString() gives the reply back to the library. A null reply becomes an
  // empty text, which cannot contain the prefix and so fails below.
  std::string text = reply ? reply : "";
  DeleteString(reply);
  std::string prefix = std::string(kParameters[parameter].code) + "=";
  auto at = text.find(prefix);
  if (!ok || at == std::string::npos) return 0;
  *value = std::atof(text.c_str() + at + prefix.size());
  return 1;
}

int32_t NolvikWriteParameter(uint16_t node, int32_t parameter, double value) {
  if (parameter < 0 || parameter >= NolvikParameterCount()) return 0;
  const NolvikParameterInfo& p = kParameters[parameter];
  // NaN needs its own test because both comparisons are false for it. The range check also keeps
  // the integer cast below within 32 bits, as the INT32 row's limits are those of int32_t.
  if (!std::isfinite(value) || value < p.minimum || value > p.maximum) return 0;
  char command[64];
  if (p.type == NOLVIK_TYPE_REAL) {
    // A velocity of 2.5 is sent as "VE2.500".
    std::snprintf(command, sizeof command, "%s%.3f", p.code, value);
  } else {
    // The cast drops the fraction, so 12.9 is sent as 12 and -12.9 as -12.
    std::snprintf(command, sizeof command, "%s%d", p.code, static_cast<int>(value));
  }
  char* reply = nullptr;
  int32_t ok = ExecuteVexlCommand(node, command, &reply);
  // Success needs a '%' in the reply, not just a completed exchange. It is looked for before the
  // reply is released.
  bool acknowledged = reply && std::strchr(reply, '%');
  DeleteString(reply);
  return ok && acknowledged ? 1 : 0;
}

// Asks for the drive's number format and switches it from decimal to hexadecimal, since
// NolvikConvertReading() reads digits in base 16. A drive that does not answer the first question
// gives 0, which lets Lane::Probe() use this call as its test for life.
int32_t NolvikPrepareDrive(uint16_t node) {
  char* reply = nullptr;
  int32_t ok = ExecuteVexlCommand(node, "IF", &reply);
  bool decimal = reply && std::strstr(reply, "IF=D");
  DeleteString(reply);
  if (!ok) return 0;
  if (decimal) {
    reply = nullptr;
    ExecuteVexlCommand(node, "IFH", &reply);
    DeleteString(reply);
  }
  return 1;
}

}  // extern "C"
