#include "exchange/send.h"

#include <cerrno>
#include <cstring>

#include "base/messages.h"
#include "base/text.h"
#include "library/drive_list.h"
#include "library/instance.h"
#include "library/last_error.h"

namespace nolvik {
namespace {

int PortNotOpen() {
  SetLastError(kErrPortNotOpen, "", msg::kPortNotOpen);
  return 0;
}

// Runs one kit object's send; records a refusal or an exception.
template <typename Kit, typename Send>
int SendThrough(const Kit& kit, Send&& send) {
  try {
    if (send()) return 1;
    SetLastError(kErrException, "", Format(msg::kSendRefused, kit.LastSystemError()));
  } catch (...) {
    SetLastError(kErrException, "",
                 Format(msg::kSendException, kit.LastErrorCode(), kit.LastErrorText()));
  }
  return 0;
}

// Hands bytes to the node's kit object; records every refusal.
int HandOver(uint16_t node, const uint8_t* data, size_t length) {
  auto& app = App();
  size_t i = node - 1u;
  int ok = 0;
  if (TcpMode()) {
    auto agent = app.tcp_agents.GetOr(i, nullptr);
    CONNID id = ConnectionIdOfNode(node);
    if (!agent || id == 0) return PortNotOpen();
    ok = SendThrough(*agent,
                     [&] { return agent->SendOnConnection(id, data, static_cast<int>(length)); });
  } else {
    auto client = app.udp_clients.GetOr(i, nullptr);
    if (!client) return PortNotOpen();
    ok = SendThrough(*client, [&] { return client->SendDatagram(data, static_cast<int>(length)); });
  }
  if (ok && app.trigger_send == 1) app.FireDataSend();
  return ok;
}

void RecordSent(uint16_t node, const uint8_t* data, size_t length) {
  App().sent_buffers.With(node - 1u, [&](Bytes& b) { b.assign(data, data + length); });
}

}  // namespace

int SendFrame(uint16_t node, std::string_view command) {
  if (!NodeCheck(node)) return PortNotOpen();
  if (command.empty()) {
    SetLastError(kErrCommandEmpty, "", msg::kCommandEmpty);
    return 0;
  }
  if (command.size() > kMaxCommandText) {
    // Never cut a command: a shortened one could mean something else to the drive.
    SetLastError(kErrException, "", Format(msg::kSendRefused, EMSGSIZE));
    return 0;
  }
  if (command.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
    // A carriage return would end the command early at the drive, a zero byte could start
    // a frame header: either way the rest would reach the drive as a command of its own.
    SetLastError(kErrException, "", Format(msg::kSendRefused, EINVAL));
    return 0;
  }
  uint8_t frame[kMaxFrame];
  frame[0] = 0x00;
  frame[1] = 0x07;
  std::memcpy(frame + 2, command.data(), command.size());
  frame[command.size() + 2] = 0x0D;
  size_t length = command.size() + 3;
  RecordSent(node, frame, length);
  return HandOver(node, frame, length);
}

int SendRaw(uint16_t node, const uint8_t* data, size_t length) {
  if (!NodeCheck(node)) return PortNotOpen();
  RecordSent(node, data, length);
  return HandOver(node, data, length);
}

}  // namespace nolvik
