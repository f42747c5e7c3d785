#include "library/drive_list.h"

#include <string_view>

#include "base/messages.h"
#include "base/text_block.h"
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
  if (g.auto_reconnect != 0 && g.reconnect_armed != 0 && app.connection_flags.Get(i) == 0 &&
      app.tcp_agents.GetOr(i, nullptr) != nullptr && ReconnectAllowedOnThisThread()) {
    {
      std::lock_guard lock(app.reconnect_lock);
      ReconnectDrive(node);
    }
    // A Close while the reconnect held the drive's agent could not stop the kit's threads;
    // the agent is released now.
    if (g.reconnect_armed == 0) kit::StopIfIdle();
  }
  return app.connection_flags.Get(i);
}

std::string AddressOfNode(uint16_t node) {
  if (node == 0) return {};
  return G().drive_list.GetOr(node - 1u, std::string());
}

CONNID ConnectionIdOfNode(uint16_t node) {
  if (node == 0) return 0;
  auto agent = App().tcp_agents.GetOr(node - 1u, nullptr);
  if (!agent || agent->CountConnections() != 1) return 0;
  CONNID id = 0;
  uint32_t count = 1;
  if (!agent->ListConnectionIds(&id, &count) || count != 1) return 0;
  return id;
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
  App().connection_flags.Append(0);
  return 1;
}

int32_t ClearAllAxes(void) {
  G().drive_list.Empty();
  App().connection_flags.Empty();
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
  auto& flags = App().connection_flags;
  size_t count = G().drive_list.Count();
  if (count == 0) return 0;
  for (size_t i = 0; i < count; ++i) {
    if (flags.Get(i) == 0) return 0;
  }
  return 1;
}

int32_t IsOpenByNodeID(uint16_t node) {
  return NodeCheck(node);
}
