/*
 * Describes scripted replies as nested actions and flattens them into timed steps. A transport
 * takes one action from the Script queue and passes it to Resolve, which walks wrapped actions
 * from the inside out. The queue is locked on each access, so a test can push while a transport
 * takes.
 */
#include "sim/script.h"

#include "sim/wire.h"

namespace nolvik::sim {

Action Action::Reply(std::string raw_bytes) {
  Action a(Kind::kReply);
  a.bytes_ = std::move(raw_bytes);
  return a;
}

Action Action::ReplyText(std::string text) {
  return Reply(Frame(text));
}

Action Action::Delayed(std::chrono::microseconds delay, Action inner) {
  Action a(Kind::kDelayed);
  a.delay_ = delay;
  a.inner_ = std::make_shared<const Action>(std::move(inner));
  return a;
}

Action Action::Stray(std::string prefix, Action inner) {
  Action a(Kind::kStray);
  a.bytes_ = std::move(prefix);
  a.inner_ = std::make_shared<const Action>(std::move(inner));
  return a;
}

Action Action::Split(std::vector<std::string> chunks, std::chrono::milliseconds gap) {
  Action a(Kind::kSplit);
  a.chunks_ = std::move(chunks);
  a.delay_ = gap;
  return a;
}

// Keeps a reference to the callback, so the callback must outlive the resolver.
struct Resolver {
  const std::function<std::optional<std::string>()>& default_reply;
  std::chrono::microseconds default_delay;

  Plan operator()(const Action& action) const {
    switch (action.kind_) {
      case Action::Kind::kDefault: {
        // The callback runs just for a default action, bare or wrapped; other scripted replies
        // leave the store untouched.
        std::optional<std::string> reply = default_reply();
        if (!reply) return {};
        return {Step{default_delay, std::move(*reply), false}};
      }
      case Action::Kind::kReply:
        return {Step{{}, action.bytes_, false}};
      case Action::Kind::kNoReply:
        return {};
      case Action::Kind::kDelayed: {
        Plan plan = (*this)(*action.inner_);
        // Only the first step shifts, and the rest follow since delays are relative. A delayed
        // action without steps stays silent.
        if (!plan.empty()) plan.front().delay += action.delay_;
        return plan;
      }
      case Action::Kind::kStray: {
        Plan plan = (*this)(*action.inner_);
        // With no bytes to join, the prefix becomes a step of its own. The swap hands it the
        // delay: before a drop delayed by 5 ms, the prefix goes out at 5 ms and the drop follows
        // at once.
        if (plan.empty() || plan.front().drop) {
          plan.insert(plan.begin(), Step{{}, action.bytes_, false});
          if (plan.size() > 1) std::swap(plan[0].delay, plan[1].delay);
          return plan;
        }
        plan.front().bytes.insert(0, action.bytes_);
        return plan;
      }
      case Action::Kind::kSplit: {
        Plan plan;
        for (const std::string& chunk : action.chunks_) {
          plan.push_back(
              Step{plan.empty() ? std::chrono::microseconds{} : action.delay_, chunk, false});
        }
        return plan;
      }
      case Action::Kind::kDrop:
        return {Step{{}, {}, true}};
      case Action::Kind::kReset:
        return {Step{{}, {}, true, true}};
    }
    return {};
  }
};

Plan Resolve(const Action& action, const std::function<std::optional<std::string>()>& default_reply,
             std::chrono::microseconds default_delay) {
  return Resolver{default_reply, default_delay}(action);
}

void Script::Push(Action action) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(action));
}

void Script::Clear() {
  std::lock_guard lock(mutex_);
  queue_.clear();
}

Action Script::Take() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return Action::Default();
  Action next = std::move(queue_.front());
  queue_.pop_front();
  return next;
}

}  // namespace nolvik::sim
