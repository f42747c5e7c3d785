// The kit's threads: the one I/O thread that runs every link's io_context, and the callback
// thread that runs host callbacks in order.
#include <algorithm>
#include <asio.hpp>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

#include "net/link.h"
#include "net/session.h"

namespace nolvik {

namespace kit {

thread_local bool t_io_thread = false;
thread_local bool t_callback_thread = false;
thread_local const void* t_reading = nullptr;

namespace {

// One: host threads read their own replies, so the I/O thread only watches the sockets and
// delivers what nobody waits for; and what Asio allocates for a strand's turn it recycles
// on the thread that gave it back, which with two threads was often the other one.
constexpr int kIoThreads = 1;
constexpr size_t kMaxWaitingCallbacks = 256;

class Pool {
 public:
  Pool() : guard_(asio::make_work_guard(io_)) {
    for (int i = 0; i < kIoThreads; ++i) {
      io_threads_.emplace_back([this] {
        t_io_thread = true;
        io_.run();
      });
    }
    callback_thread_ = std::thread([this] { RunCallbacks(); });
  }
  // Runs what is still waiting but for the droppable tasks, or nothing at all with
  // `drop_all`; the task running now is waited for. False when called from that task (a
  // callback that ends the process): the pool must then stay allocated.
  bool Stop(bool drop_all) {
    guard_.reset();
    io_.stop();
    for (auto& t : io_threads_) t.join();
    {
      std::lock_guard lock(cb_mu_);
      cb_stop_ = true;
      if (drop_all) {
        cb_queue_.clear();
      } else {
        std::erase_if(cb_queue_, [](const Callback& c) { return c.droppable; });
      }
    }
    cb_cv_.notify_all();
    // A callback that ends the process cannot wait for itself.
    if (t_callback_thread) {
      callback_thread_.detach();
      return false;
    }
    callback_thread_.join();
    return true;
  }
  asio::io_context& io() { return io_; }
  void Post(Callback callback) {
    {
      std::lock_guard lock(cb_mu_);
      cb_queue_.push_back(std::move(callback));
      // Past the bound the oldest droppable task goes: a slow callback and a fast drive
      // must not grow the queue, and Close must not wait for all of it.
      if (cb_queue_.size() > kMaxWaitingCallbacks) {
        auto oldest = std::find_if(cb_queue_.begin(), cb_queue_.end(),
                                   [](const Callback& c) { return c.droppable; });
        if (oldest != cb_queue_.end()) cb_queue_.erase(oldest);
      }
    }
    cb_cv_.notify_one();
  }

 private:
  void RunCallbacks() {
    t_callback_thread = true;
    std::unique_lock lock(cb_mu_);
    for (;;) {
      cb_cv_.wait(lock, [&] { return cb_stop_ || !cb_queue_.empty(); });
      if (cb_queue_.empty()) return;  // stopping, nothing left to run
      Callback callback = std::move(cb_queue_.front());
      cb_queue_.pop_front();
      lock.unlock();
      callback.run();
      callback = {};  // its captures go before the next one runs
      lock.lock();
    }
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> io_threads_;
  std::mutex cb_mu_;
  std::condition_variable cb_cv_;
  std::deque<Callback> cb_queue_;
  bool cb_stop_ = false;
  std::thread callback_thread_;
};

std::mutex g_pool_mu;
Pool* g_pool = nullptr;  // guarded by g_pool_mu
size_t g_objects = 0;    // links alive, guarded by g_pool_mu

Pool& GetPool() {
  std::lock_guard lock(g_pool_mu);
  if (!g_pool) g_pool = new Pool();
  return *g_pool;
}

// Takes the pool out of use under the lock and stops it outside: a callback that runs while
// it stops may start a new one.
void StopPool(bool only_when_idle) {
  Pool* pool;
  {
    std::lock_guard lock(g_pool_mu);
    if (only_when_idle && g_objects != 0) return;
    pool = g_pool;
    g_pool = nullptr;
  }
  if (pool && pool->Stop(!only_when_idle)) delete pool;
}

}  // namespace

asio::io_context& Io() {
  return GetPool().io();
}

void PostCallback(Callback callback) {
  if (callback.run) GetPool().Post(std::move(callback));
}

void Shutdown() {
  StopPool(false);
}

void StopIfIdle() {
  // A kit thread cannot join itself; the next stop from a host thread, or the unload, ends
  // the pool then.
  if (t_io_thread || t_callback_thread) return;
  StopPool(true);
}

ObjectCount::ObjectCount() {
  std::lock_guard lock(g_pool_mu);
  ++g_objects;
}

ObjectCount::~ObjectCount() {
  std::lock_guard lock(g_pool_mu);
  --g_objects;
}

}  // namespace kit

}  // namespace nolvik
