// A recorder of the host callbacks for tests: every call with its kind, node, thread and,
// for data sent or received, the node's command record as the call saw it. A test may run
// an action inside the next call of a kind (Once) or inside every call (Inside).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nolvik.h"
#include "support/fixture.h"

namespace nvtest {

enum CallbackKind { kConnect, kClose, kSent, kReceived, kCallbackKinds };

struct Notice {
  CallbackKind kind;
  uint16_t node;  // NolvikCallbackNode() inside
  std::thread::id thread;
  std::string record;  // data sent or received: the node's last frame that way, inside
};

struct CallbackLog {
  std::mutex mu;
  std::condition_variable cv;  // notified as each call returns
  std::vector<Notice> began[kCallbackKinds];
  std::vector<Notice> returned[kCallbackKinds];
  std::function<void()> once[kCallbackKinds];
  std::function<void()> inside[kCallbackKinds];
  int running = 0;
};

// Never destroyed: the library's own exit closes connections and may still call back.
inline CallbackLog& TheCallbackLog() {
  static CallbackLog& log = *new CallbackLog;
  return log;
}

// The callback itself, one per kind (OnConnect(Record<kConnect>) and so on).
template <CallbackKind kind>
void Record() {
  CallbackLog& log = TheCallbackLog();
  const uint16_t node = NolvikCallbackNode();
  Notice notice{kind, node, std::this_thread::get_id(),
                kind == kSent       ? LastSent(node)
                : kind == kReceived ? LastReceived(node)
                                    : ""};
  std::function<void()> once, inside;
  {
    std::lock_guard lock(log.mu);
    log.began[kind].push_back(notice);
    once = std::move(log.once[kind]);
    log.once[kind] = nullptr;
    inside = log.inside[kind];
    ++log.running;
  }
  if (once) once();
  if (inside) inside();
  {
    std::lock_guard lock(log.mu);
    log.returned[kind].push_back(std::move(notice));
    --log.running;
  }
  log.cv.notify_all();
}

// Registers the recorder for all four kinds, or (with false) none.
inline void RecordCallbacks(bool on) {
  OnConnect(on ? Record<kConnect> : nullptr);
  OnClose(on ? Record<kClose> : nullptr);
  OnDataSend(on ? Record<kSent> : nullptr);
  OnDataReceive(on ? Record<kReceived> : nullptr);
}

// Calls of `kind` that have begun.
inline int Count(CallbackKind kind) {
  std::lock_guard lock(TheCallbackLog().mu);
  return static_cast<int>(TheCallbackLog().began[kind].size());
}

// True once `kind` has been called `n` times; false when not within `limit`.
inline bool WaitCount(CallbackKind kind, int n,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  CallbackLog& log = TheCallbackLog();
  std::unique_lock lock(log.mu);
  return log.cv.wait_for(lock, limit,
                         [&] { return static_cast<int>(log.began[kind].size()) >= n; });
}

// The records of the calls of `kind` that have begun, in order.
inline std::vector<std::string> Records(CallbackKind kind) {
  std::lock_guard lock(TheCallbackLog().mu);
  std::vector<std::string> records;
  for (const Notice& n : TheCallbackLog().began[kind]) records.push_back(n.record);
  return records;
}

// Every thread a call of `kind` ran on was not this one.
inline bool OffThisThread(CallbackKind kind) {
  std::lock_guard lock(TheCallbackLog().mu);
  for (const Notice& n : TheCallbackLog().began[kind]) {
    if (n.thread == std::this_thread::get_id()) return false;
  }
  return true;
}

// The calls of `kind` that have returned, in the order they returned.
inline std::vector<Notice> NoticesOf(CallbackKind kind) {
  std::lock_guard lock(TheCallbackLog().mu);
  return TheCallbackLog().returned[kind];
}

inline bool CallbacksRunning() {
  std::lock_guard lock(TheCallbackLog().mu);
  return TheCallbackLog().running > 0;
}

// Runs `action` inside the next call of `kind`.
inline void Once(CallbackKind kind, std::function<void()> action) {
  std::lock_guard lock(TheCallbackLog().mu);
  TheCallbackLog().once[kind] = std::move(action);
}

// Runs `action` inside every call of `kind` from now on (nullptr: none).
inline void Inside(CallbackKind kind, std::function<void()> action) {
  std::lock_guard lock(TheCallbackLog().mu);
  TheCallbackLog().inside[kind] = std::move(action);
}

// Drops every action not yet run.
inline void ClearCallbackActions() {
  std::lock_guard lock(TheCallbackLog().mu);
  for (auto& a : TheCallbackLog().once) a = nullptr;
  for (auto& a : TheCallbackLog().inside) a = nullptr;
}

// Forgets the calls of `kind` seen so far.
inline void ClearNotices(CallbackKind kind) {
  std::lock_guard lock(TheCallbackLog().mu);
  TheCallbackLog().began[kind].clear();
  TheCallbackLog().returned[kind].clear();
}

inline void ClearNotices() {
  for (int k = 0; k < kCallbackKinds; ++k) ClearNotices(static_cast<CallbackKind>(k));
}

}  // namespace nvtest
