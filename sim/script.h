// Scripted replies: actions queued by a test, and their resolution into the steps a
// transport carries out.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nolvik::sim {

class Action {
 public:
  enum class Kind { kDefault, kReply, kNoReply, kDelayed, kStray, kSplit, kDrop, kReset };

  static Action Default() { return Action(Kind::kDefault); }
  static Action Reply(std::string raw_bytes);
  static Action ReplyText(std::string text);
  static Action NoReply() { return Action(Kind::kNoReply); }
  static Action Delayed(std::chrono::microseconds delay, Action inner);
  static Action Busy() { return ReplyText("*"); }
  static Action Stray(std::string prefix, Action inner);
  static Action Split(std::vector<std::string> chunks, std::chrono::milliseconds gap);
  static Action DropConnection() { return Action(Kind::kDrop); }
  // As DropConnection, but the peer sees a reset rather than an orderly end.
  static Action ResetConnection() { return Action(Kind::kReset); }

  Kind kind() const { return kind_; }

 private:
  friend struct Resolver;
  explicit Action(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::string bytes_;  // reply bytes, or the stray prefix
  std::vector<std::string> chunks_;
  std::chrono::microseconds delay_{0};  // delay, or the gap between chunks
  std::shared_ptr<const Action> inner_;
};

// One thing a transport does for a request, after waiting `delay` from the previous step (the
// first step of a request: from the request's arrival).
struct Step {
  std::chrono::microseconds delay{0};
  std::string bytes;   // sent as one datagram or one write
  bool drop = false;   // TCP: close the connection; ignored over UDP
  bool reset = false;  // with drop: close with a reset (SO_LINGER 0)
};
using Plan = std::vector<Step>;

// Turns an action into steps; `default_reply` yields the store's reply for kDefault, which
// is sent after `default_delay`.
Plan Resolve(const Action& action, const std::function<std::optional<std::string>()>& default_reply,
             std::chrono::microseconds default_delay);

// FIFO of actions, thread-safe; one action is taken per request.
class Script {
 public:
  void Push(Action action);
  void Clear();
  // The next action, or kDefault when the queue is empty.
  Action Take();

 private:
  std::mutex mutex_;
  std::deque<Action> queue_;
};

}  // namespace nolvik::sim
