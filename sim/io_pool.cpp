/*
 * Runs one io_context on kThreads threads, built by the first SharedIoContext call.
 */
#include "sim/io_pool.h"

#include <thread>
#include <vector>

namespace nolvik::sim {
namespace {

constexpr int kThreads = 2;

class IoPool {
 public:
  // Without the guard, run() would return as soon as no work was queued.
  IoPool() : guard_(asio::make_work_guard(context_)) {
    for (int i = 0; i < kThreads; ++i) threads_.emplace_back([this] { context_.run(); });
  }
  ~IoPool() {
    guard_.reset();
    context_.stop();
    for (std::thread& t : threads_) t.join();
  }
  asio::io_context& context() { return context_; }

 private:
  // Declared first, so it outlives the guard that refers to it.
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

}  // namespace

asio::io_context& SharedIoContext() {
  static IoPool pool;
  return pool.context();
}

}  // namespace nolvik::sim
