/*
 * Starts this program again with two pipes, reads its output line by line and ends it by closing
 * its input. The constructor leaves the parent one end of each pipe, ReadLine collects bytes in
 * pending_ until a newline arrives, and the destructor closes both ends before it waits. A child
 * that serves until its input ends therefore leaves on its own, and SIGKILL is for one that does
 * not.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "support/spawn_tied.h"

namespace bench {
namespace {

constexpr int kReapWaitMs = 5000;

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args) {
  // Close-on-exec: the child keeps only the ends it gets as its standard streams.
  int in[2];
  int out[2];
  // An early return leaves pid_ and both descriptors at -1, so started() is false and the
  // destructor has nothing to close or reap.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  std::vector<std::string> command{"/proc/self/exe"};
  command.insert(command.end(), args.begin(), args.end());
  // The parent must close the child's two ends afterwards: with its own copy of out[1] open,
  // ReadLine would never see the end of output when the child exits.
  pid_ = nvtest::SpawnTied(command, {in[0], out[1], -1});
  ::close(in[0]);
  ::close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
}

ChildProcess::~ChildProcess() {
  CloseInput();
  if (from_child_ >= 0) ::close(from_child_);
  if (pid_ <= 0) return;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReapWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    ::usleep(10000);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string ChildProcess::ReadLine(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (pending_.find('\n') == std::string::npos && from_child_ >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return {};
    pollfd p{from_child_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check rather than ending the
    // read.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(from_child_, buf, sizeof buf);
    if (n <= 0) break;
    pending_.append(buf, static_cast<size_t>(n));
  }
  size_t end = pending_.find('\n');
  // An unfinished last line is not returned; its bytes stay in pending_.
  if (end == std::string::npos) return {};
  std::string line = pending_.substr(0, end);
  // What follows the newline is kept for the next call: "ready\nab" returns "ready" and leaves
  // "ab".
  pending_.erase(0, end + 1);
  return line;
}

void ChildProcess::CloseInput() {
  if (to_child_ < 0) return;
  ::close(to_child_);
  // Marks the end as closed, so the destructor's own CloseInput does not close a descriptor number
  // that may be in use again.
  to_child_ = -1;
}

}  // namespace bench
