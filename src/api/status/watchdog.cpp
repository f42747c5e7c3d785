// The drive's watchdog: enable ("ZE"), time-out ("ZS") and configuration word ("ZA",
// bit 8 a flag, bits 0 to 7 a value). The readers and the time-out write take the node
// ID as 8 bits.
#include "api/catalogue/readers.h"
#include "api/guarded.h"
#include "base/text.h"
#include "library/exchange.h"
#include "nolvik.h"

using nolvik::ExecuteAndCheck;
using nolvik::Format;
using nolvik::QueryInteger;

namespace {
constexpr uint32_t kConfigFlag = 0x100;
constexpr uint32_t kConfigValue = 0xFF;
}  // namespace

// Only a stored 1 means enabled; the output is 0 after a failed read.
int32_t ReadWatchDogEnable(uint8_t node, int32_t* enabled) {
  return nolvik::Guarded(
      0, [&]() -> int32_t { return nolvik::QuerySwitch(node, "ZE", "ZE=", enabled); });
}

int32_t WriteWatchDogEnable(uint16_t node, int32_t flag) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    return nolvik::ExecuteGuarded(nolvik::Exchange(), node, flag ? "ZE1" : "ZE0");
  });
}

int32_t ReadWatchDogTimeOut(uint8_t node, uint16_t* timeout) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    if (!timeout) return 0;
    uint32_t n = 0;
    int result = QueryInteger(nolvik::Exchange(), node, "ZS", "ZS=", &n, 10);
    *timeout = static_cast<uint16_t>(n);
    return result ? 1 : 0;
  });
}

int32_t WriteWatchDogTimeOut(uint8_t node, int32_t timeout) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    return ExecuteAndCheck(nolvik::Exchange(), node, Format("ZS%d", timeout & 0xFFFF));
  });
}

int32_t ReadWatchDogConfig(uint8_t node, int32_t* flag, uint8_t* value) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    if (!flag || !value) return 0;
    uint32_t n = 0;
    int result = QueryInteger(nolvik::Exchange(), node, "ZA", "ZA=", &n, 10);
    *flag = (n & kConfigFlag) ? 1 : 0;
    *value = static_cast<uint8_t>(n & kConfigValue);
    return result ? 1 : 0;
  });
}

int32_t WriteWatchDogConfig(uint16_t node, int32_t flag, uint8_t value) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    uint32_t word = (flag ? kConfigFlag : 0) + value;
    return ExecuteAndCheck(nolvik::Exchange(), node, Format("ZA%u", word));
  });
}
