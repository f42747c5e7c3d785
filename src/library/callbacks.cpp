#include "library/callbacks.h"

#include "base/catch_all.h"

namespace nolvik {
namespace {

// One call in progress on this thread; calls nest when a callback runs a command.
struct CallFrame {
  int kind;
  uint64_t generation;
  uint16_t node;
  const Bytes* receipt;  // data-received: the receipt announced, null once it is not current
  CallFrame* outer;
};

// A plain pointer: a thread_local with a destructor would keep the library from unloading.
thread_local CallFrame* t_calls = nullptr;

}  // namespace

void HostCallbacks::Set(CallbackKind kind, NolvikCallback fn) {
  const int k = static_cast<int>(kind);
  std::unique_lock lock(mu_);
  fns_[k] = fn;
  const uint64_t generation = ++generation_[k];
  // From inside a callback nothing is waited for: a call on another thread may itself wait
  // for this one (registering too, or needing a lock this thread's command holds), and
  // this thread's own calls cannot end before it returns.
  if (t_calls) return;
  done_.wait(lock, [&] {
    for (const auto& [g, n] : running_[k]) {
      if (g < generation) return false;
    }
    return true;
  });
}

bool HostCallbacks::Registered(CallbackKind kind) const {
  std::lock_guard lock(mu_);
  return !shut_ && fns_[static_cast<int>(kind)] != nullptr;
}

void HostCallbacks::Call(CallbackKind kind, uint16_t node, const Bytes* receipt) {
  const int k = static_cast<int>(kind);
  NolvikCallback fn;
  uint64_t generation;
  {
    std::lock_guard lock(mu_);
    fn = fns_[k];
    if (shut_ || !fn) return;
    generation = generation_[k];
    // No memory to count the call (on the kit's thread too): the notification is lost.
    if (!CatchAll([&] { return ++running_[k][generation] > 0; }, [] { return false; })) return;
  }
  // Ended also when the host ends this thread inside the call (the unwind passes through).
  struct Running {
    HostCallbacks& self;
    CallFrame frame;
    ~Running() {
      t_calls = frame.outer;
      self.running_calls.fetch_sub(1, std::memory_order_relaxed);
      {
        std::lock_guard lock(self.mu_);
        auto it = self.running_[frame.kind].find(frame.generation);
        if (--it->second == 0) self.running_[frame.kind].erase(it);
      }
      self.done_.notify_all();
    }
  } running{*this, {k, generation, node, receipt, t_calls}};
  running_calls.fetch_add(1, std::memory_order_relaxed);
  t_calls = &running.frame;
  // A host's exception stops at the library's edge.
  CatchAll([&] { fn(); }, [] {});
}

void HostCallbacks::Shutdown() {
  std::lock_guard lock(mu_);
  shut_ = true;
}

uint16_t HostCallbacks::CurrentNode() {
  return t_calls ? t_calls->node : 0;
}

const Bytes* HostCallbacks::AnnouncedReceipt(uint16_t node) {
  for (CallFrame* f = t_calls; f; f = f->outer) {
    if (f->kind == static_cast<int>(CallbackKind::kDataReceived) && f->node == node)
      return f->receipt;
  }
  return nullptr;
}

void HostCallbacks::SentOnThisThread(uint16_t node) {
  for (CallFrame* f = t_calls; f; f = f->outer) {
    if (f->node == node) f->receipt = nullptr;
  }
}

}  // namespace nolvik
