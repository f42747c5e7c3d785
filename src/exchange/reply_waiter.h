// How a thread waits for the reply to its own attempt: what the blocking exchange does
// between the send and the judgement (Attempts::AwaitReply, in exchange/command.cpp), and
// the spin that the batch loop shares.
//
// The wait: until the running attempt is judged complete or timed out. The
// receipt is judged after every change and at least every kReplyRecheck, so that a
// time-out changed meanwhile, or a buffer emptied meanwhile, applies to this wait. For the
// first kReplySpin the waiter reads the socket itself and spins on the buffer's change
// count, unless the drive's last answer took longer than twice that: its reply would not
// come within the spin, and many threads spinning for slow drives take the cores their
// replies need. Then it sleeps on the socket (the link's AwaitPending) and reads what came,
// or, when this thread cannot wait on the socket, on the buffer for the thread that reads.
#pragma once

#include <chrono>

#include "drive/drive.h"
#include "exchange/attempt.h"

namespace nolvik {

// How long a waiter reads the drive's socket itself before it sleeps: a loopback reply
// comes within this time of its send, and waking a sleeping thread (and the kit thread
// before it) would cost about as much again as the round trip itself.
inline constexpr std::chrono::microseconds kReplySpin{100};
// A sleeping waiter looks again this often: a time-out may change under a wait.
inline constexpr std::chrono::milliseconds kReplyRecheck{5};

// A pause for a spinning waiter.
void CpuRelax();

}  // namespace nolvik
