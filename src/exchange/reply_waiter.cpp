/*
 * Loops until Judge reports the attempt complete or timed out, spinning on the socket first if the
 * drive's last outcome made that worthwhile, then sleeping between judgements.
 */
#include "exchange/reply_waiter.h"

#include <algorithm>

namespace nolvik {

void AwaitReply(Attempts& attempts, const Drive::LinkHold& link) {
  using Clock = Attempts::Clock;
  constexpr auto kSpinWorth = 2 * kReplySpin;
  Drive& drive = *attempts.drive();
  ReceiveBuffer& receipts = drive.receipts();
  const auto start = attempts.start();
  const auto spin_end =
      drive.reply_spin_pays().load(std::memory_order_relaxed) ? start + kReplySpin : start;
  for (;;) {
    // Read before judging: a change that lands after the judgement then differs from seen, so the
    // spin does not miss it.
    const uint64_t seen = receipts.Changes();
    const auto now = Clock::now();
    switch (attempts.Judge(now)) {
      case Attempts::Wait::kOn:
        break;
      case Attempts::Wait::kComplete:
        // A reply after 150 us outlasts the 100 us spin but is within 200 us, so the next wait
        // spins again.
        drive.reply_spin_pays().store(now - start <= kSpinWorth, std::memory_order_relaxed);
        return;
      case Attempts::Wait::kTimedOut:
        drive.reply_spin_pays().store(false, std::memory_order_relaxed);
        return;
    }
    if (now < spin_end) {
      const auto until = std::min(spin_end, attempts.deadline());
      while (receipts.Changes() == seen && Clock::now() < until) {
        if (link.ReceivePending() == 0) CpuRelax();
      }
      continue;
    }
    const auto until =
        std::min(attempts.deadline() + std::chrono::microseconds(1), now + kReplyRecheck);
    if (link.AwaitPending(until) < 0) receipts.AwaitChange(seen, until);
  }
}

}  // namespace nolvik
