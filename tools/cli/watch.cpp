#include "watch.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace nvcli {
namespace {

volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) {
  g_interrupted = 1;
}

// Keys arrive one by one and are not echoed while the loop runs; the old mode comes back.
class RawKeys {
 public:
  RawKeys() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawKeys() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawKeys(const RawKeys&) = delete;
  RawKeys& operator=(const RawKeys&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

// Waits up to `ms` for a key; true when q (or the end of the input) asks to stop.
bool WaitForQuit(int ms) {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  bool input_open = true;
  while (!g_interrupted) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    if (!input_open) {
      poll(nullptr, 0, static_cast<int>(left));
      continue;
    }
    int ready = poll(&fd, 1, static_cast<int>(left));
    if (ready <= 0) continue;
    char key = 0;
    ssize_t n = read(STDIN_FILENO, &key, 1);
    if (n == 1 && (key == 'q' || key == 'Q')) return true;
    // A closed input cannot ask to stop any more; the loop keeps its interval.
    if (n <= 0) input_open = false;
  }
  return true;
}

}  // namespace

void Watch(int interval_ms, int frames, const std::function<bool()>& frame) {
  g_interrupted = 0;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction old_int {};
  struct sigaction old_term {};
  sigaction(SIGINT, &action, &old_int);
  sigaction(SIGTERM, &action, &old_term);
  {
    RawKeys keys;
    for (int drawn = 0; !g_interrupted && (frames == 0 || drawn < frames); ++drawn) {
      if (!frame()) break;
      std::fflush(stdout);
      if (frames && drawn + 1 == frames) break;
      if (WaitForQuit(interval_ms)) break;
    }
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
}

}  // namespace nvcli
