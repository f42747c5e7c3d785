// The drive list exports: adding and clearing drives, their count and addresses, and the
// connection state.
#include <string>

#include "api/guarded.h"
#include "base/messages.h"
#include "base/text_block.h"
#include "library/instance.h"
#include "library/last_error.h"
#include "nolvik.h"

using namespace nolvik;

int32_t AddAxis(const char* address) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    if (!address) return 0;
    if (IsOpen()) {
      SetLastError(kErrAddWhileOpen, "", msg::kAddWhileOpen);
      return 0;
    }
    if (!App().drive_list.Add(address)) {
      SetLastError(kErrAxisExists, "", msg::kAxisExists);
      return 0;
    }
    return 1;
  });
}

int32_t ClearAllAxes(void) {
  App().drive_list.Clear();
  App().drives.ClearConnected();
  return 1;
}

int32_t GetAxesCount(void) {
  return static_cast<int32_t>(App().drive_list.Count() & 0xFFFFu);
}

void GetIPAddressListString(uint16_t* count, char** text) {
  nolvik::Guarded([&] {
    if (!count || !text) return;
    // Out of memory: an empty list rather than outputs left as they were.
    *count = 0;
    *text = nullptr;
    auto list = App().drive_list.Addresses();
    *count = static_cast<uint16_t>(list.size());
    std::string joined;
    for (size_t i = 0; i < list.size() && i < *count; ++i) {
      joined += list[i];
      joined += '|';
    }
    if (!joined.empty()) joined.pop_back();
    *text = NewTextBlock(joined);
  });
}

int32_t IsOpen(void) {
  auto& drives = App().drives;
  size_t count = App().drive_list.Count();
  // Drives added since the last Open have no connection: a constant-time answer for the
  // usual AddAxis after a partly failed Open.
  if (count == 0 || drives.Count() < count) return 0;
  for (size_t i = 0; i < count; ++i) {
    if (drives.Connected(i) == 0) return 0;
  }
  return 1;
}

int32_t IsOpenByNodeID(uint16_t node) {
  return nolvik::Guarded(0, [&]() -> int32_t { return App().CheckNode(node); });
}
