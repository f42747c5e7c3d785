// One command on one drive: its attempts up to the retry count, each checked, sent and
// judged, and a pause after each failure but the last. The blocking exchange below and the
// batch loop drive the same state; neither holds the locks for it (see ExchangeLocks).
// Defined in exchange/command.cpp, with the rest of what one command runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "drive/drive.h"
#include "exchange/context.h"
#include "protocol/codec.h"

namespace nolvik {

struct Command {
  std::string_view text;      // framed command; "" for a raw request (named in records)
  std::string_view expected;  // framed only: text the reply must hold; "" any reply frame
  const RawRequest* raw = nullptr;
};

class Attempts {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Phase { kReady, kWaiting, kPausing, kDone };
  enum class Wait { kOn, kComplete, kTimedOut };

  // `drive` null: every attempt fails as for a drive that is not connected.
  Attempts(ExchangeContext& cx, Drive* drive, Command command, std::string& reply, int attempts);

  ExchangeContext& context() const { return cx_; }
  Phase phase() const { return phase_; }
  int result() const { return result_; }  // once kDone
  Drive* drive() const { return drive_; }
  Clock::time_point start() const { return start_; }        // of the running wait
  Clock::time_point deadline() const { return deadline_; }  // of that wait, as it stands
  Clock::time_point resume() const { return resume_; }      // end of the pause
  const Receipt& receipt() const { return receipt_; }       // the one last judged

  // kReady: the connection check (which may reconnect, outside a NoReconnectScope); false
  // when the attempt failed on it, with 101 recorded.
  bool Check();
  // kReady, with the locks held: empties the buffer and sends; kWaiting, or the attempt
  // failed with the send's cause recorded.
  void Send();
  // kWaiting: judges the receipt as it is now. The wait goes on while it is incomplete and
  // in time; else the attempt ends and is classified.
  Wait Judge(Clock::time_point now);
  // kPausing: kReady once the pause is over.
  void Resume(Clock::time_point now);
  // Ends the running attempt as failed; its cause is recorded.
  void Failed(Clock::time_point now);

 private:
  friend int Execute(Attempts& attempts);
  void Succeeded();
  // One attempt from Check on: the locks, the send, the wait and the judgement.
  void RunLocked();
  // Waits until the running attempt is judged complete or timed out (see reply_waiter.h).
  void AwaitReply(const Drive::LinkHold& link);

  ExchangeContext& cx_;
  Drive* const drive_;
  const Command command_;
  std::string& reply_;
  const int attempts_;
  Phase phase_ = Phase::kReady;
  int attempt_ = 1;
  int result_ = 0;
  Clock::time_point start_;
  Clock::time_point deadline_;
  Clock::time_point resume_;
  Receipt receipt_;
};

// Frames `command`, records it as the drive's last sent frame and hands it to its link;
// 0 with the cause recorded when refused. A drive that is not connected is refused with 101.
int SendFrame(ExchangeContext& cx, Drive& drive, std::string_view command);
// Sends raw bytes unframed (Ping and wake-up requests).
int SendRaw(ExchangeContext& cx, Drive& drive, ByteView bytes);

// Runs the attempts on this thread, each under the locks, and waits for each reply here.
// 1 once one attempt succeeded.
int Execute(Attempts& attempts);

}  // namespace nolvik
