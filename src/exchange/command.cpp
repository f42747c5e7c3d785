// Everything one command runs on its drive, in the order it runs: the typed access (the
// node's drive found once, the value converted), the attempts with their check, locks,
// send and judgement, the wait for the reply, and the thread's scopes. One file, so that a
// command stays in it from its typed call to the drive's link and back; the batch drives
// the same Attempts from batch.cpp.
#include <cxxabi.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>

#include "base/messages.h"
#include "base/text.h"
#include "exchange/attempt.h"
#include "exchange/context.h"
#include "exchange/exchange_locks.h"
#include "exchange/reply_waiter.h"
#include "exchange/typed_access.h"
#include "protocol/codec.h"

namespace nolvik {

namespace {

// base/catch_all.h's CatchAll, written out here so that a command runs no template of another
// file: body(), or on_exception() when body throws, letting a thread's forced unwind pass.
template <typename Body, typename OnException>
__attribute__((no_sanitize("null"))) auto Contain(Body&& body, OnException&& on_exception)
    -> decltype(body()) {
  try {
    return body();
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
    return on_exception();
  }
}

}  // namespace

// ---- the thread's scopes ----

namespace {

thread_local int t_no_reconnect = 0;
thread_local int t_per_drive = 0;

}  // namespace

NoReconnectScope::NoReconnectScope() {
  ++t_no_reconnect;
}

NoReconnectScope::~NoReconnectScope() {
  --t_no_reconnect;
}

bool ReconnectAllowedOnThisThread() {
  return t_no_reconnect == 0;
}

PerDriveScope::PerDriveScope() {
  ++t_per_drive;
}

PerDriveScope::~PerDriveScope() {
  --t_per_drive;
}

bool PerDriveOnThisThread() {
  return t_per_drive != 0;
}

WaitLimits LimitsOf(const ExchangeSettings& settings) {
  const int32_t t = settings.timeout_ms.load(std::memory_order_relaxed);
  const uint32_t timeout = static_cast<uint32_t>(t < 0 ? 0 : t);
  return {std::chrono::milliseconds(timeout), std::chrono::milliseconds(timeout * 2u)};
}

// ---- the locks ----

namespace {

bool ProcessWide(const ExchangeContext& cx) {
  return cx.settings.parallel.load() == 0 && !PerDriveOnThisThread();
}

}  // namespace

ExchangeLocks::ExchangeLocks(ExchangeContext& cx, Drive& drive)
    : cx_(cx), process_wide_(ProcessWide(cx)), one_(&drive) {
  Take();
}

ExchangeLocks::ExchangeLocks(ExchangeContext& cx, std::span<Drive* const> drives)
    : cx_(cx), process_wide_(ProcessWide(cx)), drives_(drives) {
  Take();
}

void ExchangeLocks::Take() {
  if (process_wide_) cx_.command_mutex.lock();
  cx_.gate.Enter();
  if (one_) one_->exchange_lock().lock();
  for (Drive* drive : drives_) drive->exchange_lock().lock();
}

ExchangeLocks::~ExchangeLocks() {
  for (auto it = drives_.rbegin(); it != drives_.rend(); ++it) (*it)->exchange_lock().unlock();
  if (one_) one_->exchange_lock().unlock();
  cx_.gate.Leave();
  if (process_wide_) cx_.command_mutex.unlock();
}

// ---- the send ----

namespace {

int PortNotOpen(ExchangeContext& cx, std::string_view command) {
  cx.Fail(kErrPortNotOpen, command, msg::kPortNotOpen);
  return 0;
}

// Hands the bytes to the link: 1 sent, 0 refused, -1 not connected.
int HandOver(ExchangeContext& cx, Drive& drive, ByteView bytes) {
  return Contain(
      [&] {
        const int sent = drive.Send(bytes.data(), bytes.size());
        if (sent < 0) return PortNotOpen(cx, "");
        if (sent == 0) {
          cx.Fail(kErrException, "", Format(msg::kSendRefused, drive.LinkSystemError()));
          return 0;
        }
        return 1;
      },
      [&] {
        cx.Fail(kErrException, "",
                Format(msg::kSendException, drive.LinkErrorCode(), drive.LinkErrorText()));
        return 0;
      });
}

// Records the bytes as the drive's last sent frame and hands them to its link.
int Deliver(ExchangeContext& cx, Drive& drive, ByteView bytes) {
  drive.RecordSent(bytes.data(), bytes.size());
  if (!HandOver(cx, drive, bytes)) return 0;
  cx.drives.DataSent(drive);
  return 1;
}

}  // namespace

int SendFrame(ExchangeContext& cx, Drive& drive, std::string_view command) {
  if (!cx.drives.Check(drive)) return PortNotOpen(cx, "");
  switch (CheckCommand(command)) {
    case CommandFault::kNone:
      break;
    case CommandFault::kEmpty:
      cx.Fail(kErrCommandEmpty, "", msg::kCommandEmpty);
      return 0;
    case CommandFault::kTooLong:
      cx.Fail(kErrException, "", Format(msg::kSendRefused, EMSGSIZE));
      return 0;
    case CommandFault::kBoundary:
      cx.Fail(kErrException, "", Format(msg::kSendRefused, EINVAL));
      return 0;
  }
  const CommandFrame frame(command);
  return Deliver(cx, drive, frame.bytes());
}

int SendRaw(ExchangeContext& cx, Drive& drive, ByteView bytes) {
  if (!cx.drives.Check(drive)) return PortNotOpen(cx, "");
  return Deliver(cx, drive, bytes);
}

// ---- the attempts ----

Attempts::Attempts(ExchangeContext& cx, Drive* drive, Command command, std::string& reply,
                   int attempts)
    : cx_(cx), drive_(drive), command_(command), reply_(reply), attempts_(attempts) {}

bool Attempts::Check() {
  if (drive_ && cx_.drives.Check(*drive_)) return true;
  PortNotOpen(cx_, command_.text);
  Failed(Clock::now());
  return false;
}

void Attempts::Send() {
  drive_->receipts().Clear();
  const int sent = command_.raw ? SendRaw(cx_, *drive_, {command_.raw->data, command_.raw->length})
                                : SendFrame(cx_, *drive_, command_.text);
  if (!sent) {
    Failed(Clock::now());
    return;
  }
  start_ = Clock::now();
  deadline_ = start_ + LimitsOf(cx_.settings).empty;
  phase_ = Phase::kWaiting;
}

Attempts::Wait Attempts::Judge(Clock::time_point now) {
  drive_->receipts().CopyInto(receipt_);
  const ByteView bytes = receipt_.bytes();
  const bool complete = bytes.size() > 2 && !receipt_.too_long &&
                        ReceiptComplete(bytes, command_.expected, command_.raw);
  // Read in every pass: a changed time-out applies to the wait that is running.
  const WaitLimits limits = LimitsOf(cx_.settings);
  deadline_ = start_ + (bytes.empty() ? limits.empty : limits.filled);
  if (!complete && now <= deadline_) return Wait::kOn;
  if (EvaluateReceipt(cx_.errors, command_.text, command_.expected, command_.raw, bytes, reply_,
                      !receipt_.too_long)) {
    Succeeded();
  } else {
    Failed(now);
  }
  return complete ? Wait::kComplete : Wait::kTimedOut;
}

void Attempts::Resume(Clock::time_point now) {
  if (now >= resume_) phase_ = Phase::kReady;
}

void Attempts::Succeeded() {
  result_ = 1;
  phase_ = Phase::kDone;
}

void Attempts::Failed(Clock::time_point now) {
  if (attempt_ < attempts_) {
    resume_ = now + std::chrono::milliseconds(attempt_);
    ++attempt_;
    phase_ = Phase::kPausing;
    return;
  }
  result_ = 0;
  phase_ = Phase::kDone;
}

// ---- the wait ----

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void Attempts::AwaitReply(const Drive::LinkHold& link) {
  constexpr auto kSpinWorth = 2 * kReplySpin;
  Drive& drive = *drive_;
  ReceiveBuffer& receipts = drive.receipts();
  const auto start = start_;
  const auto spin_end =
      drive.reply_spin_pays().load(std::memory_order_relaxed) ? start + kReplySpin : start;
  for (;;) {
    const uint64_t seen = receipts.Changes();
    const auto now = Clock::now();
    switch (Judge(now)) {
      case Wait::kOn:
        break;
      case Wait::kComplete:
        drive.reply_spin_pays().store(now - start <= kSpinWorth, std::memory_order_relaxed);
        return;
      case Wait::kTimedOut:
        drive.reply_spin_pays().store(false, std::memory_order_relaxed);
        return;
    }
    if (now < spin_end) {
      const auto until = std::min(spin_end, deadline_);
      while (receipts.Changes() == seen && Clock::now() < until) {
        if (link.ReceivePending() == 0) CpuRelax();
      }
      continue;
    }
    const auto until = std::min(deadline_ + std::chrono::microseconds(1), now + kReplyRecheck);
    if (link.AwaitPending(until) < 0) receipts.AwaitChange(seen, until);
  }
}

// One attempt under the locks, from the send to the judgement.
void Attempts::RunLocked() {
  Drive& drive = *drive_;
  ExchangeLocks locks(cx_, drive);
  // A connection check inside the locks (a data-sent callback's command) must not
  // reconnect: that would wait for the reconnect lock while holding the exchange lock,
  // which a running reconnect's preparation waits for.
  NoReconnectScope no_reconnect;
  // The reply is read on this thread, from before the send on: no I/O thread has to wake,
  // read it and wake this thread in turn.
  const Drive::LinkHold link = drive.HoldLink();
  const auto reading_here = link.ReadOnThisThread();
  Send();
  if (phase_ != Phase::kWaiting) return;
  Contain([&] { AwaitReply(link); },
          [&] {
            cx_.Fail(kErrException, "",
                     Format(msg::kExecuteCommandException, drive.LinkErrorCode(),
                            drive.LinkErrorText()));
            Failed(Clock::now());
          });
}

int Execute(Attempts& attempts) {
  for (;;) {
    switch (attempts.phase_) {
      case Attempts::Phase::kDone:
        return attempts.result_;
      case Attempts::Phase::kPausing:
        std::this_thread::sleep_until(attempts.resume_);
        attempts.Resume(Attempts::Clock::now());
        continue;
      case Attempts::Phase::kReady:
      case Attempts::Phase::kWaiting:
        break;
    }
    if (attempts.Check()) attempts.RunLocked();
  }
}

// ---- typed access ----

namespace {

int Retries(const ExchangeContext& cx) {
  return cx.settings.retries.load(std::memory_order_relaxed);
}

// The attempts of one framed command on `drive` (null: none connected).
int RetryOn(ExchangeContext& cx, Drive* drive, std::string_view command, std::string_view expected,
            std::string& reply) {
  return Contain(
      [&] {
        Attempts attempts(cx, drive, {command, expected, nullptr}, reply, Retries(cx));
        return Execute(attempts);
      },
      [&] {
        cx.Fail(kErrException, "", Format(msg::kExecuteVexlException, errno));
        return 0;
      });
}

// What an export's edge records when its own work runs out of memory, if the record can
// take it (api/guarded.h does the same for the exports that format their command).
int OutOfMemory(ExchangeContext& cx) {
  Contain([&] { cx.Fail(kErrException, "", Format(msg::kExecuteVexlException, ENOMEM)); }, [] {});
  return 0;
}

// The edge of a typed reader, which the exports call without one of their own: what its
// work throws (out of memory) is recorded as api/guarded.h records it.
template <typename Body>
int AtEdge(ExchangeContext& cx, Body&& body) {
  return Contain(body, [&] { return OutOfMemory(cx); });
}

// The node's drive after the connection check; null, with 101 against `command` recorded,
// when it is not connected.
std::shared_ptr<Drive> Connected(ExchangeContext& cx, uint16_t node, std::string_view command) {
  std::shared_ptr<Drive> drive = cx.drives.Find(node);
  if (drive && cx.drives.Check(*drive)) return drive;
  PortNotOpen(cx, command);
  return nullptr;
}

int ValueOn(ExchangeContext& cx, Drive& drive, std::string_view query, std::string_view prefix,
            std::string& value) {
  std::string reply;
  if (!RetryOn(cx, &drive, query, prefix, reply)) return 0;
  return ValueOfReply(cx.errors, query, prefix, reply, value);
}

// QueryValue, and an empty value text counts as no answer: what the number readers share.
int NumberTextOn(ExchangeContext& cx, Drive& drive, std::string_view query, std::string_view prefix,
                 std::string& value) {
  if (!ValueOn(cx, drive, query, prefix, value)) return 0;
  if (!value.empty()) return 1;
  cx.Fail(kErrNoResponse, query, msg::kNoResponse);
  return 0;
}

int NumberText(ExchangeContext& cx, uint16_t node, std::string_view query, std::string_view prefix,
               std::string& value) {
  auto drive = Connected(cx, node, query);
  return drive && NumberTextOn(cx, *drive, query, prefix, value);
}

}  // namespace

int ExecuteWithRetry(ExchangeContext& cx, uint16_t node, std::string_view command,
                     std::string_view expected, std::string& reply) {
  return RetryOn(cx, cx.drives.Find(node).get(), command, expected, reply);
}

int ExecuteRaw(ExchangeContext& cx, uint16_t node, const RawRequest& request, Receipt& receipt) {
  std::shared_ptr<Drive> drive = cx.drives.Find(node);
  std::string reply;
  Attempts attempts(cx, drive.get(), {"", "", &request}, reply, 1);
  const int result = Execute(attempts);
  receipt = attempts.receipt();
  return result;
}

int ExecuteAndCheck(ExchangeContext& cx, uint16_t node, std::string_view command,
                    std::string_view expected) {
  std::string reply;
  return ExecuteWithRetry(cx, node, command, expected, reply);
}

int ExecuteGuarded(ExchangeContext& cx, uint16_t node, std::string_view command) {
  auto drive = Connected(cx, node, "");
  if (!drive) return 0;
  std::string reply;
  return RetryOn(cx, drive.get(), command, "%", reply);
}

int QueryValue(ExchangeContext& cx, uint16_t node, std::string_view query, std::string_view prefix,
               std::string& value) {
  auto drive = Connected(cx, node, query);
  return drive && ValueOn(cx, *drive, query, prefix, value);
}

int QueryInteger(ExchangeContext& cx, uint16_t node, std::string_view query,
                 std::string_view prefix, uint32_t* out, int base) {
  if (!out) return 0;
  *out = 0;
  return AtEdge(cx, [&] {
    std::string value;
    if (!NumberText(cx, node, query, prefix, value)) return 0;
    *out = static_cast<uint32_t>(*ConvertValue(value, {ValueForm::kUnsigned, base}));
    return 1;
  });
}

int QueryByte(ExchangeContext& cx, uint16_t node, std::string_view query, std::string_view prefix,
              uint8_t* out, int base) {
  if (!out) return 0;
  uint32_t v = 0;
  int result = QueryInteger(cx, node, query, prefix, &v, base);
  *out = static_cast<uint8_t>(v);
  return result;
}

int QueryHexInteger(ExchangeContext& cx, uint16_t node, std::string_view query,
                    std::string_view prefix, int32_t* out) {
  if (!out) return 0;
  return AtEdge(cx, [&] {
    // Unlike QueryInteger's, the output stays as it was when the node is not open.
    auto drive = Connected(cx, node, query);
    if (!drive) return 0;
    std::string value;
    const int result = NumberTextOn(cx, *drive, query, prefix, value);
    *out = result ? static_cast<int32_t>(*ConvertValue(value, {ValueForm::kSigned, 16})) : 0;
    return result;
  });
}

int QueryHexByte(ExchangeContext& cx, uint16_t node, std::string_view query,
                 std::string_view prefix, uint8_t* out) {
  if (!out) return 0;
  int32_t v = 0;
  int result = QueryHexInteger(cx, node, query, prefix, &v);
  *out = static_cast<uint8_t>(v);
  return result;
}

int QueryReal(ExchangeContext& cx, uint16_t node, std::string_view query, std::string_view prefix,
              double* out) {
  if (!out) return 0;
  return AtEdge(cx, [&] {
    std::string value;
    if (!NumberText(cx, node, query, prefix, value)) return 0;
    std::optional<double> real = ConvertValue(value, {ValueForm::kReal});
    if (!real) {
      cx.Fail(kErrIncorrectResponse, query, msg::kIncorrectResponse);
      return 0;
    }
    *out = *real;
    return 1;
  });
}

int QueryScaled(ExchangeContext& cx, uint16_t node, std::string_view query, std::string_view prefix,
                double* out, double factor) {
  if (!out) return 0;
  return AtEdge(cx, [&] {
    std::string value;
    if (!NumberText(cx, node, query, prefix, value)) return 0;
    *out = *ConvertValue(value, {ValueForm::kScaled, 16, factor});
    return 1;
  });
}

}  // namespace nolvik
