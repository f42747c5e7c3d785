#include "library/drive_list.h"

#include <string_view>

#include "base/messages.h"
#include "base/text_block.h"
#include "exchange/host.h"
#include "library/instance.h"
#include "library/last_error.h"
#include "library/reconnect.h"
#include "nolvik.h"

namespace nolvik {

int NodeCheck(uint16_t node) {
  auto& app = App();
  auto& g = G();
  size_t count = g.drive_list.Count();
  if (node == 0 || node > count) {
    SetLastError(kErrInvalidNode, "", msg::kInvalidNode);
    return 0;
  }
  size_t i = node - 1u;
  // Some threads must not reconnect: they hold a lock the reconnect needs.
  auto drive = app.drives.Get(i);
  if (g.auto_reconnect != 0 && g.reconnect_armed != 0 && drive && drive->Connected() == 0 &&
      drive->tcp() && drive->HasLink() && ReconnectAllowedOnThisThread()) {
    {
      std::lock_guard lock(app.reconnect_lock);
      ReconnectDrive(node);
    }
    // A Close while the reconnect held the drive's agent could not stop the kit's threads;
    // the agent is released now.
    if (g.reconnect_armed == 0) kit::StopIfIdle();
  }
  return app.drives.Connected(i);
}

std::string AddressOfNode(uint16_t node) {
  if (node == 0) return {};
  return G().drive_list.GetOr(node - 1u, std::string());
}

}  // namespace nolvik

using namespace nolvik;

int32_t AddAxis(const char* address) {
  if (!address) return 0;
  if (IsOpen()) {
    SetLastError(kErrAddWhileOpen, "", msg::kAddWhileOpen);
    return 0;
  }
  auto& list = G().drive_list;
  for (const auto& entry : list.Copy()) {
    if (entry == address) {
      SetLastError(kErrAxisExists, "", msg::kAxisExists);
      return 0;
    }
  }
  list.Append(address);
  return 1;
}

int32_t ClearAllAxes(void) {
  G().drive_list.Empty();
  App().drives.ClearConnected();
  return 1;
}

int32_t GetAxesCount(void) {
  return static_cast<int32_t>(G().drive_list.Count() & 0xFFFFu);
}

void GetIPAddressListString(uint16_t* count, char** text) {
  if (!count || !text) return;
  auto list = G().drive_list.Copy();
  *count = static_cast<uint16_t>(list.size());
  std::string joined;
  for (size_t i = 0; i < list.size() && i < *count; ++i) {
    joined += list[i];
    joined += '|';
  }
  if (!joined.empty()) joined.pop_back();
  *text = NewTextBlock(joined);
}

int32_t IsOpen(void) {
  auto& drives = App().drives;
  size_t count = G().drive_list.Count();
  if (count == 0) return 0;
  for (size_t i = 0; i < count; ++i) {
    if (drives.Connected(i) == 0) return 0;
  }
  return 1;
}

int32_t IsOpenByNodeID(uint16_t node) {
  return NodeCheck(node);
}
