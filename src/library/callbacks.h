// The host's four callbacks: registration, calls, and what a call may ask about itself.
//
// A call reads the function registered at the moment it starts, so a notification that
// waited in the queue runs the function registered when its turn comes. Registering a
// function returns only once no call of the function it replaces is running on another
// thread; a registration from inside a callback waits for nothing (the calls of the old
// function then finish on their own). After Shutdown nothing is called any more.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "base/bytes.h"
#include "nolvik.h"

namespace nolvik {

enum class CallbackKind : uint8_t { kConnect, kClose, kDataSent, kDataReceived };

class HostCallbacks {
 public:
  void Set(CallbackKind kind, NolvikCallback fn);
  bool Registered(CallbackKind kind) const;
  // Calls the function registered for `kind` now, on this thread, as the event of `node`;
  // `receipt` is the receipt a data-received call announces.
  void Call(CallbackKind kind, uint16_t node, const Bytes* receipt = nullptr);
  // The unload: from now on no call starts.
  void Shutdown();

  // Inside a call: the node it is for; 0 elsewhere.
  static uint16_t CurrentNode();
  // Inside a data-received call for `node`: the receipt it announces, until this thread
  // sends to that node; null otherwise.
  static const Bytes* AnnouncedReceipt(uint16_t node);
  // This thread sent to `node`: its data-received calls for that node announce nothing
  // from now on.
  static void SentOnThisThread(uint16_t node);

  // Calls running now on any thread. While there are none no thread has a receipt to
  // forget, so a send need not look (read without the lock on every send).
  std::atomic<int> running_calls{0};

 private:
  static constexpr int kKinds = 4;

  mutable std::mutex mu_;
  std::condition_variable done_;
  NolvikCallback fns_[kKinds] = {};
  uint64_t generation_[kKinds] = {};         // one more with every registration
  std::map<uint64_t, int> running_[kKinds];  // running calls by the generation they started in
  bool shut_ = false;
};

}  // namespace nolvik
