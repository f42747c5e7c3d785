#include "exchange/engine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/catch_all.h"
#include "base/messages.h"
#include "base/text.h"
#include "exchange/exchange_locks.h"
#include "exchange/host.h"
#include "exchange/send.h"
#include "protocol/reply.h"

namespace nolvik {
namespace {

using Clock = std::chrono::steady_clock;

// One attempt, framed (raw == nullptr) or raw.
int Attempt(uint16_t node, std::string_view command, std::string_view expected,
            const RawRequest* raw, std::string& reply, Bytes* receipt = nullptr) {
  auto& host = Host();
  if (!host.CheckNode(node)) {
    RecordError(kErrPortNotOpen, command, msg::kPortNotOpen);
    return 0;
  }
  // Replaced by an Open since the check: the node has no drive of this connection.
  std::shared_ptr<Drive> drive = host.DriveOf(node);
  if (!drive) {
    RecordError(kErrPortNotOpen, "", msg::kPortNotOpen);
    return 0;
  }
  ExchangeLocks locks(host, {drive});
  // The send's own node check must not reconnect: that would wait for the reconnect lock
  // while holding the exchange lock, which a running reconnect's preparation waits for.
  NoReconnectScope no_reconnect;
  // The reply is read on this thread, from before the send on: no I/O thread has to wake,
  // read it and wake this thread in turn.
  const Drive::LinkHold link = drive->HoldLink();
  const std::shared_ptr<void> reading_here = link.ReadOnThisThread();
  drive->receipts().Clear();
  int sent = raw ? SendRaw(node, raw->data, raw->length) : SendFrame(node, command);
  if (!sent) return 0;

  auto read_now = [&] { return link.ReceivePending(); };
  auto await_read = [&](Clock::time_point until) { return link.AwaitPending(until); };
  auto start = Clock::now();
  Bytes copy;
  bool too_long = false;
  // Read in every pass: a time-out changed during the wait applies to it.
  auto limits = [&] { return WaitLimits(host.Settings()); };
  auto done = [&](const Bytes& b) { return ReceiptComplete(b, expected, raw); };
  auto wait = [&] {
    copy = drive->receipts().Wait(start, limits, done, read_now, await_read, &too_long);
    return true;
  };
  auto thrown = [&] {
    RecordError(
        kErrException, "",
        Format(msg::kExecuteCommandException, drive->LinkErrorCode(), drive->LinkErrorText()));
    return false;
  };
  if (!CatchAll(wait, thrown)) return 0;

  int result = EvaluateReceipt(host.Errors(), command, expected, raw, copy, reply, !too_long);
  if (receipt) *receipt = std::move(copy);
  return result;
}

}  // namespace

int ExecuteCommand(uint16_t node, std::string_view command, std::string_view expected,
                   std::string& reply) {
  return Attempt(node, command, expected, nullptr, reply);
}

int ExecuteRaw(uint16_t node, const RawRequest& request, Bytes& receipt) {
  std::string reply;
  return Attempt(node, "", "", &request, reply, &receipt);
}

int ExecuteWithRetry(uint16_t node, std::string_view command, std::string_view expected,
                     std::string& reply) {
  auto attempts = [&] {
    if (ExecuteCommand(node, command, expected, reply)) return 1;
    int attempts = Host().Settings().retries;
    for (int k = 2; k <= attempts; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(k - 1));
      if (ExecuteCommand(node, command, expected, reply)) return 1;
    }
    return 0;
  };
  return CatchAll(attempts, [] {
    RecordError(kErrException, "", Format(msg::kExecuteVexlException, errno));
    return 0;
  });
}

}  // namespace nolvik
