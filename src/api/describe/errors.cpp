// The error codes of the last-error record, from their table.
#include "base/messages.h"
#include "nolvik.h"

namespace {

// The header's constants are the table's numbers.
#define ERROR_CODE(Enumerator, Number, Constant, text) \
  static_assert(NOLVIK_E_##Constant == Number && nolvik::Enumerator == Number);
#include "base/error_codes.def"

constexpr NolvikErrorCodeInfo kCodes[] = {
#define ERROR_CODE(Enumerator, Number, Constant, text) {Number, "NOLVIK_E_" #Constant, text},
#include "base/error_codes.def"
};

constexpr int32_t kCount = static_cast<int32_t>(sizeof kCodes / sizeof kCodes[0]);

}  // namespace

int32_t NolvikErrorCodeCount(void) {
  return kCount;
}

int32_t NolvikGetErrorCodeInfo(int32_t index, NolvikErrorCodeInfo* info) {
  // Valid indexes are 0 to kCount - 1, and a refused call leaves *info unwritten.
  if (!info || index < 0 || index >= kCount) return 0;
  *info = kCodes[index];
  return 1;
}

// The search goes by code, not by table index. The text returned is in static storage, so the
// caller must not free it.
const char* NolvikErrorText(int32_t code) {
  // Zero is answered before the search, so it never reaches the unknown-code text.
  if (code == 0) return "";
  for (const NolvikErrorCodeInfo& c : kCodes) {
    if (c.code == code) return c.text;
  }
  return "Unknown error code.";
}
