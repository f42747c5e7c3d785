/*
 * Sends a command to a drive and repeats it until a reply is accepted or the attempts run out.
 * Execute runs the state machine in Attempts: ready, then waiting once the frame is sent, then
 * done, or pausing and ready again after a failure. Send starts the clock and Judge weighs what
 * the receive buffer holds against it. A failure of the check, the send or the reply, or an
 * exception while waiting, goes through Failed, which decides between another attempt and the end.
 */
#include "exchange/attempt.h"

#include <cerrno>
#include <thread>

#include "base/catch_all.h"
#include "base/messages.h"
#include "base/text.h"
#include "exchange/exchange_locks.h"
#include "exchange/reply_waiter.h"
#include "protocol/frame.h"

namespace nolvik {
namespace {

int PortNotOpen(ExchangeContext& cx) {
  cx.Fail(kErrPortNotOpen, "", msg::kPortNotOpen);
  return 0;
}

// Records the bytes as the drive's last sent frame and hands them to its link.
int Deliver(ExchangeContext& cx, Drive& drive, ByteView bytes) {
  // Recorded before the send, so a refused frame becomes the last sent one too.
  drive.RecordSent(bytes.data(), bytes.size());
  auto hand_over = [&] {
    int sent = drive.Send(bytes.data(), bytes.size());
    if (sent < 0) return PortNotOpen(cx);
    if (sent == 0) {
      cx.Fail(kErrException, "", Format(msg::kSendRefused, drive.LinkSystemError()));
      return 0;
    }
    return 1;
  };
  auto thrown = [&] {
    cx.Fail(kErrException, "",
            Format(msg::kSendException, drive.LinkErrorCode(), drive.LinkErrorText()));
    return 0;
  };
  if (!CatchAll(hand_over, thrown)) return 0;
  // Reached only after an accepted send, so a refused or throwing one is not reported as data
  // sent.
  cx.drives.DataSent(drive);
  return 1;
}

}  // namespace

int SendFrame(ExchangeContext& cx, Drive& drive, std::string_view command) {
  if (!cx.drives.Check(drive)) return PortNotOpen(cx);
  switch (CheckCommand(command)) {
    case CommandFault::kNone:
      break;
    case CommandFault::kEmpty:
      cx.Fail(kErrCommandEmpty, "", msg::kCommandEmpty);
      return 0;
    case CommandFault::kTooLong:
      // An overlong command never reaches the link; EMSGSIZE takes the place of the link's system
      // error, so it reads like a refused send.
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
  if (!cx.drives.Check(drive)) return PortNotOpen(cx);
  return Deliver(cx, drive, bytes);
}

// ---- Attempts ----

Attempts::Attempts(ExchangeContext& cx, Drive* drive, Command command, std::string& reply,
                   int attempts)
    : cx_(cx), drive_(drive), command_(command), reply_(reply), attempts_(attempts) {}

bool Attempts::Check() {
  if (drive_ && cx_.drives.Check(*drive_)) return true;
  cx_.Fail(kErrPortNotOpen, command_.text, msg::kPortNotOpen);
  Failed(Clock::now());
  return false;
}

void Attempts::Send() {
  // Emptied before the send, so a reply to an earlier attempt that has already arrived is not
  // judged as this one's.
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
  // The limit runs from the send, not from the last bytes: once anything has arrived, the filled
  // limit replaces the empty one.
  deadline_ = start_ + (bytes.empty() ? limits.empty : limits.filled);
  if (!complete && now <= deadline_) return Wait::kOn;
  // Runs at a time-out too, so an incomplete receipt is still evaluated, and a complete one can
  // still fail and cost an attempt.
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
    // The pause grows with the attempt number: with attempts_ 3 and attempt_ 1, the first failure
    // waits 1 ms, the second 2 ms, and the third ends with result 0.
    resume_ = now + std::chrono::milliseconds(attempt_);
    ++attempt_;
    phase_ = Phase::kPausing;
    return;
  }
  result_ = 0;
  phase_ = Phase::kDone;
}

int Execute(Attempts& attempts) {
  using Clock = Attempts::Clock;
  ExchangeContext& cx = attempts.context();
  for (;;) {
    switch (attempts.phase()) {
      case Attempts::Phase::kDone:
        return attempts.result();
      case Attempts::Phase::kPausing:
        // The locks taken below belong to one pass of the loop, so the pause is spent without
        // them.
        std::this_thread::sleep_until(attempts.resume());
        attempts.Resume(Clock::now());
        continue;
      case Attempts::Phase::kReady:
      case Attempts::Phase::kWaiting:
        break;
    }
    // A failed check has already moved the phase to pausing or done, so the switch takes over from
    // here.
    if (!attempts.Check()) continue;
    Drive& drive = *attempts.drive();
    ExchangeLocks locks(cx, drive);
    // A connection check inside the locks (a data-sent callback's command) must not
    // reconnect: that would wait for the reconnect lock while holding the exchange lock,
    // which a running reconnect's preparation waits for.
    NoReconnectScope no_reconnect;
    // The reply is read on this thread, from before the send on: no I/O thread has to wake,
    // read it and wake this thread in turn.
    const Drive::LinkHold link = drive.HoldLink();
    const auto reading_here = link.ReadOnThisThread();
    attempts.Send();
    if (attempts.phase() != Attempts::Phase::kWaiting) continue;
    CatchAll([&] { AwaitReply(attempts, link); },
             [&] {
               cx.Fail(kErrException, "",
                       Format(msg::kExecuteCommandException, drive.LinkErrorCode(),
                              drive.LinkErrorText()));
               attempts.Failed(Clock::now());
             });
  }
}

}  // namespace nolvik
