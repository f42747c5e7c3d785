// The drive list exports: adding and clearing drives, their count and addresses, and the
// connection state.
#include "library/drive_list.h"

#include <mutex>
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
    auto& g = G();
    std::lock_guard lock(g.drive_list_mu);
    // Not a structured binding: clang does not let the lambda below capture one.
    const auto inserted = g.drive_addresses.insert(address);
    const auto listed = inserted.first;
    if (!inserted.second) {
      SetLastError(kErrAxisExists, "", msg::kAxisExists);
      return 0;
    }
    // No memory for the list entry: the set forgets the address again.
    CatchAll([&] { g.drive_list.Append(address); },
             [&] {
               g.drive_addresses.erase(listed);
               throw;
             });
    return 1;
  });
}

int32_t ClearAllAxes(void) {
  {
    auto& g = G();
    std::lock_guard lock(g.drive_list_mu);
    g.drive_list.Empty();
    g.drive_addresses.clear();
  }
  App().drives.ClearConnected();
  return 1;
}

int32_t GetAxesCount(void) {
  return static_cast<int32_t>(G().drive_list.Count() & 0xFFFFu);
}

void GetIPAddressListString(uint16_t* count, char** text) {
  nolvik::Guarded([&] {
    if (!count || !text) return;
    // Out of memory: an empty list rather than outputs left as they were.
    *count = 0;
    *text = nullptr;
    auto list = G().drive_list.Copy();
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
  size_t count = G().drive_list.Count();
  // Drives added since the last Open have no connection: a constant-time answer for the
  // usual AddAxis after a partly failed Open.
  if (count == 0 || drives.Count() < count) return 0;
  for (size_t i = 0; i < count; ++i) {
    if (drives.Connected(i) == 0) return 0;
  }
  return 1;
}

int32_t IsOpenByNodeID(uint16_t node) {
  return nolvik::Guarded(0, [&]() -> int32_t { return NodeCheck(node); });
}
