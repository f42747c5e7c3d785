#include "library/callbacks.h"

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
  done_.wait(lock, [&] {
    int older = 0;
    for (const auto& [g, n] : running_[k]) {
      if (g < generation) older += n;
    }
    return older == OwnCalls(k, generation);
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
    ++running_[k][generation];
  }
  CallFrame frame{k, generation, node, receipt, t_calls};
  t_calls = &frame;
  try {
    fn();
  } catch (...) {
    // A host's exception stops at the library's edge.
  }
  t_calls = frame.outer;
  {
    std::lock_guard lock(mu_);
    auto it = running_[k].find(generation);
    if (--it->second == 0) running_[k].erase(it);
  }
  done_.notify_all();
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

int HostCallbacks::OwnCalls(int kind, uint64_t generation) {
  int n = 0;
  for (CallFrame* f = t_calls; f; f = f->outer) n += f->kind == kind && f->generation < generation;
  return n;
}

}  // namespace nolvik
