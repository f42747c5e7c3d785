#include "exchange/engine.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/messages.h"
#include "base/text.h"
#include "exchange/send.h"
#include "library/drive_list.h"
#include "library/instance.h"
#include "library/last_error.h"
#include "library/reconnect.h"
#include "protocol/reply.h"

namespace nolvik {
namespace {

using Clock = std::chrono::steady_clock;

// One attempt, framed (raw == nullptr) or raw.
int Attempt(uint16_t node, std::string_view command, std::string_view expected,
            const RawRequest* raw, std::string& reply) {
  auto& app = App();
  if (!NodeCheck(node)) {
    SetLastError(kErrPortNotOpen, command, msg::kPortNotOpen);
    return 0;
  }
  std::lock_guard command_lock(app.command_mutex);
  // The send's own node check must not reconnect: that would wait for the reconnect lock
  // while holding the command mutex, which a running reconnect's preparation waits for.
  NoReconnectScope no_reconnect;
  size_t i = node - 1u;
  app.receive_buffers.Clear(i);
  int sent = raw ? SendRaw(node, raw->data, raw->length) : SendFrame(node, command);
  if (!sent) return 0;

  // The node's kit object: the wait reads its socket on this thread.
  std::shared_ptr<CTcpAgent> agent;
  std::shared_ptr<CUdpClient> client;
  if (TcpMode())
    agent = app.tcp_agents.GetOr(i, nullptr);
  else
    client = app.udp_clients.GetOr(i, nullptr);
  auto read_now = [&] {
    if (agent) return agent->ReceivePending();
    return client ? client->ReceivePending() : 0;
  };

  auto start = Clock::now();
  Bytes copy;
  try {
    // A negative setting is kept as stored but waits as 0: read as unsigned it would block
    // the caller, and every other thread behind the command mutex, for weeks.
    uint32_t timeout = static_cast<uint32_t>(std::max(app.execute_timeout.load(), 0));
    uint32_t doubled = timeout * 2u;  // 32-bit arithmetic, as the setting is stored
    auto done = [&](const Bytes& b) { return ReceiptComplete(b, expected, raw); };
    copy = app.receive_buffers.Wait(i, start, std::chrono::milliseconds(timeout),
                                    std::chrono::milliseconds(doubled), done, read_now);
  } catch (...) {
    int code = 0;
    const char* text = "";
    if (agent) {
      code = agent->LastErrorCode(), text = agent->LastErrorText();
    } else if (client) {
      code = client->LastErrorCode(), text = client->LastErrorText();
    }
    SetLastError(kErrException, "", Format(msg::kExecuteCommandException, code, text));
    return 0;
  }

  return EvaluateReceipt(command, expected, raw, copy, reply);
}

}  // namespace

int ExecuteCommand(uint16_t node, std::string_view command, std::string_view expected,
                   std::string& reply) {
  return Attempt(node, command, expected, nullptr, reply);
}

int ExecuteRaw(uint16_t node, const RawRequest& request, std::string& reply) {
  return Attempt(node, "", "", &request, reply);
}

int ExecuteWithRetry(uint16_t node, std::string_view command, std::string_view expected,
                     std::string& reply) {
  try {
    if (ExecuteCommand(node, command, expected, reply)) return 1;
    int attempts = App().retry_count;
    for (int k = 2; k <= attempts; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(k - 1));
      if (ExecuteCommand(node, command, expected, reply)) return 1;
    }
    return 0;
  } catch (...) {
    SetLastError(kErrException, "", Format(msg::kExecuteVexlException, errno));
    return 0;
  }
}

}  // namespace nolvik
