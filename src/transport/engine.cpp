#include "transport/engine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "drives/drive_list.h"
#include "drives/reconnect.h"
#include "frame/app.h"
#include "frame/last_error.h"
#include "frame/messages.h"
#include "frame/text.h"
#include "transport/frame.h"

namespace nolvik {
namespace {

using Clock = std::chrono::steady_clock;

// Offset of the reply header 0x00 0x07; stray bytes in front of it are skipped.
size_t HeaderOffset(const Bytes& b) {
  for (size_t i = 0; i + 1 < b.size(); ++i) {
    if (b[i] == 0x00 && b[i + 1] == 0x07) return i;
  }
  return 0;
}

bool Contains(const Bytes& b, size_t from, std::string_view text) {
  if (text.empty()) return true;
  return std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), text.begin(),
                     text.end()) != b.end();
}

bool WholeFrame(const Bytes& b, size_t h) {
  return b.size() - h > 2 && b[h] == 0x00 && b[h + 1] == 0x07 && b.back() == 0x0D;
}

// A busy or negative reply: the drive answered, just not with what was expected.
bool Refusal(const Bytes& b, size_t h) {
  return b[h + 2] == '*' || b[h + 2] == '?';
}

bool FrameComplete(const Bytes& b, std::string_view expected) {
  size_t h = HeaderOffset(b);
  if (!WholeFrame(b, h)) return false;
  // A refusal ends the wait at once: waiting for an expected text it cannot hold would
  // only turn "busy" into "incorrect response" twice the time-out later.
  return Contains(b, h, expected) || Refusal(b, h);
}

// The reply classes of a framed reply text.
int Classify(std::string_view command, const std::string& text) {
  if (text == "%") return 1;
  if (text.empty() || (text.size() == 1 && text != "*")) {
    SetLastError(kErrIncorrectResponse, command, msg::kIncorrectResponse);
    return 0;
  }
  switch (text[0]) {
    case '%':
      return 1;
    case '*':
      SetLastError(kErrBusy, command, msg::kBusy);
      return 0;
    case '?':
      // The drive refused the command; its reply carries the reason.
      SetLastError(kErrIncorrectResponse, command, text);
      return 0;
    default:
      return 1;
  }
}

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
    auto done = [&](const Bytes& b) {
      if (raw) return b.size() >= static_cast<size_t>(raw->reply_length) + 2;
      return FrameComplete(b, expected);
    };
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

  if (copy.empty()) {
    SetLastError(kErrNoResponse, command, msg::kNoResponse);
    return 0;
  }
  size_t h = raw ? 0 : HeaderOffset(copy);
  bool refusal = !raw && WholeFrame(copy, h) && Refusal(copy, h);
  if (!refusal && !Contains(copy, h, expected)) {
    SetLastError(kErrIncorrectResponse, command, msg::kIncorrectResponse);
    return 0;
  }
  if (raw) {
    reply.clear();
    if (copy.size() < static_cast<size_t>(raw->reply_length) + 2) {
      SetLastError(kErrIncorrectResponse, command, msg::kIncorrectResponse);
      return 0;
    }
    return 1;
  }
  size_t n = copy.size() - h;
  if (n >= 3 && copy[h] == 0x00 && copy[h + 1] == 0x07 && copy.back() == 0x0D) {
    reply.assign(copy.begin() + static_cast<std::ptrdiff_t>(h) + 2, copy.end() - 1);
    return Classify(command, reply);
  }
  reply.clear();
  SetLastError(kErrIncorrectResponse, command, msg::kIncorrectResponse);
  return 0;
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
