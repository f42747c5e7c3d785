// The bits of the status word and of the alarm words, from their tables.
#include <cstddef>

#include "api/status/words.h"
#include "nolvik.h"

using nolvik::status::kStatusCommand;

namespace {

// The status table names no command per row, so every entry gets kStatusCommand; #Name turns the
// row's identifier into the last field's text.
constexpr NolvikBitInfo kStatusBits[] = {
#define STATUS_BIT(Name, Mask, name, text) {kStatusCommand, Mask, name, text, #Name},
#include "api/status/status_bits.def"
};

// Here the row brings its own command, which tells which alarm word the mask applies to.
constexpr NolvikBitInfo kAlarmBits[] = {
#define ALARM_BIT(Name, Command, Mask, name, text) {Command, Mask, name, text, #Name},
#include "api/status/alarm_bits.def"
};

template <size_t N>
int32_t Describe(const NolvikBitInfo (&bits)[N], int32_t index, NolvikBitInfo* info) {
  // With N entries the valid indexes are 0 to N - 1; a refusal leaves *info unwritten.
  if (!info || index < 0 || static_cast<size_t>(index) >= N) return 0;
  *info = bits[index];
  return 1;
}

}  // namespace

int32_t NolvikStatusBitCount(void) {
  return static_cast<int32_t>(sizeof kStatusBits / sizeof kStatusBits[0]);
}

int32_t NolvikGetStatusBitInfo(int32_t index, NolvikBitInfo* info) {
  return Describe(kStatusBits, index, info);
}

int32_t NolvikAlarmBitCount(void) {
  return static_cast<int32_t>(sizeof kAlarmBits / sizeof kAlarmBits[0]);
}

int32_t NolvikGetAlarmBitInfo(int32_t index, NolvikBitInfo* info) {
  return Describe(kAlarmBits, index, info);
}
