#include "library/prepare.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include "base/text.h"
#include "library/exchange.h"
#include "library/instance.h"
#include "nolvik.h"

namespace nolvik {
namespace {

constexpr auto kSavePause = std::chrono::milliseconds(500);
constexpr size_t kMaxNode = UINT16_MAX;

// Writes whose reply is not examined: the preparation goes on whatever the drive says.
void WriteUnchecked(uint16_t node, const std::string& command) {
  (void)ExecuteAndCheck(nolvik::Exchange(), node, command, "");
}

int PrepareProtocol(uint16_t node) {
  std::string value;
  if (!QueryValue(nolvik::Exchange(), node, "PR", "PR=", value)) return 0;
  const uint32_t v = ParseUnsigned(value, 10);
  if (WantedProtocol(v) != v)
    WriteUnchecked(node, Format("PR%d", static_cast<int>(WantedProtocol(v))));
  return 1;
}

int PrepareNumberFormat(uint16_t node) {
  std::string value;
  if (!QueryValue(nolvik::Exchange(), node, "IF", "IF=", value)) return 0;
  if (value == "D") WriteUnchecked(node, "IFH");
  return 1;
}

}  // namespace

int PrepareOneDrive(uint16_t node) {
  if (!PrepareProtocol(node)) return 0;
  return PrepareNumberFormat(node);
}

int PrepareAll(int32_t save) {
  size_t count = std::min(App().drive_list.Count(), kMaxNode);
  for (size_t n = 1; n <= count; ++n) {
    auto node = static_cast<uint16_t>(n);
    if (node == 1) {
      // An opening query to the first drive; only the queries below decide the result.
      std::string ignored;
      (void)QueryValue(nolvik::Exchange(), node, "IF", "IF=", ignored);
    }
    if (!PrepareOneDrive(node)) return 0;
  }
  if (save == 0) return 1;
  for (size_t n = 1; n <= count; ++n) WriteUnchecked(static_cast<uint16_t>(n), "SA");
  // The drives need the time to write their parameters away.
  std::this_thread::sleep_for(kSavePause);
  return 1;
}

int PrepareDrive(uint16_t node) {
  if (!PrepareNumberFormat(node)) return 0;
  return PrepareProtocol(node);
}

}  // namespace nolvik
